#pragma once

#include <QAbstractListModel>
#include <QList>

#include "RuzodaViews/RuzodaActivityState.h"

// The rows of the activity log: the shown events, oldest first, each keyed by its id.
class ActivityLogModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityLogModel)

public:
    enum Role { IdRole = Qt::UserRole + 1, SymbolRole, TintRole, DeviceLabelRole, TimeRole };

    ActivityLogModel(const RuzodaActivityState &state, QObject *parent = nullptr);

    // Takes the shown events; a list of the same ids in the same order only repaints.
    void setEvents(const QList<Ruzoda::ActivityEvent> &events);
    const QList<Ruzoda::ActivityEvent> &events() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const RuzodaActivityState &m_state;
    QList<Ruzoda::ActivityEvent> m_events;
};
