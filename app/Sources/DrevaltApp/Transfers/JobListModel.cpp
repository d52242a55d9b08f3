/*
 * Mirrors the manager's job order as a list of ids and looks the jobs themselves up in the manager
 * on demand. The constructor fills the ids once, then each changed signal runs the same comparison
 * again. A differing list resets the model and rewires the job signals, which later reach the
 * views as dataChanged for a single row.
 */
#include "Transfers/JobListModel.h"

#include "Transfers/SyncManager.h"

JobListModel::JobListModel(SyncManager &manager, QObject *parent)
    : QAbstractListModel(parent)
    , m_manager(manager)
{
    follow();
    connect(&m_manager, &SyncManager::changed, this, &JobListModel::follow);
}

int JobListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant JobListModel::data(const QModelIndex &index, int role) const
{
    SyncJob *job = jobAt(index.row());
    if (!job)
        return {};
    if (role == JobRole)
        return QVariant::fromValue(job);
    if (role == IdRole)
        return job->id;
    return {};
}

SyncJob *JobListModel::jobAt(int row) const
{
    const SyncManager::JobList &jobs = m_manager.jobs();
    // The ids can lag behind the manager's list until follow has run, so a row counts only when
    // both lists agree on its id.
    if (row < 0 || row >= m_ids.size() || row >= jobs.size() || jobs[row]->id != m_ids[row])
        return nullptr;
    return jobs[row].get();
}

int JobListModel::rowOf(const QUuid &id) const
{
    return int(m_ids.indexOf(id));
}

void JobListModel::follow()
{
    QList<QUuid> ids;
    for (const auto &job : m_manager.jobs())
        ids.append(job->id);
    if (ids == m_ids)
        return;
    beginResetModel();
    // A job that stays listed would otherwise be connected twice and report each change twice.
    for (const auto &job : m_manager.jobs())
        disconnect(job.get(), nullptr, this, nullptr);
    m_ids = ids;
    for (const auto &job : m_manager.jobs()) {
        // The id is captured, not the row, because a job's row can shift; jobChanged looks it up
        // afresh and ignores an id no longer listed.
        const QUuid id = job->id;
        // A state change may add or drop the row's progress lines: its height changes too.
        connect(job.get(), &SyncJob::stateChanged, this, [this, id] { jobChanged(id, { JobRole, Qt::SizeHintRole }); });
        connect(job.get(), &SyncJob::progressChanged, this, [this, id] { jobChanged(id, { JobRole }); });
    }
    endResetModel();
}

void JobListModel::jobChanged(const QUuid &id, const QList<int> &roles)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, roles);
}
