/*
 * Picks the badge's face from the model's state and paints one frame of it. The class keeps no
 * state: the caller passes face, angle and breath each time, and paint() takes the symbol's name
 * from symbolName().
 */
#include "SimpleHome/Views/AssistantBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "Assistant/IntelligenceSelection.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kSymbolBox = 17;
constexpr double kRing = 1.5;
// Serves both as the breathing glow and as the middle stop of the model's gradient.
const QColor kBadgeGlow = QColor::fromRgbF(0.55, 0.40, 0.98);

} // namespace

AssistantBadge::Face AssistantBadge::currentFace()
{
    return onDeviceModelUsable() ? Face::OnDeviceModel : Face::Sparkles;
}

QString AssistantBadge::symbolName(Face face)
{
    return face == Face::OnDeviceModel ? u"apple.intelligence"_s : u"sparkles"_s;
}

// Works with the badge's centre as origin, so scaling and turning happen about it. At breath 1 the
// scale is 1.06 and the 35-point disc measures 37.1; shadow, ring and symbol grow along with it.
void AssistantBadge::paint(QPainter &painter, const QPointF &centre, Face face, double angle, double breath)
{
    painter.save();
    const double scale = 1 + 0.06 * breath;
    painter.translate(centre);
    painter.scale(scale, scale);
    const double radius = kSide / 2;
    const QPointF origin(0, 0);
    HomeCardStyle::paintSoftDisc(painter, QPointF(0, 2), radius, 4, HomeCardStyle::withAlpha(Qt::black, 0.18));
    // From breath 0 to 1 the glow's size argument goes from 4 to 9 and its opacity from 0.30 to
    // 0.55.
    HomeCardStyle::paintSoftDisc(
        painter, origin, radius, 4 + 5 * breath, HomeCardStyle::withAlpha(kBadgeGlow, 0.30 + 0.25 * breath));

    QPainterPath disc;
    disc.addEllipse(origin, radius, radius);
    if (face == Face::OnDeviceModel) {
        QLinearGradient model(QPointF(-radius, -radius), QPointF(radius, radius));
        model.setColorAt(0, QColor(0, 122, 255));
        model.setColorAt(0.5, kBadgeGlow);
        model.setColorAt(1, QColor(255, 84, 150));
        painter.fillPath(disc, model);
    } else {
        painter.fillPath(disc, HomeCardStyle::blue());
    }
    // Half the pen's width comes off the radius, 17.5 - 0.75 = 16.75, so the stroke's outer side
    // meets the disc's edge.
    const double ring = radius - kRing / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(HomeCardStyle::withAlpha(Qt::white, 0.9), kRing));
    painter.drawEllipse(origin, ring, ring);

    // The rotation comes after the disc and ring, so the symbol turns while the gradient stays
    // still.
    painter.rotate(angle);
    SymbolImage::paint(painter,
        symbolName(face),
        QRectF(-kSymbolBox / 2, -kSymbolBox / 2, kSymbolBox, kSymbolBox),
        Qt::white,
        Qt::transparent);
    painter.restore();
}
