/*
 * Chooses the assistant's symbol, subtitle and colouring from one question, whether the on-device
 * model is usable. NameBadge::refresh() asks it once and hands the answer to the helpers and to
 * its name label, so the parts of a badge agree. Nothing here watches for changes: a badge keeps
 * its look until its owner calls refresh() again.
 */
#include "SimpleHome/Views/AssistantLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Assistant/IntelligenceSelection.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "SimpleHome/Views/SimpleHomeView.h"

using namespace Qt::StringLiterals;

namespace AssistantLook
{

// A line of plain text drawn in the assistant gradient while asked, else as a label draws it.
class AccentLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    void setGradient(bool gradient)
    {
        if (m_gradient == gradient)
            return;
        m_gradient = gradient;
        update();
    }

protected:
    // The gradient is handed the whole contents box, not the text's own bounds, so the label's
    // width decides which colours the letters get. drawText() would show markup literally, which
    // suits the plain text format NameBadge sets.
    void paintEvent(QPaintEvent *event) override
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

private:
    bool m_gradient = false;
};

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

// With `gradient` set, `colour` is ignored: the symbol is first drawn in opaque black, because
// only its alpha is used afterwards.
QPixmap symbol(const QString &name, int side, bool gradient, const QColor &colour, qreal devicePixelRatio)
{
    const QPixmap pixmap =
        SymbolImage::pixmap(name, QSize(side, side), gradient ? QColor(Qt::black) : colour, devicePixelRatio);
    if (!gradient)
        return pixmap;
    // The drawing's coverage, filled with the gradient.
    return PaintedPixmap::draw(QSize(side, side), devicePixelRatio, [&](QPainter &painter) {
        painter.drawPixmap(0, 0, pixmap);
        // SourceIn keeps the fill only where the symbol already has coverage, so the symbol must
        // be drawn first. A pixel the symbol covers by half gets the gradient at half opacity.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, side, side), SimpleHomeView::intelligenceGradient(QRectF(0, 0, side, side)));
    });
}

// The style is kept because refresh() needs the symbol's side and colour each time. The symbol and
// subtitle start out empty and are filled by the refresh() at the end.
NameBadge::NameBadge(const Style &style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(u"AssistantSymbol"_s);
    m_symbol->setFixedSize(style.symbolSide, style.symbolSide);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_name = new AccentLabel(u"Quillo"_s, this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(HomeCardStyle::font(style.nameSize, QFont::DemiBold));
    // This colour shows only while the gradient is off; the gradient drawing sets its own pen.
    HomeCardStyle::setColour(m_name, HomeCardStyle::secondary());
    names->addWidget(m_name);
    m_subtitle = HomeCardStyle::text(QString(), 9, QFont::Normal, HomeCardStyle::secondary(), this);
    m_subtitle->setObjectName(u"AssistantSubtitle"_s);
    names->addWidget(m_subtitle);
    row->addLayout(names);
    refresh();
}

void NameBadge::refresh()
{
    const bool usable = modelUsable();
    m_symbol->setPixmap(
        symbol(symbolName(usable), m_style.symbolSide, usable, m_style.symbolColour, devicePixelRatioF()));
    // A pixmap does not carry the symbol's name, so the label keeps it as a property that can be
    // read back.
    m_symbol->setProperty("symbolName", symbolName(usable));
    m_name->setGradient(usable);
    m_subtitle->setText(subtitle(usable));
}

} // namespace AssistantLook
