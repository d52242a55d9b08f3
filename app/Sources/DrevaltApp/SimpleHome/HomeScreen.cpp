#include "SimpleHome/HomeScreen.h"

#include <QThreadPool>
#include <QUrl>

#include "Assistant/AssistantMemory.h"
#include "Assistant/IntelligenceSelection.h"
#include "Assistant/KnowledgeIndex.h"
#include "Foundation/FullDiskAccess.h"
#include "Foundation/AppNotification.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/Workspace.h"
#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr auto kOptimiserPoll = 400ms;

} // namespace

HomeScreen::HomeScreen(StatusModel *statusModel, HomeHost &host, Services services, QObject *parent)
    : QObject(parent)
    , m_statusModel(statusModel)
    , m_host(host)
    , m_services(std::move(services))
{
    // The window's Run Quillo only shows the sheet: a run starts from the sheet's own button.
    AppBus::shared().observe(QString::fromUtf16(kRunSmartCare), this, [this](const BusNotification &) {
        showCareSheet();
    });
    if (m_statusModel)
        connect(m_statusModel, &StatusModel::statusChanged, this, &HomeScreen::updateSystemState);
    connect(&fullDiskAccess(), &FullDiskAccess::isGrantedChanged, this, &HomeScreen::updateSystemState);
}

HomeScreen::~HomeScreen() = default;

SmartCareRunner &HomeScreen::runner() const
{
    return m_services.runner ? *m_services.runner : SmartCareRunner::shared();
}

SimpleHomeModel &HomeScreen::model() const
{
    return m_services.model ? *m_services.model : SimpleHomeModel::shared();
}

CareClock &HomeScreen::clock() const
{
    return m_services.clock ? *m_services.clock : CareClock::system();
}

NotificationCenterStore &HomeScreen::notifications() const
{
    return m_services.notifications ? *m_services.notifications : NotificationCenterStore::shared();
}

FullDiskAccess &HomeScreen::fullDiskAccess() const
{
    return m_services.fullDiskAccess ? *m_services.fullDiskAccess : FullDiskAccess::shared();
}

bool HomeScreen::probeFullDiskAccess() const
{
    return m_services.probeFullDiskAccess ? m_services.probeFullDiskAccess() : FullDiskAccess::probe();
}

void HomeScreen::appeared()
{
    model().refresh(m_statusModel ? m_statusModel->status() : std::nullopt, false);
    fullDiskAccess().setGranted(probeFullDiskAccess());
    updateSystemState();
    revealLater();
    // The index guards its one build itself; the vectors take a while, away from the window.
    KnowledgeIndex *knowledge = m_services.knowledge ? m_services.knowledge : &KnowledgeIndex::shared();
    QThreadPool::globalInstance()->start([knowledge] { knowledge->build(); });
}

void HomeScreen::becameActive()
{
    fullDiskAccess().setGranted(probeFullDiskAccess());
    updateSystemState();
    revealLater();
}

void HomeScreen::revealLater()
{
    clock().after(kRevealDelay, this, [this] { notifications().revealIfNeeded(); });
}

void HomeScreen::updateSystemState()
{
    const std::optional<ServiceStatus> status = m_statusModel ? m_statusModel->status() : std::nullopt;
    NotificationCenterStore::SystemState facts = notifications().system();
    const bool driveReady = status && status->mounted && status->markerOk;
    const bool paused = status && status->paused;
    const bool granted = fullDiskAccess().isGranted();
    if (facts.driveConnected == driveReady && facts.automationPaused == paused
        && facts.fullDiskAccessGranted == granted && !facts.ruzodaProblem)
        return;
    facts.driveConnected = driveReady;
    facts.automationPaused = paused;
    facts.fullDiskAccessGranted = granted;
    facts.ruzodaProblem.reset();
    notifications().setSystem(facts);
    notifications().rebuild();
}

bool HomeScreen::isCareSheetShown() const
{
    return m_careSheetShown;
}

