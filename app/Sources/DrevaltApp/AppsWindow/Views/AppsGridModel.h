#pragma once

#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>

#include "AppsWindow/AppTile.h"

class AppsWindowState;

// The All Apps grid's tiles, one per app of the grid list, keyed by the app's id: what a tile
// learns while it is shown (hover, sizes, a measurement running) stays while its id stays in
// the list. Icons are read from the icon cache only for the tiles a view draws. Main thread.
class AppsGridModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsGridModel)

public:
    enum Role { AppIDRole = Qt::UserRole + 1 };

    AppsGridModel(AppsWindowState &state, QObject *parent = nullptr);

    void setEntries(std::vector<AppEntry> entries);
    const std::vector<AppEntry> &entries() const { return m_entries; }
    void setHighlightedID(const std::optional<QString> &id);
    const std::optional<QString> &highlightedID() const { return m_highlightedID; }
    // The tile of a row with the window's actions and the tile's own states.
    AppTile tile(int row) const;
    // Hover follows the pointer; entering a tile measures it once when it needs it.
    void setHovering(int row, bool hovering);
    // Busy marks or the highlight may have changed: every tile redraws.
    void redrawAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct ViewState {
        bool isHovering = false;
        std::optional<qint64> appSizeBytes;
        std::optional<qint64> dataSizeBytes;
        bool isMeasuring = false;
    };
    int rowOf(const QString &id) const;

    AppsWindowState &m_state;
    std::vector<AppEntry> m_entries;
    QHash<QString, int> m_rows;
    QHash<QString, ViewState> m_views;
    std::optional<QString> m_highlightedID;
};
