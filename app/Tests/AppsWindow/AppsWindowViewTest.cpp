// The Apps window's views on a real display: the header's pills, activity line, legend button
// and refresh, the embedded top bar, the Offloaded strip, the sort and filter menu as built
// from the state, the legend's texts, and the All Apps empty states.
#include "AppsWindow/Views/AppsWindowView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "AppCatalogue/AppOffloader.h"
#include "AppsWindow/Views/AppsGridModel.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsLegendPopover.h"
#include "AppsWindow/Views/AppsSortFilterMenu.h"
#include "AppsWindow/Views/AppsWindowHeader.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

#include "HeldClassifier.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for the waits on classification and layout. They end as soon as their condition
// holds.
constexpr int kViewWaitMs = 30000;
using Tab = AppsWindowState::Tab;

// A moved app is one whose entry is a symlink. An absent category stands for an app without
// category information, which the menu test relies on.
AppEntry viewEntry(const QString &name, bool moved = false, std::optional<AppCategory> category = std::nullopt)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name;
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.isSymlink = moved;
    entry.category = category;
    return entry;
}

// Discovery answered by the test; classification held back until the test lets it go.
struct ScriptedServices {
    // Grows in step with contexts: the same index in both belongs to the same request. Nothing is
    // removed, so the last entry is always the newest request.
    std::vector<AppDiscovery::ListHandler> pending;
    std::vector<QPointer<QObject>> contexts;

    // Starts from an empty set of services, not the defaults, so real discovery cannot run behind
    // a view. The discovery hook captures this object, which therefore has to outlive the view.
    AppsWindowState::Services services()
    {
        AppsWindowState::Services s;
        s.discover = [this](QObject *context, AppDiscovery::ListHandler done) {
            contexts.emplace_back(context);
            pending.push_back(std::move(done));
        };
        // Gives its verdict at once. The test that needs to stop between verdicts puts a
        // HeldClassifier in its place.
        s.classify = [](const ClassifierInput &input) {
            AppClassificationResult result;
            result.tier = 1;
            result.displayName = input.entry.name;
            return result;
        };
        s.dockBundleIdentifiers = [] { return QSet<QString>(); };
        return s;
    }
    // Answers the newest request only; older ones stay open. The handler runs inside this call, so
    // labels can be checked right after it. A failed assertion ends this function, not the test
    // that called it.
    void answerLast(std::vector<AppEntry> apps)
    {
        ASSERT_FALSE(pending.empty());
        // A null pointer means that the asking object has been destroyed, and its handler is then
        // not run.
        if (contexts.back())
            pending.back()(std::move(apps));
    }
};

// Makes the given records the complete set: the old folder is removed, one JSON file is written
// for each name, and the shared offloader is reset. Names become file names, so two equal names in
// one call would leave a single record.
void writeOffloadRecords(const TempHome &home, const std::vector<std::pair<QString, qint64>> &records)
{
    const QString folder = home.file(u".velmora/state/offloads"_s);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[name, bytes] : records) {
        OffloadRecord record;
        record.id = u"com.example.off."_s + name;
        record.displayName = name;
        record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
        // The archive need not exist, because the views under test only list the records and add
        // up their sizes.
        record.archiveDir = u"/nonexistent/"_s + name;
        // One item per record, so the size passed in is the record's whole size.
        record.items.push_back({ record.originalBundlePath, record.archiveDir + u"/x.app"_s, true, bytes });
        record.offloadedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        record.version = OffloadRecord::kCurrentVersion;
        QFile file(folder + u'/' + name + u".json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope at the end of each round, so every record
        // is on disk before the reset below.
        file.write(*record.encode());
    }
    // Has to come last: the shared offloader must start afresh from the new files and not go on
    // with what it knew before them.
    AppOffloader::shared().resetForTesting();
}

class AppsWindowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppDiscovery::resetCacheForTesting();
        // The offloader is shared by the whole process, so records known from an earlier test
        // would otherwise change the counts here.
        AppOffloader::shared().resetForTesting();
    }
    void TearDown() override
    {
        AppDiscovery::resetCacheForTesting();
    }
    TempHome m_home;
    // A member of the fixture, so it outlives the views, which are local to the test bodies and
    // call its hooks.
    ScriptedServices m_scripted;
};