void HomeScreen::setCareSheetShown(bool shown)
{
    if (m_careSheetShown == shown)
        return;
    m_careSheetShown = shown;
    Q_EMIT careSheetShownChanged();
}

bool HomeScreen::careCardShown() const
{
    return m_careCardShown;
}

void HomeScreen::setCareCardShown(bool shown)
{
    if (m_careCardShown == shown)
        return;
    m_careCardShown = shown;
    Q_EMIT careCardShownChanged();
}

int HomeScreen::cardRowHeight() const
{
    return m_cardRowHeight;
}

void HomeScreen::offerCardRowHeight(int height)
{
    if (height <= m_cardRowHeight)
        return;
    m_cardRowHeight = height;
    Q_EMIT cardRowHeightChanged(height);
}

bool HomeScreen::isConversationOpen() const
{
    return m_conversationOpen;
}

void HomeScreen::setConversationOpen(bool open)
{
    if (m_conversationOpen == open)
        return;
    m_conversationOpen = open;
    Q_EMIT conversationChanged();
}

bool HomeScreen::isThinking() const
{
    return m_thinking;
}

void HomeScreen::setThinking(bool thinking)
{
    if (m_thinking == thinking)
        return;
    m_thinking = thinking;
    Q_EMIT conversationChanged();
}

const QList<HomeScreen::ChatTurn> &HomeScreen::turns() const
{
    return m_turns;
}

void HomeScreen::setTurns(QList<ChatTurn> turns)
{
    m_turns = std::move(turns);
    Q_EMIT conversationChanged();
}

const std::optional<QString> &HomeScreen::greeting() const
{
    return m_greeting;
}

void HomeScreen::setGreeting(std::optional<QString> greeting)
{
    if (m_greeting == greeting)
        return;
    m_greeting = std::move(greeting);
    Q_EMIT conversationChanged();
}

bool HomeScreen::showsConversation() const
{
    return m_conversationOpen && (m_thinking || !m_turns.isEmpty() || m_greeting.has_value());
}

bool HomeScreen::isResuming() const
{
    return m_resuming;
}

void HomeScreen::post(const char16_t *name, const QVariant &object)
{
    AppBus::shared().post(QString::fromUtf16(name), object);
}

void HomeScreen::runAndShow()
{
    const std::optional<SmartPlan> &plan = model().plan();
    if (!plan)
        return;
    SmartCareRunner &care = runner();
    // start() itself ignores a start during a run, so rapid taps start one run.
    if (!care.isBusy())
        care.start(plan->steps);
    Q_EMIT careSheetRequested(SheetOpening::Follow);
}

void HomeScreen::showCareSheet()
{
    if (!model().plan())
        return;
    Q_EMIT careSheetRequested(SheetOpening::Confirm);
}

void HomeScreen::perform(SimpleActionID action)
{
    (m_services.memory ? *m_services.memory : AssistantMemory::shared()).recordTap(action);
    switch (action) {
    case SimpleActionID::FreeUpSpace:
    case SimpleActionID::AllGood:
        runAndShow();
        return;
    case SimpleActionID::ReviewApps:
        m_host.openAppsWindow();
        return;
    case SimpleActionID::ManageDrive: {
        const bool marked = m_statusModel && m_statusModel->status() && m_statusModel->status()->markerOk;
        if (marked)
            m_host.openDriveTransfer(TransferMode::Transfer);
        else
            m_host.chooseDrive();
        return;
    }
    case SimpleActionID::BackUp:
        m_host.openDriveTransfer(TransferMode::Backup);
        return;
    case SimpleActionID::ReclaimSnapshots:
        m_host.openSnapshots();
        return;
    case SimpleActionID::OptimizeCloud:
        optimiseNextRoot((m_services.cloudRoots ? *m_services.cloudRoots : CloudRoots::shared()).roots(), 0);
        return;
    case SimpleActionID::BrowseTier:
        m_host.openDriveBrowser();
        return;
    case SimpleActionID::WhatsUsingSpace:
        m_host.openStorageInspector();
        return;
    case SimpleActionID::CloudTransfers:
        m_host.openTransfers();
        return;
    case SimpleActionID::UsageHistory:
        m_host.openCharts();
        return;
    case SimpleActionID::ViewActivity:
        m_host.openJobInsights();
        return;
    case SimpleActionID::EditRules:
        m_host.openAutomaticMoves();
        return;
    case SimpleActionID::ConnectDevice:
        m_host.openAccounts();
        post(kOpenRuzodaDevices);
        return;
    }
}

