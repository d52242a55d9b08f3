#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/AppUninstaller.h"
#include "AppCatalogue/OffloadRecord.h"
#include "AppsWindow/AppListRules.h"
#include "AppsWindow/AppTile.h"
#include "AppsWindow/AppsGridRules.h"
#include "AppsWindow/AppsWindowTypes.h"

class AppOffloader;
class AppRelocator;
class AppRelocatorEngine;
class RelocatedAppRegistry;
struct RelocatedAppEntry;
class QTimer;
class StatusModel;
class Workspace;
struct BusNotification;

// Everything the Apps window holds, for as long as one window (or one showing of the simple
// window's Apps tab) lives; nothing of it is saved. Discovery and classification run on pools;
// every value changes on the main thread and announces itself.
class AppsWindowState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowState)

public:
    // The raw value is the tab's title.
    enum class Tab : quint8 { AllApps, Internal, Moved, Offloaded };
    static const std::array<Tab, 4> &allTabs();
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRaw(const QString &raw);

    // A request to move a tier-three app anyway; every request is a new item.
    struct PendingOverride {
        QUuid id;
        AppEntry app;
        AppClassificationResult classification;

        static PendingOverride make(const AppEntry &app, const AppClassificationResult &classification);
        friend bool operator==(const PendingOverride &a, const PendingOverride &b)
        {
            return a.id == b.id;
        }
    };
    // An offer to switch Spotlight off on the drive before a move.
    struct SpotlightFixSuggestion {
        QUuid id;
        QString volumePath;
        std::optional<AppEntry> app;
        std::optional<AppClassificationResult> classification;

        friend bool operator==(const SpotlightFixSuggestion &a, const SpotlightFixSuggestion &b)
        {
            return a.id == b.id;
        }
    };

    // What a tile's menu shows of an app: its bundle's allocated size (0 when it is gone) and
    // its leftovers'.
    struct AppTileSizes {
        qint64 appBytes = 0;
        qint64 dataBytes = 0;
    };
    // The parts the state calls out to; tests hold them back or count them.
    struct Services {
        // Hands the list to `done` on the main thread unless `context` is gone.
        std::function<void(QObject *context, AppDiscovery::ListHandler done)> discover;
        // Runs on the classification pool.
        std::function<AppClassificationResult(const ClassifierInput &)> classify;
        std::function<QSet<QString>()> dockBundleIdentifiers;
        // The move queue the window hands its moves to; the shared engine when unset.
        AppRelocatorEngine *engine = nullptr;
        // The leftover bytes of one app for the caches total, and a tile's two sizes; both run
        // on the sizes pool. The uninstaller's own search when unset.
        std::function<qint64(const AppEntry &)> leftoverBytes;
        std::function<AppTileSizes(const AppEntry &)> tileSizes;
        // Where "Reveal in Finder" goes; the shared one when unset.
        Workspace *workspace = nullptr;
    };
    static Services defaultServices();
    // Classifications pending at once, at most.
    static constexpr int kClassificationWidth = 4;
    // Before the search field takes the focus after the window shows or All Apps is asked for.
    static constexpr int kFocusDelayMs = 200;
    // Verdicts arriving during a pass redraw the lists at most this often: with thousands of
    // apps, a redraw per verdict would keep the main thread busy for the whole pass.
    static constexpr int kVerdictRedrawMs = 100;

    AppsWindowState(StatusModel *statusModel, bool isEmbedded, QObject *parent = nullptr,
        Services services = defaultServices());
    ~AppsWindowState() override;

    StatusModel *statusModel() const { return m_statusModel; }
    bool isEmbedded() const { return m_isEmbedded; }
    AppRelocator &relocator() const { return *m_relocator; }
    AppRelocatorEngine &engine() const { return *m_engine; }
    RelocatedAppRegistry &registry() const { return *m_registry; }
    AppOffloader &offloader() const { return *m_offloader; }

    const QSet<QUuid> &movingBackIDs() const { return m_movingBackIDs; }
    const std::optional<SpotlightFixSuggestion> &spotlightFixSuggestion() const { return m_spotlightFixSuggestion; }
    const std::vector<AppEntry> &apps() const { return m_apps; }
    bool isLoading() const { return m_isLoading; }
    std::optional<qint64> cachesTotalBytes() const { return m_cachesTotalBytes; }
    int olderThanDays() const { return m_olderThanDays; }
    bool hideRunning() const { return m_hideRunning; }
    AppsSortOrder sortOrder() const { return m_sortOrder; }
    std::optional<AppCategory> categoryFilter() const { return m_categoryFilter; }
    AppsLocationFilter locationFilter() const { return m_locationFilter; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QSet<QString> &dockBundleIDs() const { return m_dockBundleIDs; }
    Tab selectedTab() const { return m_selectedTab; }
    const QString &searchText() const { return m_searchText; }
    std::optional<AppsFocusTarget> focusedTarget() const { return m_focusedTarget; }
    int highlightedIndex() const { return m_highlightedIndex; }
    int gridColumns() const { return m_gridColumns; }
    const std::optional<AppUninstaller::Plan> &uninstallPlan() const { return m_uninstallPlan; }
    const QSet<QString> &uninstallingAppIDs() const { return m_uninstallingAppIDs; }
    const std::optional<QString> &uninstallTargetAppID() const { return m_uninstallTargetAppID; }
    const QSet<QUuid> &uninstallSelection() const { return m_uninstallSelection; }
    bool isPreparingUninstall() const { return m_isPreparingUninstall; }
    bool isUninstalling() const { return m_isUninstalling; }
    const std::optional<QString> &uninstallProgress() const { return m_uninstallProgress; }
    const std::optional<QString> &uninstallResult() const { return m_uninstallResult; }
    const std::optional<AppEntry> &offloadCandidate() const { return m_offloadCandidate; }
    const std::optional<OffloadRecord> &removalCandidate() const { return m_removalCandidate; }
    const std::optional<QString> &alertMessage() const { return m_alertMessage; }
    const std::optional<PendingOverride> &pendingOverride() const { return m_pendingOverride; }
    const std::map<QString, AppClassificationResult> &classifications() const { return m_classifications; }
    int classifiedCount() const { return m_classifiedCount; }
    int classifyTotal() const { return m_classifyTotal; }
    bool showLegend() const { return m_showLegend; }

    void setMovingBackIDs(const QSet<QUuid> &ids);
    void setSpotlightFixSuggestion(const std::optional<SpotlightFixSuggestion> &suggestion);
    void setCachesTotalBytes(std::optional<qint64> bytes);
    void setOlderThanDays(int days);
    void setHideRunning(bool hide);
    void setSortOrder(AppsSortOrder order);
    void setCategoryFilter(std::optional<AppCategory> category);
    void setLocationFilter(AppsLocationFilter filter);
    void setErrorMessage(const std::optional<QString> &message);
    // Runs the tab-change handler too.
    void setSelectedTab(Tab tab);
    void setSearchText(const QString &text);
    void setFocusedTarget(std::optional<AppsFocusTarget> target);
    void setHighlightedIndex(int index);
    void setGridColumns(int columns);
    void setUninstallPlan(const std::optional<AppUninstaller::Plan> &plan);
    void setUninstallingAppIDs(const QSet<QString> &ids);
    void setUninstallTargetAppID(const std::optional<QString> &id);
    void setUninstallSelection(const QSet<QUuid> &selection);
    void setIsPreparingUninstall(bool preparing);
    void setIsUninstalling(bool uninstalling);
    void setUninstallProgress(const std::optional<QString> &text);
    void setUninstallResult(const std::optional<QString> &text);
    void setOffloadCandidate(const std::optional<AppEntry> &app);
    void setRemovalCandidate(const std::optional<OffloadRecord> &record);
    void setAlertMessage(const std::optional<QString> &message);
    void setPendingOverride(const std::optional<PendingOverride> &pending);
    void setShowLegend(bool show);

    // The "Apps" folder of this computer's folder on the drive the status names; none without
    // a status or with an empty drive path.
    std::optional<QUrl> driveAppsFolder() const;
    // The list inputs at this moment.
    AppListSnapshot snapshot() const;

    // The window came on screen.
    void handleAppear();
    // Rediscovers and classifies. Overlapping reloads are allowed; only the newest one writes
    // the apps, the cache and the loading flag and goes on to classify.
    void reload();
    // The same; `discovered` runs once this reload's discovery has returned, whether or not a
    // newer one took over.
    void reloadThen(std::function<void()> discovered);
    // Classifies `apps` on the pool, at most kClassificationWidth pending at once.
    void classifyAll();
    void focusSearchField();
    void tabChanged(Tab tab);
    void toggleLegend();
    // The handlers of the observed notifications.
    void showAllAppsGrid();
    void engineDidCompleteMove(const QVariantMap &userInfo);

    // The move queue. Queues an ordinary move into driveAppsFolder, or says why it cannot; a
    // move SpotlightOffer picks out sets the Spotlight suggestion instead, whose sheet queues it.
    void enqueueMove(const AppEntry &app, const AppClassificationResult &classification);
    // Asks the application for its Job Insights window.
    static void openJobInsights();
    // The banner's click, with the values it was drawn with.
    void bannerTapped(bool isBusy, int batchFailed);

    // Requests and their confirmations; every way out clears the request.
    void requestOffload(const AppEntry &app);
    void confirmOffload(const AppEntry &app);
    void cancelOffload();
    void requestRemoveOffloaded(const OffloadRecord &record);
    void confirmRemoveOffloaded(const OffloadRecord &record);
    void cancelRemoveOffloaded();
    void dismissAlert();
    void requestOverride(const AppEntry &app, const AppClassificationResult &classification);
    void cancelOverride();
    void confirmOverride(const PendingOverride &request);
    void moveWithOverride(const AppEntry &app, const AppClassificationResult &classification);
    void moveAnywaySkippingSpotlight(const SpotlightFixSuggestion &suggestion);
    void disableSpotlightThenMove(const SpotlightFixSuggestion &suggestion);
    void moveAfterSpotlightFix(const std::optional<AppEntry> &app,
        const std::optional<AppClassificationResult> &classification);

    // Uninstalling. The plan builders read the disk: never on the main thread.
    static AppUninstaller::Plan makeUninstallPlan(
        const QString &appPath, const QString &appName, const std::optional<QString> &bundleID);
    static AppUninstaller::Plan makeRelocatedUninstallPlan(const QString &nvmePath,
        const QString &originalPath,
        const QString &displayName,
        const std::optional<QString> &bundleID,
        const QUuid &manifestID);
    // Builds the plan on the pool, then shows it.
    void presentUninstallPlan(std::function<AppUninstaller::Plan()> build);
    void requestUninstall(const AppEntry &app);
    void uninstallRelocated(const RelocatedAppEntry &entry);
    void showUninstallSheet(const AppUninstaller::Plan &plan);
    void dismissUninstallSheet();
    void confirmUninstall(const AppUninstaller::Plan &plan);
    void runUninstall(const AppUninstaller::Plan &plan,
        const std::vector<AppUninstaller::Item> &items,
        const std::optional<QString> &targetAppID);
    void finishUninstall(const std::optional<QString> &targetAppID);
    // The completion of an app launch: none, or the error's description.
    void reportOpenFailure(const std::optional<QString> &error);

    // The rows' actions. The drive counts as present only while it is mounted at the status's
    // drive path: an unplugged drive leaves its empty mount folder behind.
    bool serviceStatusPathExists() const;
    // Launches the bundle through `open`; its failure reaches the error line.
    void openApp(const QString &path);
    void requestMove(const AppEntry &app, const AppClassificationResult &classification);
    // For the entries the All Apps grid makes from offload records ("offloaded:" + record id).
    void restoreOffloaded(const AppEntry &entry);
    void requestRemoveOffloaded(const AppEntry &entry);
    // Brings a relocated app back under the relocator lock; a failure reaches the error line.
    void moveBack(const RelocatedAppEntry &entry);
    void offloadRelocated(const RelocatedAppEntry &entry);
    // Restores an offload record from the drive the status names now.
    void restoreRecord(const OffloadRecord &record);

    // The All Apps grid and its tiles' actions.
    std::vector<AppEntry> gridApps() const;
    // A move of the app waits or runs, the offloader works on it or it is being uninstalled.
    bool isBusy(const AppEntry &app) const;
    // The app's tile with the actions that suit its state, bound to this window.
    AppTile tile(const AppEntry &app, const std::optional<QString> &highlightedID);
    std::optional<QString> highlightedAppID() const;
    void selectTile(const QString &appID);
    void moveHighlight(AppsGridRules::Direction direction);
    // Tab in the search field: the grid takes the focus; always handled.
    bool handleTabKey();
    // Return in the grid, and in the search field.
    void openHighlightedApp();
    void openFirstSearchMatch();
    // Escape while All Apps shows.
    void closeWindow();
    void updateGridColumns(int width);
    void openFromGrid(const AppEntry &app);
    void revealInFinder(const AppEntry &app);
    void moveToDriveFromGrid(const AppEntry &app);
    void offloadFromGrid(const AppEntry &app);
    void uninstallFromGrid(const AppEntry &app);
    void moveBackFromGrid(const AppEntry &app);
    // The registry's first entry installed at the app's path.
    std::optional<RelocatedAppEntry> moveRecord(const AppEntry &app) const;
    qint64 driveAppsBytes() const;
    // Sums the apps' leftovers on the sizes pool; the next call cancels a run still going,
    // which then writes nothing.
    void startCachesSummation();
    // Measures on the sizes pool; `done` on the main thread unless `context` has gone.
    void measureTileSizes(const AppEntry &app, QObject *context, std::function<void(AppTileSizes)> done) const;
    // The uninstaller's answers, read from disk on the caller's thread.
    static qint64 leftoverBytesOf(const AppEntry &app);
    static AppTileSizes tileSizesOf(const AppEntry &app);

Q_SIGNALS:
    // An app opened from the keyboard: the view shows the opening display, then minimises.
    void openingDisplayRequested(const QString &appName, const QString &path);
    void minimiseRequested();
    void closeRequested();
    void movingBackIDsChanged();
    void spotlightFixSuggestionChanged();
    void appsChanged();
    void isLoadingChanged();
    void cachesTotalBytesChanged();
    void olderThanDaysChanged();
    void hideRunningChanged();
    void sortOrderChanged();
    void categoryFilterChanged();
    void locationFilterChanged();
    void errorMessageChanged();
    void dockBundleIDsChanged();
    void selectedTabChanged();
    void searchTextChanged();
    void focusedTargetChanged();
    // Every request for the search field's focus, also when it is the target already.
    void searchFocusRequested();
    void highlightedIndexChanged();
    void gridColumnsChanged();
    void uninstallPlanChanged();
    void uninstallingAppIDsChanged();
    void uninstallTargetAppIDChanged();
    void uninstallSelectionChanged();
    void isPreparingUninstallChanged();
    void isUninstallingChanged();
    void uninstallProgressChanged();
    void uninstallResultChanged();
    void offloadCandidateChanged();
    void removalCandidateChanged();
    void alertMessageChanged();
    void pendingOverrideChanged();
    void classificationsChanged();
    void classifiedCountChanged();
    void classifyTotalChanged();
    void showLegendChanged();
    // Anything a list, a count or a menu is derived from changed (also the stores').
    void listsChanged();

private:
    struct ClassificationPass;

    template <typename T> void assign(T &member, const T &value, void (AppsWindowState::*changed)());
    void setApps(std::vector<AppEntry> apps);
    void setIsLoading(bool loading);
    void setDockBundleIDs(const QSet<QString> &ids);
    void setClassifiedCount(int count);
    void setClassifyTotal(int total);
    void startNextClassification(const std::shared_ptr<ClassificationPass> &pass);
    void offloadRecordsChanged();
    void engineFailureChanged();
    void verdictArrived();
    void offloaderErrorChanged();
    void openFromKeyboard(const AppEntry &app);
    // The drive's mount path as the status gives it at this moment; empty without one.
    QString drivePath() const;
    void endUninstall(const AppUninstaller::Plan &plan, const AppUninstaller::RemovalResult &outcome,
        const std::optional<QString> &targetAppID);

    StatusModel *m_statusModel;
    bool m_isEmbedded;
    Services m_services;
    AppRelocator *m_relocator;
    AppRelocatorEngine *m_engine;
    RelocatedAppRegistry *m_registry;
    AppOffloader *m_offloader;

    QSet<QUuid> m_movingBackIDs;
    std::optional<SpotlightFixSuggestion> m_spotlightFixSuggestion;
    std::vector<AppEntry> m_apps;
    bool m_isLoading = false;
    std::optional<qint64> m_cachesTotalBytes;
    int m_olderThanDays = 30;
    bool m_hideRunning = true;
    AppsSortOrder m_sortOrder = AppsSortOrder::Name;
    std::optional<AppCategory> m_categoryFilter;
    AppsLocationFilter m_locationFilter = AppsLocationFilter::All;
    std::optional<QString> m_errorMessage;
    QSet<QString> m_dockBundleIDs;
    Tab m_selectedTab = Tab::AllApps;
    QString m_searchText;
    std::optional<AppsFocusTarget> m_focusedTarget;
    int m_highlightedIndex = 0;
    int m_gridColumns = 5;
    std::optional<AppUninstaller::Plan> m_uninstallPlan;
    QSet<QString> m_uninstallingAppIDs;
    std::optional<QString> m_uninstallTargetAppID;
    QSet<QUuid> m_uninstallSelection;
    bool m_isPreparingUninstall = false;
    bool m_isUninstalling = false;
    std::optional<QString> m_uninstallProgress;
    std::optional<QString> m_uninstallResult;
    std::optional<AppEntry> m_offloadCandidate;
    std::optional<OffloadRecord> m_removalCandidate;
    std::optional<QString> m_alertMessage;
    std::optional<PendingOverride> m_pendingOverride;
    std::map<QString, AppClassificationResult> m_classifications;
    int m_classifiedCount = 0;
    int m_classifyTotal = 0;
    bool m_showLegend = false;

    QTimer *m_verdictRedraw;
    quint64 m_reloadGeneration = 0;
    std::shared_ptr<ClassificationPass> m_pass;
    std::size_t m_recordCount = 0;
    // Set to stop the running caches summation.
    std::shared_ptr<std::atomic_bool> m_cachesCancel;
};