TEST_F(AppsWindowViewTest, HeaderPillsCountWholeListsAndSwitchTabs)
{
    AppsWindowView view(nullptr, false, nullptr, m_scripted.services());
    view.resize(1100, 700);
    view.show();
    // No test line asks for a reload: showing the view starts the discovery, and that request is
    // the one answered below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AppsWindowHeader *header = view.header();
    ASSERT_NE(header, nullptr);
    // The two forms exclude each other: a window has the header and no top bar, the embedded form
    // the reverse.
    EXPECT_EQ(view.embeddedTopBar(), nullptr);
    // Discovery runs: "Scanning…", Refresh disabled.
    EXPECT_EQ(header->activityLabel()->text(), u"Scanning…"_s);
    EXPECT_FALSE(header->refreshButton()->isEnabled());

    std::vector<AppEntry> apps;
    // The numbers are padded to three digits, App000 to App119. The first seven entries are marked
    // as moved, which leaves 120 - 7 = 113 for the Internal pill.
    for (int i = 0; i < 120; ++i)
        apps.push_back(viewEntry(u"App%1"_s.arg(i, 3, 10, QChar(u'0')), i < 7));
    writeOffloadRecords(m_home, { { u"Off1"_s, 500'000'000 }, { u"Off2"_s, 500'000'000 }, { u"Off3"_s, 500'000'000 } });
    m_scripted.answerLast(apps);
    EXPECT_TRUE(header->refreshButton()->isEnabled());
    // The search alone would leave ten apps, App000 to App009, and the location filter would cut
    // them to the seven moved ones. The pills must ignore both and go on counting whole lists.
    view.state().setSearchText(u"App00"_s);
    view.state().setHideRunning(false);
    view.state().setLocationFilter(AppsLocationFilter::Moved);

    struct PillCase {
        Tab tab;
        QString title;
    };
    // The Moved pill is expected at 0 although seven entries are symlinks, so it does not count
    // them. The Moved entry of the filter menu does, as the menu test shows.
    const std::vector<PillCase> pills = { { Tab::AllApps, u"All Apps (120)"_s }, { Tab::Internal, u"Internal (113)"_s },
        { Tab::Moved, u"Moved (0)"_s }, { Tab::Offloaded, u"Offloaded (3)"_s } };
    for (const PillCase &c : pills) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(header->tabPill(c.tab)->text(), c.title);
        QTest::mouseClick(header->tabPill(c.tab), Qt::LeftButton);
        EXPECT_EQ(view.state().selectedTab(), c.tab);
        // Checks every pill after every click, so a pill that stays selected next to the new one
        // is noticed.
        for (const PillCase &other : pills)
            EXPECT_EQ(header->tabPill(other.tab)->isSelectedPill(), other.tab == c.tab);
        // The bar under the header follows the tab.
        EXPECT_EQ(view.offloadedSummary()->isVisible(), c.tab == Tab::Offloaded);
    }
    // Three records of 500,000,000 bytes give 1.5 GB in decimal units, where a gigabyte is
    // 1,000,000,000 bytes.
    EXPECT_EQ(view.offloadedSummary()->countLabel()->text(), u"3 offloaded · 1.5 GB on NVMe"_s);
    // Clicking the selected pill changes nothing.
    QTest::mouseClick(header->tabPill(Tab::Offloaded), Qt::LeftButton);
    EXPECT_EQ(view.state().selectedTab(), Tab::Offloaded);
    QTest::mouseClick(header->tabPill(Tab::AllApps), Qt::LeftButton);

    // Classification counts up after loading, then the line goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().classifyTotal() == 0; }, kViewWaitMs));
    EXPECT_FALSE(header->activityLabel()->isVisible());
    EXPECT_EQ(view.state().classifications().size(), 120u);
}

