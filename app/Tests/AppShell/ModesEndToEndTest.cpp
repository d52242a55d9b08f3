#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Foundation/DesktopActions.h"
#include "Foundation/Relauncher.h"
#include "Platform/AppLifecycle.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/StatusItem.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kModesWaitMs = 30000;

QString screenshotFolder()
{
    const QString build = qEnvironmentVariable("VELMORA_BUILD_DIR", QStringLiteral(VELMORA_BUNDLE_DIR) + u"/.."_s);
    const QString folder = build + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder;
}

// The whole screen, as the user sees it.
void screenshot(const QString &name)
{
    QTest::qWait(150);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(screenshotFolder() + u"/modes-"_s + name + u".png"_s)) << name.toStdString();
}

QWidget *shownWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// A click on a suggestion chip of the simple window's Home tab, in its card clear of its
// buttons; the tab sits in the window's scaled content.
void clickChip(QWidget *window, const QString &name)
{
    auto *simple = window->findChild<SimpleRootView *>();
    auto *chip = simple ? simple->content()->findChild<SimpleFeatureChip *>(name) : nullptr;
    ASSERT_NE(chip, nullptr) << name.toStdString();
    const QRectF card = chip->cardRect();
    QTest::mouseClick(chip, Qt::LeftButton, {}, card.topLeft().toPoint() + QPoint(24, int(card.height() / 2)));
}

// The processes running the bundle's program in `home`.
QList<qint64> instancesIn(const QString &home)
{
    const QString program =
        QFileInfo(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s).canonicalFilePath();
    QList<qint64> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || QFileInfo(u"/proc/%1/exe"_s.arg(pid)).canonicalFilePath() != program)
            continue;
        QFile environ(u"/proc/%1/environ"_s.arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("HOME=" + home.toUtf8()))
            found.append(pid);
    }
    return found;
}

// As a user would: the simple window, Charts from it, closed and reopened where it was, About
// from the status menu closed with Escape, then Restart, which brings the application back
// from the same bundle with one instance running.
TEST(ModesEndToEndTest, SimpleWindowChartsAboutAndRestart)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    TempHome home;
    TrayHost tray;
    QString trayError;
    ASSERT_TRUE(tray.start(&trayError)) << trayError.toStdString();
    ScopedEnvironment environment;
    // This and the restarted application's requests go nowhere: nothing listens on port 1.
    pointServicesAtClosedPort(environment);

    auto lifecycle = std::make_unique<AppLifecycle>();
    ASSERT_EQ(lifecycle->claimSingleInstance(false, u"reopen"_s, DesktopActions::words()),
        AppLifecycle::InstanceClaim::Primary);
    AppShellHarness harness;
    AppDelegate &app = harness.delegate();
    // A returning user: the welcome sheet was seen on an earlier launch.
    UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    app.setUpMainUI();
    QWidget *icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = WidgetChecks::trayIconWindow()) != nullptr; }, kModesWaitMs))
        << "no tray icon";
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.statusItem()->geometry().isValid(); }, kModesWaitMs));

    // A left click on the tray icon in simple mode.
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kModesWaitMs));
    QWidget *simple = app.simpleWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(simple));
    screenshot(u"1-simple-window"_s);

    // The Home tab's usage-history suggestion opens the charts, once the plan offers it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return simple->findChild<SimpleRootView *>()->content()->findChild<SimpleFeatureChip *>(u"usageHistory"_s);
        },
        kModesWaitMs));
    clickChip(simple, u"usageHistory"_s);
    // The chip performs its action once its click is over.
    QWidget *charts = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (charts = shownWindow(u"Velmora — Charts"_s)) != nullptr; }, kModesWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(charts));
    const QPoint moved = charts->pos() + QPoint(-120, 60);
    charts->move(moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return charts->pos() == moved; }, kModesWaitMs));
    screenshot(u"2-charts"_s);
    charts->close();
    ASSERT_FALSE(charts->isVisible());
    screenshot(u"3-charts-closed"_s);
    clickChip(simple, u"usageHistory"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindow(u"Velmora — Charts"_s) != nullptr; }, kModesWaitMs));
    ASSERT_EQ(shownWindow(u"Velmora — Charts"_s), charts);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(charts));
    EXPECT_EQ(charts->pos(), moved) << "the reopened window moved";
    screenshot(u"4-charts-reopened"_s);

    // A right click on the tray icon: the menu opens under it.
    app.statusItem()->handleActivation(QSystemTrayIcon::Context, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }, kModesWaitMs));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu, app.shownStatusMenu());
    const QRect iconArea = app.statusItem()->geometry();
    EXPECT_LE(std::abs(menu->geometry().top() - iconArea.bottom()), 2);
    // Across from the icon, or pushed left by the screen's edge.
    EXPECT_GE(menu->geometry().right(), iconArea.left());
    screenshot(u"5-status-menu"_s);
    QAction *about = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == u"About Velmora"_s)
            about = action;
    }
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return shownWindow(u"About Velmora"_s) != nullptr; }, kModesWaitMs));
    QWidget *aboutWindow = shownWindow(u"About Velmora"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(aboutWindow));
    screenshot(u"6-about"_s);
    aboutWindow->activateWindow();
    QTest::keyClick(aboutWindow, Qt::Key_Escape);
    EXPECT_FALSE(aboutWindow->isVisible());
    EXPECT_TRUE(charts->isVisible());
    EXPECT_TRUE(simple->isVisible());
    screenshot(u"7-about-closed"_s);

    // Restart: the new instance waits for this one to let go of the instance lock, which this
    // test holds for half a second and more after it sees the new one; the new instance's wait
    // (10 s at full scale) must outlast that on a loaded machine.
    Relauncher::setQuitRequest([&app] { app.requestTermination(); });
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.5"_s);
    app.menuRestart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, kModesWaitMs));
    Relauncher::setQuitRequest({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return instancesIn(home.path()).size() == 1; }, kModesWaitMs))
        << "the new instance did not start";
    QTest::qWait(500);
    EXPECT_EQ(instancesIn(home.path()).size(), 1) << "it started while the old one held the lock";
    simple->close();
    charts->close();
    lifecycle.reset();
    // The restarted application takes over and answers later launches.
    ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists(AppLifecycle::socketPath()); }, kModesWaitMs));
    // A plain launch now finds it, hands it "reopen" and ends: its simple window shows.
    QProcess again;
    again.start(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.state() == QProcess::NotRunning; }, kModesWaitMs));
    EXPECT_EQ(again.exitCode(), 0) << again.readAll().toStdString();
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(centre) != qRgb(0, 0, 0); },
        kModesWaitMs))
        << "the restarted application shows no window";
    screenshot(u"8-restarted-and-reopened"_s);
    const QList<qint64> running = instancesIn(home.path());
    ASSERT_EQ(running.size(), 1);
    ::kill(static_cast<pid_t>(running.front()), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return instancesIn(home.path()).isEmpty(); }, kModesWaitMs));
}

} // namespace
