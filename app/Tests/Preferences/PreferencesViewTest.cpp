// The preferences window's root: its ten tabs, its size, the landing notice and the pending
// landing tab, and the panes built anew at each switch.
#include "Preferences/Views/PreferencesView.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include "Foundation/FullDiskAccess.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "Platform/AppBus.h"
#include "Platform/Symbols.h"
#include "Platform/UserNotifier.h"
#include "Preferences/PreferencesModel.h"
#include "Diagnostics/DebugPin.h"
#include "Preferences/Views/DebugPushBlock.h"
#include "Preferences/Views/DiagnosticsSection.h"
#include "Preferences/Views/ModeRow.h"
#include "Preferences/Views/NotificationsPane.h"
#include "Preferences/Views/PermissionsPane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/QuietHoursPane.h"
#include "Preferences/Views/RulesPane.h"
#include "Preferences/Views/ShortcutsPane.h"
#include "Service/ServiceHealth.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Builds a new view for each test. The stores are handed over as pointers, so they are declared
// before the view and destroyed after it.
class PreferencesViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pending tab is static and outlives any one view. It is cleared here and again in
        // TearDown, so that a value left by one test can't choose the first tab of the next.
        PreferencesView::setPendingLandingTab(std::nullopt);
        // The updates tab fetches when shown: from a closed port here, never the service.
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", u"http://127.0.0.1:9"_s);
        UserNotifier::Options options;
        // Keeps the notifier's record inside the test's own home folder.
        options.recordPath = m_home.file(u"delivered.json"_s);
        m_notifier = std::make_unique<UserNotifier>(options);
        // The notifier must exist by now, because the view gets its raw pointer. The shared()
        // stores belong to the whole process and are not renewed between tests.
        m_view = std::make_unique<PreferencesView>(PreferencesView::Stores { &m_apps, &m_junk,
            &FullDiskAccess::shared(), m_notifier.get(), &ServiceHealth::shared(), RulesPane::Stores::shared() });
    }

    void TearDown() override
    {
        PreferencesView::setPendingLandingTab(std::nullopt);
    }

    QListWidget *sidebar() const
    {
        return m_view->sidebarView()->sidebar();
    }

    // Clicks the sidebar row of `tab` as the user does.
    void clickRow(PreferencesTab tab)
    {
        const auto &tabs = m_view->sidebarView()->tabs();
        // The row is the tab's position in the sidebar's own list. The tab must be in that list:
        // otherwise find() returns end(), the row equals the count, and there is no item to click.
        const int row = int(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin());
        // The click goes to the viewport because visualItemRect() gives its rectangle in viewport
        // coordinates and a list view takes its mouse input there.
        QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {}, sidebar()->visualItemRect(sidebar()->item(row)).center());
    }

    void showView()
    {
        m_view->show();
        // A failed ASSERT leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Members are destroyed in reverse order: the view goes first, then the notifier and the hot
    // keys it points to, and the home folder last.
    TempHome m_home;
    ScopedEnvironment m_environment;
    GlobalHotKey m_apps;
    JunkHotKeys m_junk;
    std::unique_ptr<UserNotifier> m_notifier;
    std::unique_ptr<PreferencesView> m_view;
};

TEST_F(PreferencesViewTest, TenTabsInOrderWithTheirTitlesAndSymbols)
{
    const std::pair<QString, QString> expected[] = {
        { u"Interface"_s, u"square.grid.2x2"_s },
        { u"Services"_s, u"checklist"_s },
        { u"Quiet Hours"_s, u"moon.zzz"_s },
        { u"Rules"_s, u"slider.horizontal.3"_s },
        { u"Notifications"_s, u"bell"_s },
        { u"Updates & Support"_s, u"arrow.down.circle"_s },
        { u"Zozi Zore"_s, u"tray.full"_s },
        { u"Shortcuts"_s, u"keyboard"_s },
        { u"Permissions"_s, u"lock.shield"_s },
        { u"Advanced"_s, u"gearshape.2"_s },
    };
    ASSERT_EQ(sidebar()->count(), 10);
    // Both counts are asserted before the loop, which indexes the sidebar and the tab list up to
    // 9.
    ASSERT_EQ(PreferencesTabs::all().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        const PreferencesTab tab = PreferencesTabs::all()[std::size_t(i)];
        EXPECT_EQ(sidebar()->item(i)->text(), expected[i].first);
        // The raw value is also the title in the sidebar. The round trip through fromRawValue()
        // below matters because the landing notice names its tab by this text.
        EXPECT_EQ(PreferencesTabs::rawValue(tab), expected[i].first);
        EXPECT_EQ(PreferencesTabs::symbol(tab), expected[i].second);
        EXPECT_TRUE(Symbols::has(expected[i].second)) << "no drawing";
        EXPECT_FALSE(sidebar()->item(i)->icon().isNull());
        EXPECT_EQ(PreferencesTabs::fromRawValue(expected[i].first), tab);
    }
}