TEST_F(AppsWindowViewTest, ActivityLineFollowsScanningThenClassifying)
{
    // Classification waits for the test, one verdict at a time.
    HeldClassifier held([](const ClassifierInput &input) {
        AppClassificationResult result;
        result.displayName = input.entry.name;
        return result;
    });
    AppsWindowState::Services services = m_scripted.services();
    // Only the classifier is exchanged; discovery is still answered through m_scripted.
    services.classify = held.hook();
    // This view is never shown, so no discovery starts by itself and the activity text is empty
    // until the reload below.
    AppsWindowView view(nullptr, false, nullptr, services);
    const AppsWindowState &state = view.state();
    EXPECT_EQ(AppsHeaderTexts::activity(state), QString());
    view.state().reload();
    EXPECT_EQ(AppsHeaderTexts::activity(state), u"Scanning…"_s);
    std::vector<AppEntry> apps;
    for (int i = 0; i < 6; ++i)
        apps.push_back(viewEntry(u"App%1"_s.arg(i)));
    m_scripted.answerLast(apps);
    // The total is set as soon as the list arrives, before any verdict, so the line goes straight
    // from scanning to "0 of 6" with no empty moment between.
    EXPECT_EQ(AppsHeaderTexts::activity(state), u"Classifying 0 of 6…"_s);
    // Stops at five because the sixth verdict ends the pass and clears the counters, so "6 of 6"
    // is not a text that could be waited for.
    for (int n = 1; n <= 5; ++n) {
        // The argument is the running total, not a step: after release(3) the count is expected to
        // stand at 3.
        held.release(n);
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifiedCount() == n; }, kViewWaitMs));
        EXPECT_EQ(AppsHeaderTexts::activity(state), u"Classifying %1 of 6…"_s.arg(n));
    }
    // The last verdict brings the total to 0, and with it the line back to empty.
    held.release(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifyTotal() == 0; }, kViewWaitMs));
    EXPECT_EQ(AppsHeaderTexts::activity(state), QString());
}

TEST_F(AppsWindowViewTest, EmbeddedTopBarCountsTheGrid)
{
    AppsWindowView view(nullptr, true, nullptr, m_scripted.services());
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_NE(view.embeddedTopBar(), nullptr);
    EXPECT_EQ(view.header(), nullptr);
    QToolButton *refresh = view.embeddedTopBar()->refreshButton();
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(refresh->toolTip(), u"Refreshing…"_s);

    // Written while the view is alive and its first discovery is still open. Two of the three
    // names contain "code", which the counts below depend on.
    writeOffloadRecords(m_home, { { u"Code Archive"_s, 1 }, { u"Codec Old"_s, 1 }, { u"Other"_s, 1 } });
    // Ends the discovery that showing the view started.
    m_scripted.answerLast({ viewEntry(u"Code"_s), viewEntry(u"Xcode"_s), viewEntry(u"Codex"_s),
        viewEntry(u"Barcode"_s), viewEntry(u"Notes"_s) });
    // The record count changed while the view lived: it reloads once more.
    m_scripted.answerLast({ viewEntry(u"Code"_s), viewEntry(u"Xcode"_s), viewEntry(u"Codex"_s),
        viewEntry(u"Barcode"_s), viewEntry(u"Notes"_s) });
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(refresh->toolTip(), u"Refresh"_s);
    struct Case {
        QString search;
        AppsLocationFilter location;
        QString count;
    };
    // Search ignores case and matches inside words. "code" finds Code, Xcode, Codex and Barcode
    // plus the records Code Archive and Codec Old: 4 + 2 = 6. The internal disk filter drops the
    // two records, leaving 4. With no search, 5 apps and 3 records make 8. A count of one takes
    // the singular.
    const std::vector<Case> cases = { { u"code"_s, AppsLocationFilter::All, u"6 apps"_s },
        { u"code"_s, AppsLocationFilter::InternalDisk, u"4 apps"_s }, { u"notes"_s, AppsLocationFilter::All, u"1 app"_s },
        { u"zzz"_s, AppsLocationFilter::All, u"0 apps"_s }, { {}, AppsLocationFilter::All, u"8 apps"_s } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count.toStdString());
        view.state().setLocationFilter(c.location);
        // keyClicks adds to what the field already holds, so the text of the case before is
        // selected and deleted first.
        QTest::keyClick(view.searchField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.searchField(), Qt::Key_Delete);
        QTest::keyClicks(view.searchField(), c.search);
        // Shows that typing reaches the state through the real field, so the count below belongs
        // to this search.
        EXPECT_EQ(view.state().searchText(), c.search);
        EXPECT_EQ(view.embeddedTopBar()->countLabel()->text(), c.count);
    }
    // The embedded form has no tabs; it shows All Apps whatever was selected before.
    view.state().setSelectedTab(Tab::Moved);
    // Hiding and showing again makes the view appear a second time, which is when the tab goes
    // back to All Apps.
    view.hide();
    view.show();
    EXPECT_EQ(view.state().selectedTab(), Tab::AllApps);
}

