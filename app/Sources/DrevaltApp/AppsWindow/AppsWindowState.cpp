/*
 * Holds the window's values and runs its central pipeline: a reload clears the verdicts, discovers
 * the apps, stores them, then starts the caches summation and a classification pass. Workers get
 * copies and hand results back to this object, which alone writes the members. Late results are
 * told apart by a generation number for discovery and by the identity of the current pass for
 * classification. Changes that affect a list funnel into listsChanged, with verdicts held back by
 * a short timer. Finished moves and changed offload record counts lead back into a reload.
 */
#include "AppsWindow/AppsWindowState.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppReferenceProbes.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RawValueTable.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Platform/TestHooks.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

namespace
{

// Read in both directions, by rawValue() and tabFromRaw(). A new tab needs a row here and a place
// in allTabs().
constexpr RawValueRow<AppsWindowState::Tab> kAppsTabRaw[] = {
    { AppsWindowState::Tab::AllApps, u"All Apps" },
    { AppsWindowState::Tab::Internal, u"Internal" },
    { AppsWindowState::Tab::Moved, u"Moved" },
    { AppsWindowState::Tab::Offloaded, u"Offloaded" },
};

QThreadPool &classificationPool()
{
    // Never destroyed: a probe still running must not hold up the process's exit.
    static QThreadPool *instance = [] {
        auto *created = new QThreadPool;
        // As many threads as one pass keeps pending, so a single window's classifications do not
        // wait for each other; several windows share these threads.
        created->setMaxThreadCount(AppsWindowState::kClassificationWidth);
        return created;
    }();
    return *instance;
}

} // namespace

// One classification pass over the apps as they were when it began.
struct AppsWindowState::ClassificationPass {
    // A fixed copy, so `next` stays a valid index when a reload replaces m_apps in the middle of
    // the pass.
    std::vector<AppEntry> apps;
    QSet<QString> dock;
    // The index of the next app to hand out. It runs ahead of `finished` by the number pending:
    // just after the start with 10 apps it is 4 while `finished` is 0.
    std::size_t next = 0;
    int finished = 0;
};

const std::array<AppsWindowState::Tab, 4> &AppsWindowState::allTabs()
{
    static constexpr std::array<Tab, 4> kAll = { Tab::AllApps, Tab::Internal, Tab::Moved, Tab::Offloaded };
    return kAll;
}

QString AppsWindowState::rawValue(Tab tab)
{
    return rawValueOf<Tab>(kAppsTabRaw, tab);
}

std::optional<AppsWindowState::Tab> AppsWindowState::tabFromRaw(const QString &raw)
{
    return caseOfRawValue<Tab>(kAppsTabRaw, raw);
}

// Requests compare by ID alone, so a fresh one makes a repeated request for the same app count as
// a change and be announced again.
AppsWindowState::PendingOverride AppsWindowState::PendingOverride::make(
    const AppEntry &app, const AppClassificationResult &classification)
{
    return { QUuid::createUuid(), app, classification };
}

AppsWindowState::Services AppsWindowState::defaultServices()
{
    // These initialise the first members of Services by position; a member inserted before or
    // between them would shift the rest.
    return {
        [](QObject *context, AppDiscovery::ListHandler done) { AppDiscovery::discoverApps(context, std::move(done)); },
        [](const ClassifierInput &input) { return classifyApp(input); },
        [] { return AppReferenceProbes::dockPinnedBundleIdentifiers(); },
    };
}

