#include "SimpleHome/Views/AssistantLook.h"

#include <QPainter>

#include "Assistant/IntelligenceSelection.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/Views/SimpleHomeView.h"

using namespace Qt::StringLiterals;

namespace AssistantLook
{

bool modelUsable()
{
    return onDeviceModelUsable();
}

QString symbolName(bool usable)
{
    return usable ? u"apple.intelligence"_s : u"sparkles"_s;
}

QString subtitle(bool usable)
{
    return usable ? u"Powered by Apple Intelligence"_s : u"On-device assistant"_s;
}

QPixmap symbol(const QString &name, int side, bool gradient, const QColor &colour, qreal devicePixelRatio)
{
    QPixmap pixmap = SymbolImage::pixmap(name, QSize(side, side), gradient ? QColor(Qt::black) : colour, devicePixelRatio);
    if (!gradient)
        return pixmap;
    // The drawing's coverage, filled with the gradient.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, side, side), SimpleHomeView::intelligenceGradient(QRectF(0, 0, side, side)));
    return pixmap;
}

void AccentLabel::setGradient(bool gradient)
{
    if (m_gradient == gradient)
        return;
    m_gradient = gradient;
    update();
}

void AccentLabel::paintEvent(QPaintEvent *event)
{
    if (!m_gradient) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect box = contentsRect();
    painter.setFont(font());
    painter.setPen(QPen(QBrush(SimpleHomeView::intelligenceGradient(QRectF(box))), 1));
    painter.drawText(box, int(alignment()), text());
}

} // namespace AssistantLook