TEST_F(AppsWindowViewTest, AllAppsEmptyStates)
{
    AppsWindowView view(nullptr, false, nullptr, m_scripted.services());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AppsEmptyStateView *empty = view.allAppsEmptyState();
    EXPECT_TRUE(empty->isVisible());
    // The discovery started by showing the view is unanswered, so the empty list must say that it
    // is loading and not that there are no apps.
    EXPECT_EQ(empty->titleLabel()->text(), u"Loading your apps…"_s);
    EXPECT_EQ(empty->messageLabel()->text(), u"Scanning the places macOS keeps applications."_s);
    // The same view now has to change its text: an empty answer is a result, no longer a wait.
    m_scripted.answerLast({});
    EXPECT_EQ(empty->symbolName(), u"square.grid.2x2"_s);
    EXPECT_EQ(empty->titleLabel()->text(), u"No apps found"_s);
    EXPECT_EQ(view.state().classifyTotal(), 0);
    // Two blanks do count as a query for this message, and they are quoted as typed. For the list
    // they are no search, as the row count further down shows.
    QTest::keyClicks(view.searchField(), u"  "_s);
    EXPECT_EQ(empty->symbolName(), u"magnifyingglass"_s);
    EXPECT_EQ(empty->titleLabel()->text(), u"No matches"_s);
    EXPECT_EQ(empty->messageLabel()->text(), u"No app matches “  ”."_s);

    view.state().reload();
    // A name with markup, a line break and U+202E, the character that turns the following text
    // right to left. The 400 letters of the second entry test a very long name.
    const QString hostile = u"<b>Bold</b>\n\u202eevil"_s;
    m_scripted.answerLast({ viewEntry(hostile), viewEntry(QString(400, u'W')) });
    EXPECT_FALSE(empty->isVisible());
    QListView *list = view.currentList();
    ASSERT_TRUE(list->isVisible());
    // The field still holds the two blanks typed above, yet both apps are listed.
    EXPECT_EQ(list->model()->rowCount(), 2); // a query of blanks is no search
    // Only the line break is changed, to a space, so that the name stays on one line. The markup
    // is kept as plain characters, and U+202E is left in place.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), u"<b>Bold</b> \u202eevil"_s);
    // The list held two apps a moment ago, so the empty state has to come back for a search that
    // matches none of them.
    view.state().setSearchText(u"zzz"_s);
    EXPECT_EQ(empty->messageLabel()->text(), u"No app matches “zzz”."_s);
}

// Thousands of apps: the list holds them all, and the verdicts of the pass redraw it in
// batches, not once per app.
TEST_F(AppsWindowViewTest, ThousandsOfAppsRedrawInBatchesWhileClassifying)
{
    constexpr int kApps = 3000;
    AppsWindowView view(nullptr, false, nullptr, m_scripted.services());
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    std::vector<AppEntry> apps;
    for (int i = 0; i < kApps; ++i)
        apps.push_back(viewEntry(u"App %1"_s.arg(kApps - i)));
    int redraws = 0;
    // Connected before the answer, so the redraws caused by the discovery itself are counted too.
    QObject::connect(&view.state(), &AppsWindowState::listsChanged, &view, [&] { ++redraws; });
    m_scripted.answerLast(apps);
    // Taken before the wait, to leave the discovery's own redraws out of the comparison.
    const int afterDiscovery = redraws;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.state().classifyTotal() == 0; }, kViewWaitMs));
    EXPECT_EQ(view.state().classifications().size(), std::size_t(kApps));
    // One redraw per verdict would give about 3000. Anything from 1500 up fails, which leaves room
    // for batches of varying size.
    EXPECT_LT(redraws - afterDiscovery, kApps / 2);
    // Counts the rows of the model, so it covers all the apps and not just the rows that fit into
    // the window.
    EXPECT_EQ(view.currentList()->model()->rowCount(), kApps);
    EXPECT_EQ(view.currentList()->model()->index(0, 0).data().toString(), u"App 1"_s);
    QTest::keyClicks(view.searchField(), u"App 29"_s);
    EXPECT_EQ(view.currentList()->model()->rowCount(), 111); // 29, 290-299, 2900-2999
}

// Entries are enabled unless stated otherwise, so the expected tables write false only for
// headings and separators.
struct MenuEntry {
    QString text;
    QString symbol; // "" none; "-" a separator
    bool enabled = true;
};

