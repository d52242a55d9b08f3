/*
 * Runs one endless animation whose value is folded into a single phase, from which both dots take
 * their opacity. Each tick stores the phase and requests a repaint; painting derives the two
 * opacities anew. Nothing moves until the widget is first shown.
 */
#include "Remotes/Views/MountingDots.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace
{

constexpr int kDotSide = 7;
constexpr int kDotSpacing = 4;
constexpr int kHalfCycleMs = 550;
constexpr qreal kFaint = 0.2;

} // namespace

MountingDots::MountingDots(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_animation = new QVariantAnimation(this);
    // There and back in one run, so the repeat has no jump.
    m_animation->setDuration(2 * kHalfCycleMs);
    // The values are doubles so that the animation interpolates between them; the integers 0 and 1
    // would give no fractions.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal t = value.toReal();
        const QEasingCurve ease(QEasingCurve::InOutQuad);
        // Folds the run into a rise and a fall: t = 0.25 and t = 0.75 both ease 0.5 to a phase of
        // 0.5, and t = 0.5 gives the peak of 1.
        m_phase = t < 0.5 ? ease.valueForProgress(2 * t) : ease.valueForProgress(2 - 2 * t);
        update();
    });
}

// Phase 0 gives 0.2 and 1, phase 0.5 gives 0.6 for both, phase 1 gives 1 and 0.2.
std::pair<qreal, qreal> MountingDots::opacities() const
{
    // Animating moves from the resting state (green faint, yellow full) towards the opposite one.
    return { kFaint + (1 - kFaint) * m_phase, 1 - (1 - kFaint) * m_phase };
}

QSize MountingDots::sizeHint() const
{
    return QSize(2 * kDotSide + kDotSpacing, kDotSide);
}

void MountingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is set on the first show, so later shows do not call start() again.
    if (!m_isAnimating) {
        m_isAnimating = true;
        m_animation->start();
    }
}

void MountingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto [green, yellow] = opacities();
    const int top = (height() - kDotSide) / 2;
    painter.setOpacity(green);
    painter.setBrush(QColor(52, 199, 89));
    painter.drawEllipse(QRectF(0, top, kDotSide, kDotSide));
    painter.setOpacity(yellow);
    painter.setBrush(QColor(255, 204, 0));
    painter.drawEllipse(QRectF(kDotSide + kDotSpacing, top, kDotSide, kDotSide));
}
