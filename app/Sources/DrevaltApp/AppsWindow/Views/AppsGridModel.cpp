/*
 * Joins the app entries, the window state's view of each app and what each tile has learnt into
 * the tiles the grid draws. setEntries() replaces the list and carries hover and sizes over by id;
 * tile() puts a row's parts together on each call. A measurement that ends later finds its tile by
 * id, since rows may have moved meanwhile.
 */
#include "AppsWindow/Views/AppsGridModel.h"

#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppIconCache.h"

AppsGridModel::AppsGridModel(AppsWindowState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
}

void AppsGridModel::setEntries(std::vector<AppEntry> entries)
{
    // An equal list causes no reset, which would make the view lay out again.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = std::move(entries);
    m_rows.clear();
    QHash<QString, ViewState> kept;
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const QString &id = m_entries[std::size_t(row)].id;
        // Only ids still listed reach `kept`. Should an id occur twice, m_rows holds the last row.
        m_rows.insert(id, row);
        if (const auto found = m_views.constFind(id); found != m_views.constEnd())
            kept.insert(id, *found);
    }
    m_views = std::move(kept);
    endResetModel();
}

void AppsGridModel::setHighlightedID(const std::optional<QString> &id)
{
    if (id == m_highlightedID)
        return;
    const std::optional<QString> before = m_highlightedID;
    // Stored before the signals, so a view that reads a tile in response sees the new highlight.
    // Both the old and the new tile redraw; an id not in the list is passed over.
    m_highlightedID = id;
    for (const std::optional<QString> &changed : { before, id }) {
        if (const int row = changed ? rowOf(*changed) : -1; row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

int AppsGridModel::rowOf(const QString &id) const
{
    return m_rows.value(id, -1);
}

AppTile AppsGridModel::tile(int row) const
{
    // at() throws for a row out of range, so callers must pass a valid one.
    const AppEntry &app = m_entries.at(std::size_t(row));
    AppTile tile = m_state.tile(app, m_highlightedID);
    const ViewState view = m_views.value(app.id);
    tile.isHovering = view.isHovering;
    tile.appSizeBytes = view.appSizeBytes;
    tile.dataSizeBytes = view.dataSizeBytes;
    tile.isMeasuring = view.isMeasuring;
    return tile;
}

void AppsGridModel::setHovering(int row, bool hovering)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    const AppEntry &app = m_entries[std::size_t(row)];
    ViewState &view = m_views[app.id];
    if (view.isHovering != hovering) {
        view.isHovering = hovering;
        Q_EMIT dataChanged(index(row), index(row));
    }
    if (!hovering || !AppTileRules::needsMeasurement(tile(row)))
        return;
    // Set before the call, so a callback that ran at once would not have its false overwritten.
    // tile() also reports it to needsMeasurement() when the pointer enters again.
    view.isMeasuring = true;
    m_state.measureTileSizes(app, this, [this, id = app.id](AppsWindowState::AppTileSizes sizes) {
        // The tile left the list meanwhile: its state went with it.
        const auto found = m_views.find(id);
        if (found == m_views.end())
            return;
        found->appSizeBytes = sizes.appBytes;
        found->dataSizeBytes = sizes.dataBytes;
        found->isMeasuring = false;
        if (const int at = rowOf(id); at >= 0)
            Q_EMIT dataChanged(index(at), index(at));
    });
}

void AppsGridModel::redrawAll()
{
    // An empty list has no first or last index to announce.
    if (!m_entries.empty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
}

int AppsGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AppsGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const AppEntry &entry = m_entries[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        // On one line: the tile sets it on two itself.
        QString name = entry.name;
        for (QChar &c : name) {
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u' ';
        }
        return name;
    }
    case Qt::DecorationRole:
        return AppIconCache::shared().icon(entry.path);
    case Qt::ToolTipRole:
        return AppTileRules::tooltip(entry);
    case AppIDRole:
        return entry.id;
    default:
        return {};
    }
}
