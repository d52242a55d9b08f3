// The quiet hours as a new user changes them through the real application: the service
// reports quiet inside its default window, the user picks "Always on" in Settings, closes and
// reopens the window and finds it still chosen, and the real service script then agrees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Foundation/ConfigFile.h"
#include "Preferences/Views/ModeRow.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/PreferencesView.h"
#include "Preferences/Views/QuietHoursPane.h"
#include "Preferences/Views/RuleRowView.h"
#include "Preferences/Views/RulesPane.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Support/FileChecks.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives Settings with real pointer clicks on the X server and checks the outcome on three sides:
// the widgets, velmora.conf on disk, and the text printed by velmora.sh. The fixture points the
// application and the script at one temporary home, so a choice made in the window can be read
// back by the service. Clicks and saves take effect some time after the call that caused them, so
// steps that depend on one poll for its result, up to this limit, before going on. Order matters:
// the config is written and the first status taken before the main UI is set up.
constexpr int kQuietWaitMs = 30000;

// Takes only a visible window with exactly this title; a closed window that still exists gives
// null, which lets openSettings() poll until it is shown again.
QWidget *shownQuietWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// The point is in the widget's own coordinates. A failed move sends no click, and true says only
// that the click was sent, so callers wait for its effect themselves.
bool clickQuietOnScreen(const QWidget &widget, const QPoint &at)
{
    return RealPointer::moveTo(widget, at) && RealPointer::click();
}

class QuietHoursEndToEndTest : public ::testing::Test
{
protected:
    // A fatal failure in here keeps the test body from running, so the body can rely on an
    // installed script.
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPointer::missing());
        pointServicesAtClosedPort(m_env);
        // Ten in the morning, inside the default quiet window 9-19.
        m_script.setEnv(u"VL_HOUR"_s, u"10"_s);
        ASSERT_TRUE(m_script.installForApplication(m_env));
        // The application then looks commands up along the same PATH as the status runs in
        // serviceStatus().
        m_env.set("PATH", m_script.environment().value(u"PATH"_s));
        m_shots = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(m_shots);
    }

    // `velmora.sh status` of the installed service, as the user types it.
    QString serviceStatus() const
    {
        QProcess bash;
        bash.setProcessEnvironment(m_script.environment());
        // Error output is merged in, so a failing script's message appears in the text the
        // expectations print.
        bash.setProcessChannelMode(QProcess::MergedChannels);
        bash.start(u"/bin/bash"_s, { m_script.velmoraDir() + u"/velmora.sh"_s, u"status"_s });
        // Also false when bash cannot start. The text returned then holds no "Quiet:" line, so the
        // caller's check fails and prints it.
        if (!bash.waitForFinished(60000))
            return u"timed out"_s;
        return QString::fromUtf8(bash.readAll());
    }

    // Settings… from the status menu, clicked on the X server; the window once shown.
    QWidget *openSettings()
    {
        QMenu *menu = m_harness.delegate().statusMenu();
        menu->popup(QGuiApplication::primaryScreen()->availableGeometry().center());
        // The menu must be on the X server before the click, or the pointer would press whatever
        // lies at that place.
        if (!QTest::qWaitForWindowExposed(menu))
            return nullptr;
        QAction *settings = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Settings…"_s)
                settings = action;
        }
        if (!settings || !clickQuietOnScreen(*menu, menu->actionGeometry(settings).center()))
            return nullptr;
        QWidget *window = nullptr;
        // The lambda also stores the window it finds, so `window` is set once the wait succeeds.
        if (!QTest::qWaitFor(
                [&] { return (window = shownQuietWindow(u"Velmora — Settings"_s)) != nullptr; }, kQuietWaitMs))
            return nullptr;
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    bool selectTab(PreferencesView &view, PreferencesTab tab)
    {
        QListWidget *sidebar = view.sidebarView()->sidebar();
        const auto &tabs = view.sidebarView()->tabs();
        const int row = int(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin());
        // visualItemRect() is in viewport coordinates, so the click is aimed at the viewport and
        // not at the list around it.
        return clickQuietOnScreen(*sidebar->viewport(), sidebar->visualItemRect(sidebar->item(row)).center())
            && QTest::qWaitFor([&] { return view.tab() == tab; }, kQuietWaitMs);
    }

    // What the X server shows of `window`, kept as quiet-hours-e2e-<name>.png; the share of it
    // that is black.
    double screenshot(QWidget *window, const QString &name)
    {
        QTest::qWait(150);
        const QRect area = window->frameGeometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(shot.save(m_shots + u"/quiet-hours-e2e-"_s + name + u".png"_s));
        // Measured without the window frame, unlike the saved picture, so a dark title bar does
        // not count.
        return XServerFacts::blackShare(window->geometry());
    }

    // Declaration order matters: m_script is built from m_home, and destruction runs in reverse,
    // so the harness goes before the environment and the home it ran in.
    TempHome m_home;
    ScopedEnvironment m_env;
    ScriptHarness m_script { m_home };
    AppShellHarness m_harness;
    QString m_shots;
};

