#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

class CareClock;
class QTimer;
class QWidget;

// Frames at the display's rate for a widget that animates from the time alone: it ticks only
// while it is wanted and the widget is visible, and hands each frame the clock's time.
class FrameTicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameTicker)

public:
    FrameTicker(QWidget *widget, CareClock &clock);

    // Wanted from the start; a widget animating only now and then switches it.
    void setWanted(bool wanted);
    bool isWanted() const;
    bool isTicking() const;
    QDateTime now() const;

Q_SIGNALS:
    void frame(const QDateTime &now);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_widget;
    CareClock &m_clock;
    QTimer *m_timer = nullptr;
    bool m_wanted = true;
};
