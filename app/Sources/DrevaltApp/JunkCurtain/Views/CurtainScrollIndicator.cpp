/*
 * Paints a shade and a chevron badge at one end of a scroll container and fades the whole widget
 * as setOn() flips. The state changes at once, the opacity follows by animation, and the widget
 * hides only when a fade-out has ended.
 */
#include "JunkCurtain/Views/CurtainScrollIndicator.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

CurtainScrollIndicator::CurtainScrollIndicator(Qt::Edge edge, QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    // The widget covers part of the chips, so clicks and wheel turns must pass through to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // A finished fade-in arrives here as well, hence the test.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_on)
            hide();
    });
    hide();
}

QString CurtainScrollIndicator::chevron() const
{
    switch (m_edge) {
    case Qt::LeftEdge:
        return u"chevron.left"_s;
    case Qt::RightEdge:
        return u"chevron.right"_s;
    case Qt::TopEdge:
        return u"chevron.up"_s;
    case Qt::BottomEdge:
        return u"chevron.down"_s;
    }
    return {};
}

bool CurtainScrollIndicator::isOn() const
{
    return m_on;
}

void CurtainScrollIndicator::setOn(bool on)
{
    // The container calls this at every scroll step; without the check each call would restart the
    // fade.
    if (on == m_on)
        return;
    m_on = on;
    m_fade->stop();
    // A fade reversed at 0.4 goes back from 0.4, without a jump.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(on ? 1.0 : 0.0);
    if (on) {
        show();
        raise();
    }
    m_fade->start();
}

void CurtainScrollIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPointF from;
    QPointF to;
    switch (m_edge) {
    case Qt::LeftEdge:
        from = QPointF(box.left(), 0), to = QPointF(box.right(), 0);
        break;
    case Qt::RightEdge:
        from = QPointF(box.right(), 0), to = QPointF(box.left(), 0);
        break;
    case Qt::TopEdge:
        from = QPointF(0, box.top()), to = QPointF(0, box.bottom());
        break;
    case Qt::BottomEdge:
        from = QPointF(0, box.bottom()), to = QPointF(0, box.top());
        break;
    }
    QLinearGradient fade(from, to);
    fade.setColorAt(0, QColor(0, 0, 0, int(0.22 * 255)));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(box, fade);

    const QRectF badge(box.center().x() - 12, box.center().y() - 12, 24, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.25 * 255 * 0.5)));
    // One pixel larger all round and one lower, so this shadow shows 2 px below the badge and
    // nothing above it.
    painter.drawEllipse(badge.translated(0, 1).adjusted(-1, -1, 1, 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawEllipse(badge);
    QColor rim = palette().color(QPalette::WindowText);
    rim.setAlphaF(0.12f);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its outline, so the half-pixel inset keeps the rim inside the disc.
    painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor primary = palette().color(QPalette::WindowText);
    SymbolImage::paint(painter, chevron(), badge.adjusted(6, 6, -6, -6), primary, primary);
}