TEST_F(QuietHoursEndToEndTest, PickAlwaysOnCloseReopenAndTheServiceAgrees)
{
    // No QUIET_MODE line here, so the first status shows the default: mode schedule, and quiet at
    // hour 10 because that lies within 9-19.
    const QByteArray head = "# My service settings, edited by hand.\n"
                            "NVMe=\"$HOME/Volumes/NVMe\"\n"
                            "# Keep an eye on the drive.\n"
                            "LOW_SPACE_WARN_GB=40\n";
    // Kept without its closing bracket so the final check can compare everything up to the point
    // where further rules may be inserted.
    const QByteArray rulesBlock = "RULES=(\n"
                                  "  'archive_old | $HOME/Documents/Old | Archive | 30'\n"
                                  "  'delete_old | $HOME/Library/Caches/com.example | - | 3'\n";
    const QByteArray config = head + rulesBlock + ")\n";
    m_script.writeConfig(QString::fromUtf8(config));
    const QString before = serviceStatus();
    EXPECT_TRUE(before.contains(u"Quiet:    yes (mode=schedule"_s)) << before.toStdString();

    AppDelegate &app = m_harness.delegate();
    app.setUpMainUI();
    QWidget *window = openSettings();
    ASSERT_NE(window, nullptr);
    auto *view = window->findChild<PreferencesView *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(selectTab(*view, PreferencesTab::QuietHours));
    auto *quiet = qobject_cast<QuietHoursPane *>(view->sidebarView()->pane());
    ASSERT_NE(quiet, nullptr);
    ModeRow *alwaysOn = quiet->modeRow(u"always-on"_s);
    // Visible is not enough: the row must also have its place right of the window's left edge, or
    // the click would miss it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return alwaysOn->isVisible() && alwaysOn->mapTo(window, QPoint()).x() > 0; }, kQuietWaitMs));
    EXPECT_TRUE(quiet->modeRow(u"schedule"_s)->isSelected());
    EXPECT_LT(screenshot(window, u"quiet-hours-before"_s), 0.5) << "the window is painted";

    ASSERT_TRUE(clickQuietOnScreen(*alwaysOn, QPoint(8, alwaysOn->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alwaysOn->isSelected(); }, kQuietWaitMs));
    const ConfigFile file(m_script.velmoraDir() + u"/velmora.conf"_s);
    // A selected row does not prove a save, so the file itself is polled for the new mode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.value(u"QUIET_MODE"_s) == u"always-on"_s; }, kQuietWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return quiet->footer()->statusText() == u"Saved · daemon picks this up within 30s"_s; }, kQuietWaitMs));
    EXPECT_LT(screenshot(window, u"quiet-hours-saved"_s), 0.5);

    ASSERT_TRUE(selectTab(*view, PreferencesTab::Rules));
    auto *rules = qobject_cast<RulesPane *>(view->sidebarView()->pane());
    ASSERT_NE(rules, nullptr);
    // One row for each of the two entries in rulesBlock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rules->ruleRows().size() == 2; }, kQuietWaitMs));
    EXPECT_LT(screenshot(window, u"rules"_s), 0.5);

    // Closed and opened again: the file is read anew and the choice is still there.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kQuietWaitMs));
    QWidget *again = openSettings();
    // Fatal, because `view` was found in the first window and is used again below.
    ASSERT_EQ(again, window) << "the same window comes back";
    ASSERT_TRUE(selectTab(*view, PreferencesTab::QuietHours));
    // Asked for again, since the sidebar has shown another pane in between.
    quiet = qobject_cast<QuietHoursPane *>(view->sidebarView()->pane());
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(quiet->modeRow(u"always-on"_s)->isSelected());
    EXPECT_FALSE(quiet->scheduleBox()->isVisible());
    EXPECT_LT(screenshot(window, u"quiet-hours-reopened"_s), 0.5);

    const QByteArray written = FileChecks::contentOf(m_script.velmoraDir() + u"/velmora.conf"_s);
    // The launch's discovery run may have added its (empty) region to the rules block.
    EXPECT_TRUE(written.startsWith(head + rulesBlock)) << written.toStdString();
    EXPECT_TRUE(written.contains("\n# --- Set by the Preferences window ---\n"));
    const QString after = serviceStatus();
    // The hour is still 10, so the change from yes to no comes from the mode alone.
    EXPECT_TRUE(after.contains(u"Quiet:    no (mode=always-on — OK to run)"_s)) << after.toStdString();
    window->close();
}

} // namespace
