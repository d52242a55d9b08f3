// The All Apps grid, its footer and the bars on a real display: the laid-out columns equal the
// window's count at every width, the arrow keys move where the tiles are, one measurement per
// hovered tile, busy tiles dimmed and deaf, each kind of tile's context menu as shown, the
// search and Internal bars' edge cases, and screenshots of each taken from the X server.
#include "AppsWindow/Views/AppsWindowView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppCatalogue/AppOffloader.h"
#include "AppsWindow/Views/AppTileDelegate.h"
#include "AppsWindow/Views/AppsGridModel.h"
#include "AppsWindow/Views/AppsGridView.h"
#include "AppsWindow/Views/AppsInternalFilterBar.h"
#include "AppsWindow/Views/AppsSearchBar.h"
#include "Platform/Workspace.h"
#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RealPointer.h"
#include "Support/RecordingFileManager.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The upper limit for each wait. qWaitFor returns as soon as its condition holds, so the full 30
// seconds are spent just when a test is about to fail.
constexpr int kTilesWaitMs = 30000;
using Tab = AppsWindowState::Tab;

// Blanks are removed from the id but not from the path or the name, so "App 100" becomes
// com.example.App100. By default the last use lies 40 days back, past the Internal tab's default
// threshold of 30 days, so such an entry is not hidden there for being recent.
AppEntry tilesEntry(const QString &name, bool moved = false, int daysAgo = 40)
{
    AppEntry entry;
    entry.id = u"com.example."_s + QString(name).remove(u' ');
    entry.bundleID = entry.id;
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.isSymlink = moved;
    // The size follows the name's length and is never 0: "Atlas" gives 6,000,000. That differs
    // from the 45,600,000 the fake measurement reports, so a menu reveals where its figure came
    // from. A test that wants "Calculating…" for the app size has to set 0 itself.
    entry.sizeBytes = 1'000'000 * (name.size() + 1);
    entry.lastUsed = QDateTime::currentDateTime().addDays(-daysAgo);
    return entry;
}

