// The All Apps grid as a new user meets it, through the popover's Apps tile with real pointer
// and key input: a typed query orders the tiles by how well they match, Tab, the arrows and
// Return start the highlighted app while the opening display comes and goes by itself and the
// window is minimised, Escape closes the window; then a tile's menu moves a safe app to the
// drive (busy, then badged), opens the uninstall sheet and restores an offloaded app. The
// simple window's Apps tab gives its tiles the same menu.
#include <csignal>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/AppsEndToEndFixture.h"
#include "AppsWindow/Views/AppsGridModel.h"
#include "AppsWindow/Views/AppsGridView.h"
#include "AppsWindow/Views/AppsSearchBar.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppsWindow/Views/OpeningHUD.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PanelWindow.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/PopoverButton.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kGridWaitMs = 120000;

void gridShot(const QString &name)
{
    AppsEndToEndFixture::screenshot(u"apps-grid-e2e-"_s + name);
}

QStringList tileNames(AppsGridList &list)
{
    QStringList names;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        names << list.model()->index(row, 0).data().toString();
    return names;
}

int tileRow(AppsGridList &list, const QString &name)
{
    return int(tileNames(list).indexOf(name));
}

// A right click on the tile, then a click on the menu item with that text, both real. A list
// redrawn between finding the tile and the click (a reload after a move or an offload) can put
// another tile there, and a tile that is busy for a moment offers its items disabled: that menu
// is closed and the tile looked up again. A right click that opened no menu (it reached the
// window while something covered the grid) or an item click that did not land is tried again
// too. `seen` tells what each try met.
// `onScreen` maps a point of the grid's viewport to where the screen shows it (through the
// simple window's scaled scene for its Apps tab).
using ScreenPoint = std::function<QPoint(const QWidget &, QPoint)>;

bool chooseFromTileMenu(AppsGridList &list, const QString &tile, const QString &item, const QString &shot = {},
    QStringList *seen = nullptr, const ScreenPoint &onScreen = {})
{
    QStringList tries;
    const auto failed = [&](const QString &why) {
        tries << why;
        if (seen)
            *seen = tries;
        return false;
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int row = tileRow(list, tile);
        if (row < 0) {
            tries << u"no tile"_s;
            QTest::qWait(200);
            continue;
        }
        const QPoint centre = list.visualRect(list.model()->index(row, 0)).center();
        const QPoint global = onScreen ? onScreen(*list.viewport(), centre) : list.viewport()->mapToGlobal(centre);
        if (!RealPointer::xdotool({ u"mousemove"_s, QString::number(global.x()), QString::number(global.y()) }))
            return failed(u"the pointer did not move"_s);
        enum class Outcome { Waiting, Chosen, Missing } outcome = Outcome::Waiting;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &list, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            for (QMenu *own : list.findChildren<QMenu *>()) {
                if (!menu && own->isVisible())
                    menu = own;
            }
            if (!menu || !menu->isVisible() || outcome != Outcome::Waiting)
                return;
            // Drawn inside the window's graphics scene, not as a window of its own where the
            // user clicked.
            if (menu->graphicsProxyWidget()) {
                outcome = Outcome::Missing;
                tries << u"a menu drawn inside the window's scene"_s;
                menu->close();
                return;
            }
            outcome = Outcome::Missing;
            QStringList items;
            for (QAction *action : menu->actions()) {
                const QString text = QString(action->text()).replace(u"&&"_s, u"&"_s);
                items << text + (action->isEnabled() ? QString() : u" (disabled)"_s);
                if (text != item || !action->isEnabled())
                    continue;
                outcome = Outcome::Chosen;
                if (!shot.isEmpty())
                    gridShot(shot);
                RealPointer::moveTo(*menu, menu->actionGeometry(action).center());
                RealPointer::click();
                return;
            }
            tries << u"menu: "_s + items.join(u", "_s);
            menu->close();
        });
        poll.start(50);
        if (!RealPointer::xdotool({ u"click"_s, u"3"_s }))
            return failed(u"the right click failed"_s);
        if (!QTest::qWaitFor([&] { return outcome != Outcome::Waiting && !QApplication::activePopupWidget(); }, kGridWaitMs / 6)) {
            // Chosen but still open: the click on the item did not land, so nothing ran.
            tries << (outcome == Outcome::Waiting ? u"no menu"_s : u"the item's click did not land"_s);
            if (auto *open = QApplication::activePopupWidget())
                open->close();
            continue;
        }
        if (outcome == Outcome::Chosen)
            return true;
        QTest::qWait(200);
    }
    return failed(u"gave up"_s);
}

