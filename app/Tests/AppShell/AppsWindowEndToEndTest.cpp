// The Apps window as a new user meets it: fixture apps on this computer, two moved to a
// loop-mounted drive by the real engine and one offloaded by the real offloader, then the
// popover's Apps tile, the pills' counts, Refresh scanning and classifying, the menu's sort and
// filter, the simple window's embedded form, and a home the window wrote nothing into.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/AppsEndToEndFixture.h"
#include "AppsWindow/Views/AppsGridModel.h"
#include "AppsWindow/Views/AppsSortFilterMenu.h"
#include "AppsWindow/Views/AppsWindowHeader.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/StatusItem.h"
#include "Platform/Views/PopoverWindow.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/PopoverButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kAppsWaitMs = 120000;

void appsScreenshot(const QString &name)
{
    QTest::qWait(200);
    WidgetChecks::saveScreenImage(u"apps-e2e-"_s + name);
}

// Every file under `root`, relative to it.
QSet<QString> filesUnder(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

QStringList shownNames(const QListView *list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

class AppsWindowEndToEndTest : public AppsEndToEndFixture
{
};

TEST_F(AppsWindowEndToEndTest, FromThePopoverTileToTheEmbeddedTab)
{
    const QString userApps = m_home.file(u"Applications"_s);
    const QString systemApps = m_system.systemPath(u"/Applications"_s);
    struct Spec {
        QString folder;
        QString name;
        std::optional<QString> category;
    };
    const std::vector<Spec> specs = {
        { userApps, u"Atlas"_s, u"public.app-category.travel"_s },
        { userApps, u"Brush"_s, u"public.app-category.graphics-design"_s },
        { userApps, u"Chess"_s, u"public.app-category.games"_s },
        { systemApps, u"Dial"_s, u"public.app-category.utilities"_s },
        { systemApps, u"Echo"_s, std::nullopt },
    };
    std::map<QString, FixtureApp> apps;
    for (const Spec &spec : specs) {
        FixtureApp::Options options;
        options.name = spec.name;
        options.identifier = u"com.example."_s + spec.name.toLower();
        options.category = spec.category;
        options.fillerFiles = 2;
        options.fillerBytes = 4096;
        apps.emplace(spec.name, FixtureApp(spec.folder, options));
        ASSERT_TRUE(apps.at(spec.name).isValid());
    }

    // Two apps to the drive by the engine, one offloaded, as the user did earlier.
    AppRelocatorEngine &engine = AppRelocatorEngine::shared();
    const QString destination = perMacFolder(m_drive.path()) + u"/Apps"_s;
    for (const QString &name : { u"Atlas"_s, u"Brush"_s }) {
        const AppEntry entry = discoveredEntry(apps.at(name).path(), kAppsWaitMs);
        const AppClassificationResult verdict = classifyApp({ entry, entry.path, {} });
        ASSERT_LE(verdict.tier, 2) << verdict.reason.toStdString();
        engine.enqueue(entry, destination, verdict, false);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && engine.batchDone() == 2; }, kAppsWaitMs));
    ASSERT_EQ(engine.batchFailed(), 0) << engine.lastFailureMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QFileInfo(apps.at(u"Atlas"_s).path()).isSymLink());
    bool offloaded = false;
    AppOffloader::shared().offload(
        discoveredEntry(apps.at(u"Chess"_s).path(), kAppsWaitMs), m_drive.path(), [&] { offloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloaded; }, kAppsWaitMs));
    ASSERT_EQ(AppOffloader::shared().records().size(), 1u)
        << AppOffloader::shared().lastError().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return RelocatedAppRegistry::shared().entries().size() == 2; }, kAppsWaitMs));

    AppDelegate &delegate = m_harness.delegate();
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    // The user clicks the tray icon for the popover.
    ContentView *content = openPopoverByClick(kAppsWaitMs);
    ASSERT_NE(content, nullptr);
    // From here on only the apps window acts: whatever the home gains, the window wrote.
    const QSet<QString> before = filesUnder(m_home.path());
    ASSERT_TRUE(clickAppsTile(*content, kAppsWaitMs));

    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->windowTitle() == u"Velmora — Apps"_s && w->isVisible())
                window = w;
        }
        return window != nullptr;
    }, kAppsWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The test screen is smaller than the window's first size: bring all of it into view.
    window->resize(1200, 720);
    window->move(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(20, 20));
    auto *view = window->findChild<AppsWindowView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isEmbedded());
    AppsWindowHeader *header = view->header();
    AppsWindowState &state = view->state();
    // The search field takes the focus a moment after the window shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->searchField()->hasFocus(); }, kAppsWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && state.classifyTotal() == 0; }, kAppsWaitMs));
    const auto pills = [&] {
        QStringList titles;
        for (const auto tab : AppsWindowState::allTabs())
            titles << header->tabPill(tab)->text();
        return titles;
    };
    EXPECT_EQ(pills(), (QStringList { u"All Apps (4)"_s, u"Internal (2)"_s, u"Moved (2)"_s, u"Offloaded (1)"_s }));
    EXPECT_EQ(shownNames(view->currentList()), (QStringList { u"Atlas"_s, u"Brush"_s, u"Dial"_s, u"Echo"_s, u"Chess"_s }));
    appsScreenshot(u"window"_s);

    // Refresh: scanning, then classifying, then quiet again.
    bool sawScanning = false;
    bool sawClassifying = false;
    QObject watcher;
    const auto watch = [&] {
        const QString text = header->activityLabel()->text();
        sawScanning = sawScanning || (header->activityLabel()->isVisible() && text == u"Scanning…"_s);
        sawClassifying = sawClassifying || text.startsWith(u"Classifying "_s);
    };
    for (auto signal : { &AppsWindowState::isLoadingChanged, &AppsWindowState::classifiedCountChanged,
             &AppsWindowState::classifyTotalChanged })
        QObject::connect(&state, signal, &watcher, watch);
    QTest::mouseClick(header->refreshButton(), Qt::LeftButton);
    watch();
    EXPECT_FALSE(header->refreshButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && state.classifyTotal() == 0; }, kAppsWaitMs));
    EXPECT_TRUE(sawScanning);
    EXPECT_TRUE(sawClassifying);
    EXPECT_TRUE(header->refreshButton()->isEnabled());

    // The menu: by size, the internal disk only, then one category.
    const auto choose = [&](const QString &text) {
        QMenu menu;
        AppsSortFilterMenu::build(menu, state);
        for (QAction *action : menu.actions()) {
            if (action->text() == text)
                return action->trigger(), true;
        }
        return false;
    };
    ASSERT_TRUE(choose(u"Internal  (2)"_s));
    EXPECT_EQ(shownNames(view->currentList()), (QStringList { u"Dial"_s, u"Echo"_s }));
    ASSERT_TRUE(choose(u"Utilities  (1)"_s));
    EXPECT_EQ(shownNames(view->currentList()), QStringList { u"Dial"_s });
    EXPECT_EQ(view->sortFilterMenu()->text(), u"Name · Internal · Utilities"_s);
    ASSERT_TRUE(choose(u"All categories"_s));
    ASSERT_TRUE(choose(u"All locations  (5)"_s));
    QTest::keyClicks(view->searchField(), u"ch"_s);
    // Found in a name only, the offloaded app after every installed one.
    EXPECT_EQ(shownNames(view->currentList()), (QStringList { u"Echo"_s, u"Chess"_s }));
    appsScreenshot(u"search"_s);
    window->close();

    // The simple window's Apps tab: the embedded form, no tabs, the grid's count.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s));
    ASSERT_TRUE(UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true));
    delegate.showSimpleWindow(SimpleTab::Apps, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.simpleWindow() && delegate.simpleWindow()->isVisible(); }, kAppsWaitMs));
    auto *simple = delegate.simpleWindow()->findChild<SimpleRootView *>();
    ASSERT_NE(simple, nullptr);
    auto *embedded = qobject_cast<AppsWindowView *>(simple->content()->tabView());
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(embedded->isEmbedded());
    EXPECT_EQ(embedded->header(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !embedded->state().isLoading(); }, kAppsWaitMs));
    EXPECT_EQ(embedded->embeddedTopBar()->countLabel()->text(), u"5 apps"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return embedded->state().classifyTotal() == 0; }, kAppsWaitMs));
    appsScreenshot(u"simple-tab"_s);

    // The window wrote nothing of its own into the home.
    // The storage service's script keeps its log, action list and history as the popover's
    // status runs it, and the launch's one-time migrations leave their markers when they end;
    // nothing else may appear.
    const QSet<QString> service = { u".velmora/velmora.log"_s, u".velmora/velmora.actions.tsv"_s,
        u".velmora/state/history.ndjson"_s };
    QStringList added;
    for (const QString &file : filesUnder(m_home.path()) - before - service) {
        if (!file.startsWith(u".velmora/state/.migrations/"_s))
            added << file;
    }
    added.sort();
    EXPECT_EQ(added.join(u", "_s).toStdString(), "");
}

} // namespace
