/*
 * Keeps the list of relocated apps in step with the manifests on disk. Engine completions start a
 * debounced reload, which loads the manifests, keeps the done ones, prunes duplicates, sorts and
 * publishes. The duplicates' files are cleared afterwards on a worker, so the list never waits for
 * the Trash. The list and the timer belong to the main thread, and the worker gets only its own
 * copy of the ids.
 */
#include "AppRelocation/RelocatedAppRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/EngineWorkers.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/Trash.h"

using namespace Qt::StringLiterals;

RelocatedAppRegistry &RelocatedAppRegistry::shared()
{
    // Never deleted, so no destructor runs during static teardown at exit.
    static RelocatedAppRegistry *instance = new RelocatedAppRegistry;
    return *instance;
}

RelocatedAppRegistry::RelocatedAppRegistry()
{
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    connect(m_debounce, &QTimer::timeout, this, &RelocatedAppRegistry::reload);
    // Queued rather than called, so entries() is empty until the event loop has run the first
    // reload.
    QTimer::singleShot(0, this, &RelocatedAppRegistry::reload);
    const auto handleEngineEvent = [this](const BusNotification &) {
        scheduleReload();
    };
    AppBus::shared().observe(AppRelocatorEngine::kDidCompleteMove, this, handleEngineEvent);
    AppBus::shared().observe(AppRelocatorEngine::kDidCompleteRestore, this, handleEngineEvent);
}

const std::vector<RelocatedAppEntry> &RelocatedAppRegistry::entries() const
{
    return m_entries;
}

void RelocatedAppRegistry::reload()
{
    std::vector<AppMoveManifest> done;
    for (AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.phase == AppMovePhase::Done)
            done.push_back(std::move(manifest));
    }
    Pruned pruned = pruneDuplicates(done);
    std::vector<RelocatedAppEntry> entries;
    entries.reserve(pruned.kept.size());
    for (const AppMoveManifest &manifest : pruned.kept)
        entries.push_back(RelocatedAppEntry::fromManifest(manifest));
    // Stable, so entries with equal times keep the order in which pruneDuplicates() returned them.
    std::stable_sort(entries.begin(), entries.end(), [](const RelocatedAppEntry &a, const RelocatedAppEntry &b) {
        return a.relocatedAt > b.relocatedAt;
    });
    // Replaced before the signal, so a slot that calls entries() reads the new list. References
    // into the old list are invalid from here on.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
    if (!pruned.duplicates.empty())
        (void)QtConcurrent::run(&engineWorkers(), [ids = std::move(pruned.duplicates)] { trashManifests(ids); });
}

void RelocatedAppRegistry::scheduleReload()
{
    // Starting a running timer restarts it: with an unscaled delay, events at 0, 100 and 200 ms
    // give one reload at about 450 ms.
    m_debounce->start(TestHooks::scaled(kReloadDebounce));
}

bool RelocatedAppRegistry::hasPendingReload() const
{
    return m_debounce->isActive();
}

RelocatedAppRegistry::Pruned RelocatedAppRegistry::pruneDuplicates(const std::vector<AppMoveManifest> &manifests)
{
    // Groups in the order their first member came, members in the store's order.
    std::map<std::pair<QString, QString>, std::vector<std::size_t>> groups;
    // The map iterates by key, so the order of first appearance is kept separately.
    std::vector<std::pair<QString, QString>> order;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const std::pair<QString, QString> key { manifests[i].originalPath, manifests[i].nvmePath };
        auto [it, added] = groups.try_emplace(key);
        if (added)
            order.push_back(key);
        it->second.push_back(i);
    }
    Pruned pruned;
    for (const auto &key : order) {
        std::vector<std::size_t> members = groups[key];
        // With updatedAt 10:00, 12:00 and 12:00 at indices 0, 1 and 2, the order becomes 1, 2, 0:
        // manifest 1 is kept, and 2 and 0 are duplicates. A group has at least one member, so
        // front() is valid.
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            return manifests[a].updatedAt > manifests[b].updatedAt;
        });
        pruned.kept.push_back(manifests[members.front()]);
        for (std::size_t i = 1; i < members.size(); ++i)
            pruned.duplicates.push_back(manifests[members[i]].id);
    }
    return pruned;
}

void RelocatedAppRegistry::trashManifests(const std::vector<QUuid> &ids)
{
    // Two reloads close together each queue the same duplicates: one at a time, the later one
    // finds them gone instead of racing the first into the Trash and deleting what it moved.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    for (const QUuid &id : ids) {
        const QString file = AppManifestStore::url(id);
        // exists() follows links and is false for a dangling one, so the link test keeps such a
        // file from being skipped.
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            continue;
        if (!Trash::moveToTrash(file))
            QFile::remove(file);
    }
    SystemLog::write(u"RelocatedAppRegistry: pruned "_s + QString::number(ids.size())
        + u" duplicate manifest(s) to Trash (off-main-actor)."_s);
}