AppsWindowState::AppsWindowState(StatusModel *statusModel, bool isEmbedded, QObject *parent, Services services)
    : QObject(parent)
    , m_statusModel(statusModel)
    , m_isEmbedded(isEmbedded)
    , m_services(std::move(services))
    , m_relocator(&AppRelocator::shared())
    , m_engine(m_services.engine ? m_services.engine : &AppRelocatorEngine::shared())
    , m_registry(&RelocatedAppRegistry::shared())
    , m_offloader(&AppOffloader::shared())
    , m_verdictRedraw(new QTimer(this))
    , m_recordCount(AppOffloader::shared().records().size())
{
    // Fires once per start. The first verdict after a redraw starts it, and its timeout announces
    // the lists for all verdicts gathered until then.
    m_verdictRedraw->setSingleShot(true);
    m_verdictRedraw->setInterval(kVerdictRedrawMs);
    connect(m_verdictRedraw, &QTimer::timeout, this, &AppsWindowState::listsChanged);
    AppBus::shared().observe(u"Velmora.showAllAppsGrid"_s, this, [this](const BusNotification &) { showAllAppsGrid(); });
    AppBus::shared().observe(AppRelocatorEngine::kDidCompleteMove, this,
        [this](const BusNotification &notification) { engineDidCompleteMove(notification.userInfo); });
    connect(m_offloader, &AppOffloader::recordsChanged, this, &AppsWindowState::offloadRecordsChanged);
    connect(m_offloader, &AppOffloader::lastErrorChanged, this, &AppsWindowState::offloaderErrorChanged);
    connect(m_engine, &AppRelocatorEngine::lastFailureMessageChanged, this, &AppsWindowState::engineFailureChanged);
    connect(m_registry, &RelocatedAppRegistry::entriesChanged, this, &AppsWindowState::listsChanged);
    // Each of these signals alters what a list shows, so views need only follow listsChanged.
    // classificationsChanged is left out on purpose: routed here, each verdict would cause a
    // redraw and bypass the timer.
    for (auto signal : { &AppsWindowState::appsChanged, &AppsWindowState::searchTextChanged,
             &AppsWindowState::sortOrderChanged, &AppsWindowState::categoryFilterChanged,
             &AppsWindowState::locationFilterChanged, &AppsWindowState::hideRunningChanged,
             &AppsWindowState::olderThanDaysChanged })
        connect(this, signal, this, &AppsWindowState::listsChanged);
}

AppsWindowState::~AppsWindowState()
{
    // The worker holds its own share of the flag, so it can still read it after this object is
    // gone and stops before its next app.
    if (m_cachesCancel)
        m_cachesCancel->store(true);
}

// The common path of most setters: an equal value is ignored, which keeps listeners that set
// values back from looping. The member is written before the signal, so slots read the new value.
template <typename T> void AppsWindowState::assign(T &member, const T &value, void (AppsWindowState::*changed)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*changed)();
}

void AppsWindowState::setMovingBackIDs(const QSet<QUuid> &ids)
{
    assign(m_movingBackIDs, ids, &AppsWindowState::movingBackIDsChanged);
}

void AppsWindowState::setSpotlightFixSuggestion(const std::optional<SpotlightFixSuggestion> &suggestion)
{
    assign(m_spotlightFixSuggestion, suggestion, &AppsWindowState::spotlightFixSuggestionChanged);
}

// Announces every list, even one equal to the last, and takes it by move instead of comparing it.
void AppsWindowState::setApps(std::vector<AppEntry> apps)
{
    m_apps = std::move(apps);
    Q_EMIT appsChanged();
}

void AppsWindowState::setIsLoading(bool loading)
{
    assign(m_isLoading, loading, &AppsWindowState::isLoadingChanged);
}

void AppsWindowState::setCachesTotalBytes(std::optional<qint64> bytes)
{
    assign(m_cachesTotalBytes, bytes, &AppsWindowState::cachesTotalBytesChanged);
}

void AppsWindowState::setOlderThanDays(int days)
{
    assign(m_olderThanDays, days, &AppsWindowState::olderThanDaysChanged);
}

void AppsWindowState::setHideRunning(bool hide)
{
    assign(m_hideRunning, hide, &AppsWindowState::hideRunningChanged);
}

void AppsWindowState::setSortOrder(AppsSortOrder order)
{
    assign(m_sortOrder, order, &AppsWindowState::sortOrderChanged);
}

void AppsWindowState::setCategoryFilter(std::optional<AppCategory> category)
{
    assign(m_categoryFilter, category, &AppsWindowState::categoryFilterChanged);
}