// Makes an offloaded app by writing its record into the temporary home, to be found when a view
// loads. It has to run before the view is built. The ASSERT macros need a void function, and a
// failed one leaves this helper but not the test that called it.
void writeTilesRecord(const TempHome &home, const QString &name)
{
    const QString folder = home.file(u".velmora/state/offloads"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    OffloadRecord record;
    record.id = u"com.example.off."_s + name;
    record.displayName = name;
    record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
    // Nothing has to exist at the archive's path for the tile to appear; the tests use its row,
    // its search match and its menu. The item's size of 0 goes with the "Archived size:
    // Calculating…" row they expect.
    record.archiveDir = u"/nonexistent/"_s + name;
    record.items.push_back({ record.originalBundlePath, record.archiveDir + u"/x.app"_s, true, 0 });
    record.offloadedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    record.version = OffloadRecord::kCurrentVersion;
    QFile file(folder + u'/' + name + u".json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*record.encode());
    file.close();
    // The file was written behind the shared offloader's back, so its state is reset. This comes
    // after close(), which flushes the record to disk, so that a later read finds it whole.
    AppOffloader::shared().resetForTesting();
}

// Stands in for the services the window state calls, with fixed answers. The functions it hands
// out keep a pointer to this object, so it has to outlive the state or view that uses them; as a
// member of the fixture it outlives the locals of a test body.
struct TilesServices {
    std::vector<AppEntry> apps;
    std::atomic_int measured = 0;
    QSet<QString> measuredIDs;
    std::mutex lock;

    AppsWindowState::Services services()
    {
        AppsWindowState::Services s;
        // Answers within the call, with the list as it is at that moment, so apps must be filled
        // before the state loads.
        s.discover = [this](QObject *, AppDiscovery::ListHandler done) { done(apps); };
        s.classify = [](const ClassifierInput &input) {
            AppClassificationResult result;
            result.tier = 1;
            result.displayName = input.entry.name;
            return result;
        };
        s.dockBundleIdentifiers = [] { return QSet<QString>(); };
        s.leftoverBytes = [](const AppEntry &) { return qint64(250'000'000); };
        // Counts calls in measured and distinct apps in measuredIDs. Two calls with two ids
        // together prove that neither app was measured twice. The atomic counter and the lock
        // allow the calls to arrive on other threads than the test's.
        s.tileSizes = [this](const AppEntry &app) {
            ++measured;
            std::lock_guard guard(lock);
            measuredIDs.insert(app.id);
            return AppsWindowState::AppTileSizes { 45'600'000, 4'000 };
        };
        return s;
    }
};

// The x positions of the tiles of the grid's first row.
int laidOutColumns(AppsGridList &list)
{
    // Tiles count as one row when their y equals that of the first tile, and each distinct x among
    // them is a column. The result is the real column count as long as the list holds at least one
    // full row; with fewer tiles it would be the number of tiles.
    QSet<int> xs;
    const int firstRowY = list.visualRect(list.model()->index(0, 0)).y();
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QRect rect = list.visualRect(list.model()->index(row, 0));
        if (rect.y() == firstRowY)
            xs.insert(rect.x());
    }
    return int(xs.size());
}

// Waits until the X server shows what the window has drawn, since an earlier picture could hold
// the previous state. The area includes the window's frame.
void shootWindow(QWidget &window, const QString &name)
{
    WidgetChecks::awaitScreenCaughtUp(window, 3000);
    WidgetChecks::saveScreenImage(u"apps-grid-"_s + name, window.frameGeometry());
}

// Runs `inside` once the context menu a right click on `row` opens shows, then closes it.
// The menu's texts, dividers as "—", come back.
QStringList rightClickMenu(AppsGridList &list, int row, const QString &shot = {})
{
    // Moving the real pointer onto the tile also hovers it, which starts a measurement for a tile
    // that still needs one. Callers that check the number of measurements depend on this side
    // effect.
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    EXPECT_TRUE(RealPointer::moveTo(*list.viewport(), rect.center()));
    QStringList texts;
    bool seen = false;
    // A timer reads the menu, so the reading also works if the popup runs an event loop of its own
    // and the click's handler does not return until it closes.
    auto *poll = new QTimer(&list);
    QObject::connect(poll, &QTimer::timeout, &list, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || seen)
            return;
        // Set before the screenshot, which may process events: a further timeout then returns at
        // once and the texts are not collected twice.
        seen = true;
        // A separator with a text is a section title and gets "# ". In an action's text a single
        // "&" marks a shortcut letter and a literal one is doubled, so "Data && caches" is turned
        // back into "Data & caches" before it is compared.
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? (action->text().isEmpty() ? u"—"_s : u"# "_s + action->text())
                                            : QString(action->text()).replace(u"&&"_s, u"&"_s)
                                                  + (action->isEnabled() ? u""_s : u" (off)"_s));
        if (!shot.isEmpty()) {
            WidgetChecks::awaitScreenCaughtUp(*menu, 3000);
            WidgetChecks::saveScreenImage(u"apps-grid-menu-"_s + shot, menu->geometry().united(list.window()->frameGeometry()));
        }
        menu->close();
    });
    poll->start(50);
    EXPECT_TRUE(RealPointer::xdotool({ u"click"_s, u"3"_s }));
    // Waits for the popup to be gone as well as read, so the next right click does not land on an
    // open menu. If no menu appears, the check fails and the list comes back empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen && !QApplication::activePopupWidget(); }, kTilesWaitMs));
    // The timer's function refers to locals of this call, and its parent, the list, lives on. Left
    // running, it would write to variables that no longer exist.
    delete poll;
    return texts;
}

// The discovery cache and the shared offloader outlive a single test, so both are reset before and
// after each one. SetUp runs once the temporary home exists, and TearDown runs while it still
// does, because members are destroyed after it.
class AppsGridViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppDiscovery::resetCacheForTesting();
        AppOffloader::shared().resetForTesting();
    }
    void TearDown() override
    {
        AppOffloader::shared().resetForTesting();
        AppDiscovery::resetCacheForTesting();
    }
    // Returns once the window is active, the list loaded and the grid visible. The window must be
    // active because hasFocus() is false for the widgets of an inactive one, and the tests wait on
    // it.
    void showView(AppsWindowView &view, int width, int height)
    {
        view.resize(width, height);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.state().isLoading() && view.grid()->isVisible(); }, kTilesWaitMs));
    }
    TempHome m_home;
    TilesServices m_services;
};

