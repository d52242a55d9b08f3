/*
 * Measures and paints wrapped text through the same layOutLines(), so the height promised to the
 * parent's layout is the height the lines really take. The text is held with line separators in
 * place of line feeds, and text() turns them back. A layout is built afresh for each measurement
 * and each paint, so no cached lines can go stale.
 */
#include "SimpleHome/Views/CardText.h"

#include <cmath>

#include <QPainter>
#include <QTextLayout>

namespace
{

// Line feeds start new lines, as the layout only breaks at its own separator.
QString cardTextLines(QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

} // namespace

CardText::CardText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_text(cardTextLines(text))
    , m_colour(colour)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString CardText::text() const
{
    QString text = m_text;
    return text.replace(QChar::LineSeparator, u'\n');
}

void CardText::setText(const QString &text)
{
    m_text = cardTextLines(text);
    // New text can need another height, so the parent's layout has to ask again. Colour and
    // alignment leave the height alone and only repaint.
    updateGeometry();
    update();
}

void CardText::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void CardText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

double CardText::layOutLines(QTextLayout &layout, double width, Qt::Alignment alignment)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

bool CardText::hasHeightForWidth() const
{
    return true;
}

int CardText::heightForWidth(int width) const
{
    // An empty layout would still yield one blank line, so its height is ruled out here.
    if (m_text.isEmpty())
        return 0;
    QTextLayout layout(m_text, font());
    return int(std::ceil(layOutLines(layout, width, m_alignment)));
}

QSize CardText::sizeHint() const
{
    // Prefers one line up to a card's width; the layout narrows it and asks heightForWidth().
    const int width = std::min(320, fontMetrics().horizontalAdvance(m_text) + 1);
    return QSize(width, heightForWidth(width));
}

QSize CardText::minimumSizeHint() const
{
    return QSize(1, m_text.isEmpty() ? 0 : fontMetrics().height());
}

void CardText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QTextLayout layout(m_text, font());
    layOutLines(layout, width(), m_alignment);
    painter.setPen(m_colour);
    layout.draw(&painter, QPointF(0, 0));
}