TEST_F(PreferencesViewTest, ContentNeverBelowItsMinimumAndTheSidebarWithinItsBounds)
{
    showView();
    EXPECT_EQ(m_view->sizeHint(), QSize(780, 580));
    // Asks for less than the minimum on purpose. The window must stay at 720 by 540 or more, which
    // is itself smaller than the 780 by 580 it suggests for its size.
    m_view->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(m_view->width(), 720);
    EXPECT_GE(m_view->height(), 540);
    EXPECT_GE(sidebar()->width(), PreferencesSidebarView::kSidebarMinimumWidth);
    EXPECT_LE(sidebar()->width(), PreferencesSidebarView::kSidebarMaximumWidth);
    EXPECT_EQ(m_view->tab(), PreferencesTab::Interface) << "the first opening shows Interface";
}

TEST_F(PreferencesViewTest, TheLandingNoticeSelectsOnlyAnExactTitle)
{
    struct Case {
        const char *name;
        QVariantMap userInfo;
        PreferencesTab expected;
    };
    // Titles must match character for character, so a different case or a trailing blank is enough
    // to be ignored. The "no tab entry" case carries a real title under the wrong key, which shows
    // that only the "tab" entry counts.
    const Case cases[] = {
        { "exact title", { { u"tab"_s, u"Quiet Hours"_s } }, PreferencesTab::QuietHours },
        { "the new tab", { { u"tab"_s, u"Updates & Support"_s } }, PreferencesTab::UpdatesSupport },
        { "lower case", { { u"tab"_s, u"quiet hours"_s } }, PreferencesTab::Shortcuts },
        { "blank added", { { u"tab"_s, u"Quiet Hours "_s } }, PreferencesTab::Shortcuts },
        { "unknown title", { { u"tab"_s, u"General"_s } }, PreferencesTab::Shortcuts },
        { "not text", { { u"tab"_s, 3 } }, PreferencesTab::Shortcuts },
        { "no tab entry", { { u"pane"_s, u"Rules"_s } }, PreferencesTab::Shortcuts },
        { "no user info", {}, PreferencesTab::Shortcuts },
    };
    showView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from Shortcuts, which no notice here asks for. An ignored notice
        // therefore leaves Shortcuts, and a tab reached by the case before can't pass for a
        // result.
        m_view->setTab(PreferencesTab::Shortcuts);
        AppBus::shared().post(u"Velmora.preferences.landOn"_s, {}, c.userInfo);
        QCoreApplication::processEvents();
        EXPECT_EQ(m_view->tab(), c.expected);
        // A notice that arrives while the window is shown acts at once or not at all. It must
        // leave nothing pending, or the next showing would jump to that tab.
        EXPECT_EQ(PreferencesView::pendingLandingTab(), std::nullopt);
    }
}

TEST_F(PreferencesViewTest, ReopeningShowsTheLastTabUnlessALandingTabIsPending)
{
    showView();
    clickRow(PreferencesTab::Shortcuts);
    EXPECT_EQ(m_view->tab(), PreferencesTab::Shortcuts);
    // Checks the pane's type as well as the tab, as the two could differ if the switch only moved
    // the selection.
    EXPECT_NE(qobject_cast<ShortcutsPane *>(m_view->sidebarView()->pane()), nullptr);
    m_view->hide();
    showView();
    EXPECT_EQ(m_view->tab(), PreferencesTab::Shortcuts);

    // Set while the window still shows Shortcuts. The next showing takes the value, prefers it to
    // the last tab and clears it, so it works once.
    PreferencesView::setPendingLandingTab(PreferencesTab::Rules);
    m_view->hide();
    showView();
    EXPECT_EQ(m_view->tab(), PreferencesTab::Rules);
    EXPECT_EQ(PreferencesView::pendingLandingTab(), std::nullopt) << "taken when shown";
    // Rows count from 0, so Rules, the fourth tab, is row 3. The sidebar's selection has to follow
    // a tab chosen in code.
    EXPECT_EQ(sidebar()->currentRow(), 3);
}

