#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

class SyncJob;
class SyncManager;

// The manager's jobs as list rows, in the manager's order. The rows are rebuilt only when the
// list itself changes (a job added, removed or moved); a job's own state, progress or log
// changes that job's row alone.
class JobListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobListModel)

public:
    enum Role { JobRole = Qt::UserRole + 1, IdRole };

    explicit JobListModel(SyncManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The job of a row, null outside the list.
    SyncJob *jobAt(int row) const;
    // The row of the job with that id, -1 when it is not listed.
    int rowOf(const QUuid &id) const;

private:
    void follow();
    void jobChanged(const QUuid &id, const QList<int> &roles);

    SyncManager &m_manager;
    QList<QUuid> m_ids;
};

Q_DECLARE_METATYPE(SyncJob *)