class AppsGridEndToEndTest : public AppsEndToEndFixture
{
protected:
    // The user clicks the tray icon, then the popover's Apps tile; the window once its apps
    // are classified and the search field has the focus. None, with the step that failed.
    AppsWindowView *openFromThePopover()
    {
        const auto failed = [](const char *step) -> AppsWindowView * {
            ADD_FAILURE() << "not reached: " << step;
            return nullptr;
        };
        ContentView *content = openPopoverByClick(kGridWaitMs);
        if (!content)
            return failed("the popover");
        if (!clickAppsTile(*content, kGridWaitMs))
            return failed("the Apps tile");
        AppsWindowView *view = nullptr;
        if (!QTest::qWaitFor([&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->windowTitle() == u"Velmora — Apps"_s && w->isVisible())
                        view = w->findChild<AppsWindowView *>();
                }
                return view != nullptr;
            }, kGridWaitMs))
            return failed("the Apps window");
        view->window()->resize(1000, 640);
        view->window()->move(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(20, 20));
        if (!QTest::qWaitFor([&] {
                return !view->state().isLoading() && view->state().classifyTotal() == 0
                    && !view->state().classifications().empty();
            }, kGridWaitMs))
            return failed("the classified apps");
        if (!QTest::qWaitFor([&] { return view->searchField()->hasFocus(); }, kGridWaitMs))
            return failed("the search field's focus");
        return view;
    }
};

