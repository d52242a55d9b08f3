#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>

#include "AppCatalogue/AppEntry.h"
#include "Assistant/MachineAnswers.h"
#include "Foundation/LocalSnapshot.h"
#include "Cloud/CloudRoots.h"
#include "Cloud/Remote.h"
#include "Service/ServiceStatus.h"
#include "Space/FreeSpaceResult.h"
#include "Cloud/SyncJob.h"

class AssistantMemory;
class BackgroundJobsStore;
class IntelligenceProvider;
class KnowledgeIndex;
class ManualKnowledge;
class UserDefaults;

// Everything the question path reads; null members and empty functions are the shared
// instances and the system. Stores are read only, except the memory that counts each ask.
struct AssistantServices {
    // The large apps that could move to the fast drive, as the home model counts them.
    struct BigApps {
        int count = 0;
        int gigabytes = 0;
    };

    // The service status of the moment; empty: the application's status model.
    std::function<std::optional<ServiceStatus>()> status;
    BackgroundJobsStore *jobs = nullptr;
    UserDefaults *defaults = nullptr;
    KnowledgeIndex *knowledge = nullptr;
    const ManualKnowledge *manual = nullptr;
    AssistantMemory *memory = nullptr;
    // The local snapshots once the first listing finished, else none.
    std::function<std::optional<std::vector<LocalSnapshot>>()> snapshots;
    std::function<qint64()> lifetimeSavedBytes;
    std::function<std::vector<CloudRoot>()> cloudRoots;
    std::function<QList<Remote>()> remotes;
    std::function<QList<JobState>()> transferStates;
    std::function<qsizetype()> offloadCount;
    std::function<std::optional<FreeSpaceSummary>()> lastFreeSpace;
    std::function<BigApps()> bigApps;
    // What the care routine freed in its run of this session.
    std::function<qint64()> careRunFreedBytes;
    // The label of the Apps window's hot key as set now.
    std::function<QString()> hotKeyLabel;
    // The app catalogue's last scan; empty: AppDiscovery::cachedApps().
    std::function<std::optional<std::vector<AppEntry>>()> apps;
    // Empty: makeIntelligenceProvider().
    std::function<std::unique_ptr<IntelligenceProvider>()> provider;
    // Whether the on-device model may be asked at all; empty: onDeviceModelUsable().
    std::function<bool()> modelUsable;
    // Empty: the system clock.
    std::function<QDateTime()> now;
    // Empty: MachineAnswers::Facts::read().
    std::function<MachineAnswers::Facts()> machine;
    // Empty: the machine's resources summary.
    std::function<QString()> resourcesSummary;
};

// The members resolved, each to the given one or the shared instance's. Main thread.
class AssistantSources
{
public:
    explicit AssistantSources(AssistantServices services);

    std::optional<ServiceStatus> status() const;
    BackgroundJobsStore &jobs() const;
    UserDefaults &defaults() const;
    KnowledgeIndex &knowledge() const;
    const ManualKnowledge &manual() const;
    AssistantMemory &memory() const;
    std::optional<std::vector<LocalSnapshot>> snapshots() const;
    qint64 lifetimeSavedBytes() const;
    std::vector<CloudRoot> cloudRoots() const;
    QList<Remote> remotes() const;
    QList<JobState> transferStates() const;
    qsizetype offloadCount() const;
    std::optional<FreeSpaceSummary> lastFreeSpace() const;
    AssistantServices::BigApps bigApps() const;
    qint64 careRunFreedBytes() const;
    QString hotKeyLabel() const;
    std::optional<std::vector<AppEntry>> apps() const;
    std::unique_ptr<IntelligenceProvider> provider() const;
    bool modelUsable() const;
    QDateTime now() const;
    MachineAnswers::Facts machine() const;
    QString resourcesSummary() const;

private:
    AssistantServices m_services;
};
