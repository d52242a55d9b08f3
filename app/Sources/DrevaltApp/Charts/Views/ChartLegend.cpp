/*
 * Builds a row of dot-and-label pairs and rebuilds it whole when the entries are set again. The
 * constructor installs the layout and then takes the same path as a later update, so the pairs are
 * created in one place. Fonts, text colour and the dots' pixel ratio are read from the widget at
 * that moment and stay until the next rebuild.
 */
#include "Charts/Views/ChartLegend.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/Views/PaintedPixmap.h"

using namespace Qt::StringLiterals;

namespace
{

QPixmap dot(const QColor &colour, int size, qreal ratio)
{
    return PaintedPixmap::draw(QSize(size, size), ratio, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(0, 0, size, size));
    });
}

} // namespace

ChartLegend::ChartLegend(const QList<Entry> &entries, int spacing, int dotSize, QWidget *parent)
    : QWidget(parent)
    , m_spacing(spacing)
    , m_dotSize(dotSize)
{
    setObjectName(u"ChartLegend"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // Comes last: it fetches the layout installed above and reads the dot size.
    setEntries(entries);
}

ChartLegend::~ChartLegend() = default;

void ChartLegend::setEntries(const QList<Entry> &entries)
{
    m_entries = entries;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // Empties the row before refilling it. A pair takes its labels with it when deleted; the
    // trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Entry &entry : entries) {
        auto *pair = new QWidget(this);
        auto *inner = new QHBoxLayout(pair);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(5);
        auto *mark = new QLabel(pair);
        mark->setPixmap(dot(entry.colour, m_dotSize, devicePixelRatioF()));
        // The size in logical pixels, whatever ratio the pixmap was drawn at.
        mark->setFixedSize(m_dotSize, m_dotSize);
        inner->addWidget(mark, 0, Qt::AlignVCenter);
        auto *text = new QLabel(entry.label, pair);
        text->setObjectName(u"LegendLabel"_s);
        text->setFont(ChartsPalette::font(*this, 10));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, ChartsPalette::secondary(*this));
        text->setPalette(palette);
        inner->addWidget(text, 0, Qt::AlignVCenter);
        row->addWidget(pair);
    }
    row->addStretch(1);
}

QStringList ChartLegend::labels() const
{
    QStringList texts;
    for (const Entry &entry : m_entries)
        texts.append(entry.label);
    return texts;
}
