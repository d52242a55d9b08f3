/*
 * Serves the shown events to the log's view, one row each. setEvents() replaces the stored list,
 * and data() works out symbol, tint, label and time from the event and the activity state on each
 * request. The state is held by reference and must outlive the model.
 */
#include "RuzodaViews/Views/ActivityLogModel.h"

#include "RuzodaViews/Views/ActivityColours.h"

using namespace Qt::StringLiterals;

ActivityLogModel::ActivityLogModel(const RuzodaActivityState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
}

void ActivityLogModel::setEvents(const QList<Ruzoda::ActivityEvent> &events)
{
    const bool sameRows = std::equal(events.cbegin(), events.cend(), m_events.cbegin(), m_events.cend(),
        [](const Ruzoda::ActivityEvent &a, const Ruzoda::ActivityEvent &b) { return a.id == b.id; });
    if (sameRows) {
        // The list is stored even when the ids match, since other fields may have changed;
        // dataChanged then makes the view ask again without losing its scroll position.
        m_events = events;
        // An empty list has no first or last index to name.
        if (!m_events.isEmpty())
            emit dataChanged(index(0), index(int(m_events.size()) - 1));
        return;
    }
    beginResetModel();
    m_events = events;
    endResetModel();
}

const QList<Ruzoda::ActivityEvent> &ActivityLogModel::events() const
{
    return m_events;
}

int ActivityLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant ActivityLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const Ruzoda::ActivityEvent &event = m_events[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return event.text;
    case IdRole:
        return event.id;
    case SymbolRole:
        return RuzodaActivityState::kindSymbol(event.kind);
    case TintRole:
        return ActivityColours::of(RuzodaActivityState::kindTint(event.kind));
    case DeviceLabelRole:
        return m_state.showsDeviceLabel(event) ? u"· "_s + event.name : QString();
    case TimeRole:
        return m_state.timeText(event.date);
    default:
        return {};
    }
}
