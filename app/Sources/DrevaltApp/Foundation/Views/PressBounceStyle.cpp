/*
 * Follows a button's pressed and released signals with a spring animation whose value is the
 * label's scale, repainting the button at each step. The transform helper is static so that other
 * widgets' effects can share it.
 */
#include "Foundation/Views/PressBounceStyle.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "Foundation/Views/SpringEasing.h"

namespace
{

// A spring of response 0.25 s and damping fraction 0.55, released from rest: the share of
// the way covered at `progress` of kSettle.
constexpr double kResponse = 0.25;
constexpr double kDamping = 0.55;
constexpr int kSettleMs = 600;

double spring(double progress)
{
    // Ends exactly on the target, whatever small distance the spring still has left at that time.
    if (progress >= 1.0)
        return 1.0;
    // Turns the animation's share into seconds: 0.5 of 600 ms is 0.3 s.
    return SpringEasing::progress(progress * kSettleMs / 1000.0, kResponse, kDamping);
}

} // namespace

PressBounceStyle::PressBounceStyle(QAbstractButton *button, double scale)
    : QObject(button)
    , m_button(button)
    , m_scale(scale)
    , m_spring(new QVariantAnimation(this))
{
    button->setCursor(Qt::PointingHandCursor);
    QEasingCurve curve;
    // Takes a plain function pointer, which is why the spring's constants are not per instance.
    curve.setCustomType(&spring);
    m_spring->setEasingCurve(curve);
    m_spring->setDuration(kSettleMs);
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_current = value.toDouble();
        if (m_button)
            m_button->update();
    });
    connect(button, &QAbstractButton::pressed, this, [this] { retarget(m_scale); });
    connect(button, &QAbstractButton::released, this, [this] { retarget(1.0); });
}

double PressBounceStyle::pressedScale() const
{
    return m_scale;
}

double PressBounceStyle::currentScale() const
{
    return m_current;
}

void PressBounceStyle::apply(QPainter &painter) const
{
    if (m_button)
        scaleAbout(painter, m_button->rect(), m_current);
}

void PressBounceStyle::scaleAbout(QPainter &painter, const QRectF &box, double scale)
{
    if (scale == 1.0)
        return;
    const QPointF centre = box.center();
    // Painter transforms apply to points in reverse order of these calls: centre to origin, scale,
    // then back. In a box 100 wide at 0.94, the left edge moves from 0 to 3. The transform stays
    // on the painter for what is drawn next.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

void PressBounceStyle::retarget(double target)
{
    m_spring->stop();
    // A quick click released at 0.97 springs back from 0.97, not from the full pressed scale.
    m_spring->setStartValue(m_current);
    m_spring->setEndValue(target);
    m_spring->start();
}