void HomeScreen::perform(const NotifAction &action)
{
    using Kind = NotifAction::Kind;
    switch (action.kind()) {
    case Kind::OpenLearning:
        post(kOpenLearningCenter, action.learningId() ? QVariant(*action.learningId()) : QVariant());
        return;
    case Kind::OpenUrl: {
        // Only web addresses: a nudge's address never opens a file or another scheme's handler.
        const QUrl &url = action.url();
        if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
            return;
        const QString address = url.toString(QUrl::FullyEncoded);
        if (m_services.openAddress)
            m_services.openAddress(address);
        else
            Workspace::shared().open(address);
        return;
    }
    case Kind::OpenTransfers:
        m_host.openTransfers();
        return;
    case Kind::ManageAccounts:
        m_host.openAccounts();
        return;
    case Kind::OpenApps:
        m_host.openAppsWindow();
        return;
    case Kind::FindBigFiles:
        m_host.openStorageInspector();
        return;
    case Kind::OpenTier:
        m_host.openDriveBrowser();
        return;
    case Kind::OpenCharts:
        m_host.openCharts();
        return;
    case Kind::OpenRuzoda:
        m_host.openAccounts();
        post(kOpenRuzodaDevices);
        return;
    case Kind::OpenCollabSync:
        post(kOpenCollabSync);
        return;
    case Kind::OpenAutoRules:
        post(kOpenAutoRules);
        return;
    case Kind::OpenSettings:
        openAppleIntelligenceSettings();
        return;
    case Kind::RunQuillo:
        runAndShow();
        return;
    case Kind::OpenJobInsights:
        post(kOpenJobInsights);
        return;
    case Kind::GrantFullDiskAccess:
        // This system has no privacy settings pane to open: access is never withheld here.
        SystemLog::write(u"[Home] Full Disk Access settings are not available on this system; nothing opened."_s);
        return;
    case Kind::Resume:
        resumeAutomaticActions();
        return;
    case Kind::InstallUpdate:
        if (m_services.updater)
            m_services.updater->installReadyUpdate();
        return;
    case Kind::OpenSmartCare:
        showCareSheet();
        return;
    }
}

void HomeScreen::resumeAutomaticActions()
{
    if (m_resuming || !m_statusModel)
        return;
    m_resuming = true;
    Q_EMIT resumingChanged();
    QPointer<HomeScreen> self(this);
    m_statusModel->runServiceCommand(u"resume"_s, [self](const QString &) {
        if (!self)
            return;
        self->m_resuming = false;
        Q_EMIT self->resumingChanged();
    });
}

void HomeScreen::optimiseNextRoot(std::vector<CloudRoot> roots, std::size_t next)
{
    if (next >= roots.size())
        return;
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    optimiser.run(roots[next].path);
    clock().after(kOptimiserPoll, this, [this, roots = std::move(roots), next]() mutable {
        waitForOptimiser([this, roots = std::move(roots), next]() mutable { optimiseNextRoot(std::move(roots), next + 1); });
    });
}

void HomeScreen::waitForOptimiser(std::function<void()> then)
{
    ICloudOptimiser &optimiser = m_services.icloud ? *m_services.icloud : ICloudOptimiser::shared();
    if (!optimiser.isRunning()) {
        then();
        return;
    }
    clock().after(kOptimiserPoll, this, [this, then = std::move(then)] { waitForOptimiser(then); });
}
