/*
 * Draws a small symbol button that shrinks when clicked and springs back by itself. A click goes
 * to tapped, which marks the button pressed, runs the stored action and sets a timer for the
 * release. setPressedNow turns both changes into runs of one shared animation, whose values become
 * m_scale, and paintEvent draws the symbol at that scale.
 */
#include "Inspector/Views/RowSyncIconButton.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

RowSyncIconButton::RowSyncIconButton(
    RelocatedItemRules::SyncIconState state, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_state(state)
    , m_action(std::move(action))
{
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setToolTip(RelocatedItemRules::helpText(state));
    setAccessibleName(RelocatedItemRules::helpText(state));
    m_animation = new QVariantAnimation(this);
    // A short spring: a quick overshoot that settles.
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &RowSyncIconButton::tapped);
}

RelocatedItemRules::SyncIconState RowSyncIconButton::state() const
{
    return m_state;
}

bool RowSyncIconButton::isPressedNow() const
{
    return m_isPressed;
}

qreal RowSyncIconButton::scale() const
{
    return m_scale;
}

QSize RowSyncIconButton::sizeHint() const
{
    return { kSide, kSide };
}

void RowSyncIconButton::tapped()
{
    setPressedNow(true);
    if (m_action)
        m_action();
    // The timer starts once the action has returned. With two quick taps 100 ms apart the action
    // runs twice, the first timer releases the icon and the second finds nothing to change.
    QTimer::singleShot(kReleaseMs, this, [this] { setPressedNow(false); });
}

void RowSyncIconButton::setPressedNow(bool pressed)
{
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    m_animation->stop();
    // The release usually comes before the 180 ms shrink has ended, so a run starts from the scale
    // reached so far; a fixed start value would make the icon jump.
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(pressed ? kPressedScale : 1.0);
    m_animation->start();
}

void RowSyncIconButton::paintEvent(QPaintEvent *)
{
    using State = RelocatedItemRules::SyncIconState;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_state == State::On ? InspectorPalette::accent(this) : InspectorPalette::secondary(this);
    // Fully pressed, the side is 16 * 0.78 = 12.48 points, which leaves 4.76 points around it in
    // the 22-point button.
    const qreal side = 16 * m_scale;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const QPixmap image = SymbolImage::pixmap(
        RelocatedItemRules::symbol(m_state), QSize(16, 16), tint, devicePixelRatioF() * 2);
    painter.drawPixmap(box, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
}
