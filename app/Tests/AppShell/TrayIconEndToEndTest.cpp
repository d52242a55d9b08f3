#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Platform/DrivePresence.h"
#include "Platform/StateFolder.h"
#include "Service/StatusModel.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/StatusItem.h"
#include "Support/DriveFixture.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTrayIconWaitMs = 20000;

// What the X server says of the tray icon's window: docked in the tray, mapped, as wide as the
// icon and at least as high (the tray gives it the height of its panel).
bool dockedAtSize(XServerFacts::WindowState *state)
{
    QWidget *icon = WidgetChecks::trayIconWindow();
    if (!icon)
        return false;
    *state = XServerFacts::windowState(quint32(icon->winId()));
    return state->embedded && state->viewable && state->geometry.width() == StatusItem::kSize
        && state->geometry.height() >= StatusItem::kSize;
}

std::string described(const XServerFacts::WindowState &state)
{
    std::ostringstream os;
    os << (state.exists ? "" : "no window, ") << (state.embedded ? "embedded" : "not embedded") << ", "
       << (state.viewable ? "viewable" : "not viewable") << ", " << state.geometry.width() << " x "
       << state.geometry.height() << " at " << state.geometry.x() << "," << state.geometry.y();
    return os.str();
}

// The tray icon under the README's tray host (trayer), as a new user meets it: docked at the
// size the tray asks for, still there after windows came and went and the taskbar presence
// changed with them, and answering a real click from the X server.
class TrayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        if (const auto missing = RealPointer::missing())
            GTEST_SKIP() << *missing;
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        // As main() starts the application.
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    }

    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
};

class TrayIconEndToEndTest : public TrayFixture
{
protected:
    AppShellHarness m_harness;
};

TEST_F(TrayIconEndToEndTest, TheIconDocksAtItsSizeStaysMappedAndAnswersAClick)
{
    AppDelegate &app = m_harness.delegate();
    app.setUpMainUI();
    XServerFacts::WindowState state;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockedAtSize(&state); }, kTrayIconWaitMs))
        << "first docking: " << described(state);

    // Windows open and close; the taskbar presence goes regular and back with Settings.
    app.showSimpleWindow(SimpleTab::Home, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.simpleWindow()));
    app.openPreferences();
    ASSERT_NE(app.preferencesWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.preferencesWindow()));
    app.preferencesWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; }, kTrayIconWaitMs));
    app.simpleWindow()->close();
    QTest::qWait(500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockedAtSize(&state); }, kTrayIconWaitMs))
        << "after the windows: " << described(state);

    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QRect tray = state.geometry.adjusted(-60, -6, 6, 6).intersected(QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(0, tray.x(), tray.y(), tray.width(), tray.height())
                    .scaled(tray.size() * 4)
                    .save(folder + u"/tray-icon-docked.png"_s));

    // A click where the X server has the icon brings the closed simple window back.
    ASSERT_FALSE(app.simpleWindow()->isVisible());
    const QPoint centre = state.geometry.center();
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()), u"click"_s, u"1"_s }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow()->isVisible(); }, kTrayIconWaitMs))
        << "the click on the icon did nothing";
    EXPECT_EQ(m_harness.exits, 0);
}

// Started from a desktop whose PATH is the system's standard one, without the bundle's tools:
// the tray menu's Eject, confirmed, still ejects the drive through the service script, whose
// eject runs the bundle's diskutil.
class TrayEjectEndToEndTest : public TrayFixture
{
protected:
    void SetUp() override
    {
        TrayFixture::SetUp();
        if (IsSkipped())
            return;
        VELMORA_REQUIRE_DRIVE(m_drive);
    }

    // A real click on `local` of `widget` once the application has seen the pointer there.
    static bool clickOnScreen(const QWidget &widget, QPoint local)
    {
        for (int aim = 0; aim < 20; ++aim) {
            if (!RealPointer::moveTo(widget, local))
                return false;
            if (QTest::qWaitFor([&] { return widget.underMouse(); }, 500))
                return RealPointer::click();
        }
        return false;
    }

    DriveFixture m_drive;
};

TEST_F(TrayEjectEndToEndTest, EjectFindsTheBundlesToolsWhateverPathTheAppStartedWith)
{
    ScriptHarness script(m_home);
    installBundledScripts(m_home.path());
    script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s);
    ScriptHarness::markWorkingFolder(m_drive.path());
    // None of the listed applications is running here.
    m_env.set("VL_OSASCRIPT", script.fakeTool(u"OSASCRIPT"_s, u"exit 1"_s));
    m_env.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    writeFile(stateURL(u"status.json"_s), u"{\"nvme_path\": \"%1\"}"_s.arg(m_drive.path()).toUtf8());
    // The desktop's standard PATH, as the application is started from a menu or a launcher.
    m_env.set("PATH", u"/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"_s);

    AppShellHarness harness;
    AppDelegate &app = harness.delegate();
    app.setUpMainUI();
    XServerFacts::WindowState state;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dockedAtSize(&state); }, kTrayIconWaitMs)) << described(state);
    const QPoint centre = state.geometry.center();
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()), u"click"_s, u"3"_s }));
    QMenu *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = app.shownStatusMenu()) && menu->isVisible(); }, kTrayIconWaitMs))
        << "the icon's right click opened no menu";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QString item = u"Eject “"_s + QFileInfo(m_drive.path()).fileName() + u"”"_s;
    QAction *eject = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == item)
            eject = action;
    }
    ASSERT_NE(eject, nullptr) << item.toStdString();
    // The confirmation runs its own loop: it is answered from there, by a real click on
    // "Eject" once the application has seen the pointer over it.
    QString asked;
    bool confirmed = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!alert || !alert->isVisible() || confirmed)
            return;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() != u"Eject"_s)
                continue;
            asked = alert->text();
            if (!button->underMouse()) {
                RealPointer::moveTo(*button, button->rect().center());
                return;
            }
            confirmed = RealPointer::click();
        }
    });
    answer.start(100);
    ASSERT_TRUE(clickOnScreen(*menu, menu->actionGeometry(eject).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmed && !QApplication::activeModalWidget(); }, kTrayIconWaitMs))
        << "the confirmation was not answered";
    EXPECT_EQ(asked, u"Eject your external drive?"_s);

    StatusModel &status = app.statusModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.actionsInFlight().isEmpty(); }, 90000));
    EXPECT_FALSE(Platform::isDrivePresent(m_drive.path())) << status.actionOutput().toStdString();
    EXPECT_FALSE(status.actionOutput().contains(u"command not found"_s)) << status.actionOutput().toStdString();
    EXPECT_FALSE(status.lastError().has_value()) << status.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(harness.exits, 0);
}

} // namespace
