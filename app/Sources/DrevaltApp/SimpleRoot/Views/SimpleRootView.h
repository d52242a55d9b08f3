#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Drives/TransferMode.h"
#include "Foundation/AppNotification.h"
#include "Foundation/Views/ScaledScene.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleRoot/MoreMenuBuilder.h"
#include "SimpleRoot/SimpleTabModel.h"

class CloudRoots;
class EngagementStore;
class ICloudOptimiser;
class LearningCenterPanel;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QMenu;
class RuzodaManager;
class SimpleRootContent;
class SimpleWelcomeView;
class StatusModel;
struct RollbackResult;

// The whole content of the simple-mode window: the header with its tabs, the Learning Center
// and the More menu above the selected tab's view, the welcome sheet shown once, and the
// More menu's confirmations. The content is laid out at the design width of 1120 points and
// scaled to the window's width (never below half size) in one graphics view; menus, sheets
// and dialogs are windows of their own outside it. It hosts the Home tab.
class SimpleRootView final : public QWidget, public HomeHost, public ScaledSceneHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleRootView)

public:
    using Tab = SimpleTab;
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    static constexpr double kMinimumScale = 0.5;
    static constexpr auto kRunSmartCareDelay = std::chrono::milliseconds(200);

    // What the window asks of the application shell; an empty action does nothing.
    struct Actions {
        std::function<void()> switchToAdvanced;
        std::function<void()> openSettings;
        std::function<void(TransferMode)> openDriveTransfer;
        std::function<void()> chooseDrive;
        std::function<void()> openDriveBrowser;
        std::function<void()> openStorageInspector;
        std::function<void()> openCharts;
        std::function<void()> openTransfers;
        std::function<void()> openAccounts;
        std::function<void()> openSnapshots;
        std::function<void()> openAppsWindow;
        std::function<void()> openJobInsights;
        std::function<void()> openAutomaticMoves;
        std::function<void()> openQuietHours;
        std::function<void()> openFullDiskAccess;
        std::function<void()> openLog;
        std::function<void()> openVerifySetup;
        std::function<void()> openDriveInspector;
        // Reached through the application's delegate.
        std::function<void()> showSetupWizard;
        std::function<void()> openRestorePoints;
        std::function<void()> restart;
        std::function<void()> quit;
    };

    // The shared stores and services it reads; the defaults are the process's own.
    struct Services {
        StatusModel *statusModel = nullptr;
        EngagementStore *engagement = nullptr;
        CloudRoots *cloudRoots = nullptr;
        ICloudOptimiser *cloudOptimiser = nullptr;
        std::function<bool()> ruzodaEnabled;
        // The bridge the Home tab's device card reads; null: the shared one.
        RuzodaManager *ruzoda = nullptr;
        // Whether the Junk feature is in effect: Zozi Zore is offered only then.
        std::function<bool()> junkInEffect;
        std::function<void(std::function<void(const RollbackResult &)>)> rollBackLatest;
        std::function<std::optional<QString>()> shortVersion;
        // Opens a web address in its default handler.
        std::function<bool(const QUrl &)> openURL;
        Schedule schedule;
    };

    SimpleRootView(Services services, Actions actions, Tab initialTab, QWidget *parent = nullptr);
    ~SimpleRootView() override;

    // max(width / 1120, 0.5).
    static double scaleFor(double width);
    double scale() const;

    SimpleTabModel &tabs();
    Tab tab() const;
    bool welcomeSeen() const;
    SimpleRootContent *content() const;
    QGraphicsView *graphicsView() const;
    // Where a point of a content widget is on the screen.
    QPoint mapContentToGlobal(const QWidget *widget, QPointF point) const override;
    // Where `widget` is on the screen: inside the simple window's scaled scene through the
    // view that shows the scene, elsewhere by the widget's own mapping.
    static QRect onScreen(const QWidget &widget);

    // The More button's click: a fresh menu at the pointer.
    QMenu *moreMenu();
    // The menu's entries as they would be built now.
    std::vector<MoreMenuEntry> moreMenuEntries() const;
    void chooseMoreMenuEntry(const MoreMenuEntry &entry);

    bool isLearningCenterOpen() const;
    const std::optional<QString> &learningFocusID() const;
    LearningCenterPanel *learningPanel() const;
    void setLearningCenterOpen(bool open);
    // What an action chosen in the Learning Center does.
    void handleLearningAction(const NotifAction &action);

    // HomeHost.
    void showAppsTab() override;
    void openAppsWindow() override;
    void openDriveTransfer(TransferMode mode) override;
    void chooseDrive() override;
    void openDriveBrowser() override;
    void openStorageInspector() override;
    void openCharts() override;
    void openTransfers() override;
    void openAccounts() override;
    void openSnapshots() override;
    void openJobInsights() override;
    void openAutomaticMoves() override;
    void openQuietHours() override;
    void openFullDiskAccess() override;
    void showSetupWizard() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeTabView(Tab tab);
    void layOutScene();
    // Makes the window taller, within the screen's free area, when the tab needs more height
    // than it has; never once the user has set the window's height.
    void growToContent();
    void refreshLearning();
    void placeLearningPanel();
    void presentWelcomeIfNeeded();
    // Keeps the sheet above its window, also after the window's native window is made anew.
    void keepSheetOnTop();
    void setWelcomeSeen();
    void runServiceAction(const QString &command);
    void confirmEject();
    void confirmUnpair();
    void confirmUndo();
    void undoLastBatch();
    void presentRollbackMessage(const QString &message);
    static void run(const std::function<void()> &action);

    Services m_services;
    Actions m_actions;
    Tab m_initialTab;
    SimpleTabModel *m_tabs = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    SimpleRootContent *m_content = nullptr;
    QGraphicsProxyWidget *m_proxy = nullptr;
    double m_scale = 1.0;
    bool m_learningOpen = false;
    std::optional<QString> m_learningFocusID;
    QPointer<SimpleWelcomeView> m_welcome;
    QPointer<QWidget> m_watchedWindow;
    // The window heights this view gave or found; any other was the user's.
    std::vector<int> m_ownHeights;
    bool m_userSized = false;
    bool m_growQueued = false;
};
