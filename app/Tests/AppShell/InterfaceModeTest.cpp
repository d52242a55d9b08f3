/*
 * Drives the application delegate directly and checks what the user would get: the simple window,
 * the popover, the Dock and taskbar presence, or the windows opened from them. A test typically
 * stores a preference in the shared defaults, calls a delegate method and then reads window state,
 * posted tab notices or the activation policy. Defaults, policy and bus are process-wide, so the
 * fixture sets the values it relies on before it builds the main interface. Some effects must be
 * there when the call returns and others only after the event loop has run, and the tests keep the
 * two apart by checking at once or waiting.
 */
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "AppShell/Views/GateWindow.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;
using Policy = ActivationPolicy::Policy;
using Tab = SimpleTab;

namespace
{

// Upper limit in milliseconds. qWaitFor returns as soon as its condition holds, so the full time
// is spent only when a test is about to fail.
constexpr int kInterfaceModeWaitMs = 10000;

// The tabs posted as Velmora.simpleShowTab while it lives.
struct TabPosts {
    // The handler captures `this`, so the struct has to stay where it was made; its QObject member
    // already rules out copying.
    TabPosts()
    {
        AppBus::shared().observe(u"Velmora.simpleShowTab"_s, &context, [this](const BusNotification &note) {
            tabs.append(note.object.toString());
        });
    }

    QObject context;
    QStringList tabs;
};

class InterfaceModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NeighbourCallLog::clear();
        // The welcome sheet has tests of its own; here it would hold the window's keys.
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        // A known start: a later Regular is then the delegate's doing and not left over from an
        // earlier test.
        ActivationPolicy::shared().setPolicy(Policy::Accessory);
        // Comes before setUpMainUI, so the interface is built with this environment already in
        // place.
        pointServicesAtClosedPort(m_env);
        // The real popover comes with the main interface.
        m_harness.delegate().setUpMainUI();
        // A fatal failure in SetUp keeps the test body from running, which is why popoverShown()
        // can use the popover without a null check.
        ASSERT_NE(m_harness.delegate().popover(), nullptr);
    }

    bool popoverShown()
    {
        return m_harness.delegate().popover()->isShown();
    }

    AppDelegate &delegate()
    {
        return m_harness.delegate();
    }

    // Null until a simple window has been made, so tests show the window before they use the
    // result.
    SimpleRootView *simpleView()
    {
        QWidget *window = delegate().simpleWindow();
        return window ? window->findChild<SimpleRootView *>() : nullptr;
    }

    // Runs the event loop until the policy matches, false on timeout. It is true at once if the
    // policy already matches, so it proves a change only when the test has first seen the other
    // value.
    static bool policyBecomes(Policy policy)
    {
        return QTest::qWaitFor(
            [policy] { return ActivationPolicy::shared().policy() == policy; }, kInterfaceModeWaitMs);
    }

    // Order matters: members are built from the top and destroyed from the bottom, so the harness
    // starts after the home and environment exist and is gone before they are.
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

struct ModeCase {
    const char *name;
    // nullopt leaves the key unwritten, which is a different case from storing an empty or wrong
    // value.
    std::optional<QVariant> stored;
    bool advanced;