TEST_F(AppsGridEndToEndTest, SearchKeysOpeningAndTheTileMenus)
{
    if (const auto why = RealPointer::missing())
        GTEST_SKIP() << *why;
    for (const QString &name : { u"Sketch"_s, u"Sketchbook"_s, u"Pen Sketch"_s, u"Asketch"_s, u"Notes"_s })
        addApp(name, 4, 16 * 1024);
    const auto stopAll = qScopeGuard([this] {
        for (auto &[name, app] : m_apps) {
            if (const std::optional<qint32> pid = app.waitUntilStarted(0))
                HomeProcesses::signal(*pid, SIGKILL, m_home.path());
        }
    });
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    AppsWindowView *view = openFromThePopover();
    ASSERT_NE(view, nullptr);
    AppsWindowState &state = view->state();
    AppsGridList *list = view->grid()->list();
    ASSERT_EQ(tileNames(*list),
        (QStringList { u"Asketch"_s, u"Notes"_s, u"Pen Sketch"_s, u"Sketch"_s, u"Sketchbook"_s }));

    // Typed: the same name first, then the name that starts with it, a word that does, any other.
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"40"_s, u"sketch"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.searchText() == u"sketch"_s; }, kGridWaitMs));
    EXPECT_EQ(tileNames(*list), (QStringList { u"Sketch"_s, u"Sketchbook"_s, u"Pen Sketch"_s, u"Asketch"_s }));
    EXPECT_EQ(view->searchBar()->count()->text(), u"4 apps"_s);
    gridShot(u"typed"_s);

    // Tab, Right, Return: Sketchbook starts; the display shows without the focus and goes.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Tab"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, kGridWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Right"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.highlightedIndex() == 1; }, kGridWaitMs));
    gridShot(u"highlight"_s);
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Return"_s }));
    ASSERT_TRUE(m_apps.at(u"Sketchbook"_s).waitUntilStarted(kGridWaitMs).has_value());
    ASSERT_TRUE(QTest::qWaitFor([] { return OpeningHUD::shared().panel() && OpeningHUD::shared().panel()->isVisible(); }, kGridWaitMs));
    EXPECT_FALSE(OpeningHUD::shared().panel()->isActiveWindow());
    gridShot(u"opening"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->window()->isMinimized(); }, kGridWaitMs));
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_TRUE(QTest::qWaitFor([] { return !OpeningHUD::shared().panel(); }, kGridWaitMs));
    EXPECT_FALSE(m_apps.at(u"Sketch"_s).waitUntilStarted(0).has_value());

    // Shown again, Escape closes it.
    m_harness.delegate().openAppsWindow();
    view->window()->showNormal();
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Escape"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->window()->isVisible(); }, kGridWaitMs));

    // The tile menus: a safe app to the drive, busy while it moves, then badged as moved.
    m_harness.delegate().openAppsWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->window()->isVisible() && !state.isLoading(); }, kGridWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifications().size() == 5; }, kGridWaitMs));
    bool sawBusy = false;
    QObject::connect(&state.engine(), &AppRelocatorEngine::currentJobChanged, list, [&] {
        const int row = tileRow(*list, u"Notes"_s);
        if (row >= 0 && list->gridModel()->tile(row).isBusy)
            sawBusy = true;
    });
    ASSERT_TRUE(chooseFromTileMenu(*list, u"Notes"_s, u"Move to Fast Drive"_s, u"menu-internal"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.engine().batchDone() >= 1 && !state.engine().isBusy(); }, kGridWaitMs));
    EXPECT_TRUE(sawBusy);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int row = tileRow(*list, u"Notes"_s);
        return row >= 0 && list->gridModel()->entries().at(std::size_t(row)).isSymlink;
    }, kGridWaitMs)) << state.errorMessage().value_or(QString()).toStdString();
    gridShot(u"moved"_s);

    // "Reveal in Finder" has the file manager on the session bus show the bundle: the moved
    // app's link where the user left it, not its copy on the drive.
    ASSERT_TRUE(onThePrivateBus()) << "the process's session bus is an earlier test's: run this test on its own";
    for (const QString &name : { u"Sketch"_s, u"Notes"_s }) {
        const qsizetype before = m_fileManager.shown.size();
        const QString shot = name == u"Notes"_s ? u"menu-moved"_s : QString();
        ASSERT_TRUE(chooseFromTileMenu(*list, name, u"Reveal in Finder"_s, shot)) << name.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_fileManager.shown.size() == before + 1; }, kGridWaitMs))
            << name.toStdString();
        EXPECT_EQ(m_fileManager.shown.back(),
            QStringList { QUrl::fromLocalFile(m_apps.at(name).path()).toString(QUrl::FullyEncoded) });
    }

    // Uninstall… opens the sheet.
    ASSERT_TRUE(chooseFromTileMenu(*list, u"Asketch"_s, u"Uninstall…"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.uninstallPlan().has_value(); }, kGridWaitMs));
    EXPECT_EQ(state.uninstallPlan()->appName, u"Asketch"_s);
    gridShot(u"uninstall-sheet"_s);
    state.dismissUninstallSheet();

    // An offloaded app comes back from the drive.
    bool offloaded = false;
    const auto pen = std::find_if(
        state.apps().begin(), state.apps().end(), [](const AppEntry &app) { return app.name == u"Pen Sketch"_s; });
    ASSERT_NE(pen, state.apps().end());
    AppOffloader::shared().offload(*pen, m_drive.path(), [&] { offloaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return offloaded; }, kGridWaitMs));
    ASSERT_EQ(AppOffloader::shared().records().size(), 1u)
        << AppOffloader::shared().lastError().value_or(QString()).toStdString();
    const QString offloadedName = AppOffloader::shared().records().front().displayName;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tileRow(*list, offloadedName) >= 0 && !state.isLoading(); }, kGridWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int row = tileRow(*list, offloadedName);
        return row >= 0 && list->gridModel()->entries().at(std::size_t(row)).isOffloaded && !state.isLoading()
            && state.classifyTotal() == 0;
    }, kGridWaitMs));
    QStringList seen;
    ASSERT_TRUE(chooseFromTileMenu(*list, offloadedName, u"Restore to This Mac"_s, u"menu-offloaded"_s, &seen))
        << seen.join(u" | "_s).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AppOffloader::shared().records().empty() && !AppOffloader::shared().busyKey(); }, kGridWaitMs))
        << AppOffloader::shared().lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_apps.at(offloadedName).path()));
    gridShot(u"restored"_s);
}