TEST_F(AppsGridViewTest, LaidOutColumnsEqualTheWindowsCount)
{
    // Forty tiles more than fill the first row at the widest size: 1437 gives at most 11 columns.
    // With fewer tiles than columns, laidOutColumns would count tiles.
    for (int i = 0; i < 40; ++i)
        m_services.apps.push_back(tilesEntry(u"App "_s + QString::number(100 + i)));
    AppsWindowState state(nullptr, false, nullptr, m_services.services());
    AppsGridList list(state);
    state.reload();
    // There is no window view here to pass the entries on, so the test hands the state's list to
    // the model itself.
    list.gridModel()->setEntries(state.gridApps());
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    for (const int width : { 100, 166, 300, 520, 700, 701, 1000, 1437 }) {
        list.resize(width, 500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.width() == width; }, kTilesWaitMs)) << width;
        // The new width is known before the tiles are placed again, so the event loop gets a
        // moment to finish the layout.
        QTest::qWait(20);
        // Three numbers have to agree: the state's count, which the arrow keys step by, the rule
        // applied to the list's own gridWidth(), and the columns counted on screen. If the first
        // and the last differed, Down would land beside the tile below.
        EXPECT_EQ(state.gridColumns(), AppsGridRules::gridColumns(list.gridWidth())) << width;
        EXPECT_EQ(laidOutColumns(list), state.gridColumns()) << width;
        // Tiles stretch to fill the row, but within 104 to 132. The lower bound holds even at a
        // width of 100, where the single tile is wider than the list.
        const int tile = list.tileDelegate()->tileWidth();
        EXPECT_TRUE(tile >= 104 && tile <= 132) << width << ": " << tile;
    }
    // The checks above compare computed values with each other; this one ties the rule to a fixed
    // number.
    EXPECT_EQ(AppsGridRules::gridColumns(700), 5);
}

TEST_F(AppsGridViewTest, ArrowsMoveWhereTheTilesAreAndReturnOpens)
{
    for (int i = 0; i < 30; ++i)
        m_services.apps.push_back(tilesEntry(u"Tool "_s + QString::number(10 + i)));
    AppsWindowView view(nullptr, false, nullptr, m_services.services());
    showView(view, 900, 560);
    AppsWindowState &state = view.state();
    AppsGridList *list = view.grid()->list();
    QSignalSpy opened(&state, &AppsWindowState::openingDisplayRequested);
    // Tab from the search field hands the focus to the grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.searchField()->hasFocus(); }, kTilesWaitMs));
    QTest::keyClick(view.searchField(), Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, kTilesWaitMs));
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Grid);
    // Finds the tile by the highlighted id and asks the view where it was drawn, so the key tests
    // compare positions on screen and not indexes. The rectangle is relative to the viewport and
    // moves when the list scrolls; with no highlight it is invalid.
    const auto highlightedRect = [&] {
        const std::optional<QString> id = list->gridModel()->highlightedID();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (id && list->model()->index(row, 0).data(AppsGridModel::AppIDRole).toString() == *id)
                return list->visualRect(list->model()->index(row, 0));
        }
        return QRect();
    };
    const QRect start = highlightedRect();
    ASSERT_TRUE(start.isValid());
    QTest::keyClick(list, Qt::Key_Down);
    const QRect below = highlightedRect();
    EXPECT_EQ(below.x(), start.x());
    EXPECT_GT(below.y(), start.y());
    QTest::keyClick(list, Qt::Key_Right);
    const QRect right = highlightedRect();
    EXPECT_EQ(right.y(), below.y());
    EXPECT_GT(right.x(), below.x());
    // More steps than there are rows. With seven columns, for example, the highlight goes from 8
    // to 15, 22 and 29, and the remaining five presses must leave it at 29.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(state.highlightedIndex(), 29); // clamped to the last tile
    // The highlighted tile scrolled into the middle of the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->viewport()->rect().contains(highlightedRect().center()); }, kTilesWaitMs));
    shootWindow(view, u"highlight-scrolled"_s);
    // The names run from Tool 10 to Tool 39, so index 29 has to open "Tool 39". Opening also
    // minimizes the window, which is why it is restored and activated before the Escape key is
    // tried.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), u"Tool 39"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isMinimized(); }, kTilesWaitMs));
    view.showNormal();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isMinimized() && view.isActiveWindow(); }, kTilesWaitMs));
    // Escape closes the window from the search field as well.
    view.searchField()->setFocus();
    QTest::keyClick(view.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, kTilesWaitMs));
}

