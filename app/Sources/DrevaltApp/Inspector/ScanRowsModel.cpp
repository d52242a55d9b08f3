/*
 * Presents the scan's rows as a flat list and keeps its own copy of them, so that views can be
 * told exactly what was added or replaced. The scan's changed() signal leads to followScan(),
 * which updates the copy. Controls are not stored but worked out on request from the row, the
 * relocated folders and the in-flight callback, so a change in either of the latter two has to be
 * announced through refreshControls().
 */
#include "Inspector/ScanRowsModel.h"

#include "Inspector/SizeTexts.h"

using namespace Qt::StringLiterals;

namespace
{

// A name with a line feed or tab stays on its one row: control characters show as escapes.
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // A bell character (7) becomes "\x07", padded to two digits.
    for (const QChar ch : text) {
        if (ch == u'\n')
            out += u"\\n"_s;
        else if (ch == u'\t')
            out += u"\\t"_s;
        else if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            out += u"\\x"_s + QString::number(ch.unicode(), 16).rightJustified(2, u'0');
        else
            out += ch;
    }
    return out;
}

} // namespace

ScanRowsModel::ScanRowsModel(StorageScan &scan, std::function<bool(const QString &)> inFlight, QObject *parent)
    : QAbstractListModel(parent)
    , m_scan(scan)
    , m_inFlight(std::move(inFlight))
{
    connect(&m_scan, &StorageScan::changed, this, &ScanRowsModel::followScan);
    // The signal reports only later changes, so rows already scanned are taken over here.
    followScan();
}

int ScanRowsModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so any valid parent has zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

const StorageScan::Row &ScanRowsModel::row(int index) const
{
    return m_rows.at(index);
}

QVariant ScanRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StorageScan::Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return formatBytes(r.sizeBytes) + u"    "_s + oneLine(r.label) + u"    "_s + oneLine(r.path);
    case Qt::ToolTipRole:
    case PathRole:
        // The raw path, unlike the shown one: an escaped name would no longer match the folder on
        // disk.
        return r.path;
    case LabelRole:
        return oneLine(r.label);
    case SizeRole:
        return r.sizeBytes;
    case ActionableRole:
        return r.actionable;
    case ControlRole:
        // An empty callback counts as no move in flight.
        return int(ScanRowRules::trailing(r, m_relocated, m_inFlight && m_inFlight(r.path)).control);
    case HelpRole:
        return ScanRowRules::trailing(r, m_relocated, m_inFlight && m_inFlight(r.path)).help;
    case RowIDRole:
        return r.id;
    case ShownPathRole:
        return oneLine(r.path);
    default:
        return {};
    }
}

void ScanRowsModel::setRelocatedSources(QSet<QString> sources)
{
    if (sources == m_relocated)
        return;
    m_relocated = std::move(sources);
    refreshControls();
}

void ScanRowsModel::refreshControls()
{
    // An empty list has no last row to form a range with.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { ControlRole, HelpRole });
}

void ScanRowsModel::followScan()
{
    const QList<StorageScan::Row> &rows = m_scan.rows();
    // While a scan runs rows are only appended; anything else replaces the list.
    const bool appended = rows.size() >= m_rows.size()
        && std::equal(m_rows.begin(), m_rows.end(), rows.begin(), rows.begin() + m_rows.size());
    if (!appended) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Nothing was added, and an insertion range would end before it starts.
    if (rows.size() == m_rows.size())
        return;
    // Going from 3 rows to 5 announces rows 3 to 4. The copy may change only between the begin and
    // end calls, so that views see matching counts.
    beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
    m_rows = rows;
    endInsertRows();
}
