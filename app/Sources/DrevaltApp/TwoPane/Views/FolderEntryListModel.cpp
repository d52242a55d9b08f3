/*
 * Presents one side of a two-pane window as a checkable table with a name and a size column. The
 * rows are a copy of the window model's entries, replaced in reset(); selection, highlight, folder
 * sizes and move jobs are not copied but asked from the window each time data() runs. The window's
 * signals therefore only have to announce which cells to read again. Ticking a box goes the other
 * way: setData() changes the window's selection, and its signal brings the repaint back here.
 */
#include "TwoPane/Views/FolderEntryListModel.h"

#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "Inspector/Views/InspectorPalette.h"
#include "Platform/ByteCountFormatter.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Relocation/MoveJob.h"
#include "Relocation/MoverTexts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kAppBundleNote = u"App bundle — move via Apps window for symlink + signature checks";

struct RowStatus {
    QString title;
    QString symbol;
    QColor tint;
    QColor background;
};

// Maps a move phase to the row's text and colours. The title is only the fallback, since
// statusText() prefers a message from the job itself. In data() the tint colours the name cell's
// text and the background fills the row. Stages in which work is under way share the accent colour
// and differ only in title.
RowStatus folderRowStatus(MovePhase phase)
{
    const QColor accent(0x0a, 0x84, 0xff);
    const QColor secondary = InspectorPalette::grey();
    switch (phase) {
    case MovePhase::Writing:
        return { u"Queued"_s, u"hourglass"_s, secondary, InspectorPalette::faded(accent, 0.1) };
    case MovePhase::Copying:
        return { u"Copying"_s, u"arrow.triangle.2.circlepath"_s, accent, InspectorPalette::faded(accent, 0.18) };
    case MovePhase::Hashing:
        return { u"Hashing for integrity check"_s,
            u"arrow.triangle.2.circlepath"_s,
            accent,
            InspectorPalette::faded(accent, 0.18) };
    case MovePhase::Verifying:
        return {
            u"Comparing hashes"_s, u"arrow.triangle.2.circlepath"_s, accent, InspectorPalette::faded(accent, 0.18)
        };
    case MovePhase::CleaningUp:
        return {
            u"Removing source"_s, u"arrow.triangle.2.circlepath"_s, accent, InspectorPalette::faded(accent, 0.18)
        };
    case MovePhase::Done:
        return { u"Completed"_s,
            u"checkmark.circle.fill"_s,
            InspectorPalette::green(),
            InspectorPalette::faded(InspectorPalette::green(), 0.15) };
    case MovePhase::Cancelled:
        return { u"Cancelled"_s, u"xmark.circle"_s, secondary, InspectorPalette::faded(secondary, 0.1) };
    case MovePhase::Failed:
        return { u"Failed"_s,
            u"exclamationmark.triangle.fill"_s,
            InspectorPalette::red(),
            InspectorPalette::faded(InspectorPalette::red(), 0.18) };
    case MovePhase::WaitingForDrive:
        return { u"Waiting for drive"_s,
            u"externaldrive.badge.xmark"_s,
            InspectorPalette::orange(),
            InspectorPalette::faded(InspectorPalette::orange(), 0.18) };
    }
    return {};
}

// Folder or document in the accent colour (secondary for an app bundle); a link in indigo
// with a small link badge at its lower right corner.
QIcon folderRowIcon(const FolderEntry &item)
{
    const QColor indigo(0x5e, 0x5c, 0xe6);
    // The app bundle test comes first, so a bundle that is also a link gets a grey symbol but
    // still receives the indigo badge below.
    const QColor tint = item.isAppBundle ? InspectorPalette::grey()
        : item.isSymlink                 ? indigo
                                         : QColor(0x0a, 0x84, 0xff);
    const QString symbol = item.isDir ? (item.isSymlink ? u"folder"_s : u"folder.fill"_s) : u"doc"_s;
    const QPixmap icon = SymbolImage::pixmap(symbol, QSize(18, 16), tint);
    if (!item.isSymlink)
        return QIcon(icon);
    return QIcon(PaintedPixmap::draw(QSize(18, 16), 1.0, [&](QPainter &painter) {
        painter.drawPixmap(0, 0, icon);
        painter.setRenderHint(QPainter::Antialiasing);
        // Nine pixels square at (9, 7), so it ends at (18, 16), exactly the lower right corner of
        // the icon. The inset of 1.5 on each side leaves a 6 by 6 area for the link glyph.
        const QRectF badge(9, 7, 9, 9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(indigo);
        painter.drawEllipse(badge);
        SymbolImage::paint(painter, u"link"_s, badge.adjusted(1.5, 1.5, -1.5, -1.5), Qt::white, indigo);
    }));
}

} // namespace

