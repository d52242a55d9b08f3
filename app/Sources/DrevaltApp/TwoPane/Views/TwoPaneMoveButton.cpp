/*
 * Draws one move arrow from a spec fixed at construction plus two states that can change: whether
 * the source pane has ticks, and Qt's own enabled flag. setSourceTicked() asks for a repaint, and
 * paintEvent() combines the flag, the spec and tint() to choose colours, symbols and sides. The
 * spec's from side decides the mirroring, so one painting path serves both directions.
 */
#include "TwoPane/Views/TwoPaneMoveButton.h"

#include <QPainter>
#include <QPainterPath>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStripWidth = 4;
constexpr int kSymbolSide = 13;
constexpr int kEdgePadding = 10;

} // namespace

TwoPaneMoveButton::TwoPaneMoveButton(TwoPaneWindowModel::MoveButton spec, QWidget *parent)
    : QAbstractButton(parent)
    , m_spec(std::move(spec))
{
    // paintEvent() draws the title from m_spec; the text set here is what QAbstractButton itself
    // knows, for instance for accessibility.
    setText(m_spec.title);
    setMinimumHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

const TwoPaneWindowModel::MoveButton &TwoPaneMoveButton::spec() const
{
    return m_spec;
}

void TwoPaneMoveButton::setSourceTicked(bool ticked)
{
    // An unchanged value returns early, so repeated refreshes cost no repaint.
    if (m_ticked == ticked)
        return;
    m_ticked = ticked;
    update();
}

bool TwoPaneMoveButton::sourceTicked() const
{
    return m_ticked;
}

QColor TwoPaneMoveButton::tint() const
{
    // Relocation wins over replace: a spec with both set is indigo, not red.
    if (m_spec.relocate)
        return RestorePointsStyle::indigo();
    return m_spec.replace ? InspectorPalette::red() : InspectorPalette::green();
}

QSize TwoPaneMoveButton::sizeHint() const
{
    return { 160, 30 };
}

void TwoPaneMoveButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QColor tinted = tint();
    const QColor secondary = InspectorPalette::secondary(this);
    // The outline pen is 0.5 wide and centred on its path, so an inset of 0.25 keeps the whole
    // stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    // Clipping gives the square-ended strips the fill's rounded corners. It is lifted before the
    // outline, which would otherwise lose the outer half of its stroke.
    painter.setClipPath(shape);
    painter.fillRect(box, InspectorPalette::faded(tinted, enabled ? 0.12 : 0.05));
    const qreal stripOpacity = enabled ? 0.75 : 0.3;
    const bool leftToRight = m_spec.from == TwoPaneWindowModel::Side::Left;
    const QRectF leftStrip(box.left(), box.top(), kStripWidth, box.height());
    const QRectF rightStrip(box.right() - kStripWidth, box.top(), kStripWidth, box.height());
    painter.fillRect(leftToRight ? leftStrip : rightStrip, InspectorPalette::faded(InspectorPalette::red(), stripOpacity));
    painter.fillRect(
        leftToRight ? rightStrip : leftStrip, InspectorPalette::faded(InspectorPalette::green(), stripOpacity));
    painter.setClipping(false);
    painter.setPen(QPen(InspectorPalette::faded(secondary, 0.18), 0.5));
    painter.drawPath(shape);

    const QString marker = !m_ticked ? u"square"_s
        : m_spec.relocate            ? u"checkmark.square.fill"_s
                                     : u"xmark.square.fill"_s;
    const QColor markerColour = m_ticked ? tinted : InspectorPalette::faded(secondary, 0.55);
    const QString arrow = leftToRight ? u"arrow.right"_s : u"arrow.left"_s;
    const QColor arrowColour = enabled ? tinted : secondary;
    const qreal y = (height() - kSymbolSide) / 2.0;
    // In a button 160 wide the left symbol spans 10 to 23 and the right one starts at 137.
    const QRectF atLeft(kEdgePadding, y, kSymbolSide, kSymbolSide);
    const QRectF atRight(width() - kEdgePadding - kSymbolSide, y, kSymbolSide, kSymbolSide);
    // A filled marker is the tint with its glyph in white.
    if (m_ticked)
        SymbolImage::paint(painter, marker, leftToRight ? atLeft : atRight, Qt::white, markerColour);
    else
        SymbolImage::paint(painter, marker, leftToRight ? atLeft : atRight, markerColour, markerColour);
    SymbolImage::paint(painter, arrow, leftToRight ? atRight : atLeft, arrowColour, Qt::white);

    const QFont title = InspectorPalette::font(this, -1, QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(enabled ? tinted : secondary);
    painter.drawText(rect(), Qt::AlignCenter, m_spec.title);
}
