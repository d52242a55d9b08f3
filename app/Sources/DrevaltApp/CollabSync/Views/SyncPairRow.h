#pragma once

#include <optional>

#include <QWidget>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/SyncPair.h"

class LockManager;
class QLabel;
class QPushButton;
class QWidget;

// One pair of the Collab Sync window: folder, direction and partner, the status line, the
// partner's open documents, and Pause or Resume and Remove, which the engine carries out. The
// window builds the row afresh whenever the pair or its live state changes; the row itself
// follows only the partner's locks.
class SyncPairRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncPairRow)

public:
    SyncPairRow(SyncPair pair,
        std::optional<CollabSyncEngine::PairState> state,
        LockManager &locks,
        CollabSyncEngine &engine,
        QWidget *parent = nullptr);

    const SyncPair &pair() const;

private:
    void showLocks();

    SyncPair m_pair;
    std::optional<CollabSyncEngine::PairState> m_state;
    LockManager &m_locks;
    QWidget *m_lockNote = nullptr;
    QLabel *m_lockText = nullptr;
};
