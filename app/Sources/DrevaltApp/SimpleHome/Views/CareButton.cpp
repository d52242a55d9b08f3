/*
 * Draws the orb, the badge and the caption, and turns pointer events into calls on the screen.
 * Each tick stores its time in m_frameAt and asks for a repaint, and the moving parts are computed
 * from that one time, so a frame shows a single instant. Hover makes a round trip: the mouse
 * handlers report it to HomeScreen, whose orbHoveredChanged signal then starts the scale's ease
 * here. captionLines() settles how the caption wraps, and the button's height, the hit circle and
 * the drawing follow from it.
 */
#include "SimpleHome/Views/CareButton.h"

#include <cmath>

#include <QConicalGradient>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "Assistant/HomeTexts.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/CareMotion.h"
#include "SimpleHome/CarePhaseMachine.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/Views/AssistantBadge.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "SimpleHome/Views/FrameTicker.h"

using namespace Qt::StringLiterals;

namespace
{

// Room around the orb for its shadow (radius 22, 9 points down) and its hover growth.
constexpr double kOrbMargin = 26;
constexpr double kCaptionGap = 10;
constexpr double kCaptionPixels = 15;
constexpr double kShadowBlur = 22;
constexpr double kShadowDrop = 9;
constexpr int kHoverEaseMs = 160;
// A symbol's drawing box for its point size: the glyph fills about seven eighths of it.
constexpr double kSymbolBoxPerPoint = 1.15;

struct SmallSparkle {
    double points;
    QPointF offset;
    // Opacity = base + slope × pulse.
    double base;
    double slope;
};
// The middle sparkle has a negative slope, so it fades as the others brighten: from pulse 0 to 1
// the first goes from 0.2 to 0.95 and the second from 0.85 to 0.2.
constexpr SmallSparkle kSmallSparkles[] = {
    { 14, { -39, -34 }, 0.2, 0.75 },
    { 10, { 40, -13 }, 0.85, -0.65 },
    { 11, { 33, 39 }, 0.2, 0.6 },
};

// The standard ease-out curve, a cubic Bézier with control points (0, 0) and (0.58, 1).
const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

QFont captionFont()
{
    return HomeCardStyle::font(kCaptionPixels, QFont::DemiBold);
}

void paintSymbol(QPainter &painter, const QString &name, const QPointF &centre, double points, double opacity)
{
    // A 48 point symbol gets a box 55.2 wide, centred on the given point.
    const double side = points * kSymbolBoxPerPoint;
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    SymbolImage::paint(
        painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), Qt::white, Qt::transparent);
    // Set to full rather than put back, so an opacity the caller had set before the call is lost.
    painter.setOpacity(1);
}

} // namespace

// Keeps a reference to the screen and uses it in painting and in event handlers, so the screen
// must outlive the button.
CareButton::CareButton(HomeScreen &screen, QWidget *parent)
    : QAbstractButton(parent)
    , m_screen(screen)
    , m_ticker(new FrameTicker(this, screen.clock()))
{
    setObjectName(u"CareButton"_s);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends move events only while a mouse button is held, and plain hovering
    // would go unnoticed.
    setMouseTracking(true);
    // Squeezed, the caption gives way first: it wraps under the orb, and is cut only past two lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // All three times start at the same instant, so a paint before the first tick has valid times
    // to work from.
    m_frameAt = screen.clock().now();
    m_badgeShownAt = m_frameAt;
    m_scaleChangedAt = m_frameAt;
    setAccessibleName(caption());
    connect(m_ticker, &FrameTicker::frame, this, [this](const QDateTime &now) {
        m_frameAt = now;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { m_screen.carePhases().tap(); });
    // The caption follows the runner's busy state at once, whatever the phase.
    connect(&screen.runner(), &SmartCareRunner::stageChanged, this, [this] {
        // The accessible name is a copy of the caption and has to be renewed by hand. The geometry
        // is renewed too, as the new caption may wrap onto another number of lines.
        setAccessibleName(caption());
        updateGeometry();
        update();
    });
    connect(&screen, &HomeScreen::orbHoveredChanged, this, [this](bool hovered) {
        const QDateTime now = m_ticker->now();
        // The new ease starts from the scale reached at this moment, so turning back halfway
        // doesn't jump: leaving at 1.02 eases from 1.02 to 1. This must be read before the two
        // lines below change what hoverScaleAt() works from.
        m_scaleFrom = hoverScaleAt(now);
        m_scaleTo = hovered ? kHoveredScale : 1.0;
        m_scaleChangedAt = now;
    });
}

QString CareButton::caption() const
{
    return HomeTexts::careCaption(m_screen.runner().isBusy());
}

QStringList CareButton::captionLines(double width) const
{
    // Wrapped at its spaces rather than cut: a caption wider than the orb takes two lines.
    const QFontMetricsF metrics(captionFont());
    const QString text = caption();
    // An empty caption also ends here, as one empty line, so there is at least one line to measure
    // and draw.
    if (metrics.horizontalAdvance(text) <= width)
        return { text };
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        // Words fill a line until the next one would overflow it. Only kCaptionLines - 1 lines,
        // here one, may be closed this way; the words left over all gather on the last line,
        // however long it gets, and the elision below cuts it to the width.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width && lines.size() < kCaptionLines - 1) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    lines.append(metrics.elidedText(line, Qt::ElideRight, width));
    return lines;
}

QStringList CareButton::shownCaptionLines() const
{
    return captionLines(width());
}

bool CareButton::isAnimating() const
{
    return m_ticker->isTicking();
}

double CareButton::captionHeight() const
{
    return QFontMetricsF(captionFont()).height();
}

QSize CareButton::sizeHint() const
{
    const double captionWidth = QFontMetricsF(captionFont()).horizontalAdvance(caption());
    // The orb with room on both sides takes 172 + 2 × 26 = 224; a caption on one line widens the
    // button only when it needs more than that.
    const double width = std::max(kOrbSide + 2 * kOrbMargin, captionWidth + 4);
    // As tall as at the least width: the card that holds the button takes its height from the
    // hints, and a squeezed row wraps the caption.
    return QSize(int(std::ceil(width)), heightForWidth(minimumSizeHint().width()));
}

QSize CareButton::minimumSizeHint() const
{
    // The orb and the longest word of the caption.
    double widest = kOrbSide + 8;
    const QFontMetricsF metrics(captionFont());
    for (const QString &word : caption().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word) + 4);
    // At least 180, the orb's 172 plus 8, and wide enough that no single word of the caption is
    // wider than the button.
    const int width = int(std::ceil(widest));
    return QSize(width, heightForWidth(width));
}

