#include "SimpleHome/HomeScreen.h"

#include <QUrl>

#include "Assistant/AssistantMemory.h"
#include "Assistant/IntelligenceSelection.h"
#include "Foundation/AppNotification.h"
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