// Holds the window by reference, so the window has to outlive any use of this model. Signals that
// carry a side are filtered, so a change in one pane doesn't disturb the other pane's rows.
FolderEntryListModel::FolderEntryListModel(TwoPaneWindowModel &window, TwoPaneWindowModel::Side side, QObject *parent)
    : QAbstractTableModel(parent)
    , m_window(window)
    , m_side(side)
{
    connect(&m_window, &TwoPaneWindowModel::entriesChanged, this, [this](TwoPaneWindowModel::Side changed) {
        if (changed == m_side)
            reset();
    });
    connect(&m_window, &TwoPaneWindowModel::selectionChanged, this, [this](TwoPaneWindowModel::Side changed) {
        if (changed == m_side)
            refreshRows();
    });
    // This signal is not filtered by side: the highlight is looked up by name alone, so hovering
    // in one pane can change how a row looks in the other.
    connect(&m_window, &TwoPaneWindowModel::hoveredNameChanged, this, &FolderEntryListModel::refreshRows);
    connect(&m_window,
        &TwoPaneWindowModel::folderSizesChanged,
        this,
        [this](TwoPaneWindowModel::Side changed, const QString &name) {
            if (changed == m_side)
                refreshSize(name);
        });
    // Loads whatever the window already holds; otherwise the table would stay empty until the next
    // entriesChanged.
    reset();
}

void FolderEntryListModel::reset()
{
    const QList<FolderEntry> &now = m_window.entries(m_side);
    // A chunk appended to the end keeps the rows above it (and the scroll position).
    if (now.size() > m_entries.size() && std::equal(m_entries.begin(), m_entries.end(), now.begin())) {
        // With 200 rows held and 300 arriving whose first 200 are equal, this announces rows 200
        // to 299. An empty model counts as a matching prefix, so the first fill is also an
        // insertion. The copy must be replaced between begin and end, since views expect
        // rowCount() to change there.
        beginInsertRows({}, static_cast<int>(m_entries.size()), static_cast<int>(now.size() - 1));
        m_entries = now;
        endInsertRows();
        return;
    }
    // Reached when the list shrank, kept its length or changed in an existing row. Views then drop
    // their state for the old rows.
    beginResetModel();
    m_entries = now;
    endResetModel();
}

// Asks views to read every cell again without changing the row structure, so the scroll position
// stays. The guard is needed because an empty table has no valid first or last index.
void FolderEntryListModel::refreshRows()
{
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(m_entries.size()) - 1, ColumnCount - 1));
}

// One size arrives per measured folder: a folder of thousands of folders would otherwise
// repaint every row once for each of them.
void FolderEntryListModel::refreshSize(const QString &name)
{
    // A name that isn't among the current rows gives -1 and is ignored, for instance when a size
    // arrives after the listing has changed.
    const int row = rowOf(name);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, SizeColumn), index(row, SizeColumn), { Qt::DisplayRole });
}

QIcon FolderEntryListModel::rowIcon(const FolderEntry &item) const
{
    // The key holds everything folderRowIcon() depends on: the three flags in the low bits and the
    // palette's grey above them, so a changed grey gets a new icon. A linked folder has low bits 1
    // + 2 = 3. Widening to 64 bits before the shift keeps the top three bits of the colour.
    const quint64 key = (quint64(InspectorPalette::grey().rgba()) << 3) | (item.isDir ? 1 : 0)
        | (item.isSymlink ? 2 : 0) | (item.isAppBundle ? 4 : 0);
    auto found = m_icons.constFind(key);
    if (found == m_icons.constEnd())
        found = m_icons.insert(key, folderRowIcon(item));
    return *found;
}

int FolderEntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int FolderEntryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Returns null for a row out of range, including the -1 of an invalid index; callers rely on that
// as their only bounds check. The pointer refers into m_entries and must not be kept across a
// reset().
const FolderEntry *FolderEntryListModel::entry(int row) const
{
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

int FolderEntryListModel::rowOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The second line of a row, empty for most states. The bundle note wins over a failure message,
// and a failed job without a recorded error adds nothing.
QString FolderEntryListModel::note(int row) const
{
    const FolderEntry *item = entry(row);
    if (!item)
        return {};
    if (item->isAppBundle)
        return QString::fromUtf16(kAppBundleNote);
    const std::optional<MoveJob> job = m_window.moveJob(*item, m_side);
    if (job && job->manifest.phase == MovePhase::Failed && job->manifest.lastError)
        return MoverTexts::shownFailureMessage(job->manifest.src, job->manifest.lastError);
    return {};
}

QString FolderEntryListModel::statusText(int row) const
{
    const FolderEntry *item = entry(row);
    if (!item)
        return {};
    const std::optional<MoveJob> job = m_window.moveJob(*item, m_side);
    if (!job)
        return {};
    // A message that is present but empty also replaces the title, and data() then leaves out the
    // dash and the status.
    return job->manifest.statusMessage.value_or(folderRowStatus(job->manifest.phase).title);
}

// The size column answers its own text, alignment and colour first. Other roles fall through to
// the shared switch, so font, tooltip and background apply to both columns, while tick box and
// icon are limited to the name column.
QVariant FolderEntryListModel::data(const QModelIndex &index, int role) const
{
    const FolderEntry *item = entry(index.row());
    if (!item)
        return {};
    const std::optional<MoveJob> job = m_window.moveJob(*item, m_side);
    if (index.column() == SizeColumn) {
        if (role == Qt::DisplayRole) {
            qint64 bytes = item->size;
            if (m_window.measuresFolder(*item, m_side)) {
                const std::optional<qint64> measured = m_window.folderSize(m_side, item->name);
                // A folder whose size is still unknown shows a dash rather than the entry's own
                // size; refreshSize() has the cell read again when the figure arrives.
                if (!measured)
                    return u"—"_s;
                bytes = *measured;
            }
            ByteCountFormatter formatter;
            formatter.largestUnit = ByteCountFormatter::Unit::GB;
            return formatter.string(bytes);
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole)
            return InspectorPalette::grey();
    }
    switch (role) {
    // Builds up to two lines: a file being copied reads "report.txt  —  Copying", and a failure
    // adds its explanation below.
    case Qt::DisplayRole: {
        // Shown as plain text, line breaks and all: the view never reads it as markup.
        QString text = displayedNativeName(item->name);
        const QString status = statusText(index.row());
        if (!status.isEmpty())
            text += u"  —  "_s + status;
        const QString second = note(index.row());
        if (!second.isEmpty())
            text += u'\n' + second;
        return text;
    }
    case Qt::ToolTipRole:
        return displayedNativeName(item->name);
    case Qt::CheckStateRole:
        if (index.column() != NameColumn)
            return {};
        // Selection is kept by name, not by row number, so ticks stay with their items when rows
        // are added or reordered.
        return m_window.selection(m_side).contains(item->name) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        return index.column() == NameColumn ? QVariant(rowIcon(*item)) : QVariant();
    case Qt::FontRole: {
        QFont font;
        font.setPointSizeF(12);
        font.setWeight(QFont::Medium);
        return font;
    }
    case Qt::ForegroundRole:
        if (item->isAppBundle)
            return InspectorPalette::faded(InspectorPalette::grey(), 0.55);
        if (job)
            return folderRowStatus(job->manifest.phase).tint;
        return {};
    case Qt::BackgroundRole:
        // The hover highlight comes before the job's colour, so a matching row stands out even
        // while it is being moved.
        if (m_window.isLinkedHighlight(item->name))
            return InspectorPalette::faded(QColor(0x0a, 0x84, 0xff), 0.12);
        if (job)
            return folderRowStatus(job->manifest.phase).background;
        return {};
    default:
        return {};
    }
}

// Accepts only a tick change, and refuses app bundles here as well because flags() merely advises
// views. Any value other than Checked deselects. No dataChanged is sent from here; it follows from
// the window's selectionChanged through refreshRows().
bool FolderEntryListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const FolderEntry *item = entry(index.row());
    if (!item || role != Qt::CheckStateRole || item->isAppBundle)
        return false;
    m_window.setSelected(value.toInt() == Qt::Checked, item->name, m_side);
    return true;
}

Qt::ItemFlags FolderEntryListModel::flags(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index.row());
    if (!item)
        return Qt::NoItemFlags;
    // ItemIsSelectable is left out, so a view can't keep a row selection of its own beside the
    // window's tick-based one. App bundles stay enabled but get no tick box to toggle.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == NameColumn && !item->isAppBundle)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