    // GoogleTest finds this by argument lookup and names the case in its messages instead of
    // dumping the struct's bytes.
    friend void PrintTo(const ModeCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class ModeTableTest : public InterfaceModeTest, public ::testing::WithParamInterface<ModeCase>
{
};

// Only the exact text "advanced" selects the popover; everything else shows the simple window.
TEST_P(ModeTableTest, StatusClickShowsTheInterfaceOfTheMode)
{
    if (GetParam().stored)
        UserDefaults::shared().setValue(u"UIMode"_s, *GetParam().stored);
    // The mode is read from the defaults at the time of the call, so the write above takes effect
    // though the interface was built earlier.
    EXPECT_EQ(AppDelegate::isAdvancedMode(), GetParam().advanced);
    delegate().togglePopover();
    EXPECT_EQ(popoverShown(), GetParam().advanced);
    // In advanced mode the window must not even be created, which is stricter than its being
    // hidden.
    EXPECT_EQ(delegate().simpleWindow() != nullptr, !GetParam().advanced);
}

const ModeCase kModeCases[] = {
    { "Advanced", QVariant(u"advanced"_s), true },
    { "CapitalAdvanced", QVariant(u"Advanced"_s), false },
    { "Simple", QVariant(u"simple"_s), false },
    { "Absent", std::nullopt, false },
    { "PaddedAdvanced", QVariant(u" advanced"_s), false },
    { "NotText", QVariant(true), false },
    { "Number", QVariant(qlonglong(1)), false },
};

INSTANTIATE_TEST_SUITE_P(
    UIMode, ModeTableTest, ::testing::ValuesIn(kModeCases), [](const ::testing::TestParamInfo<ModeCase> &info) {
        // The name becomes the test's suffix, as in
        // UIMode/ModeTableTest.StatusClickShowsTheInterfaceOfTheMode/Absent, so case names must be
        // unique and free of spaces and punctuation.
        return std::string(info.param.name);
    });

TEST_F(InterfaceModeTest, SimpleWindowHasItsTitleSizesAndNoZoom)
{
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
    delegate().showSimpleWindow(Tab::Apps, false);
    QWidget *window = delegate().simpleWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Velmora"_s);
    EXPECT_EQ(window->size(), QSize(1000, 800));
    EXPECT_EQ(window->minimumSize(), QSize(640, 460));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    ASSERT_NE(simpleView(), nullptr);
    EXPECT_EQ(simpleView()->tab(), Tab::Apps);
    EXPECT_TRUE(simpleView()->welcomeSeen());
    // The Apps tab holds the embedded apps view, made with the shared status model.
    const auto *apps = qobject_cast<AppsWindowView *>(simpleView()->content()->tabView());
    ASSERT_NE(apps, nullptr);
    EXPECT_TRUE(apps->isEmbedded());
    // Compares pointers: the embedded view has to share the delegate's model, not hold an equal
    // one of its own.
    EXPECT_EQ(apps->state().statusModel(), delegate().model());
}

// A new window starts on the tab without a notice; an existing one is told the tab.
TEST_F(InterfaceModeTest, ExistingWindowIsToldTheTab)
{
    // Observing starts before the first show, so a notice wrongly sent for a new window would be
    // caught.
    TabPosts posts;
    const auto tabPosts = [&] {
        return posts.tabs;
    };
    delegate().showSimpleWindow(Tab::JunkYard, false);
    EXPECT_TRUE(tabPosts().isEmpty());
    EXPECT_EQ(simpleView()->tab(), Tab::JunkYard);
    delegate().showSimpleWindow(Tab::Home, false);
    EXPECT_EQ(tabPosts(), QStringList { u"Home"_s });
    EXPECT_EQ(simpleView()->tab(), Tab::Home);
    delegate().showSimpleWindow(Tab::JunkYard, false);
    // The list keeps growing, so Home from the step before is still first. The notice carries the
    // tab's text and not its enumerator: JunkYard arrives as "Zozi Zore".
    EXPECT_EQ(tabPosts(), (QStringList { u"Home"_s, u"Zozi Zore"_s }));
    EXPECT_EQ(simpleView()->tab(), Tab::JunkYard);
}

TEST_F(InterfaceModeTest, EscapeClosesTheSimpleWindowOnlyWithoutASheet)
{
    delegate().showSimpleWindow(Tab::Home, false);
    QWidget *window = delegate().simpleWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Window-modal and a child of the simple window, which is how a sheet stands over it.
    QDialog sheet(window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible()) << "Escape meant for the sheet closed the window";
    EXPECT_FALSE(sheet.isVisible()) << "the sheet did not get its Escape";

    // An ordinary key first, to show that it is Escape and not just any key press that closes the
    // window.
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // The monitor is installed once, however often the window comes back.
    delegate().showSimpleWindow(Tab::Home, false);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(InterfaceModeTest, SwitchingToAdvancedClosesTheWindowAndOpensThePopoverLater)
{
    delegate().showSimpleWindow(Tab::Home, false);
    QWidget *window = delegate().simpleWindow();
    // Started before the switch, so the measured time cannot be shorter than the popover's real
    // delay.
    QElapsedTimer clock;
    clock.start();
    delegate().switchToAdvancedMode();
    EXPECT_EQ(UserDefaults::shared().value(u"UIMode"_s).toString(), u"advanced"_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(popoverShown()) << "the popover came at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return popoverShown(); }, kInterfaceModeWaitMs));
    // The wait above catches a popover that never comes; this lower bound catches one that comes
    // too early.
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_EQ(delegate().simpleWindow(), window) << "the simple window is kept";
}

TEST_F(InterfaceModeTest, SwitchingToSimpleClosesThePopoverAndShowsTheWindow)
{
    // Stored before the toggle, since togglePopover picks the interface by this value.
    UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s);
    delegate().togglePopover();
    ASSERT_TRUE(popoverShown());
    delegate().switchToSimpleMode();
    EXPECT_EQ(UserDefaults::shared().value(u"UIMode"_s).toString(), u"simple"_s);
    EXPECT_FALSE(popoverShown());
    ASSERT_NE(delegate().simpleWindow(), nullptr);
    EXPECT_TRUE(delegate().simpleWindow()->isVisible());
    EXPECT_EQ(simpleView()->tab(), Tab::Home);
}

TEST_F(InterfaceModeTest, ReopenInSimpleModeBringsTheWindowBackOnHome)
{
    delegate().showSimpleWindow(Tab::Apps, false);
    QWidget *window = delegate().simpleWindow();
    window->close();
    // Made after the first show and the close, so the list holds just what the reopen posts.
    TabPosts posts;
    EXPECT_TRUE(delegate().applicationShouldHandleReopen());
    // The event loop has not run since the call, so a window visible here would mean the reopen
    // was done inside it. Closing only hid the window, so the pointer is still good.
    EXPECT_FALSE(window->isVisible()) << "reopen runs after the current event";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kInterfaceModeWaitMs));
    EXPECT_EQ(simpleView()->tab(), Tab::Home);
    EXPECT_EQ(posts.tabs, QStringList { u"Home"_s });
}

TEST_F(InterfaceModeTest, ReopenInAdvancedModeOpensOrRaisesThePopover)
{
    UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s);
    EXPECT_TRUE(delegate().applicationShouldHandleReopen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return popoverShown(); }, kInterfaceModeWaitMs));
    // Shown already: it stays shown.
    delegate().applicationShouldHandleReopen();
    // Nothing changes that could be waited for, so a fixed time lets the queued reopen run and do
    // its harm, if any.
    QTest::qWait(50);
    EXPECT_TRUE(popoverShown());
    EXPECT_EQ(delegate().simpleWindow(), nullptr);
}

