/*
 * Builds a simple root view whose shell actions and services write to the harness's public members
 * instead of opening other windows or a browser. The constructor settles the engagement store and
 * the stored welcome flag, fills the two callback sets, and creates the view from them last. A
 * test then shows the window, drives it with real mouse events through click(), and reads back
 * what was recorded. Timed work is only collected, so a test decides when it runs.
 */
#include "SimpleRoot/SimpleRootHarness.h"

#include <QDir>
#include <QGraphicsView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Platform/UserDefaults.h"
#include "Support/EngagementFeeds.h"

using namespace Qt::StringLiterals;

SimpleRootHarness::SimpleRootHarness()
    : SimpleRootHarness(Options {})
{
}

SimpleRootHarness::SimpleRootHarness(Options options)
    : engagement(EngagementStore::Options { .resourcesPath = QDir::homePath() })
{
    // The store loads its cache on its own; waiting here keeps that load from overlapping with a
    // feed the test applies later.
    awaitCacheLoaded(engagement);
    // Written on every construction, so a value left by an earlier harness never decides whether
    // the welcome appears.
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, options.welcomeSeen);
    // The name is captured by value because the returned closure outlives this call. Capturing
    // this is sound as the harness cannot be copied.
    const auto record = [this](const QString &name) {
        return [this, name] {
            calls.append(name);
        };
    };
    SimpleRootView::Actions a;
    a.switchToAdvanced = record(u"switchToAdvanced"_s);
    a.openSettings = record(u"openSettings"_s);
    a.openDriveTransfer = [this](TransferMode mode) {
        calls.append(mode == TransferMode::Backup ? u"openDriveTransfer(backup)"_s : u"openDriveTransfer(transfer)"_s);
    };
    a.chooseDrive = record(u"chooseDrive"_s);
    a.openDriveBrowser = record(u"openDriveBrowser"_s);
    a.openStorageInspector = record(u"openStorageInspector"_s);
    a.openCharts = record(u"openCharts"_s);
    a.openTransfers = record(u"openTransfers"_s);
    a.openAccounts = record(u"openAccounts"_s);
    a.openSnapshots = record(u"openSnapshots"_s);
    a.openAppsWindow = record(u"openAppsWindow"_s);
    a.openJobInsights = record(u"openJobInsights"_s);
    a.openAutomaticMoves = record(u"openAutomaticMoves"_s);
    a.openQuietHours = record(u"openQuietHours"_s);
    a.openFullDiskAccess = record(u"openFullDiskAccess"_s);
    a.openLog = record(u"openLog"_s);
    a.openVerifySetup = record(u"openVerifySetup"_s);
    a.openDriveInspector = record(u"openDriveInspector"_s);
    a.showSetupWizard = record(u"showSetupWizard"_s);
    a.openRestorePoints = record(u"openRestorePoints"_s);
    a.restart = record(u"restart"_s);
    a.quit = record(u"quit"_s);

    SimpleRootView::Services s;
    s.statusModel = options.statusModel;
    s.engagement = &engagement;
    // Read at call time, so a test may change the member after construction.
    s.ruzodaEnabled = [this] {
        return ruzodaEnabled;
    };
    s.junkInEffect = [this] {
        return junkInEffect;
    };
    s.shortVersion = [this] {
        return shortVersion;
    };
    s.rollBackLatest = [this](std::function<void(const RollbackResult &)> done) {
        calls.append(u"rollBackLatest"_s);
        // With no rollback set by the test, the answer is the nothing-to-roll-back result.
        const RollbackResult result = rollback.value_or(RollbackResult::nothingToRollBack());
        // Answers from the event loop, so the caller returns before done runs.
        QTimer::singleShot(0, [done, result] { done(result); });
    };
    s.openURL = [this](const QUrl &url) {
        openedURLs.append(url.toString());
        return true;
    };
    s.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        // Kept in step with scheduled: entry i of both vectors belongs to the same request.
        delays.push_back(delay);
        scheduled.push_back(std::move(work));
    };
    // The view's callbacks point into this object. m_view is the last member declared, so it is
    // destroyed first, while the members they use still exist.
    m_view = std::make_unique<SimpleRootView>(std::move(s), std::move(a), options.initialTab);
}

SimpleRootHarness::~SimpleRootHarness() = default;

SimpleRootView &SimpleRootHarness::view() const
{
    return *m_view;
}

bool SimpleRootHarness::show(QSize size)
{
    m_view->resize(size);
    m_view->show();
    m_view->activateWindow();
    // False if either wait times out; activation is not awaited for a window that was never
    // exposed.
    return QTest::qWaitForWindowExposed(m_view.get()) && QTest::qWaitForWindowActive(m_view.get());
}

void SimpleRootHarness::click(const QWidget *contentWidget, QPointF at) const
{
    // A negative x selects the widget's centre; y is not looked at.
    const QPointF point = at.x() < 0 ? QRectF(contentWidget->rect()).center() : at;
    QWidget *viewport = m_view->graphicsView()->viewport();
    // Goes through global coordinates because the widget lives in the scaled scene and the
    // viewport does not.
    const QPoint local = viewport->mapFromGlobal(m_view->mapContentToGlobal(contentWidget, point));
    QTest::mouseMove(viewport, local);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, local);
}
