/*
 * Draws a rounded panel with a beak on its top edge and a title, and passes a chosen action or
 * close on to the base class's perform and requestClose. Construction logs the arguments it was
 * given, then sizes the widget through argumentsChanged, which also asks for a repaint. Painting
 * reads the beak offset afresh each time, so a changed offset shows once argumentsChanged has run.
 */
#include "Engagement/Views/LearningCenterPanelFake.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kBeakHeight = 8;
constexpr double kBeakHalfWidth = 9;
constexpr double kRadius = 14;

} // namespace

LearningCenterPanelFake::LearningCenterPanelFake(EngagementStore &engagement,
    std::optional<QString> focusID,
    double beakOffset,
    double maximumHeight,
    std::function<void()> close,
    ActionHandler handler,
    QWidget *parent)
    : LearningCenterPanel(
        engagement, std::move(focusID), beakOffset, maximumHeight, std::move(close), std::move(handler), parent)
{
    // The focus is read back through the accessor because the parameter was moved into the base
    // class above; the two doubles were only copied and are still good.
    NeighbourCallLog::record(
        u"LearningCenterPanel(engagement, focus: %1, beak: %2, maxHeight: %3)"_s.arg(this->focusID().value_or(u"nil"_s))
            .arg(beakOffset)
            .arg(maximumHeight));
    // A virtual call made while the base class is being constructed cannot reach this override, so
    // the first sizing has to happen here.
    argumentsChanged();
}

void LearningCenterPanelFake::choose(const NotifAction &action)
{
    perform(action);
}

void LearningCenterPanelFake::chooseClose()
{
    requestClose();
}

void LearningCenterPanelFake::argumentsChanged()
{
    // The cast drops the fraction, so the height never passes the maximum: 300.7 gives 300, and
    // 500 gives the full 360.
    setFixedSize(kWidth, int(std::min<double>(kBodyHeight, maximumPanelHeight())));
    update();
}

void LearningCenterPanelFake::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline, which straddles the path, inside the
    // widget. The body's top edge lands at 8.5, leaving the strip above it for the beak.
    const QRectF body = QRectF(rect()).adjusted(0.5, kBeakHeight + 0.5, -0.5, -0.5);
    // Keeps the beak's base on the straight part of the top edge, clear of the rounded corners:
    // its centre stays at least 14 + 9 = 23 from either side. std::clamp needs the low bound not
    // to exceed the high one, so the width must be at least 46.
    const double beak = std::clamp(beakOffset(), kRadius + kBeakHalfWidth, width() - kRadius - kBeakHalfWidth);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath pointer;
    // The beak's base sits one pixel inside the body so that the two shapes overlap and unite into
    // one outline, with no line drawn across the join.
    pointer.moveTo(beak - kBeakHalfWidth, body.top() + 1);
    pointer.lineTo(beak, 0.5);
    pointer.lineTo(beak + kBeakHalfWidth, body.top() + 1);
    pointer.closeSubpath();
    path = path.united(pointer);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(path);
    painter.setPen(palette().color(QPalette::WindowText));
    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.drawText(body.adjusted(18, 14, -18, -14), Qt::AlignTop | Qt::AlignLeft, u"Learning Center"_s);
}
