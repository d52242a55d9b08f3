/*
 * Shows restore items as painted rows instead of a widget per row. The constructor stores a row's
 * path, symbol, reversibility and note as item data; the delegate reads these roles when it
 * paints, and rowText() reads path and note again for copying. The list's height is fixed once
 * from the delegate's row height, so items are expected at construction.
 */
#include "RestorePoints/Views/RestorePointItemList.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "Platform/Pasteboard.h"
#include "Platform/Views/SymbolImage.h"
#include "RestorePoints/TimeMachineWindowState.h"
#include "RestorePoints/Views/RestorePointsStyle.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSpacing = 6;
constexpr int kSymbolSide = 11;
constexpr int kArrowSide = 8;
// Text measured to the pixel can still be elided once drawn.
constexpr int kSlack = 4;
// Shared by painting, width measuring and copying, so the three agree.
const QString kFastDrive = u"fast drive"_s;

class ItemDelegate final : public QStyledItemDelegate
{
public:
    // The view is both the delegate's owner and the source of the font and palette colours used in
    // paint().
    explicit ItemDelegate(QWidget *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // Ignores the option and the index, so all rows are equally high. The constructor below relies
    // on this when it asks with empty ones, and so does setUniformItemSizes(). A font 13 pixels
    // high gives max(13, 11) + 4 = 17.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QFontMetrics metrics(font());
        return QSize(200, std::max(metrics.height(), kSymbolSide) + 4);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        if (option.state.testFlag(QStyle::State_Selected))
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight).lighter(170));
        painter->setFont(font());
        // The painter's own measure: the view's device may differ from the screen's.
        const QFontMetrics metrics = painter->fontMetrics();
        // The space still free in the row. Both lambdas draw at its left edge and then move that
        // edge past what they drew plus kSpacing, so the order of the calls is the order on
        // screen.
        QRect rest = option.rect.adjusted(0, 0, -2, 0);
        const int middle = rest.center().y();
        const QColor secondary = RestorePointsStyle::secondary(m_view);
        const auto drawSymbol = [&](const QString &name, int side) {
            SymbolImage::paint(
                *painter, name, QRectF(rest.left(), middle - side / 2.0, side, side), secondary, secondary);
            rest.setLeft(rest.left() + side + kSpacing);
        };
        const auto drawText = [&](const QString &text, const QColor &colour, int width) {
            painter->setPen(colour);
            painter->drawText(QRect(rest.left(), rest.top(), width, rest.height()),
                Qt::AlignVCenter | Qt::AlignLeft,
                metrics.elidedText(text, Qt::ElideMiddle, width));
            rest.setLeft(rest.left() + width + kSpacing);
        };
        drawSymbol(index.data(RestorePointItemList::SymbolRole).toString(), kSymbolSide);
        const bool reversible = index.data(RestorePointItemList::ReversibleRole).toBool();
        const QString note = index.data(RestorePointItemList::NoteRole).toString();
        // Width to keep free to the right of the path. With 60 pixels for the drive text and 100
        // for the note this is 8 + 6 + 60 + 4 + 6 + 106 = 190. Of 400 free pixels the path may
        // take 210, and after the gaps exactly 100 are left for the note.
        const int tail = kArrowSide + kSpacing + metrics.horizontalAdvance(kFastDrive) + kSlack + kSpacing
            + (note.isEmpty() ? 0 : metrics.horizontalAdvance(note) + kSpacing);
        // The path gives way first; the note is shortened only when the row has no room left.
        const QString path = index.data(Qt::DisplayRole).toString();
        // A path gets its full width if that fits, otherwise what the tail leaves, but at least
        // 40. With 200 to spare, a path measuring 150 gets 154 and one measuring 400 gets 200. The
        // inner max() keeps the upper bound from falling below 40, which std::clamp() requires.
        const int pathWidth =
            std::clamp(rest.width() - tail, 40, std::max(40, metrics.horizontalAdvance(path) + kSlack));
        drawText(path, reversible ? RestorePointsStyle::primary(m_view) : secondary, pathWidth);
        drawSymbol(u"arrow.right"_s, kArrowSide);
        drawText(kFastDrive, secondary, metrics.horizontalAdvance(kFastDrive) + kSlack);
        if (!note.isEmpty())
            drawText(note, RestorePointsStyle::orange(), std::max(20, rest.width()));
        painter->restore();
    }

private:
    QFont font() const
    {
        return RestorePointsStyle::font(m_view, RestorePointsStyle::TextStyle::Caption2);
    }

    QWidget *m_view;
};

} // namespace

RestorePointItemList::RestorePointItemList(const std::vector<RestorePointItem> &items, QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(u"items"_s);
    setItemDelegate(new ItemDelegate(this));
    // Lets the view measure one row and reuse the result, so a list of thousands isn't measured
    // row by row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(u"QListWidget { background: transparent; }"_s);
    for (const RestorePointItem &item : items) {
        // Passing the list as parent appends the row and gives the list ownership.
        auto *row = new QListWidgetItem(TimeMachineWindowState::abbreviatedPath(item.originalPath), this);
        row->setData(SymbolRole, item.kind == RestoreItemKind::App ? u"app"_s : u"folder"_s);
        row->setData(ReversibleRole, item.reversible);
        row->setData(NoteRole, TimeMachineWindowState::itemNote(item));
        row->setToolTip(row->text());
    }
    // With rows 17 high, 3 items give 3 * 17 + 2 = 53 and 30 items give 12 * 17 + 2 = 206, with
    // the rest reached by scrolling.
    const int rowHeight = itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height();
    const int shown = std::min<int>(kVisibleRows, static_cast<int>(items.size()));
    setFixedHeight(shown * rowHeight + 2);
}

// A row number out of range gives an empty string, because item() returns null for it.
QString RestorePointItemList::rowText(int row) const
{
    const QListWidgetItem *entry = item(row);
    if (!entry)
        return {};
    QString text = entry->text() + u" → "_s + kFastDrive;
    const QString note = entry->data(NoteRole).toString();
    if (!note.isEmpty())
        text += u' ' + note;
    return text;
}

// Keys other than Copy go to the base class, which handles moving and selecting.
void RestorePointItemList::keyPressEvent(QKeyEvent *event)
{
    if (!event->matches(QKeySequence::Copy)) {
        QListWidget::keyPressEvent(event);
        return;
    }
    QStringList lines;
    // Walks the rows from top to bottom, so the copied lines keep the list's order whatever order
    // they were selected in.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected())
            lines << rowText(row);
    }
    // With nothing selected the pasteboard keeps what it had.
    if (!lines.isEmpty())
        Pasteboard::setString(lines.join(u'\n'));
}
