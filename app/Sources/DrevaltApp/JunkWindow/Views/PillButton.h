#pragma once

#include <functional>

#include <QAbstractButton>

#include "Junk/JunkStore.h"

// A capsule button with a chosen look (accent fill, white text), a hover look and a short
// press: it shrinks for 0.1 s while its action runs at once.
class PillButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kPressMs = 100;

    PillButton(const QString &title, const QString &systemImage, bool isSelected, bool fillsWidth,
        std::function<void()> action, QWidget *parent = nullptr);

    bool isSelected() const;
    bool isHovering() const;
    bool isPressedLook() const;
    // 0.88 while pressed, 1.07 under the pointer, else 1.
    double scale() const;
    QString systemImage() const;
    // Runs the press resets; the default is a main-thread timer.
    void setScheduler(JunkStore::Scheduler schedule);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void press();

    QString m_systemImage;
    bool m_selected;
    bool m_fillsWidth;
    std::function<void()> m_action;
    JunkStore::Scheduler m_schedule;
    bool m_hovering = false;
    bool m_pressed = false;
};