TEST_F(AppsGridViewTest, TilesMenusBusyAndMeasuring)
{
    if (const auto why = RealPointer::missing())
        GTEST_SKIP() << *why;
    // The long name makes a tile whose title cannot fit, for the screenshots. Chess gets a size of
    // 0, so it has no figure to show before it is measured.
    m_services.apps = { tilesEntry(u"Atlas"_s), tilesEntry(u"Brush"_s, true), tilesEntry(u"Chess"_s),
        tilesEntry(u"Dial with a name far too long for two lines of any tile"_s), tilesEntry(u"Echo"_s) };
    m_services.apps[2].sizeBytes = 0;
    writeTilesRecord(m_home, u"Faraway"_s);
    AppsWindowView view(nullptr, false, nullptr, m_services.services());
    showView(view, 900, 560);
    AppsWindowState &state = view.state();
    AppsGridList *list = view.grid()->list();
    // Five apps plus the one from the offload record.
    ASSERT_EQ(list->model()->rowCount(), 6);
    // Looks a row up by the start of its name, so the tests do not depend on how the grid orders
    // its entries. The names begin with different letters, which makes a prefix enough; -1 means
    // not found.
    const auto rowOf = [&](const QString &name) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toString().startsWith(name))
                return row;
        }
        return -1;
    };

    // The menus of the three kinds, before any measurement ends.
    EXPECT_EQ(rightClickMenu(*list, rowOf(u"Faraway"_s), u"offloaded"_s),
        (QStringList { u"Restore to This Mac"_s, u"—"_s, u"Remove from Fast Drive…"_s, u"—"_s, u"# Faraway"_s,
            u"Archived size: Calculating… (off)"_s }));
    // This has to be checked before the next right click, which hovers Brush and raises the
    // counter to 1.
    EXPECT_EQ(m_services.measured, 0); // offloaded tiles are never measured
    // The menu is read while the measurement may or may not have ended, so the size rows can show
    // either text. The checks stop at the section title for this reason, here and for Atlas.
    const QStringList brush = rightClickMenu(*list, rowOf(u"Brush"_s), u"moved"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_services.measured == 1; }, kTilesWaitMs));
    EXPECT_EQ(brush.mid(0, 7), (QStringList { u"Open"_s, u"Reveal in Finder"_s, u"—"_s, u"Move Back to This Mac"_s,
                                 u"—"_s, u"Uninstall…"_s, u"—"_s }));
    // value() gives an empty string when the menu is shorter than expected, so the check fails
    // without an out-of-range access.
    EXPECT_EQ(brush.value(7), u"# Brush"_s);
    const QStringList atlas = rightClickMenu(*list, rowOf(u"Atlas"_s), u"internal"_s);
    EXPECT_EQ(atlas.mid(0, 9), (QStringList { u"Open"_s, u"Reveal in Finder"_s, u"—"_s, u"Move to Fast Drive"_s,
                                 u"Offload to Fast Drive"_s, u"—"_s, u"Uninstall…"_s, u"—"_s, u"# Atlas"_s }));
    // Once measured the sizes show; the pointer going back and forth measures nothing again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_services.measured == 2; }, kTilesWaitMs));
    // Crosses two measured tiles and the offloaded one three times. A measurement started by any
    // of these passes would push the counter beyond 2, which is checked after one more right
    // click.
    for (int pass = 0; pass < 3; ++pass) {
        for (const QString &name : { u"Atlas"_s, u"Brush"_s, u"Faraway"_s })
            ASSERT_TRUE(RealPointer::moveTo(*list->viewport(), list->visualRect(list->model()->index(rowOf(name), 0)).center()));
        QTest::qWait(30);
    }
    // Entries 9 and 10 are the size rows after "# Atlas". They must now show the measured 45.6 MB
    // and no longer the entry's own 6 MB.
    EXPECT_EQ(rightClickMenu(*list, rowOf(u"Atlas"_s)).mid(9),
        (QStringList { u"App size: 45.6 MB"_s, u"Data & caches: 4 KB"_s }));
    EXPECT_EQ(m_services.measured, 2);
    EXPECT_EQ(m_services.measuredIDs, (QSet<QString> { u"com.example.Atlas"_s, u"com.example.Brush"_s }));
    // A tile whose app has no size yet reads "Calculating…" until its measurement replaces it.
    AppTile chess = list->gridModel()->tile(rowOf(u"Chess"_s));
    EXPECT_EQ(AppTileRules::appSizeRow(chess), u"App size: Calculating…"_s);

    // A busy tile: dimmed, a spinner, no click, double click or menu action.
    state.setUninstallingAppIDs({ u"com.example.Echo"_s });
    const int echo = rowOf(u"Echo"_s);
    EXPECT_TRUE(list->gridModel()->tile(echo).isBusy);
    const int before = state.highlightedIndex();
    QSignalSpy opened(&state, &AppsWindowState::openingDisplayRequested);
    ASSERT_TRUE(RealPointer::moveTo(*list->viewport(), list->visualRect(list->model()->index(echo, 0)).center()));
    ASSERT_TRUE(RealPointer::click(2));
    // The absence of a reaction cannot be waited for, so the test gives the clicks a fixed time to
    // have an effect and then compares the highlight with the one from before.
    QTest::qWait(200);
    EXPECT_EQ(state.highlightedIndex(), before);
    const QStringList busyMenu = rightClickMenu(*list, echo, u"busy"_s);
    EXPECT_EQ(busyMenu.value(0), u"Open (off)"_s);
    EXPECT_EQ(busyMenu.value(6), u"Uninstall… (off)"_s);

    // The highlight on a tile with a click, beside the busy one; the moved and offloaded badges.
    ASSERT_TRUE(RealPointer::moveTo(*list->viewport(), list->visualRect(list->model()->index(rowOf(u"Chess"_s), 0)).center()));
    ASSERT_TRUE(RealPointer::click());
    // One real click has to do two things, move the highlight and give the grid the focus, and
    // both are needed for the highlight to show when the search field is empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.highlightedIndex() == rowOf(u"Chess"_s) && list->hasFocus(); }, kTilesWaitMs));
    EXPECT_EQ(list->gridModel()->highlightedID(), u"com.example.Chess"_s);
    shootWindow(view, u"badges-busy-highlight"_s);
    WidgetChecks::saveScreenImage(u"apps-grid-footer"_s,
        QRect(view.grid()->footer()->mapToGlobal(QPoint(0, 0)), view.grid()->footer()->size()));
    EXPECT_EQ(view.grid()->footerTexts().value(3), u"Tab to the grid, arrow keys to choose, Return to open"_s);
    state.setUninstallingAppIDs({});
}

