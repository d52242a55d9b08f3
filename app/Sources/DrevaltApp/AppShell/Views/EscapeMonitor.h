#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;

// An application-wide key-down monitor: Escape while `window` is the key window (and
// `mayClose` agrees) closes the window and is swallowed; every other event passes on.
class EscapeMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EscapeMonitor)

public:
    EscapeMonitor(QWidget *window, std::function<bool()> mayClose, QObject *parent = nullptr);
    ~EscapeMonitor() override;

    // True when a window-modal child (a sheet) of `window` is shown.
    static bool hasSheet(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    std::function<bool()> m_mayClose;
};