// Before the main interface is built there is no popover: reopen only activates.
TEST_F(InterfaceModeTest, ReopenInAdvancedModeWithoutAPopoverShowsNothing)
{
    // A second delegate, on which setUpMainUI is not called; the fixture's own already has its
    // popover.
    AppShellHarness fresh;
    UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s);
    EXPECT_TRUE(fresh.delegate().applicationShouldHandleReopen());
    QTest::qWait(50);
    EXPECT_EQ(fresh.delegate().simpleWindow(), nullptr);
    // The list is application-wide, so it covers the windows of both delegates.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
}

// The simple window's Full Disk Access button shows the gate's prompt; closing it is not a step
// of the gate chain once the main interface is up.
TEST_F(InterfaceModeTest, FullDiskAccessFromTheSimpleWindowOpensThePromptOutsideTheChain)
{
    delegate().showSimpleWindow(Tab::Home, false);
    // The Home tab's Full Disk Access action, as its host carries it out.
    SimpleRootView *host = simpleView();
    ASSERT_NE(host, nullptr);
    host->openFullDiskAccess();
    // A QPointer turns null if closing deletes the window, where a plain pointer would dangle.
    QPointer<GateWindow> prompt = delegate().fdaPromptWindow();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowTitle(), u"Velmora — Access"_s);
    host->openFullDiskAccess();
    EXPECT_EQ(delegate().fdaPromptWindow(), prompt.data()) << "a second prompt";

    prompt->close();
    EXPECT_EQ(delegate().fdaPromptWindow(), nullptr);
    // Gives a queued step of the gate chain time to show itself before its absence is checked.
    QTest::qWait(50);
    EXPECT_EQ(delegate().wizardWindow(), nullptr) << "the gate chain ran again";
}

struct DockCase {
    const char *name;
    std::optional<QVariant> stored;
    Policy after;

