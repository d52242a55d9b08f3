/*
 * Runs the application's launch on a private X display with a tray host and clicks through what
 * appears. The fixture starts the tray and sets the environment; each test then stores its
 * starting state, such as accepted terms or an installed service, before it calls
 * applicationDidFinishLaunching, because the launch is to follow from that state. One test passes
 * the gates from a fresh home, one brings up a returning user's service, and one opens the manual
 * from the tray. Screenshots are saved along the way but not compared; the checks read the widgets
 * and the tray.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPixmap>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "AppShell/Views/GateWindow.h"
#include "AppShell/Views/SplashWindow.h"
#include "Engagement/Views/HelpWindowView.h"
#include "Engagement/Views/MarkdownView.h"
#include "Foundation/Launchctl.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Service/StatusModel.h"
#include "AppShell/GatePresses.h"
#include "Support/HomeProcesses.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::trayIconWindow;

namespace
{

constexpr int kMainInterfaceEndToEndWaitMs = 30000;
// The colour expected of the tray icon's dot when the drive is missing, checked both as a value
// and as a drawn pixel.
const QColor kRed(0xff, 0x3b, 0x30);

// The whole screen; with `zoomOn`, also that area around it eight times enlarged.
void screenshot(const QString &name, const QRect &zoomOn = QRect())
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    screen.save(folder + u'/' + name + u".png"_s);
    // The default QRect is not valid, so without an area only the full picture is saved.
    if (zoomOn.isValid()) {
        // A margin shows the icon's surroundings, and the intersection cuts off what lies outside
        // the screen. A 22 by 22 icon at (1000, 0) on a wider screen gives 38 by 30 from y -4, cut
        // to 38 by 26, and is saved as 304 by 208.
        const QRect area = zoomOn.adjusted(-8, -4, 8, 4).intersected(screen.rect());
        screen.copy(area).scaled(area.size() * 8).save(folder + u'/' + name + u"-zoom.png"_s);
    }
}

// A user's launch on a desktop with a tray: the real splash, the gate windows and the tray icon,
// the gate windows answered by clicking their buttons.
class MainInterfaceEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        NeighbourCallLog::clear();
        pointServicesAtClosedPort(m_env);
        // A fifth of the waits: the splash's first-launch minimum, the checklist pauses.
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        // Installs the real splash window as the presenter. It gets the launch's completion to
        // call and a way to quit through the same delegate.
        m_harness.delegate().setSplashPresenter([this](std::function<void()> completion) {
            SplashWindow::show(
                std::move(completion), [this] { m_harness.delegate().requestTermination(); }, &m_harness.model);
        });
    }

    AppDelegate &delegate()
    {
        return m_harness.delegate();
    }

    // Counts only visible gate windows, since one that was answered may still exist hidden.
    bool noGateWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<GateWindow *>(w) && w->isVisible())
                return false;
        }
        return true;
    }

    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    // Built after the home folder and environment objects above, and destroyed before them and the
    // tray host. SetUp still changes the environment after this point, but before any test
    // launches.
    AppShellHarness m_harness;
};

TEST_F(MainInterfaceEndToEndTest, AFreshHomeGoesThroughTheGatesToTheTrayIconAndItsClicks)
{
    GatePresses::setLegalAccepted(false);
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().legalAcceptanceWindow() && delegate().legalAcceptanceWindow()->isVisible(); },
        kMainInterfaceEndToEndWaitMs));
    // The legal documents are rendered, headings and all, not shown as their source.
    QWidget *legal = delegate().legalAcceptanceWindow()->content();
    EXPECT_FALSE(legal->findChildren<QLabel *>(u"heading"_s).isEmpty());
    // Gives the window time to be painted for the screenshot; no check depends on it. The other
    // waits of 300 ms serve the same end.
    QTest::qWait(300);
    screenshot(u"gates-legal-acceptance"_s);
    GatePresses::pressLegalAccept(delegate().legalAcceptanceWindow()->content());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().wizardWindow() && delegate().wizardWindow()->isVisible(); },
        kMainInterfaceEndToEndWaitMs));
    screenshot(u"gates-setup-wizard"_s);
    GatePresses::pressWizardFinish(delegate().wizardWindow()->content());

    // Read without a wait: the status item must exist as soon as the press that finishes the
    // wizard returns.
    ASSERT_NE(delegate().statusItem(), nullptr);
    QWidget *icon = nullptr;
    // The delegate's status item is only one half; this waits until the tray really shows a window
    // for it, which is what the test clicks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconWindow()) != nullptr; }, kMainInterfaceEndToEndWaitMs))
        << "no tray icon";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate().statusItem()->geometry().isValid(); }, kMainInterfaceEndToEndWaitMs));
    // The wizard's popover toggle (simple mode on a fresh HOME) is behind us before clicking.
    const auto simpleShown = [&] { return delegate().simpleWindow() && delegate().simpleWindow()->isVisible(); };
    ASSERT_TRUE(QTest::qWaitFor(simpleShown, kMainInterfaceEndToEndWaitMs));
    EXPECT_TRUE(noGateWindow());
    QTest::qWait(300);
    screenshot(u"tray-icon"_s, delegate().statusItem()->geometry());

    // Closed, the simple window comes back with a click on the icon.
    delegate().simpleWindow()->close();
    // Must hold at once after close(), or the wait after the click would pass on the window that
    // was already open.
    ASSERT_FALSE(simpleShown());
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(simpleShown, kMainInterfaceEndToEndWaitMs));
    QTest::qWait(300);
    screenshot(u"gates-simple-window"_s);
    EXPECT_FALSE(delegate().popover()->isShown());

    // Changed while the application runs: the same icon must now open the popover, so the mode has
    // to be read at the click and not only at launch.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kMainInterfaceEndToEndWaitMs));
    QTest::qWait(300);
    const QRect anchor = delegate().statusItem()->geometry();
    const QRect popover = delegate().popover()->frameGeometry();
    EXPECT_EQ(popover.width(), 400);
    // Under the icon of the tray at the top of the screen, across from it.
    EXPECT_GE(popover.top(), anchor.bottom());
    // QRect::bottom() is the last row inside the rectangle. An icon 24 high at y 0 has bottom 23,
    // so the popover's top may be 23, 24 or 25.
    EXPECT_LE(popover.top(), anchor.bottom() + 2);
    EXPECT_LE(popover.left(), anchor.center().x());
    // The popover must reach across the icon's centre. For an icon at the screen's right edge the
    // limit is one column short of the last: on a screen 1280 wide right() is 1279, so 1278 is
    // enough.
    EXPECT_GE(popover.right(), std::min(anchor.center().x(), QGuiApplication::primaryScreen()->geometry().right() - 1));
    screenshot(u"popover-under-icon"_s);

    // The second click closes it.
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate().popover()->isShown(); }, kMainInterfaceEndToEndWaitMs));
    // Closing windows and the popover must not have made the application quit.
    EXPECT_EQ(m_harness.exits, 0);
}

TEST_F(MainInterfaceEndToEndTest, AnInstalledLoadedServiceShowsNoGateAndAMissingDriveGivesARedDot)
{
    GatePresses::setLegalAccepted(true);
    // The service has to be installed before the launch, which then finds it in place. The
    // returned file holds the pid of the service's job.
    const QString pidFile = installReturningUsersService(m_home.path());

    bool gateShown = false;
    QTimer watch;
    // Samples every 20 ms while the event loop runs and keeps a sighting, so a gate that came and
    // went before the final check still fails the test.
    QObject::connect(&watch, &QTimer::timeout, [&] { gateShown = gateShown || !noGateWindow(); });
    watch.start(20);
    // The bring-up loads the agent through the launchctl stand-in behind the splash.
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().statusItem() != nullptr; }, kMainInterfaceEndToEndWaitMs));
    EXPECT_TRUE(delegate().daemonLifecycleOwned());
    EXPECT_TRUE(delegate().model()->serviceLoaded());
    EXPECT_TRUE(processAlive(readPid(pidFile)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trayIconWindow() != nullptr; }, kMainInterfaceEndToEndWaitMs))
        << "no tray icon";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate().statusItem()->dot().has_value(); }, kMainInterfaceEndToEndWaitMs));
    watch.stop();
    EXPECT_FALSE(gateShown);
    EXPECT_EQ(delegate().statusItem()->dot()->colour, kRed);
    // Looks at the icon's picture too, in the middle of the dot, so a right value with nothing
    // drawn would fail. rgb() ignores transparency.
    EXPECT_EQ(delegate().statusItem()->image().pixelColor(StatusItem::dotRect().center()).rgb(), kRed.rgb());
    QTest::qWait(300);
    screenshot(u"tray-icon-drive-missing"_s, delegate().statusItem()->geometry());

    // Quitting unloads the agent this process loaded.
    const qint64 job = readPid(pidFile);
    delegate().requestTermination();
    // The harness counts the exit and the test process lives on, which lets the test look at the
    // job afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness.exits == 1; }, kMainInterfaceEndToEndWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(job); }, kMainInterfaceEndToEndWaitMs));
    // Ends the job if unloading did not. The check above is an EXPECT, so a failure there still
    // reaches this line.
    HomeProcesses::signal(job, SIGKILL, m_home.path());
}

TEST_F(MainInterfaceEndToEndTest, HelpFromTheTrayShowsTheManualAndComesBackAtItsFirstTopic)
{
    GatePresses::setLegalAccepted(true);
    const QString pidFile = installReturningUsersService(m_home.path());
    // The service's stand-in job outlives nothing of this test.
    const auto stopJob = qScopeGuard([&] {
        HomeProcesses::signal(readPid(pidFile), SIGKILL, m_home.path());
    });
    // In advanced mode a click on the icon opens the popover, which holds the Help button.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    delegate().applicationDidFinishLaunching();
    QWidget *icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconWindow()) != nullptr; }, kMainInterfaceEndToEndWaitMs))
        << "no tray icon";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return delegate().statusItem()->geometry().isValid(); }, kMainInterfaceEndToEndWaitMs));

    // Expects a closed popover, because its first click toggles it. It returns false on failure,
    // since an ASSERT cannot be used in a function that returns a value.
    const auto pressHelp = [&] {
        QTest::mouseClick(icon, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kMainInterfaceEndToEndWaitMs))
            return false;
        for (QAbstractButton *b : delegate().popover()->findChildren<QAbstractButton *>()) {
            if (b->text() == u"Help"_s && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
    const auto helpWindow = [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->windowTitle() == u"Velmora — Help"_s && w->isVisible())
                return w;
        }
        // The cast gives this return the same type as the one in the loop, as the lambda's deduced
        // return type requires.
        return static_cast<QWidget *>(nullptr);
    };
    ASSERT_TRUE(pressHelp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpWindow() != nullptr; }, kMainInterfaceEndToEndWaitMs));
    QWidget *window = helpWindow();
    auto *help = window->findChild<HelpWindowView *>();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(help->loadError()) << help->loadError().value_or(QString()).toStdString();
    ASSERT_GE(help->toc().size(), 10);
    // Kept as the place the window must come back to when Help is asked for again.
    const QString first = help->toc().first().anchor;
    EXPECT_EQ(help->selectedAnchor(), first);
    QTest::qWait(300);
    screenshot(u"help-window"_s);

    // True once the heading's top edge meets the top of the visible area. A heading 640 down the
    // document gives 0 when scrolled by 640; at 600 it gives 40 and the wait goes on. A document
    // or heading that is not there yet also keeps it waiting.
    const auto atTop = [&](const QString &anchor) {
        return QTest::qWaitFor(
            [&] {
                QWidget *heading = help->document() ? help->document()->headingWidget(anchor) : nullptr;
                return heading && heading->mapTo(help->detailScrollArea()->viewport(), QPoint(0, 0)).y() == 0;
            },
            kMainInterfaceEndToEndWaitMs);
    };
    // A topic from the contents.
    QAbstractButton *topic = nullptr;
    for (QAbstractButton *row : help->findChildren<QAbstractButton *>(u"contentsRow"_s)) {
        if (row->text() == u"Moving a folder back"_s)
            topic = row;
    }
    ASSERT_NE(topic, nullptr);
    QTest::mouseClick(topic, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(atTop(u"moving-a-folder-back"_s));
    QTest::qWait(300);
    screenshot(u"help-window-topic"_s);

    // An in-page link of the manual's own text.
    QLabel *withLink = nullptr;
    for (QLabel *label : help->document()->findChildren<QLabel *>()) {
        if (label->text().contains(u"#restore-points"_s))
            withLink = label;
    }
    ASSERT_NE(withLink, nullptr);
    // Emitting the signal stands in for the click, so the link's position within the text does not
    // matter. What is tested is the jump that follows.
    emit withLink->linkActivated(u"#restore-points"_s);
    EXPECT_TRUE(atTop(u"restore-points"_s));
    EXPECT_EQ(help->selectedAnchor(), u"restore-points"_s);

    // Closed and asked for again: the same window, back at the first topic.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kMainInterfaceEndToEndWaitMs));
    // The popover may or may not have closed by itself. It has to be closed before pressHelp,
    // whose first click would otherwise close it and leave no Help button to press.
    if (delegate().popover()->isShown())
        QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate().popover()->isShown(); }, kMainInterfaceEndToEndWaitMs));
    ASSERT_TRUE(pressHelp());
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpWindow() == window; }, kMainInterfaceEndToEndWaitMs));
    // The view must be the same object, not a new one, with its selection moved from
    // restore-points back to the first topic.
    EXPECT_EQ(window->findChild<HelpWindowView *>(), help);
    EXPECT_EQ(help->selectedAnchor(), first);
    EXPECT_TRUE(atTop(first));
}

} // namespace