TEST_F(AppsGridViewTest, SearchAndFilterBarEdgeCases)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Kit 0 to Kit 3 were used 2 days ago and the other six 100 days ago. Kit 0 is then set
    // running and Kit 1 loses its date. With the offloaded Packed the grid holds 11 entries, of
    // which the Internal tab counts 10.
    for (int i = 0; i < 10; ++i)
        m_services.apps.push_back(tilesEntry(u"Kit "_s + QString::number(i), false, i < 4 ? 2 : 100));
    m_services.apps[0].isRunning = true;
    m_services.apps[1].lastUsed.reset();
    writeTilesRecord(m_home, u"Packed"_s);
    AppsWindowView view(nullptr, false, nullptr, m_services.services());
    showView(view, 1000, 560);
    AppsWindowState &state = view.state();
    AppsSearchBar *bar = view.searchBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.searchField()->hasFocus(); }, kTilesWaitMs));
    EXPECT_EQ(bar->count()->text(), u"11 apps"_s);
    EXPECT_FALSE(bar->clearButton()->isVisible());
    shootWindow(view, u"compact-bar"_s);

    // Tab with 11 entries and the index at 14: the grid, index 10.
    state.setHighlightedIndex(14);
    QTest::keyClick(view.searchField(), Qt::Key_Tab);
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Grid);
    EXPECT_EQ(state.highlightedIndex(), 10);
    // Typing one character after moving resets the index.
    view.searchField()->setFocus();
    QTest::keyClicks(view.searchField(), u"k"_s);
    EXPECT_EQ(state.highlightedIndex(), 0);
    EXPECT_TRUE(bar->clearButton()->isVisible());
    // Continues the "k" already typed, so the field holds "kit 7". It matches "Kit 7", which shows
    // that case is ignored.
    QTest::keyClicks(view.searchField(), u"it 7"_s);
    EXPECT_EQ(bar->count()->text(), u"1 app"_s);
    // The clear button has to empty both the state's search text and the field, or the grid and
    // the field would disagree.
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(state.searchText(), QString());
    EXPECT_EQ(view.searchField()->text(), QString());
    // Only an offloaded entry matches: Return does nothing, though the count is not 0.
    QSignalSpy opened(&state, &AppsWindowState::openingDisplayRequested);
    QTest::keyClicks(view.searchField(), u"pack"_s);
    EXPECT_EQ(bar->count()->text(), u"1 app"_s);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_EQ(opened.size(), 0);
    view.searchField()->clear();
    // Sets the text through the state and not by typing, so the count has to follow the state.
    state.setSearchText(u"zzz"_s);
    EXPECT_EQ(bar->count()->text(), u"0 apps"_s);
    // Tab with an empty list: the grid, index 0.
    view.searchField()->setFocus();
    QTest::keyClick(view.searchField(), Qt::Key_Tab);
    EXPECT_EQ(state.focusedTarget(), AppsFocusTarget::Grid);
    EXPECT_EQ(state.highlightedIndex(), 0);
    // The search is emptied again, so that the counts of the Internal bar start from the whole
    // list.
    state.setSearchText(QString());

    // The Internal bar.
    state.setSelectedTab(Tab::Internal);
    AppsInternalFilterBar *filters = view.internalFilterBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filters->isVisible(); }, kTilesWaitMs));
    const auto selectedChips = [&] {
        QStringList on;
        for (QToolButton *chip : filters->chips()) {
            if (chip->isChecked())
                on << chip->text();
        }
        return on;
    };
    // Defaults: 30 days, Hide running; Kit 0 runs, Kit 2 and 3 are recent, Kit 1 was never used.
    EXPECT_EQ(filters->stepper()->text(), u"30 days"_s);
    EXPECT_EQ(selectedChips(), QStringList { u"30d"_s });
    // 10 apps less one running and two recent leaves 7. Kit 1 stays in view, as an app without a
    // date counts as unused and not as new.
    EXPECT_EQ(filters->countLine()->text(), u"7 of 10 apps"_s);
    EXPECT_TRUE(filters->summaryLine()->isVisible());
    EXPECT_EQ(filters->summaryLine()->text(), u"1 running, 2 newer than 30d hidden"_s);
    shootWindow(view, u"internal-bar"_s);
    struct Step {
        const char *what;
        std::function<void()> act;
        int days;
        QString stepper;
        QStringList chips;
        QString count;
        QString summary; // empty: hidden
    };
    // The steps build on one another, so their order matters: stepping below 0 relies on "All"
    // having set 0, and the last two rely on 365 days being set. A chip is lit when its value
    // equals the stepper's, so 45 and 1 light none. At 365 days just Kit 1 is left; with Hide
    // running off, Kit 0 moves from the running count to the newer one and the summary goes from 1
    // + 8 to 9.
    const std::vector<Step> steps = {
        { "stepper to 45: no chip", [&] { filters->stepper()->setValue(45); }, 45, u"45 days"_s, {}, u"7 of 10 apps"_s,
            u"1 running, 2 newer than 45d hidden"_s },
        { "the 60d chip", [&] { QTest::mouseClick(filters->chips()[2], Qt::LeftButton); }, 60, u"60 days"_s,
            { u"60d"_s }, u"7 of 10 apps"_s, u"1 running, 2 newer than 60d hidden"_s },
        { "All", [&] { QTest::mouseClick(filters->chips()[0], Qt::LeftButton); }, 0, u"Any age"_s, { u"All"_s },
            u"9 of 10 apps"_s, u"1 running hidden"_s },
        { "stops at 0", [&] { filters->stepper()->stepBy(-1); }, 0, u"Any age"_s, { u"All"_s }, u"9 of 10 apps"_s,
            u"1 running hidden"_s },
        { "1 days", [&] { filters->stepper()->stepBy(1); }, 1, u"1 days"_s, {}, u"9 of 10 apps"_s,
            u"1 running hidden"_s },
        { "stops at 365", [&] { filters->stepper()->setValue(365); filters->stepper()->stepBy(3); }, 365, u"365 days"_s,
            { u"365d"_s }, u"1 of 10 apps"_s, u"1 running, 8 newer than 365d hidden"_s },
        { "Hide running off: the running app counts as newer",
            [&] { filters->hideRunning()->click(); }, 365, u"365 days"_s, { u"365d"_s },
            u"1 of 10 apps"_s, u"9 newer than 365d hidden"_s },
        { "any age, nothing hidden", [&] { filters->stepper()->setValue(0); }, 0, u"Any age"_s, { u"All"_s },
            u"10 of 10 apps"_s, u""_s },
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(state.olderThanDays(), step.days) << step.what;
        EXPECT_EQ(filters->stepper()->text(), step.stepper) << step.what;
        EXPECT_EQ(selectedChips(), step.chips) << step.what;
        EXPECT_EQ(filters->countLine()->text(), step.count)
            << step.what << " checked " << filters->hideRunning()->isChecked() << " enabled "
            << filters->hideRunning()->isEnabled() << " state " << state.hideRunning();
        // With nothing hidden the line itself must disappear, so its text is compared just in the
        // steps that expect one.
        EXPECT_EQ(filters->summaryLine()->isVisible(), !step.summary.isEmpty()) << step.what;
        if (!step.summary.isEmpty())
            EXPECT_EQ(filters->summaryLine()->text(), step.summary) << step.what;
    }
    EXPECT_EQ(filters->chips()[3]->toolTip(), u"Show only apps not opened in at least 90 days"_s);
    Q_UNUSED(now);
}

