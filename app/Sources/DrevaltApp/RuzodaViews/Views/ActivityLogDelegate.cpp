/*
 * Paints one log row and gives its height. The paint pass works inwards from both edges: the
 * symbol takes a fixed frame on the left, the time is measured and pinned on the right, and the
 * text and device label share what is left between them. What it shows comes from ActivityLogModel
 * through its roles, so nothing is stored here between calls. The height depends on the font
 * alone, which lets ActivityLogList work out its own height from rowHeight() and the number of
 * rows.
 */
#include "RuzodaViews/Views/ActivityLogDelegate.h"

#include <algorithm>

#include <QPainter>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "RuzodaViews/Views/ActivityLogModel.h"

using namespace Qt::StringLiterals;

namespace
{

// The frame reserves the width before the text, and the smaller symbol is centred in it: (16 - 11)
// / 2 puts it 2.5 in from the row's left edge.
constexpr int kLogSymbolFrame = 16;
constexpr int kLogSymbolPixels = 11;
constexpr int kLogSpacing = 10;
constexpr int kLogVerticalPadding = 6;
constexpr int kLogTrailingGap = 6;

QFont logTextFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(13);
    return font;
}

QFont logCaptionFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(10);
    return font;
}

} // namespace

ActivityLogDelegate::ActivityLogDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Both sizeHint() and ActivityLogList::setEvents() use this, so the list's height matches its
// rows. A text font 16 high gives 16 + 2 * 6 = 28.
int ActivityLogDelegate::rowHeight(const QFont &base)
{
    return QFontMetrics(logTextFont(base)).height() + 2 * kLogVerticalPadding;
}

QSize ActivityLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight(option.font));
}

void ActivityLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // Without a widget the chart palette cannot be asked, so the option's text colour serves for
    // both tones.
    const QColor primary = widget ? ChartsPalette::primary(*widget) : option.palette.color(QPalette::WindowText);
    const QColor secondary = widget ? ChartsPalette::secondary(*widget) : primary;

    const QColor tint = index.data(ActivityLogModel::TintRole).value<QColor>();
    // QRect::center() is in whole pixels and leans to the top, so half a pixel is added back.
    const QRectF symbol(row.left() + (kLogSymbolFrame - kLogSymbolPixels) / 2.0, row.center().y() - kLogSymbolPixels / 2.0 + 0.5,
        kLogSymbolPixels, kLogSymbolPixels);
    const QString name = index.data(ActivityLogModel::SymbolRole).toString();
    // A filled symbol is its disc in the tint with the glyph in white, as the set draws it.
    if (name.contains(u".fill"_s))
        SymbolImage::paint(*painter, name, symbol, Qt::white, tint);
    else
        SymbolImage::paint(*painter, name, symbol, tint, tint);

    const QFont caption = logCaptionFont(option.font);
    const QString time = index.data(ActivityLogModel::TimeRole).toString();
    const QFontMetrics captionMetrics(caption);
    const int timeWidth = captionMetrics.horizontalAdvance(time);
    const int textLeft = row.left() + kLogSymbolFrame + kLogSpacing;
    // A little room between the time and the scroll bar.
    const int right = row.right() - kLogTrailingGap - timeWidth;

    const QFont text = logTextFont(option.font);
    const QFontMetrics textMetrics(text);
    const QString label = index.data(ActivityLogModel::DeviceLabelRole).toString();
    const int labelWidth = label.isEmpty() ? 0 : captionMetrics.horizontalAdvance(label);
    // The text gives way first, then the label; the time always keeps its place.
    const int room = std::max(0, right - kLogSpacing - textLeft);
    // With a room of 217 and a label 50 wide, the text may take 217 - 50 - 10 = 157. A label wider
    // than the room leaves the text 0, never a negative width.
    const int textRoom = std::max(0, room - (labelWidth > 0 ? labelWidth + kLogSpacing : 0));
    const QString shownText = textMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRoom);
    const int textWidth = textMetrics.horizontalAdvance(shownText);
    painter->setFont(text);
    painter->setPen(primary);
    painter->drawText(QRect(textLeft, row.top(), textWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, shownText);
    if (!label.isEmpty()) {
        // The label follows the text as shown, not its full allowance, so a short text draws the
        // label up to it.
        const int labelLeft = textLeft + textWidth + kLogSpacing;
        const QString shownLabel = captionMetrics.elidedText(label, Qt::ElideRight, std::max(0, right - kLogSpacing - labelLeft));
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(QRect(labelLeft, row.top(), std::max(0, right - labelLeft), row.height()),
            Qt::AlignVCenter | Qt::AlignLeft, shownLabel);
    }
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(right, row.top(), timeWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignRight, time);

    painter->setPen(QPen(ChartsPalette::withOpacity(primary, 0.1), 1));
    // Half a pixel down centres the line on the row's last line of pixels; without it antialiasing
    // would spread it over two.
    painter->drawLine(QPointF(row.left(), row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}