TEST_F(PreferencesViewTest, EachSwitchBuildsThePaneAnewAndAnEmptyClickKeepsTheTab)
{
    showView();
    clickRow(PreferencesTab::Permissions);
    // A QPointer becomes null when its object is deleted, so the test can later ask whether the
    // pane is gone without touching freed memory.
    QPointer<PermissionsPane> first = qobject_cast<PermissionsPane *>(m_view->sidebarView()->pane());
    ASSERT_NE(first, nullptr);
    // This notifier has no bus: the pane's check answers "not granted".
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->notificationsBadge() == u"Not granted"_s; }, 10000));

    // A click below the last row selects nothing: the tab and its pane stay.
    const QRect last = sidebar()->visualItemRect(sidebar()->item(sidebar()->count() - 1));
    // Makes sure that the point 20 pixels below the last row is still inside the viewport. Without
    // that empty space the click would not test a miss.
    ASSERT_LT(last.bottom() + 20, sidebar()->viewport()->height());
    QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 20));
    EXPECT_EQ(m_view->tab(), PreferencesTab::Permissions);
    EXPECT_EQ(sidebar()->selectedItems().size(), 1);
    // The same address means that the pane was kept, not replaced by another Permissions pane.
    EXPECT_EQ(m_view->sidebarView()->pane(), first.data());

    // The detour through Interface makes the second click a real switch, which is what builds a
    // new pane.
    clickRow(PreferencesTab::Interface);
    clickRow(PreferencesTab::Permissions);
    EXPECT_TRUE(first.isNull()) << "the pane left behind is gone";
    auto *second = qobject_cast<PermissionsPane *>(m_view->sidebarView()->pane());
    ASSERT_NE(second, nullptr);
    // The first pane had already reached "Not granted", so Unknown here can't have been carried
    // over from it.
    EXPECT_EQ(second->notificationStatus(), PermissionsPane::Status::Unknown) << "its own state starts afresh";
}

TEST_F(PreferencesViewTest, EachShowingReloadsTheServiceSettingsTheirPanesEdit)
{
    ASSERT_TRUE(QDir(m_home.path()).mkpath(u".velmora"_s));
    const QString config = m_home.file(u".velmora/velmora.conf"_s);
    // The view and its model were made in SetUp, before this file existed. Reading smart below
    // therefore shows that the showing itself loaded the file, since a missing key means schedule.
    ASSERT_TRUE(TreeFiles::writeFile(config, "QUIET_MODE=smart\n", 0600));
    showView();
    EXPECT_EQ(m_view->model()->quietMode(), u"smart"_s);
    clickRow(PreferencesTab::QuietHours);
    auto *quiet = qobject_cast<QuietHoursPane *>(m_view->sidebarView()->pane());
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(quiet->modeRow(u"smart"_s)->isSelected());

    // Another writer changes the file while the window is hidden.
    m_view->hide();
    ASSERT_TRUE(TreeFiles::writeFile(config, "QUIET_MODE='always-on'\n", 0600));
    showView();
    EXPECT_EQ(m_view->model()->quietMode(), u"always-on"_s);
    // The pointer from before the hide is still used here. Hiding and showing on the same tab
    // keeps the pane, which must then follow the reloaded model.
    EXPECT_TRUE(quiet->modeRow(u"always-on"_s)->isSelected());
    // A reload changes the model's values just as an edit does. If that scheduled a save, merely
    // opening the window would rewrite a file that another writer had just changed.
    EXPECT_FALSE(m_view->model()->hasPendingSave()) << "showing never schedules a save";
    clickRow(PreferencesTab::Rules);
    EXPECT_NE(qobject_cast<RulesPane *>(m_view->sidebarView()->pane()), nullptr);
}

TEST_F(PreferencesViewTest, TheNotificationsTabBuildsTheRealPaneAnewWithTheStoredPin)
{
    showView();
    clickRow(PreferencesTab::Notifications);
    QPointer<NotificationsPane> first = qobject_cast<NotificationsPane *>(m_view->sidebarView()->pane());
    ASSERT_NE(first, nullptr);
    // Showing the pane created the PIN it shows.
    const QString pin = currentDebugPIN();
    EXPECT_EQ(first->diagnostics()->pin(), pin);
    // Leaves a mark in the first pane, so that the empty field in the second one proves something.
    first->diagnostics()->pushBlock()->noteField()->setText(u"typed"_s);

    clickRow(PreferencesTab::Rules);
    EXPECT_TRUE(first.isNull()) << "the pane left behind is gone";
    clickRow(PreferencesTab::Notifications);
    auto *second = qobject_cast<NotificationsPane *>(m_view->sidebarView()->pane());
    ASSERT_NE(second, nullptr);
    // The PIN is stored outside the pane, so it is the same after a switch, while the typed note
    // belongs to the pane and goes with it.
    EXPECT_EQ(second->diagnostics()->pin(), pin);
    EXPECT_TRUE(second->diagnostics()->pushBlock()->noteField()->text().isEmpty()) << "its own state starts afresh";
    EXPECT_FALSE(second->diagnostics()->pushBlock()->uploadFeedback());
    EXPECT_FALSE(second->diagnostics()->refreshNote());
    // The switch takes its position from the model, which outlives the panes, so a rebuilt pane
    // still shows the current setting.
    EXPECT_EQ(second->notifySwitch()->isChecked(), m_view->model()->notifyOnOkRun());
}

} // namespace
