/*
 * Draws three stacked lamps for a transfer state held as plain text. setState stores the text,
 * sets the matching tooltip and schedules a repaint; paintEvent then asks opacity for each lamp,
 * so which lamp is lit is never stored. The size is settled once, in the constructor, from the
 * width and segment height.
 */
#include "Ruzoda/Views/RuzodaXferDots.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace
{

constexpr qreal kPlateRadius = 6;

} // namespace

RuzodaXferDots::RuzodaXferDots(const QString &state, int width, int segmentHeight, QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_segmentHeight(segmentHeight)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Reads m_width and m_segmentHeight through sizeHint, so both must already be set by the
    // initialiser list.
    setFixedSize(sizeHint());
    setState(state);
}

QString RuzodaXferDots::state() const
{
    return m_state;
}

void RuzodaXferDots::setState(const QString &state)
{
    m_state = state;
    setToolTip(tooltipFor(state));
    update();
}

qreal RuzodaXferDots::opacity(int segment) const
{
    const bool lit = (segment == 0 && (m_state == u"failed"_s || m_state == u"shadow"_s))
        || (segment == 1 && m_state == u"sending"_s) || (segment == 2 && m_state == u"sent"_s);
    return lit ? 1.0 : kDimOpacity;
}

QString RuzodaXferDots::tooltipFor(const QString &state)
{
    if (state == u"sending"_s)
        return u"Transferring over Ruzoda…"_s;
    if (state == u"sent"_s)
        return u"Transferred over Ruzoda"_s;
    if (state == u"shadow"_s)
        return u"Large file — open to receive over Ruzoda"_s;
    return u"Ruzoda transfer failed"_s;
}

QColor RuzodaXferDots::segmentColour(int segment)
{
    // The desktop's standard red, yellow and green.
    static const QColor colours[] = { QColor(0xff, 0x3b, 0x30), QColor(0xff, 0xcc, 0x00), QColor(0x34, 0xc7, 0x59) };
    // Out-of-range segments take the nearest lamp's colour: -1 gives red and 5 gives green.
    return colours[std::clamp(segment, 0, 2)];
}

QSize RuzodaXferDots::sizeHint() const
{
    // The margin is added on both sides: a width of 8 and a segment height of 10 give 14 by 36.
    return { m_width + 2 * kMargin, 3 * m_segmentHeight + 2 * kMargin };
}

QSize RuzodaXferDots::minimumSizeHint() const
{
    return sizeHint();
}

void RuzodaXferDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The translucent plate: the window colour, mostly see-through.
    QColor plate = palette().color(QPalette::Window);
    plate.setAlphaF(0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(rect()), kPlateRadius, kPlateRadius);

    const QRectF capsule(kMargin, kMargin, m_width, 3 * m_segmentHeight);
    QPainterPath clip;
    clip.addRoundedRect(capsule, m_width * 0.5, m_width * 0.5);
    // Without the clip the square-cornered fills below would stick out past the capsule's round
    // ends.
    painter.setClipPath(clip);
    for (int segment = 0; segment < 3; ++segment) {
        QColor colour = segmentColour(segment);
        colour.setAlphaF(opacity(segment));
        painter.fillRect(QRectF(capsule.left(), capsule.top() + segment * m_segmentHeight, m_width, m_segmentHeight), colour);
    }
}
