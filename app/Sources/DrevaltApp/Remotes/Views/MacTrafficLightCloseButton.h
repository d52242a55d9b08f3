#pragma once

#include <functional>

#include <QAbstractButton>

// The red round close control at the leading end of a sheet's header: 12 points, its "xmark"
// shown while the pointer is over it, pressed by Escape too.
class MacTrafficLightCloseButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacTrafficLightCloseButton)

public:
    explicit MacTrafficLightCloseButton(std::function<void()> action, QWidget *parent = nullptr);

    bool isHovering() const
    {
        return m_isHovering;
    }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
    bool m_isHovering = false;
};