void AppsWindowState::setLocationFilter(AppsLocationFilter filter)
{
    assign(m_locationFilter, filter, &AppsWindowState::locationFilterChanged);
}

void AppsWindowState::setErrorMessage(const std::optional<QString> &message)
{
    assign(m_errorMessage, message, &AppsWindowState::errorMessageChanged);
}

void AppsWindowState::setDockBundleIDs(const QSet<QString> &ids)
{
    assign(m_dockBundleIDs, ids, &AppsWindowState::dockBundleIDsChanged);
}

// Written out rather than using assign() because tabChanged() must run after a real change, and
// only then. Selecting the current tab again does not move the focus.
void AppsWindowState::setSelectedTab(Tab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
    tabChanged(tab);
}

void AppsWindowState::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    // A new text gives a new list, so the highlight returns to the first tile. This follows the
    // signal: a slot on searchTextChanged still reads the old index.
    setHighlightedIndex(0);
}

void AppsWindowState::setFocusedTarget(std::optional<AppsFocusTarget> target)
{
    assign(m_focusedTarget, target, &AppsWindowState::focusedTargetChanged);
}

void AppsWindowState::setHighlightedIndex(int index)
{
    assign(m_highlightedIndex, index, &AppsWindowState::highlightedIndexChanged);
}

void AppsWindowState::setGridColumns(int columns)
{
    assign(m_gridColumns, columns, &AppsWindowState::gridColumnsChanged);
}

// Announces every call without comparing the plans.
void AppsWindowState::setUninstallPlan(const std::optional<AppUninstaller::Plan> &plan)
{
    m_uninstallPlan = plan;
    Q_EMIT uninstallPlanChanged();
}

void AppsWindowState::setUninstallingAppIDs(const QSet<QString> &ids)
{
    assign(m_uninstallingAppIDs, ids, &AppsWindowState::uninstallingAppIDsChanged);
}

void AppsWindowState::setUninstallTargetAppID(const std::optional<QString> &id)
{
    assign(m_uninstallTargetAppID, id, &AppsWindowState::uninstallTargetAppIDChanged);
}

void AppsWindowState::setUninstallSelection(const QSet<QUuid> &selection)
{
    assign(m_uninstallSelection, selection, &AppsWindowState::uninstallSelectionChanged);
}

void AppsWindowState::setIsPreparingUninstall(bool preparing)
{
    assign(m_isPreparingUninstall, preparing, &AppsWindowState::isPreparingUninstallChanged);
}

void AppsWindowState::setIsUninstalling(bool uninstalling)
{
    assign(m_isUninstalling, uninstalling, &AppsWindowState::isUninstallingChanged);
}

void AppsWindowState::setUninstallProgress(const std::optional<QString> &text)
{
    assign(m_uninstallProgress, text, &AppsWindowState::uninstallProgressChanged);
}

void AppsWindowState::setUninstallResult(const std::optional<QString> &text)
{
    assign(m_uninstallResult, text, &AppsWindowState::uninstallResultChanged);
}

void AppsWindowState::setOffloadCandidate(const std::optional<AppEntry> &app)
{
    assign(m_offloadCandidate, app, &AppsWindowState::offloadCandidateChanged);
}

void AppsWindowState::setRemovalCandidate(const std::optional<OffloadRecord> &record)
{
    assign(m_removalCandidate, record, &AppsWindowState::removalCandidateChanged);
}

void AppsWindowState::setAlertMessage(const std::optional<QString> &message)
{
    assign(m_alertMessage, message, &AppsWindowState::alertMessageChanged);
}

void AppsWindowState::setPendingOverride(const std::optional<PendingOverride> &pending)
{
    assign(m_pendingOverride, pending, &AppsWindowState::pendingOverrideChanged);
}

void AppsWindowState::setClassifiedCount(int count)
{
    assign(m_classifiedCount, count, &AppsWindowState::classifiedCountChanged);
}