    friend void PrintTo(const DockCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DockPresenceTest : public InterfaceModeTest, public ::testing::WithParamInterface<DockCase>
{
};

// Settings ask for a Dock icon while open; closing them applies the user's preference.
TEST_P(DockPresenceTest, ClosingSettingsOrTheSimpleWindowAppliesThePreference)
{
    if (GetParam().stored)
        UserDefaults::shared().setValue(u"ShowAppsInDock"_s, *GetParam().stored);
    delegate().openPreferences();
    EXPECT_EQ(ActivationPolicy::shared().policy(), Policy::Regular);
    delegate().preferencesWindow()->close();
    // The preference is applied after the current event, so the loop has to run before the policy
    // is read.
    QTest::qWait(20);
    EXPECT_EQ(ActivationPolicy::shared().policy(), GetParam().after);

    // With true the window asks for a Dock icon whatever the preference says; with false the
    // policy follows the preference.
    delegate().showSimpleWindow(Tab::Home, true);
    EXPECT_EQ(ActivationPolicy::shared().policy(), Policy::Regular);
    delegate().simpleWindow()->close();
    QTest::qWait(20);
    EXPECT_EQ(ActivationPolicy::shared().policy(), GetParam().after);
}

// Only a stored boolean true counts. QVariant::toBool would also accept the text "true" and the
// number 1, so reading the preference that way would fail the last two cases.
const DockCase kDockCases[] = {
    { "On", QVariant(true), Policy::Regular },
    { "Off", QVariant(false), Policy::Accessory },
    { "Absent", std::nullopt, Policy::Accessory },
    { "TextTrue", QVariant(u"true"_s), Policy::Accessory },
    { "Number", QVariant(qlonglong(1)), Policy::Accessory },
};

INSTANTIATE_TEST_SUITE_P(ShowAppsInDock,
    DockPresenceTest,
    ::testing::ValuesIn(kDockCases),
    [](const ::testing::TestParamInfo<DockCase> &info) { return std::string(info.param.name); });

TEST_F(InterfaceModeTest, DockPresenceIsAppliedAfterTheCurrentEvent)
{
    UserDefaults::shared().setValue(u"ShowAppsInDock"_s, true);
    delegate().applyDockPresence();
    // Still the policy from SetUp: the change is queued and not made inside the call.
    EXPECT_EQ(ActivationPolicy::shared().policy(), Policy::Accessory);
    EXPECT_TRUE(policyBecomes(Policy::Regular));
    UserDefaults::shared().setValue(u"ShowAppsInDock"_s, false);
    // A plain show of the simple window re-applies the preference too.
    delegate().showSimpleWindow(Tab::Home, false);
    EXPECT_TRUE(policyBecomes(Policy::Accessory));
}

// Accessory windows carry no taskbar entry; regular ones do. The window stays the one it was.
TEST_F(InterfaceModeTest, AccessoryWindowsSkipTheTaskbar)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "the taskbar hint is the X server's";
    delegate().showSimpleWindow(Tab::Home, false);
    QWidget *window = delegate().simpleWindow();
    ASSERT_TRUE(policyBecomes(Policy::Accessory));
    // Asks the X server anew on each call, so it shows what a taskbar would see and not what Qt
    // has stored.
    const auto skips = [&] {
        return XServerFacts::netWmState(quint32(window->winId())).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s);
    };
    EXPECT_TRUE(QTest::qWaitFor(skips, kInterfaceModeWaitMs));
    // Kept to compare below: had the window been recreated to change the hint, its id would
    // normally differ.
    const WId native = window->winId();
    delegate().showSimpleWindow(Tab::Home, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skips(); }, kInterfaceModeWaitMs));
    // Still a plain window and not, say, a Qt::Tool, another way to stay out of the taskbar.
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_EQ(window->winId(), native);
    EXPECT_TRUE(window->isVisible());
}

// Escape with the tray menu open is the menu's: it closes, the simple window behind it stays.
TEST_F(InterfaceModeTest, EscapeInTheTrayMenuClosesOnlyTheMenu)
{
    delegate().showSimpleWindow(Tab::Home, false);
    QWidget *window = delegate().simpleWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    delegate().showStatusMenu();
    QMenu *menu = delegate().shownStatusMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Sent while the menu is open, so a key monitor that ignored open menus would close the window
    // here as well.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, kInterfaceModeWaitMs)) << "the menu stayed open";
    EXPECT_TRUE(window->isVisible()) << "Escape closed the window behind the menu";
    // With the menu gone, Escape is the window's again.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(InterfaceModeTest, SimpleWindowActionsReachTheOpeners)
{
    delegate().showSimpleWindow(Tab::Home, false);
    // The Home tab's actions, as its host carries them out.
    SimpleRootView *host = simpleView();
    ASSERT_NE(host, nullptr);
    host->openCharts();
    host->openDriveTransfer(TransferMode::Backup);
    host->openQuietHours();
    QStringList titles;
    // Read with no wait in between, so each opener has to show its window before it returns. Quiet
    // hours have no window of their own here: they are expected under the Settings title.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            titles.append(window->windowTitle());
    }
    EXPECT_TRUE(titles.contains(u"Velmora — Charts"_s));
    EXPECT_TRUE(titles.contains(u"Velmora — Backup Drive"_s));
    EXPECT_TRUE(titles.contains(u"Velmora — Settings"_s));
}

} // namespace