// In the simple window, the tray icon's click, then the Apps tab's: a right click on a tile
// opens its menu on screen, where the pointer is, and its "Move to Fast Drive" moves the app.
TEST_F(AppsGridEndToEndTest, TheSimpleWindowsAppsTabGivesItsTilesTheirMenu)
{
    addApp(u"Tiny Notes"_s, 4, 16 * 1024);
    addApp(u"Sketch"_s, 4, 16 * 1024);
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s));
    ASSERT_TRUE(UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true));
    AppDelegate &app = m_harness.delegate();
    ASSERT_TRUE(clickTrayIcon(kGridWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kGridWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.simpleWindow()));
    auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    const ScreenPoint onScreen = [root](const QWidget &widget, QPoint at) {
        return root->mapContentToGlobal(&widget, QPointF(at));
    };
    SimpleHeaderButton *appsTab = root->content()->tabButton(SimpleTab::Apps);
    ASSERT_NE(appsTab, nullptr);
    const QPoint tabAt = onScreen(*appsTab, appsTab->rect().center());
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(tabAt.x()), QString::number(tabAt.y()), u"click"_s, u"1"_s }));
    AppsWindowView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        view = qobject_cast<AppsWindowView *>(root->content()->tabView());
        return view && view->isEmbedded();
    }, kGridWaitMs));
    AppsWindowState &state = view->state();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !state.isLoading() && state.classifyTotal() == 0 && state.classifications().size() == 2;
    }, kGridWaitMs));
    AppsGridList *list = view->grid()->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tileRow(*list, u"Tiny Notes"_s) >= 0 && list->isVisible(); }, kGridWaitMs));

    // The menu opens as a window of its own where the user right-clicked, as the X server
    // has it (not drawn inside the window's scene), and its item moves the app.
    std::optional<QPoint> openedAt;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, list, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *menu = qobject_cast<QMenu *>(window);
            if (!menu || menu->objectName() != u"appTileMenu"_s || !menu->isVisible() || !menu->windowHandle())
                continue;
            const XServerFacts::WindowState shown = XServerFacts::windowState(quint32(menu->winId()));
            if (shown.viewable && !openedAt)
                openedAt = shown.geometry.topLeft();
        }
    });
    watch.start(20);
    const int row = tileRow(*list, u"Tiny Notes"_s);
    const QPoint clicked = onScreen(*list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
    QStringList seen;
    ASSERT_TRUE(chooseFromTileMenu(*list, u"Tiny Notes"_s, u"Move to Fast Drive"_s, u"simple-menu"_s, &seen, onScreen))
        << seen.join(u" | "_s).toStdString();
    ASSERT_TRUE(openedAt.has_value()) << "no menu window on the screen";
    EXPECT_LE((*openedAt - clicked).manhattanLength(), 4)
        << "opened at " << openedAt->x() << "," << openedAt->y() << " for a click at " << clicked.x() << ","
        << clicked.y();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.engine().batchDone() >= 1 && !state.engine().isBusy(); }, kGridWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int at = tileRow(*list, u"Tiny Notes"_s);
        return at >= 0 && list->gridModel()->entries().at(std::size_t(at)).isSymlink;
    }, kGridWaitMs)) << state.errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo(m_apps.at(u"Tiny Notes"_s).path()).isSymLink());
    gridShot(u"simple-moved"_s);
}

} // namespace