// Builds a new menu from the state on each call, so the result reflects the state at that moment.
// Texts and symbols are copied out because the actions are destroyed with the menu on return.
std::vector<MenuEntry> menuEntries(AppsWindowState &state)
{
    QMenu menu;
    AppsSortFilterMenu::build(menu, state);
    std::vector<MenuEntry> entries;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            entries.push_back({ {}, u"-"_s, false });
        else
            entries.push_back({ action->text(), action->property("symbolName").toString(), action->isEnabled() });
        // An entry must have an icon exactly when it names a symbol. A symbol name for which no
        // icon could be made fails here, even if the name itself is the expected one.
        EXPECT_EQ(action->icon().isNull(), action->isSeparator() || action->property("symbolName").toString().isEmpty());
    }
    return entries;
}

// Finds the entry by its complete text, including any count, so the caller has to pass "Moved
// (3)" with both blanks. The first match is triggered while the menu still exists. A text that is
// not found fails the test without stopping it.
void triggerEntry(AppsWindowState &state, const QString &text)
{
    QMenu menu;
    AppsSortFilterMenu::build(menu, state);
    for (QAction *action : menu.actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

TEST_F(AppsWindowViewTest, SortAndFilterMenuEntries)
{
    AppsWindowView view(nullptr, false, nullptr, m_scripted.services());
    AppsWindowState &state = view.state();
    // The view is never shown in this test, so the discovery has to be asked for.
    state.reload();
    std::vector<AppEntry> apps;
    // Entries 0 to 2 are moved Weather apps, 3 to 5 are Games still in place, and 6 to 39 have no
    // category.
    for (int i = 0; i < 40; ++i)
        apps.push_back(viewEntry(u"App%1"_s.arg(i), i < 3,
            i < 3 ? std::optional(AppCategory::Weather) : i < 6 ? std::optional(AppCategory::Games) : std::nullopt));
    writeOffloadRecords(m_home, { { u"Off1"_s, 1 }, { u"Off2"_s, 1 } });
    m_scripted.answerLast(apps);
    state.setSearchText(u"App1"_s); // counts never follow the search

    const QString check = u"checkmark"_s;
    // The counts follow from the 40 apps and 2 records: 40 + 2 = 42 in all, 40 - 3 = 37 internal,
    // 3 moved, 2 offloaded. A chosen entry shows the checkmark in place of its own symbol. The
    // changes further down address this table by position, so adding a row means adjusting those
    // numbers.
    const std::vector<MenuEntry> expected = {
        { u"Sort by"_s, {}, false },
        { u"Name"_s, check },
        { u"Last used"_s, {} },
        { u"Size"_s, {} },
        { u"Safety"_s, {} },
        { {}, u"-"_s, false },
        { u"Filter by category"_s, {}, false },
        { u"All categories"_s, check },
        { u"Games  (3)"_s, u"gamecontroller"_s }, // the moved Weather apps add nothing
        { {}, u"-"_s, false },
        { u"Filter by location"_s, {}, false },
        { u"All locations  (42)"_s, check },
        { u"Internal  (37)"_s, u"internaldrive"_s },
        { u"Moved  (3)"_s, u"externaldrive"_s },
        { u"Offloaded  (2)"_s, u"tray.full"_s },
    };
    // The size is asserted first because the loop indexes both lists; on a mismatch only the
    // lambda is left. The index in the trace names the row that differs.
    const auto compare = [](const std::vector<MenuEntry> &got, const std::vector<MenuEntry> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, want[i].text);
            EXPECT_EQ(got[i].symbol, want[i].symbol);
            EXPECT_EQ(got[i].enabled, want[i].enabled);
        }
    };
    compare(menuEntries(state), expected);
    // With no filter set, the button shows only the sort order.
    EXPECT_EQ(view.sortFilterMenu()->text(), u"Name"_s);

    triggerEntry(state, u"Last used"_s);
    // Each call builds the menu again, and the counts stay the same after a filter is chosen. That
    // is why "Games  (3)" is still found below although the Moved filter is already on.
    triggerEntry(state, u"Moved  (3)"_s);
    triggerEntry(state, u"Games  (3)"_s);
    EXPECT_EQ(state.sortOrder(), AppsSortOrder::LastUsed);
    EXPECT_EQ(state.locationFilter(), AppsLocationFilter::Moved);
    EXPECT_EQ(state.categoryFilter(), AppCategory::Games);
    // The label has a fixed order of sort, location and category, whatever the order in which they
    // were chosen.
    EXPECT_EQ(view.sortFilterMenu()->text(), u"Last used · Moved · Games"_s);
    // Starts from the first table, so every row not changed below is checked to be as before,
    // counts included.
    std::vector<MenuEntry> chosen = expected;
    chosen[1].symbol = QString();
    chosen[2].symbol = check;
    chosen[7].symbol = QString();
    chosen[8].symbol = check;
    // Once it is not the chosen entry, "All locations" shows a symbol of its own, whereas "Name"
    // and "All categories" show none.
    chosen[11].symbol = u"square.grid.2x2"_s;
    chosen[13].symbol = check;
    compare(menuEntries(state), chosen);

    // The chosen category leaves the unmoved apps: no entry carries the checkmark, the label
    // keeps its name, "All categories" clears it.
    state.reload();
    // The only Games app is now a moved one, and moved apps add nothing to the categories, so the
    // menu has no category left to offer.
    m_scripted.answerLast({ viewEntry(u"Plain"_s), viewEntry(u"Gone"_s, true, AppCategory::Games) });
    const std::vector<MenuEntry> stale = menuEntries(state);
    // Rows 7 and 8 are read directly below, so the list has to be long enough first.
    ASSERT_GE(stale.size(), 9u);
    EXPECT_EQ(stale[7].text, u"All categories"_s);
    // No checkmark here, because the Games filter is still set: losing its entry does not reset
    // the choice.
    EXPECT_EQ(stale[7].symbol, QString());
    EXPECT_EQ(stale[8].text, u"No category info on these apps"_s);
    EXPECT_FALSE(stale[8].enabled);
    EXPECT_TRUE(view.sortFilterMenu()->text().endsWith(u" · Games"_s));
    triggerEntry(state, u"All categories"_s);
    EXPECT_EQ(state.categoryFilter(), std::nullopt);
    // Clearing the category leaves the sort order and the location as they were.
    EXPECT_EQ(view.sortFilterMenu()->text(), u"Last used · Moved"_s);
}

