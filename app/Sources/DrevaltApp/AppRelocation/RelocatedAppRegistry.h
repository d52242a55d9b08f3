#pragma once

#include <chrono>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "AppCatalogue/AppMoveManifest.h"
#include "AppCatalogue/RelocatedAppEntry.h"

class QTimer;

// The applications that live on the drive now: one entry per finished app-move manifest,
// newest first, rebuilt from the manifest files. Duplicate manifests of one move (the same
// original and drive path) are pruned to the latest and their files sent to the Trash off the
// main thread. It reloads 250 ms after the last of a burst of engine completions. Main thread.
class RelocatedAppRegistry final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelocatedAppRegistry)

public:
    static constexpr std::chrono::milliseconds kReloadDebounce { 250 };

    // Made on first use: one reload is queued on the main thread and the engine's completion
    // notices are observed for the life of the process.
    static RelocatedAppRegistry &shared();

    const std::vector<RelocatedAppEntry> &entries() const;

    // Reads every manifest, keeps the done ones, prunes duplicates and publishes the sorted
    // list (one entriesChanged). Runs straight through; never fails.
    void reload();
    // A reload after the debounce; a pending one is replaced.
    void scheduleReload();
    bool hasPendingReload() const;

    struct Pruned {
        std::vector<AppMoveManifest> kept;
        std::vector<QUuid> duplicates;
    };
    // Groups by original and drive path; of a larger group the latest updatedAt stays (the
    // store's order among equals).
    static Pruned pruneDuplicates(const std::vector<AppMoveManifest> &manifests);
    // Moves each manifest file to the Trash, else deletes it, then logs the count handed in.
    // Blocking: a worker's.
    static void trashManifests(const std::vector<QUuid> &ids);

Q_SIGNALS:
    void entriesChanged();

private:
    RelocatedAppRegistry();

    std::vector<RelocatedAppEntry> m_entries;
    QTimer *m_debounce = nullptr;
};
