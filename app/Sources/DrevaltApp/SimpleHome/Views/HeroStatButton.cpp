/*
 * Paints a stat tile by hand and animates its hover. Mouse events pass through hitButton() to
 * setHovered(), which runs m_spring from the present m_lift towards 0 or 1; each step stores the
 * new lift and repaints. paintEvent() derives position, size, shadow and colours from that single
 * number. Text is fitted to the face when it is painted, and sizeHint() asks for enough room that
 * neither line needs shrinking.
 */
#include "SimpleHome/Views/HeroStatButton.h"

#include <cmath>

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "Foundation/Views/SpringEasing.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kPadX = 10;
constexpr double kPadY = 7;
constexpr double kIconSide = 12;
constexpr double kIconGap = 5;
constexpr double kLineGap = 3;
constexpr double kRadius = 10;
constexpr double kValuePixels = 17;
constexpr double kTitlePixels = 10.5;

// Hover moves on a spring of response 0.3 s and damping fraction 0.62 released from rest; it
// is within a thousandth of its end by kSettleMs.
constexpr double kResponse = 0.3;
// Below 1 the spring overshoots its end before settling, which gives the hover its bounce.
constexpr double kDamping = 0.62;
constexpr int kSettleMs = 700;

double hoverSpring(double progress)
{
    // The spring is only close to its end at kSettleMs, so the last step is set to exactly 1.
    // Halfway, a progress of 0.5 stands for 0.35 s.
    if (progress >= 1.0)
        return 1.0;
    return SpringEasing::progress(progress * kSettleMs / 1000.0, kResponse, kDamping);
}

double mix(double rest, double hovered, double lift)
{
    // The lift is not clamped, so an overshoot carries through: from 1.0 to 1.04, a lift of 0.5
    // gives 1.02 and one of 1.05 gives 1.042.
    return rest + (hovered - rest) * lift;
}

QFont valueFont()
{
    return HomeCardStyle::font(kValuePixels, QFont::Bold);
}

QFont titleFont()
{
    return HomeCardStyle::font(kTitlePixels);
}

} // namespace

HeroStatButton::HeroStatButton(
    const QString &icon, const QString &value, const QString &title, const QString &hint, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_value(value)
    , m_title(title)
    , m_spring(new QVariantAnimation(this))
{
    setToolTip(hint);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QEasingCurve curve;
    // A custom curve takes a plain function pointer, so hoverSpring() can capture nothing and
    // reads its settings from the constants.
    curve.setCustomType(&hoverSpring);
    m_spring->setEasingCurve(curve);
    m_spring->setDuration(kSettleMs);
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &lift) {
        m_lift = lift.toDouble();
        update();
    });
}

void HeroStatButton::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    // The size hint depends on the value's width, so the layout has to ask for it again.
    updateGeometry();
    update();
}

const QString &HeroStatButton::value() const
{
    return m_value;
}

const QString &HeroStatButton::title() const
{
    return m_title;
}

const QString &HeroStatButton::icon() const
{
    return m_icon;
}

bool HeroStatButton::isHovered() const
{
    return m_hovered;
}

double HeroStatButton::lift() const
{
    return m_lift;
}

HeroStatButton::ValueFit HeroStatButton::fitValue(const QString &value, const QFont &font, double width)
{
    const QFontMetricsF metrics(font);
    const double natural = metrics.horizontalAdvance(value);
    if (natural <= width)
        return { 1, value };
    // A value 100 wide in a space of 80 is drawn at 0.8, if the least scale allows that. The text
    // is measured unscaled, so the room is divided by the scale: 80 / 0.8 is 100 and nothing is
    // cut. When the least scale applies, that room is smaller than the text and the end is elided.
    const double scale = std::max(kMinimumValueScale, width / natural);
    // Past its least size the figure is cut instead, in that size.
    return { scale, metrics.elidedText(value, Qt::ElideRight, width / scale) };
}

QString HeroStatButton::fitTitle(const QString &title, const QFont &font, double width)
{
    return QFontMetricsF(font).elidedText(title, Qt::ElideRight, width);
}

QRectF HeroStatButton::faceRect() const
{
    // The widget is larger than its visible face by these margins, which leave room for the shadow
    // and the hover's growth. Both size hints add them back.
    return QRectF(rect()).adjusted(kShadowMarginX, kShadowMarginY, -kShadowMarginX, -kShadowMarginY);
}

double HeroStatButton::textWidth() const
{
    return std::max(0.0, faceRect().width() - 2 * kPadX);
}

HeroStatButton::ValueFit HeroStatButton::shownValue() const
{
    return fitValue(m_value, valueFont(), std::max(0.0, textWidth() - kIconSide - kIconGap));
}

QString HeroStatButton::shownTitle() const
{
    return fitTitle(m_title, titleFont(), textWidth());
}

