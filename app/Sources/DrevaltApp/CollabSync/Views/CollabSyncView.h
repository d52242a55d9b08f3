#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "CollabSync/ShareRequest.h"
#include "Foundation/RuzodaRecords.h"

class CollabSyncEngine;
class ConflictLogStore;
class GrantBroker;
class LockManager;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class PeerStatuses;
class SyncCommands;
class SyncPairStore;
class Workspace;

// The Collab Sync window's content, top to bottom: the header with "Add a synced folder", the
// share requests partners sent, the banner of files that changed on both Macs, and the pairs
// or the empty state. Owns no data: it shows the shared objects afresh on each of their
// changes, and changes state only through them (declining a request is its one own act).
class CollabSyncView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollabSyncView)

public:
    // What the view observes; shared() names the application's own instances.
    struct Sources {
        SyncPairStore *store = nullptr;
        CollabSyncEngine *engine = nullptr;
        PeerStatuses *ruzoda = nullptr;
        GrantBroker *broker = nullptr;
        ConflictLogStore *conflictLog = nullptr;
        LockManager *locks = nullptr;
        SyncCommands *commands = nullptr;
        Workspace *workspace = nullptr;

        static Sources shared();
    };

    explicit CollabSyncView(Sources sources, QWidget *parent = nullptr);

    // The bridge's devices that run this application with collaborative sync, computed afresh.
    QList<Ruzoda::DeviceStatus> collabPartners() const;
    // The sheet shown now, if any.
    QDialog *sheet() const;

private:
    void render();
    void renderRequests();
    void renderBanner();
    void renderPairs();
    void present(QDialog *sheet);
    void showAdd();
    void review(const ShareRequest &request);
    void showConflicts();

    Sources m_sources;
    QPushButton *m_addButton = nullptr;
    QWidget *m_requests = nullptr;
    QVBoxLayout *m_requestRows = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerTitle = nullptr;
    QWidget *m_pairList = nullptr;
    QWidget *m_pairs = nullptr;
    QVBoxLayout *m_pairRows = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QPointer<QDialog> m_sheet;
};