// "Reveal in Finder" from a tile's menu asks the file manager on the session bus to show the
// bundle, a name with a blank and a quote included.
TEST_F(AppsGridViewTest, RevealInFinderReachesTheFileManager)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    RecordingFileManager files;
    ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &files));
    // The workspace talks to the private bus, where the recording object has taken the file
    // manager's name, so no file manager of the desktop is opened. It is declared before the view,
    // which keeps a pointer to it through the services.
    Workspace workspace(bus.newClient());
    m_services.apps = { tilesEntry(u"Odd 'Name'"_s), tilesEntry(u"Moved One"_s, true) };
    AppsWindowState::Services services = m_services.services();
    services.workspace = &workspace;
    AppsWindowView view(nullptr, false, nullptr, services);
    showView(view, 900, 520);
    AppsGridList *list = view.grid()->list();
    for (int row = 0; row < 2; ++row) {
        QMenu menu;
        // Fills a menu without showing it and triggers the action directly, so this test needs no
        // real pointer.
        AppsGridList::buildMenu(menu, *list->gridModel(), row);
        QAction *reveal = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->text() == u"Reveal in Finder"_s)
                reveal = action;
        }
        ASSERT_NE(reveal, nullptr);
        reveal->trigger();
        // The request travels over the bus and arrives later, so the test waits for it. Exactly
        // one new entry per row is expected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return files.shown.size() == row + 1; }, kTilesWaitMs));
        EXPECT_EQ(files.shown.back(),
            QStringList { QUrl::fromLocalFile(list->gridModel()->entries().at(std::size_t(row)).path).toString(QUrl::FullyEncoded) });
    }
    // The loop compares with a URL built by Qt; this line compares with a literal one, in which
    // the blank is %20. It also shows that the grid lists "Moved One" first, although it was added
    // second.
    EXPECT_EQ(files.shown.front(), QStringList { u"file:///Applications/Moved%20One.app"_s });
}

TEST_F(AppsGridViewTest, TheEmbeddedBarCountsAndLeavesTabAlone)
{
    for (int i = 0; i < 3; ++i)
        m_services.apps.push_back(tilesEntry(u"Nib "_s + QString::number(i)));
    // The second argument set to true gives the embedded form of the window, whose bar shows the
    // bare number, "3" and not "3 apps".
    AppsWindowView view(nullptr, true, nullptr, m_services.services());
    showView(view, 900, 520);
    AppsSearchBar *bar = view.searchBar();
    EXPECT_EQ(bar->objectName(), u"embeddedSearchBar"_s);
    EXPECT_EQ(bar->count()->text(), u"3"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.searchField()->hasFocus(); }, kTilesWaitMs));
    view.state().setHighlightedIndex(2);
    // In the stand-alone window the same key puts the grid into focusedTarget and clamps the
    // index. Here it is left to Qt, which passes the focus to the next widget.
    QTest::keyClick(view.searchField(), Qt::Key_Tab);
    EXPECT_EQ(view.state().highlightedIndex(), 2); // no Tab handling here
    EXPECT_FALSE(view.searchField()->hasFocus()); // the key moved the focus as usual
    shootWindow(view, u"embedded-bar"_s);
}

} // namespace