void AppsWindowState::setClassifyTotal(int total)
{
    assign(m_classifyTotal, total, &AppsWindowState::classifyTotalChanged);
}

void AppsWindowState::setShowLegend(bool show)
{
    assign(m_showLegend, show, &AppsWindowState::showLegendChanged);
}

std::optional<QUrl> AppsWindowState::driveAppsFolder() const
{
    if (!m_statusModel || !m_statusModel->status() || m_statusModel->status()->nvmePath.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(perMacFolder(m_statusModel->status()->nvmePath) + u"/Apps"_s);
}

// Copies every input, so the list rules work on one consistent state. It is rebuilt on each call,
// which callers in loops should keep in mind.
AppListSnapshot AppsWindowState::snapshot() const
{
    AppListSnapshot state;
    state.apps = m_apps;
    state.searchText = m_searchText;
    state.sortOrder = m_sortOrder;
    state.categoryFilter = m_categoryFilter;
    state.locationFilter = m_locationFilter;
    state.hideRunning = m_hideRunning;
    state.olderThanDays = m_olderThanDays;
    // An app without a verdict yet has no entry in `tiers`.
    for (const auto &[id, result] : m_classifications)
        state.tiers.insert(id, result.tier);
    state.records = m_offloader->records();
    // One time for the whole snapshot, so every app's age is measured against the same moment.
    state.now = QDateTime::currentDateTime();
    return state;
}

void AppsWindowState::handleAppear()
{
    if (m_isEmbedded)
        setSelectedTab(Tab::AllApps);
    // Only an empty window takes the cached list, to have something to show while the reload below
    // is running; a list already held is not replaced by an older one.
    if (m_apps.empty()) {
        if (std::optional<std::vector<AppEntry>> cached = AppDiscovery::cachedApps(); cached && !cached->empty())
            setApps(std::move(*cached));
    }
    reload();
    // Needed even after setSelectedTab() above: All Apps is the initial tab, so that call usually
    // changes nothing and asks for no focus.
    if (m_selectedTab == Tab::AllApps)
        QTimer::singleShot(TestHooks::scaled(std::chrono::milliseconds(kFocusDelayMs)), this,
            &AppsWindowState::focusSearchField);
}

void AppsWindowState::reload()
{
    reloadThen({});
}

void AppsWindowState::reloadThen(std::function<void()> discovered)
{
    // Numbers this reload. If a second one starts before the first returns, the first comes back
    // with 1 while the member is 2, and its list is dropped.
    const quint64 generation = ++m_reloadGeneration;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    m_classifications.clear();
    Q_EMIT classificationsChanged();
    // The lists are announced right below, so a redraw still pending for old verdicts is not
    // needed.
    m_verdictRedraw->stop();
    Q_EMIT listsChanged();
    setDockBundleIDs(m_services.dockBundleIdentifiers());
    m_services.discover(this, [this, generation, discovered = std::move(discovered)](std::vector<AppEntry> found) {
        // A later reload began meanwhile: its list is the newer one, whichever ends first.
        if (generation != m_reloadGeneration) {
            if (discovered)
                discovered();
            return;
        }
        // Must come before setApps(), which moves the list away and would leave an empty one to
        // store.
        AppDiscovery::storeCache(found, QDateTime::currentDateTimeUtc());
        setApps(std::move(found));
        // The summation and classifyAll() both read m_apps, so they can start only after
        // setApps().
        startCachesSummation();
        setIsLoading(false);
        classifyAll();
        if (discovered)
            discovered();
    });
}

// Starts the first few apps; from then on each result starts the next one. With 10 apps, 4 start
// here; with 2, both do.
void AppsWindowState::classifyAll()
{
    auto pass = std::make_shared<ClassificationPass>();
    pass->apps = m_apps;
    pass->dock = m_dockBundleIDs;
    // Replacing the current pass is what retires an older one: its results no longer match m_pass,
    // so they are dropped and start nothing further.
    m_pass = pass;
    setClassifiedCount(0);
    setClassifyTotal(int(pass->apps.size()));
    // With no apps no result would ever arrive to end the pass, so it returns here.
    if (pass->apps.empty()) {
        setClassifyTotal(0);
        return;
    }
    for (int started = 0; started < kClassificationWidth && pass->next < pass->apps.size(); ++started)
        startNextClassification(pass);
}

// The caller must have checked that an app is left. `next` advances before the work starts, so no
// app is handed out twice, and as only the main thread touches the pass, it needs no lock.
void AppsWindowState::startNextClassification(const std::shared_ptr<ClassificationPass> &pass)
{
    const AppEntry &entry = pass->apps[pass->next++];
    // Copies the entry and the Dock set, so the worker never reads the pass itself.
    ClassifierInput input { entry, entry.path, pass->dock };
    QFuture<AppClassificationResult> future = QtConcurrent::run(
        &classificationPool(), [classify = m_services.classify, input] { return classify(input); });
    thenWhileAlive(future, this, [this, pass, id = entry.id](AppClassificationResult result) {
        // A newer pass took over: it classifies the current list itself.
        if (m_pass != pass)
            return;
        m_classifications[id] = std::move(result);
        Q_EMIT classificationsChanged();
        verdictArrived();
        ++pass->finished;
        setClassifiedCount(m_classifiedCount + 1);
        // One result starts at most one app, which keeps the number pending within the width. With
        // 10 apps the sixth result hands out the last one, results 7 to 9 start nothing, and the
        // tenth ends the pass.
        if (pass->next < pass->apps.size()) {
            startNextClassification(pass);
        } else if (pass->finished == int(pass->apps.size())) {
            m_pass.reset();
            setClassifiedCount(0);
            setClassifyTotal(0);
            // The last verdict shows at once.
            m_verdictRedraw->stop();
            Q_EMIT listsChanged();
        }
    });
}

void AppsWindowState::verdictArrived()
{
    // A running timer is left alone. Restarting it with each verdict would put the redraw off for
    // as long as they keep coming; as it is, verdicts at 0, 30 and 90 ms share one redraw at about
    // 100 ms.
    if (!m_verdictRedraw->isActive())
        m_verdictRedraw->start();
}

void AppsWindowState::focusSearchField()
{
    setFocusedTarget(AppsFocusTarget::Search);
    Q_EMIT searchFocusRequested();
}

void AppsWindowState::tabChanged(Tab tab)
{
    if (tab == Tab::AllApps)
        focusSearchField();
}

void AppsWindowState::toggleLegend()
{
    setShowLegend(!m_showLegend);
}

// When the tab really changes, tabChanged() asks for the focus at once and the timer asks again;
// when All Apps was already selected, the timer's request is the only one.
void AppsWindowState::showAllAppsGrid()
{
    setSelectedTab(Tab::AllApps);
    QTimer::singleShot(
        TestHooks::scaled(std::chrono::milliseconds(kFocusDelayMs)), this, &AppsWindowState::focusSearchField);
}

void AppsWindowState::engineDidCompleteMove(const QVariantMap &userInfo)
{
    const QVariant success = userInfo.value(u"success"_s);
    // Only a real Bool counts: a missing value, or a string such as "true", starts no reload.
    if (success.typeId() == QMetaType::Bool && success.toBool())
        reload();
}

// Every change redraws the lists, but only a different number of records rediscovers the apps; an
// edit within a record leaves the count, and so the app list, alone.
void AppsWindowState::offloadRecordsChanged()
{
    Q_EMIT listsChanged();
    const std::size_t count = m_offloader->records().size();
    if (count == m_recordCount)
        return;
    m_recordCount = count;
    reload();
}

void AppsWindowState::engineFailureChanged()
{
    const std::optional<QString> &message = m_engine->lastFailureMessage();
    // An empty or cleared engine message is ignored, so it does not wipe an error that came from
    // elsewhere.
    if (message && !message->isEmpty())
        setErrorMessage(*message);
}