QSize HeroStatButton::sizeHint() const
{
    const QFontMetricsF value(valueFont());
    const QFontMetricsF title(titleFont());
    const double line = kIconSide + kIconGap + value.horizontalAdvance(m_value);
    // The wider of the two lines decides: a value 40 wide makes a line of 57 with its icon, so a
    // title of 60 wins and the face needs 80, unless kMinimumWidth is more.
    const double width = std::max(line, title.horizontalAdvance(m_title)) + 2 * kPadX;
    const double height = std::max(kIconSide, value.height()) + kLineGap + title.height() + 2 * kPadY;
    return QSize(std::max(kMinimumWidth, int(std::ceil(width))) + 2 * kShadowMarginX,
        std::max(kMinimumHeight, int(std::ceil(height))) + 2 * kShadowMarginY);
}

QSize HeroStatButton::minimumSizeHint() const
{
    // The width may fall to the least because the value can shrink and both texts can be cut; the
    // height may not.
    return QSize(kMinimumWidth + 2 * kShadowMarginX, sizeHint().height());
}

bool HeroStatButton::hitButton(const QPoint &pos) const
{
    // Clicks and hover both use the resting face, not the lifted one. The shadow margin does not
    // react, and the hover's movement cannot change what is under the pointer.
    return faceRect().contains(pos);
}

void HeroStatButton::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(hitButton(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void HeroStatButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void HeroStatButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // From wherever the face is now, so the last hover event decides where it rests.
    m_spring->stop();
    // Both ends are doubles, as the animation interpolates between values of one type. Leaving at
    // a lift of 0.4 runs from 0.4 to 0, without a jump.
    m_spring->setStartValue(m_lift);
    m_spring->setEndValue(hovered ? 1.0 : 0.0);
    m_spring->start();
}

void HeroStatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue = HomeCardStyle::blue();
    const double lift = m_lift;
    QRectF face = faceRect();
    const double scale = mix(1.0, 1.04, lift);
    // Scales about the centre of the face rather than the widget's corner, and raises it by up to
    // 2 pixels.
    painter.translate(face.center().x(), face.center().y() - mix(0, 2, lift));
    painter.scale(scale, scale);
    painter.translate(-face.center().x(), -face.center().y());

    // A soft blue shadow: rings of falling strength out to its radius, moved down.
    const double radius = mix(3, 8, lift);
    const double drop = mix(1, 4, lift);
    const double strength = mix(0.06, 0.22, lift);
    constexpr int kRings = 4;
    for (int ring = kRings; ring >= 1; --ring) {
        // At rest the spreads are 3, 2.25, 1.5 and 0.75, half of each falling on either side. Each
        // ring has a quarter of the strength, and they overlap, so the shadow is darkest near the
        // face.
        const double spread = radius * ring / kRings;
        QPainterPath shadow;
        shadow.addRoundedRect(face.adjusted(-spread / 2, -spread / 2 + drop, spread / 2, spread / 2 + drop),
            kRadius + spread / 2,
            kRadius + spread / 2);
        painter.fillPath(shadow, HomeCardStyle::withAlpha(blue, strength / kRings));
    }

    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0, HomeCardStyle::withAlpha(Qt::white, mix(0.42, 0.70, lift)));
    fill.setColorAt(1, HomeCardStyle::withAlpha(Qt::white, mix(0.18, 0.40, lift)));
    HomeCardStyle::paintRounded(painter, face, kRadius, fill, HomeCardStyle::withAlpha(blue, mix(0.10, 0.35, lift)), 1);
    // The gradient ends at half the height and stays transparent below, so only the upper part of
    // the edge shines.
    QLinearGradient gloss(face.topLeft(), QPointF(face.left(), face.center().y()));
    gloss.setColorAt(0, HomeCardStyle::withAlpha(Qt::white, 0.6));
    gloss.setColorAt(1, HomeCardStyle::withAlpha(Qt::white, 0));
    QPainterPath edge;
    edge.addRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1, kRadius - 1);
    painter.strokePath(edge, QPen(QBrush(gloss), 1));

    const QFontMetricsF valueMetrics(valueFont());
    const QFontMetricsF titleMetrics(titleFont());
    const ValueFit fit = shownValue();
    const double lineHeight = std::max(kIconSide, valueMetrics.height() * fit.scale);
    const double contentHeight = lineHeight + kLineGap + titleMetrics.height();
    // The block is centred using the scaled height of the value, so a shrunken figure does not
    // leave the texts off centre.
    const double top = face.top() + (face.height() - contentHeight) / 2;
    const double left = face.left() + kPadX;
    SymbolImage::paint(
        painter, m_icon, QRectF(left, top + (lineHeight - kIconSide) / 2, kIconSide, kIconSide), blue, Qt::transparent);

    // Keeps the value's scaling away from the title, which is drawn afterwards at its full size.
    painter.save();
    const double valueLeft = left + kIconSide + kIconGap;
    painter.translate(valueLeft, top + (lineHeight - valueMetrics.height() * fit.scale) / 2);
    painter.scale(fit.scale, fit.scale);
    painter.setFont(valueFont());
    painter.setPen(palette().windowText().color());
    painter.drawText(QPointF(0, valueMetrics.ascent()), fit.shown);
    painter.restore();

    painter.setFont(titleFont());
    painter.setPen(HomeCardStyle::secondary());
    painter.drawText(QPointF(left, top + lineHeight + kLineGap + titleMetrics.ascent()), shownTitle());
}