TEST_F(AppsWindowViewTest, LegendTextsAndSize)
{
    // The complete texts in reading order. The comparison below is between whole lists, so a
    // missing, additional, reworded or moved text fails.
    const std::vector<QString> expected = {
        u"What do these labels mean?"_s,
        u"Safety badges"_s,
        u"Safe"_s,
        u"We don't see any issues with relocating this app. Move it freely — it should keep working exactly like before."_s,
        u"Caveat"_s,
        u"Safe to move, but you should know about a small side effect — most commonly, macOS may ask you again for some permissions (Camera, Microphone, etc.) the first time you open the app after the move. That's normal; click Allow when it asks."_s,
        u"Override"_s,
        u"There's a known risk with moving this app. We won't do it automatically — you have to click \"Override → Move\" on the row and confirm. The pop-up explains the specific risk (e.g. \"Adobe Creative Cloud may reinstall this app to /Applications\")."_s,
        u"Blocked"_s,
        u"We can't move this app safely. Common reasons: it's a built-in Apple app, it's currently running, or it's required by the system. You can quit it and refresh if it's just running."_s,
        u"Update labels"_s,
        u"These tell you how the app gets its updates. Some updaters cope with relocation perfectly; others may reinstall the app to its original location and undo the move."_s,
        u"Sparkle 1.x / Sparkle 2 (app mode)"_s,
        u"Standard auto-update framework. Updates will continue to work normally after relocation."_s,
        u"Sparkle 2 (package mode)"_s,
        u"The app uses an installer-style update that may put it back in /Applications. If we see that happen, we'll offer to re-apply the relocation."_s,
        u"Mac App Store"_s,
        u"The App Store may reinstall this app at its original location during a Store-driven update. If that happens, we'll offer to re-apply the relocation, keep the new install, or remove the old copy."_s,
        u"Adobe Creative Cloud"_s,
        u"Adobe periodically reinstalls Creative Cloud apps to their original location. Same recovery: we'll offer to re-apply, keep the new install, or clean up."_s,
        u"Microsoft AutoUpdate"_s,
        u"Microsoft Office and Edge use installer packages that target /Applications. Same recovery as Adobe."_s,
        u"Setapp"_s,
        u"Setapp manages this app's lifecycle on its own — we don't relocate Setapp apps to avoid conflicting with its updates."_s,
        u"Homebrew Cask"_s,
        u"Installed via brew install --cask. Future brew upgrade --cask runs will reinstall to /Applications; we detect this and re-apply the symlink automatically."_s,
        u"Custom Sparkle-style"_s,
        u"The app uses its own updater. We don't know the details, so the safe choice is the manual Override path."_s,
        u"Other terms"_s,
        u"All / 30d / 60d / …"_s,
        u"Filter the list by last-used age. Tap All to show every app regardless of when you last opened it; tap 30d / 60d / … to show only apps you haven't opened in at least that many days. The stepper next to ‘Older than’ lets you dial any exact number from 0 (any age) to 365 days."_s,
        u"/Applications"_s,
        u"Installed system-wide — every user on this Mac can launch it."_s,
        u"~/Applications"_s,
        u"Installed for you only — typical when an installer offers \"Install for me only\" (Quillpad does this by default)."_s,
        u"/Applications/Setapp"_s,
        u"Managed by Setapp. Setapp handles updates and licensing for this one."_s,
        u"/Applications/Utilities"_s,
        u"Legacy utilities folder. A handful of older installers still put things here."_s,
        u"Hide running"_s,
        u"Don't show apps that are currently open. Running apps can't be moved anyway, so this just cleans up the list."_s,
        u"Permissions: Camera, Microphone, …"_s,
        u"macOS asks the user to grant these permissions individually. After the move, macOS may ask again because the app's location changed — this is normal, just click Allow."_s,
        u"Never used"_s,
        u"macOS has no record of this app being opened by you. It might be brand new, or you've never launched it."_s,
        u"Symlink"_s,
        u"An invisible shortcut that points from the old location to the new one. Lets the Dock, Launchpad, and Spotlight find the app at its original path even though it lives on NVMe."_s,
    };
    // The texts are read before the popover is shown, so they have to be in place once it is
    // constructed.
    AppsLegendPopover legend;
    std::vector<QString> shown;
    for (QLabel *label : legend.findChildren<QLabel *>()) {
        // Labels without an accessible name are not part of the wording and are passed over.
        if (!label->accessibleName().isEmpty())
            shown.push_back(label->accessibleName());
    }
    EXPECT_EQ(shown, expected);
    // The Homebrew commands show in code style, without their back quotes.
    bool coded = false;
    // The accessible name holds the plain wording, while text() holds the markup. The command has
    // to stand inside code tags, with no back quote left anywhere in that label.
    for (QLabel *label : legend.findChildren<QLabel *>())
        coded = coded || (label->accessibleName().startsWith(u"Installed via"_s) && label->text().contains(u"brew install --cask"_s)
                             && !label->text().contains(u'`') && label->text().contains(u"<code>brew install --cask</code>"_s));
    EXPECT_TRUE(coded);

    legend.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&legend));
    // The size is fixed and does not grow with the texts.
    EXPECT_EQ(legend.size(), QSize(480, 600));
    auto *scroll = legend.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means that the content is taller than the popover and can be scrolled. The
    // range is known only after layout, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, kViewWaitMs));
}

TEST_F(AppsWindowViewTest, LegendButtonOpensAndDismissingClearsTheState)
{
    AppsWindowView view(nullptr, false, nullptr, m_scripted.services());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPushButton *button = view.header()->legendButton();
    EXPECT_EQ(button->toolTip(), u"What do the badges and labels mean?"_s);
    // The click goes through the real button, and the state and the popover must both have
    // followed by the time it returns.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view.state().showLegend());
    ASSERT_NE(view.header()->legend(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.header()->legend()));
    WidgetChecks::saveScreenshot(*view.header()->legend(), u"apps-legend"_s);
    // Closes the popover directly and not through its button, as a dismissal from outside would.
    // The state has to follow, or the next toggle would only switch off a legend that is already
    // closed.
    view.header()->legend()->close();
    EXPECT_FALSE(view.state().showLegend());
    // The header drops its popover a little later, while the event loop runs. The pointer is
    // therefore asked for again on each try and not kept across the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.header()->legend() == nullptr; }, kViewWaitMs));
}

} // namespace
