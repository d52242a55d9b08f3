#pragma once

#include <functional>

#include <QAbstractButton>
#include <QString>

// A flat 28 × 24 button showing one symbol, with a faint rounded backdrop while the pointer
// is over it; its help text is the tooltip.
class ToolbarIconButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarIconButton)

public:
    ToolbarIconButton(const QString &icon, const QString &help, std::function<void()> action, QWidget *parent = nullptr);
    ~ToolbarIconButton() override;

    QString icon() const;
    bool isHovering() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    bool m_hovering = false;
};

// The image-size chips: caption text on a rounded backdrop that darkens to the accent colour
// and shrinks a little while pressed.
class AnimatedChipButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedChipButton)

public:
    explicit AnimatedChipButton(const QString &title, QWidget *parent = nullptr);
    ~AnimatedChipButton() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
