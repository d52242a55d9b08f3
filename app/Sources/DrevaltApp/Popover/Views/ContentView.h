#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "Popover/FreeSpaceBanner.h"
#include "Popover/MoreMenu.h"
#include "Popover/PopoverStatusRules.h"
#include "Popover/Views/ContentViewActions.h"

class ActionsSection;
class BottomBar;
class CapacityCardsView;
class CountersLine;
class FreeSpaceResultBlock;
class HeaderView;
class LocalDebugLogger;
class LogPushBanner;
class LogPushConsentView;
class MorePanel;
class QDialog;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class ServiceInstallPanel;
class ServiceStoppedCard;
class StatusModel;
class StatusRowsView;
class TopBanner;

// The advanced-mode popover's content, 400 wide: the header, the banners' places, the service
// area (install panel, stopped card, waiting view or the running view with its status rows,
// capacity cards, actions and counters) in a scroll view, and the bottom bar. It follows the
// status model and the stores it is given, updating its widgets in place, and reports its
// natural height through the reportContentHeight action on every layout change.
class ContentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    static constexpr int kWidth = 400;
    static constexpr int kRefreshSettleMs = 500;

    // The view's own state; the flags start false, the texts empty.
    struct ViewState {
        bool showEjectConfirm = false;
        bool showRollbackConfirm = false;
        bool showMoreMenu = false;
        std::optional<QString> maintenanceMessage;
        bool isCheckingForUpdates = false;
        bool showReinstallConfirm = false;
        bool showRestartConfirm = false;
        bool showUnpairConfirm = false;
        bool showFreeSpaceProgress = false;
        bool isRefreshing = false;
        bool showICloudOptimiser = false;
        bool showICloudConfirm = false;
        QString iCloudTargetPath;
        bool isDisablingLogPush = false;
    };

    // Which of the service area's four states shows.
    enum class ServiceArea { InstallPanel, Stopped, Waiting, Running };

    ContentView(StatusModel *model, ContentViewActions actions, ContentViewStores stores, QWidget *parent = nullptr);
    ~ContentView() override;

    const ContentViewActions &actions() const;
    const ViewState &viewState() const;
    ServiceArea serviceArea() const;
    // The consent layout shows instead of the container while Log Push mode awaits consent.
    bool showsConsentLayout() const;
    // The last height sent through reportContentHeight; 0 before the first.
    double reportedHeight() const;
    // What the view measures as its natural height now.
    double naturalHeight() const;
    // The clock the status age is measured against (tests set one).
    void setClock(std::function<QDateTime()> clock);

    // Header actions.
    void refresh();
    void closePopover();
    // The sheets and the rollback confirmation; they are window-modal children of the popover.
    void setShowFreeSpaceProgress(bool show);
    void setShowICloudOptimiser(bool show);
    void setShowRollbackConfirm(bool show);
    void toggleMoreMenu();

    // The More panel's operations.
    void runMoreAction(MoreMenu::Action action);
    void showMaintenanceMessage(const QString &text);
    void checkForUpdates();
    void toggleStartAtLogin();
    // The four confirmations; each is a window-modal message box of the popover while its flag is set.
    enum class Confirmation { Eject, Unpair, Reinstall, Restart };
    void setShowConfirmation(Confirmation which, bool show);
    QMessageBox *confirmation(Confirmation which) const;
    // The cloud-folder optimisation's confirmation, for iCloudTargetPath; "Start" runs the
    // optimiser and opens its sheet.
    void setShowICloudConfirm(bool show);
    QMessageBox *iCloudConfirm() const;
    // The Full Disk Access and legacy mount-entry banners, in that order, each while its
    // condition holds and the platform has what it points to.
    TopBanner *fullDiskAccessBanner() const;
    TopBanner *legacyMountBanner() const;
    // The last free-space run's banner and tips; shown while its result is not dismissed.
    FreeSpaceResultBlock *freeSpaceResultBlock() const;
    QWidget *freeSpaceResultPlace() const;
    // Log Push mode: the banner while it records, the consent screen while it waits. A
    // switch-off (the banner's or the consent screen's) runs one at a time and disables all three
    // buttons until the uploader returns.
    LogPushBanner *logPushBanner() const;
    LogPushConsentView *logPushConsent() const;
    void switchOffLogPush();
    void disableLogPush();
    void continueWithLogPush();
    void openLogPushPreferences();
    // The "Update Velmora" windows opened so far that still exist.
    QList<QWidget *> updateWindows() const;

    HeaderView *header() const;
    CapacityCardsView *capacityCards() const;
    StatusRowsView *statusRows() const;
    ActionsSection *actionsSection() const;
    CountersLine *countersLine() const;
    BottomBar *bottomBar() const;
    ServiceInstallPanel *installPanel() const;
    ServiceStoppedCard *stoppedCard() const;
    QWidget *waitingView() const;
    QDialog *freeSpaceSheet() const;
    QDialog *iCloudSheet() const;
    QMessageBox *rollbackConfirm() const;
    MorePanel *morePanel() const;
    QScrollArea *scrollArea() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void buildShortcuts();
    void observeStores();
    void render();
    void renderServiceArea(ServiceArea area);
    void scheduleHeightReport();
    void reportHeight();
    void reloadFreeSpaceResult();
    void finishRefresh();
    QDialog *makeSheet(const QString &title, QWidget *content);
    void buildMorePanel();
    void renderMorePanel();
    void closeMoreMenu();
    void openUpdateFromImage();
    void renderFreeSpaceResult();
    void buildTopBanners(QVBoxLayout *sections);
    void renderTopBanners();
    void runTip(FreeSpaceBanner::Tip::Action action);
    LocalDebugLogger &debugLogger() const;
    void buildLogPush(QVBoxLayout *sections);
    void renderLogPush();
    void runLogPushSwitchOff(bool forgetConsent);
    void setDisablingLogPush(bool disabling);
    bool &confirmationFlag(Confirmation which);
    QMessageBox *makeConfirmation(Confirmation which);
    void confirm(Confirmation which);

    QPointer<StatusModel> m_model;
    ContentViewActions m_actions;
    ContentViewStores m_stores;
    ViewState m_state;
    std::function<QDateTime()> m_clock;
    ServiceArea m_area = ServiceArea::Waiting;
    bool m_areaShown = false;
    bool m_consent = false;
    double m_reportedHeight = 0;
    bool m_heightReportPending = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_scrollContent = nullptr;
    HeaderView *m_header = nullptr;
    QWidget *m_containerSections = nullptr;
    QWidget *m_consentPlace = nullptr;
    QWidget *m_serviceArea = nullptr;
    QPointer<ServiceInstallPanel> m_installPanel;
    ServiceStoppedCard *m_stoppedCard = nullptr;
    QWidget *m_waitingView = nullptr;
    QWidget *m_runningView = nullptr;
    StatusRowsView *m_statusRows = nullptr;
    CapacityCardsView *m_cards = nullptr;
    QWidget *m_resultBannerPlace = nullptr;
    FreeSpaceResultBlock *m_resultBlock = nullptr;
    TopBanner *m_fullDiskAccessBanner = nullptr;
    TopBanner *m_legacyMountBanner = nullptr;
    LogPushBanner *m_logPushBanner = nullptr;
    LogPushConsentView *m_logPushConsent = nullptr;
    ActionsSection *m_actionsSection = nullptr;
    CountersLine *m_counters = nullptr;
    BottomBar *m_bottomBar = nullptr;
    QPointer<QDialog> m_freeSpaceSheet;
    QPointer<QDialog> m_iCloudSheet;
    QPointer<QMessageBox> m_rollbackConfirm;
    QPointer<MorePanel> m_morePanel;
    QDateTime m_morePanelClosedAt;
    QPointer<QMessageBox> m_confirmations[4];
    QPointer<QMessageBox> m_iCloudConfirm;
    QList<QPointer<QWidget>> m_updateWindows;
};