bool CareButton::hasHeightForWidth() const
{
    return true;
}

int CareButton::heightForWidth(int width) const
{
    const qsizetype lines = captionLines(width).size();
    return int(std::ceil(kOrbMargin + kOrbSide + kCaptionGap + captionHeight() * double(lines) + 4));
}

QPointF CareButton::orbCentre() const
{
    // Measured from the top edge, so the centre stays at y = 112 whatever the button's height;
    // only x follows the width.
    return QPointF(width() / 2.0, kOrbMargin + kOrbSide / 2);
}

// The orb and caption as one block, never narrower than the orb. A wrapped caption counts with its
// one-line width, limited to the button's width.
QRectF CareButton::labelRect() const
{
    const double captionWidth = std::min(double(width()), QFontMetricsF(captionFont()).horizontalAdvance(caption()));
    const double labelWidth = std::max(kOrbSide, captionWidth);
    return QRectF((width() - labelWidth) / 2, kOrbMargin, labelWidth,
        kOrbSide + kCaptionGap + captionHeight() * double(shownCaptionLines().size()));
}

bool CareButton::inHitArea(const QPointF &pos) const
{
    const QRectF label = labelRect();
    // The circle is centred on the whole label, not on the orb. With a short caption 18 high the
    // label is 172 by 200, so the radius is 86 and the centre lies 14 below the orb's.
    const double radius = std::min(label.width(), label.height()) / 2;
    const QPointF d = pos - label.center();
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

QRectF CareButton::badgeRect() const
{
    const QPointF centre = orbCentre() + AssistantBadge::kOffset;
    const double half = AssistantBadge::kSide / 2;
    return QRectF(centre.x() - half, centre.y() - half, AssistantBadge::kSide, AssistantBadge::kSide);
}

double CareButton::hoverScale() const
{
    return hoverScaleAt(m_frameAt);
}

// Progress is the time since the last change over 160 ms, so 80 ms is 0.5 before the curve is
// applied. The clamp holds the end value afterwards, which lets this be called at any later time.
double CareButton::hoverScaleAt(const QDateTime &now) const
{
    const double elapsed = double(m_scaleChangedAt.msecsTo(now)) / kHoverEaseMs;
    return m_scaleFrom + (m_scaleTo - m_scaleFrom) * easeOut().valueForProgress(std::clamp(elapsed, 0.0, 1.0));
}

// QAbstractButton asks this on press and release, so a click in the corners outside the circle
// does nothing.
bool CareButton::hitButton(const QPoint &pos) const
{
    return inHitArea(pos);
}

void CareButton::mouseMoveEvent(QMouseEvent *event)
{
    // Tested on each move, because the pointer can leave the circle while still inside the
    // widget's rectangle.
    setHovered(inHitArea(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

void CareButton::leaveEvent(QEvent *event)
{
    // A pointer that leaves the widget sends no further moves, so without this the orb would stay
    // in its hovered state.
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void CareButton::setHovered(bool hovered)
{
    // The screen re-bases the light with the speed that held before the change.
    m_screen.setOrbHovered(hovered);
}

void CareButton::showEvent(QShowEvent *event)
{
    // The figures go on turning from their stored angles; the turn made while away is not kept.
    const QDateTime now = m_ticker->now();
    // A paint can come before the first tick after showing, so the frame time is brought up to
    // date here. The badge's breath restarts from 0 seconds, as m_badgeShownAt gets the same time.
    m_frameAt = now;
    m_screen.setOrbAngle(m_screen.orbAngle(), now);
    m_screen.setBadgeAngle(m_screen.badgeAngle(), now);
    m_screen.setBadgePulse(true);
    m_badgeShownAt = now;
    QAbstractButton::showEvent(event);
}

bool CareButton::event(QEvent *event)
{
    // Only the badge has a help text. Passing its rectangle makes the tip go away once the pointer
    // leaves it, and returning true in both cases keeps the default tooltip handling out.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (badgeRect().contains(help->pos()))
            QToolTip::showText(
                help->globalPos(), QString::fromUtf16(AssistantBadge::kHelp), this, badgeRect().toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractButton::event(event);
}

// The shadow is painted before the clip is set, as it reaches beyond the circle; the fill, the
// light and the sparkles are then confined to it.
void CareButton::paintOrb(QPainter &painter, const QPointF &centre)
{
    const double radius = kOrbSide / 2;
    HomeCardStyle::paintSoftDisc(painter,
        centre + QPointF(0, kShadowDrop),
        radius,
        kShadowBlur,
        HomeCardStyle::withAlpha(HomeCardStyle::blue(), 0.4));

    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    painter.save();
    painter.setClipPath(circle);
    QLinearGradient fill(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    fill.setColorAt(0, QColor::fromRgbF(0.16, 0.50, 1.00));
    fill.setColorAt(1, QColor::fromRgbF(0.04, 0.32, 0.92));
    painter.fillPath(circle, fill);

    // The turning light: its stops run clockwise from the orb angle, where Qt's run the other way.
    const double angle = m_screen.carePhases().orbAngleAt(m_frameAt);
    QConicalGradient light(centre, -angle);
    const std::pair<double, double> stops[] = { { 0, 0 }, { 0.22, 0.22 }, { 0.5, 0 }, { 0.74, 0.14 }, { 1, 0 } };
    // Mirroring each stop turns Qt's anticlockwise order round: the brightest one, 0.22, is set at
    // 0.78 and so appears 0.22 of a turn clockwise. Both ends have alpha 0, so no seam shows where
    // the turn closes.
    for (const auto &[at, alpha] : stops)
        light.setColorAt(1 - at, HomeCardStyle::withAlpha(Qt::white, alpha));
    // Plus adds the light to the blue beneath, so it can only brighten it. The normal mode must
    // return before the sparkles are drawn.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillPath(circle, light);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const double p = CareMotion::pulse(m_screen.carePhase(), m_frameAt);
    painter.save();
    painter.translate(centre);
    // The large sparkle grows from 0.97 at pulse 0 to 1.05 at pulse 1. The origin has been moved
    // to the orb's centre, so it grows evenly on all sides.
    painter.scale(0.97 + 0.08 * p, 0.97 + 0.08 * p);
    paintSymbol(painter, u"sparkles"_s, QPointF(0, 0), 48, 1);
    painter.restore();
    for (const SmallSparkle &sparkle : kSmallSparkles)
        paintSymbol(painter, u"sparkle"_s, centre + sparkle.offset, sparkle.points, sparkle.base + sparkle.slope * p);
    painter.restore();
}

void CareButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = orbCentre();

    painter.save();
    const double scale = hoverScale();
    painter.translate(centre);
    painter.scale(scale, scale);
    // Moving there and back around the scaling keeps the orb's centre fixed. The caption is drawn
    // after the restore and keeps its size.
    painter.translate(-centre);
    paintOrb(painter, centre);
    const double breath = CareMotion::breath(double(m_badgeShownAt.msecsTo(m_frameAt)) / 1000.0);
    AssistantBadge::paint(painter,
        centre + AssistantBadge::kOffset,
        AssistantBadge::currentFace(),
        m_screen.carePhases().badgeAngleAt(m_frameAt),
        breath);
    painter.restore();

    const QRectF label = labelRect();
    painter.setFont(captionFont());
    painter.setPen(palette().windowText().color());
    const QStringList lines = shownCaptionLines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is centred in a strip as wide as the button; the first starts at 26 + 172 + 10
        // = 208, and the next one caption height lower.
        painter.drawText(
            QRectF(0, label.top() + kOrbSide + kCaptionGap + captionHeight() * double(i), width(), captionHeight()),
            Qt::AlignHCenter | Qt::AlignTop,
            lines[i]);
    }
}
