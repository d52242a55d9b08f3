#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// Covers the whole sheet while a paired device is linked: a dimming layer that takes every
// click, with a card naming the device. Fades in and out; follows the sheet's size.
class ConnectingOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectingOverlay)

public:
    explicit ConnectingOverlay(QWidget *sheet);

    // Shows the card for `deviceName` ("device" when empty), or fades out for none.
    void showFor(const std::optional<QString> &deviceName);
    QString title() const;
    // 0 while hidden, 1 once faded in.
    qreal opacity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *m_card;
    QLabel *m_title;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
};
