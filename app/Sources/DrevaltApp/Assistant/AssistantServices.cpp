/*
 * Gives the assistant one place to ask for app state. Each method first looks for a replacement in
 * the supplied services and otherwise asks the app's own store, manager or reader. The choice is
 * made at every call and nothing is cached here, so answers follow the current state. The fallback
 * is evaluated only when no replacement is set, so a supplied one keeps that call from touching
 * the shared object.
 */
#include "Assistant/AssistantServices.h"

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "Assistant/AssistantMemory.h"
#include "Assistant/HomeFacts.h"
#include "Assistant/IntelligenceSelection.h"
#include "Assistant/KnowledgeIndex.h"
#include "Assistant/MachineFacts.h"
#include "Assistant/ManualKnowledge.h"
#include "Foundation/SnapshotManager.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Junk/GlobalHotKey.h"
#include "Platform/MachineInfo.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "Service/StatusModelReference.h"
#include "Transfers/SyncManager.h"

AssistantSources::AssistantSources(AssistantServices services)
    : m_services(std::move(services))
{
}

std::optional<ServiceStatus> AssistantSources::status() const
{
    // A supplied function has the last word: if it returns no status, the shared model is not
    // asked instead.
    if (m_services.status)
        return m_services.status();
    const QPointer<StatusModel> &model = statusModelReference();
    // The QPointer becomes null when the model is destroyed, so before and after its lifetime the
    // status is simply absent.
    return model ? model->status() : std::nullopt;
}

BackgroundJobsStore &AssistantSources::jobs() const
{
    // Returns a reference, not a copy: what callers do with it acts on the supplied store or on
    // the process-wide one, and it is valid only while that object lives. The next four methods
    // work the same way.
    return m_services.jobs ? *m_services.jobs : BackgroundJobsStore::shared();
}

UserDefaults &AssistantSources::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::shared();
}

KnowledgeIndex &AssistantSources::knowledge() const
{
    return m_services.knowledge ? *m_services.knowledge : KnowledgeIndex::shared();
}

const ManualKnowledge &AssistantSources::manual() const
{
    return m_services.manual ? *m_services.manual : ManualKnowledge::shared();
}

AssistantMemory &AssistantSources::memory() const
{
    return m_services.memory ? *m_services.memory : AssistantMemory::shared();
}

std::optional<std::vector<LocalSnapshot>> AssistantSources::snapshots() const
{
    if (m_services.snapshots)
        return m_services.snapshots();
    const SnapshotManager &manager = SnapshotManager::shared();
    // Before the first load the manager's list says nothing about the Mac, so it is reported as
    // unknown. After it, an empty list is a real answer, and assistantContext() prints it as 0
    // snapshots.
    return manager.hasLoadedOnce() ? std::optional(manager.snapshots()) : std::nullopt;
}

qint64 AssistantSources::lifetimeSavedBytes() const
{
    return m_services.lifetimeSavedBytes ? m_services.lifetimeSavedBytes()
                                         : HeartbeatManager::shared().lifetimeStorageSavedBytes();
}

std::vector<CloudRoot> AssistantSources::cloudRoots() const
{
    return m_services.cloudRoots ? m_services.cloudRoots() : CloudRoots::shared().roots();
}

QList<Remote> AssistantSources::remotes() const
{
    return m_services.remotes ? m_services.remotes() : RemoteManager::shared().remotes();
}

QList<JobState> AssistantSources::transferStates() const
{
    if (m_services.transferStates)
        return m_services.transferStates();
    // The state of each job is gathered into a list of its own, in the manager's order, so callers
    // deal with states and not with the shared jobs.
    QList<JobState> states;
    for (const std::shared_ptr<SyncJob> &job : SyncManager::shared().jobs())
        states.append(job->state());
    return states;
}

qsizetype AssistantSources::offloadCount() const
{
    // The record count is converted to the signed type that the supplied function and this method
    // return.
    return m_services.offloadCount ? m_services.offloadCount() : qsizetype(AppOffloader::shared().records().size());
}

std::optional<FreeSpaceSummary> AssistantSources::lastFreeSpace() const
{
    return m_services.lastFreeSpace ? m_services.lastFreeSpace() : FreeSpaceResult::shared().latest();
}

AssistantServices::BigApps AssistantSources::bigApps() const
{
    if (m_services.bigApps)
        return m_services.bigApps();
    return HomeFacts::shared().bigApps();
}

qint64 AssistantSources::careRunFreedBytes() const
{
    return m_services.careRunFreedBytes ? m_services.careRunFreedBytes() : HomeFacts::shared().careRunFreedBytes();
}

QString AssistantSources::hotKeyLabel() const
{
    return m_services.hotKeyLabel ? m_services.hotKeyLabel() : GlobalHotKey::shared().currentPreset().label;
}

std::optional<std::vector<AppEntry>> AssistantSources::apps() const
{
    // Without a replacement the cached app list is used; an absent result is passed on as it is,
    // distinct from an empty list.
    return m_services.apps ? m_services.apps() : AppDiscovery::cachedApps();
}

std::unique_ptr<IntelligenceProvider> AssistantSources::provider() const
{
    // The caller receives ownership of the provider; none is kept here for a later call.
    return m_services.provider ? m_services.provider() : makeIntelligenceProvider();
}

bool AssistantSources::modelUsable() const
{
    return m_services.modelUsable ? m_services.modelUsable() : onDeviceModelUsable();
}

QDateTime AssistantSources::now() const
{
    // The fallback is local time. A supplied clock fixes the moment for everything that takes its
    // time from here, such as the schedule and clean-up texts.
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

MachineAnswers::Facts AssistantSources::machine() const
{
    return m_services.machine ? m_services.machine() : MachineAnswers::Facts::read();
}

QString AssistantSources::resourcesSummary() const
{
    // The system sources are put together only on this path, so a supplied summary avoids reading
    // the machine.
    return m_services.resourcesSummary ? m_services.resourcesSummary()
                                       : MachineFacts::systemResourcesSummary(MachineInfo::systemSources());
}
