/*
 * Drives the More menu with real mouse clicks and follows a choice to where it ends. Service items
 * go through the status model to a small shell script in a temporary home, which logs its
 * arguments for the tests to read back. The other items end as names in the harness's list of
 * calls, some of them after a confirmation dialog. Menus, dialogs and the script work
 * asynchronously, so the tests poll for a result and do not expect it right after a click. Cloud
 * roots are shared by the whole process, so setup empties them before the window is shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Cloud/CloudRoots.h"
#include "Platform/NeighbourCallLog.h"
#include "Service/StatusModel.h"
#include "SimpleRoot/SimpleRootHarness.h"
#include "SimpleRoot/Views/ClosureMenuItem.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "Space/ICloudOptimiser.h"
#include "Support/ScriptHarness.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not a delay: the waits end as soon as their condition holds.
constexpr int kMoreMenuWaitMs = 10000;

// The More menu as the user opens it from its button, over a status model that runs a
// recording ~/.velmora/velmora.sh.
class MoreMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No script yet: a real refresh empties the shared list.
        ASSERT_TRUE(refreshSharedCloudRoots());
        // Asking for the cloud roots prints the test's file and exits before the logging line, so
        // refreshes of that list do not show up among the commands. Any other call adds one line
        // with all its arguments.
        m_script.writeExecutable(u".velmora/velmora.sh"_s,
            u"#!/bin/bash\n[ \"$1\" = list-cloud-roots ] && { cat \"$HOME/cloud-roots\" 2>/dev/null; exit 0; }\n"
            u"printf '%s\\n' \"$*\" >> \"$HOME/.velmora/commands.log\"\n"_s);
        NeighbourCallLog::clear();
        ASSERT_TRUE(m_harness.show());
    }

    // A test that stops at a failed ASSERT leaves its menu open, and an open popup would take the
    // next test's mouse input. Closing one popup can uncover another, so this goes on until none
    // is active.
    void TearDown() override
    {
        for (QWidget *popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
    }

    // The stand-in script's list-cloud-roots output, read into the shared list.
    void publishRoots(const QByteArray &lines)
    {
        // Each line is a label, a tab and a path. Empty content stands for no roots at all.
        QFile listed(m_home.file(u"cloud-roots"_s));
        ASSERT_TRUE(listed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        listed.write(lines);
        // Closing flushes the data to disk, so the script started by the refresh reads the
        // complete file.
        listed.close();
        ASSERT_TRUE(refreshSharedCloudRoots());
    }

    // Clicks the More button and waits for the menu.
    QMenu *openMenu()
    {
        m_harness.click(m_harness.view().content()->moreButton());
        QMenu *menu = nullptr;
        // ASSERT macros need a function that returns void, so a timeout is recorded here and the
        // null menu is left for the caller to check.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
            kMoreMenuWaitMs));
        if (menu)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }

    // Finds a top-level item by the title a user sees. A missing title is reported here as a
    // failure, and the caller gets null.
    static QAction *action(QMenu *menu, const QString &title)
    {
        for (QAction *each : menu->actions()) {
            // "&&" shows one "&".
            if (QString(each->text()).replace(u"&&"_s, u"&"_s) == title)
                return each;
        }
        ADD_FAILURE() << "no " << title.toStdString();
        return nullptr;
    }

    // Opens the menu and clicks the item, as a user would.
    void choose(const QString &title)
    {
        QMenu *menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QAction *item = action(menu, title);
        ASSERT_NE(item, nullptr);
        // Clicking the item's place in the menu takes the same way as a user's click, including
        // the closing of the menu, which calling trigger() on the action would skip.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    }

    QStringList commands() const
    {
        QFile log(m_home.file(u".velmora/commands.log"_s));
        // The script creates the log with its first command, so a missing file means that nothing
        // has run yet.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The log line is written before the script ends, so the log alone is not enough. Waiting
    // until no action is in flight as well keeps the next click from meeting a command that is
    // still running.
    bool commandsBecome(const QStringList &expected)
    {
        return QTest::qWaitFor(
            [&] { return commands() == expected && m_model.actionsInFlight().isEmpty(); }, kMoreMenuWaitMs);
    }

    QMessageBox *shownDialog(const QString &title)
    {
        QMessageBox *found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // An earlier dialog with the same title may still exist as a hidden child, so
                // visibility counts as well as the title. Null means that none appeared in time.
                for (auto *box : m_harness.view().findChildren<QMessageBox *>()) {
                    if (box->isVisible() && box->windowTitle() == title)
                        found = box;
                }
                return found != nullptr;
            },
            kMoreMenuWaitMs);
        return shown ? found : nullptr;
    }

    static void press(QMessageBox *box, const QString &button)
    {
        // The lookup goes by object name, so the dialogs must give each button its label as its
        // object name.
        auto *target = box->findChild<QPushButton *>(button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // The order of these members matters. The home comes first, as the script is written into it,
    // and the harness comes last because it holds a pointer to the model. Members are destroyed in
    // reverse, so the model outlives the window that uses it.
    TempHome m_home;
    ScriptHarness m_script { m_home };
    StatusModel m_model;
    SimpleRootHarness m_harness { { SimpleTab::Home, true, &m_model } };
};

TEST_F(MoreMenuTest, TheMenuOpensWithItsVersionLineAndSections)
{
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    // Guards the three fixed positions read below.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), u"Velmora v3.1.0"_s);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), u"Storage"_s);
    EXPECT_FALSE(actions[2]->isEnabled());
    QAction *automation = action(menu, u"Automation & Cloud"_s);
    ASSERT_NE(automation, nullptr);
    // A single & in a menu text marks a keyboard mnemonic, so the title carries two. action()
    // folds them back, which is why the lookup above uses one.
    EXPECT_EQ(automation->text(), u"Automation && Cloud"_s) << "the & would underline the C";
    EXPECT_FALSE(automation->isEnabled());
    EXPECT_NE(qobject_cast<ClosureMenuItem *>(action(menu, u"What's Using Space…"_s)), nullptr);
    EXPECT_FALSE(action(menu, u"What's Using Space…"_s)->icon().isNull());
    EXPECT_TRUE(action(menu, u"Run Moves Now"_s)->shortcut().isEmpty());
    // Without the bridge its two entries are absent.
    for (QAction *each : actions)
        EXPECT_FALSE(each->text().contains(u"Ruzoda"_s)) << each->text().toStdString();
    // The whole menu on screen, beside the window.
    QTest::qWait(100);
    // The popup is a window of its own and can reach beyond the main one, so the picture covers
    // the rectangle around both.
    const QRect area = menu->geometry().united(m_harness.view().geometry());
    // Window 0 stands for the whole screen, which is what puts both windows into one picture.
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u"/simple-more-menu.png"_s));
    menu->close();
}

TEST_F(MoreMenuTest, NoBundleVersionAndTheBridgeAreReadAtEachClick)
{
    // These values change after the window has been shown, so they can reach the menu only if it
    // is put together again when it opens.
    m_harness.shortVersion.reset();
    m_harness.ruzodaEnabled = true;
    publishRoots("Dropbox\t/home/me/Dropbox\n");
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->text(), u"Velmora v"_s);
    EXPECT_NE(action(menu, u"Devices (Ruzoda)…"_s), nullptr);
    QAction *cloud = action(menu, u"Optimize Cloud Storage…"_s);
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(cloud->menu(), nullptr);
    ASSERT_EQ(cloud->menu()->actions().size(), 1);
    // The submenu is not open on screen, so its action is triggered directly instead of being
    // clicked.
    cloud->menu()->actions().first()->trigger();
    EXPECT_EQ(ICloudOptimiser::shared().targetPath(), u"/home/me/Dropbox"_s);
    // The optimiser is shared by the process and would still be running when the next test starts,
    // so its work has to end here.
    EXPECT_TRUE(QTest::qWaitFor([] { return !ICloudOptimiser::shared().isRunning(); }, 30000));
    menu->close();

    // The same window is used again with the bridge off and the roots gone, to show that nothing
    // from the first opening is kept.
    m_harness.ruzodaEnabled = false;
    publishRoots("");
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction *each : menu->actions())
        EXPECT_FALSE(each->text().contains(u"Ruzoda"_s));
    // The submenu still exists without roots and holds one disabled line, so the entry does not
    // vanish from the menu.
    QAction *empty = action(menu, u"Optimize Cloud Storage…"_s)->menu()->actions().value(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"No cloud storage detected"_s);
    EXPECT_FALSE(empty->isEnabled());
    menu->close();
}

// Each service action runs its exact command through the status model.
TEST_F(MoreMenuTest, ServiceActionsRunTheirCommands)
{
    // The log is appended to and not cleared between items, so the expected list grows with it.
    // After the second item it must read "relocate-now", "remount", which also catches a command
    // that ran twice.
    QStringList expected;
    const std::pair<QString, QString> items[] = {
        { u"Run Moves Now"_s, u"relocate-now"_s },
        { u"Remount Drive"_s, u"remount"_s },
        { u"Clean App Caches"_s, u"clean-app-caches"_s },
        { u"Preview Next Run (Dry Run)"_s, u"dry-run"_s },
    };
    for (const auto &[title, command] : items) {
        SCOPED_TRACE(title.toStdString());
        choose(title);
        expected << command;
        EXPECT_TRUE(commandsBecome(expected)) << commands().join(u',').toStdString();
    }
}

// A failing command reports through the status model only.
TEST_F(MoreMenuTest, AFailingCommandLandsInTheStatusModel)
{
    // Replaces the script from setup with one that prints a message and fails. The first argument
    // is "remount", so the model's error joins exit code 3 and the text "cannot remount".
    m_script.writeExecutable(u".velmora/velmora.sh"_s, u"#!/bin/bash\necho \"cannot $1\"\nexit 3\n"_s);
    choose(u"Remount Drive"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.lastError().has_value(); }, kMoreMenuWaitMs));
    EXPECT_EQ(*m_model.lastError(), u"exit 3 — cannot remount"_s);
    // The failure must not open a dialog over the window as well.
    EXPECT_TRUE(m_harness.view().findChildren<QMessageBox *>().isEmpty());
}

TEST_F(MoreMenuTest, EjectAsksFirstAndRunsEjectNvme)
{
    choose(u"Eject Drive…"_s);
    QMessageBox *box = shownDialog(u"Eject your fast drive?"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(
        box->informativeText(), u"Relocated folders and apps won't be reachable until you plug the drive back in."_s);
    // The dialog blocks its own window and leaves other windows of the application usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    press(box, u"Cancel"_s);
    // Nothing signals that a command did not start, so a short pause gives a wrong one time to
    // reach the log.
    QTest::qWait(50);
    EXPECT_TRUE(commands().isEmpty());

    // The question is asked again after a cancel, and confirming it runs one command in total, as
    // the cancelled round left the log empty.
    choose(u"Eject Drive…"_s);
    box = shownDialog(u"Eject your fast drive?"_s);
    ASSERT_NE(box, nullptr);
    press(box, u"Eject"_s);
    EXPECT_TRUE(commandsBecome({ u"eject-nvme"_s }));
}

TEST_F(MoreMenuTest, UnpairOnlyOpensTheDriveChooser)
{
    choose(u"Unpair External Drive…"_s);
    QMessageBox *box = shownDialog(u"Unpair external drive?"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
        u"Velmora will stop using the current external drive and let you set up a different one (e.g. a new NVMe). "
        u"Files already relocated stay on the old drive — reconnect it, or use Transfer to a New Drive first, to keep "
        u"managing them. Nothing is deleted."_s);
    press(box, u"Choose a Different Drive…"_s);
    // The button leads to the drive chooser and nothing else: one recorded call and no service
    // command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.calls.isEmpty(); }, kMoreMenuWaitMs));
    EXPECT_EQ(m_harness.calls, QStringList { u"chooseDrive"_s });
    EXPECT_TRUE(commands().isEmpty());
}

// With nothing to roll back the alert still comes, and can come again after "OK".
TEST_F(MoreMenuTest, UndoPresentsTheRollBackAlertEachTime)
{
    // The second round shows that closing the alert resets its state. An alert that stayed marked
    // as shown would not come up again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        choose(u"Undo Last Batch…"_s);
        QMessageBox *box = shownDialog(u"Undo the last batch of moves?"_s);
        ASSERT_NE(box, nullptr);
        // A dialog can count as visible before its contents are drawn, so this waits for the
        // painted window, which the screenshot below also needs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(box); }, 10000)) << "the alert is not on screen";
        EXPECT_EQ(box->informativeText(),
            u"Everything moved in the most recent batch will be put back to this Mac. Your files aren't deleted — "
            u"they're copied back. Cache cleanups can't be undone."_s);
        press(box, u"Undo"_s);
        QMessageBox *alert = shownDialog(u"Roll back"_s);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), u"There's nothing to roll back right now."_s);
        if (round == 0)
            WidgetChecks::saveScreenshot(*alert, u"simple-roll-back-alert"_s);
        press(alert, u"OK"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert || !alert->isVisible(); }, kMoreMenuWaitMs));
    }
    // One call for each round: opening the question does not roll anything back, and pressing
    // "Undo" does so once.
    EXPECT_EQ(m_harness.calls, (QStringList { u"rollBackLatest"_s, u"rollBackLatest"_s }));

    m_harness.calls.clear();
    // The harness now reports a successful result, and its message must reach the alert unchanged.
    m_harness.rollback = RollbackResult { .succeeded = true, .rolledBackCount = 4, .message = u"Put back 4 items."_s };
    choose(u"Undo Last Batch…"_s);
    press(shownDialog(u"Undo the last batch of moves?"_s), u"Undo"_s);
    QMessageBox *alert = shownDialog(u"Roll back"_s);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), u"Put back 4 items."_s);
    press(alert, u"OK"_s);

    choose(u"Undo Last Batch…"_s);
    press(shownDialog(u"Undo the last batch of moves?"_s), u"Open Restore Points…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness.calls.contains(u"openRestorePoints"_s); }, kMoreMenuWaitMs));
    // Since the list was cleared there has been one roll back, from the round with 4 items, and
    // now one request for the restore points. A third call would mean that this button had rolled
    // back too.
    EXPECT_FALSE(m_harness.calls.contains(u"rollBackLatest"_s) && m_harness.calls.count() > 2);
}

// One menu title and the exact text the harness records for it, including the mode in brackets
// where an opener takes one.
struct OpenerCase {
    const char *title;
    const char *call;
};

// The remaining items reach the shell's openers, one call per choice.
TEST_F(MoreMenuTest, ItemsReachTheirOpeners)
{
    const OpenerCase cases[] = {
        { "What's Using Space…", "openStorageInspector" },
        { "Storage Charts…", "openCharts" },
        { "Browse Both Drives…", "openDriveBrowser" },
        { "Local Snapshots…", "openSnapshots" },
        { "Inspect Fast Drive…", "openDriveInspector" },
        { "Automatic Moves…", "openAutomaticMoves" },
        { "Transfers…", "openTransfers" },
        { "Connect Accounts…", "openAccounts" },
        { "Set Up / Choose External Drive…", "chooseDrive" },
        { "Transfer to a New Drive…", "openDriveTransfer(transfer)" },
        { "Back Up to Another Drive…", "openDriveTransfer(backup)" },
        { "Background Activity…", "openJobInsights" },
        { "Activity Log…", "openLog" },
        { "Verify Setup…", "openVerifySetup" },
        { "Set Up / Reinstall…", "showSetupWizard" },
        { "Restore Points…", "openRestorePoints" },
        { "Switch to Advanced View", "switchToAdvanced" },
        { "Settings…", "openSettings" },
        { "Restart Velmora", "restart" },
        { "Quit Velmora", "quit" },
    };
    for (const OpenerCase &c : cases) {
        SCOPED_TRACE(c.title);
        // Without this the wait below would end at once on the previous item's call.
        m_harness.calls.clear();
        choose(QString::fromUtf8(c.title));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_harness.calls.isEmpty(); }, kMoreMenuWaitMs));
        // Leaves a moment for a second, unwanted call to arrive before the list is compared as a
        // whole.
        QTest::qWait(10);
        EXPECT_EQ(m_harness.calls, QStringList { QString::fromLatin1(c.call) });
    }
    // None of these items may run the service script. Restart and Quit are just recorded as well,
    // so the test process lives on to check this.
    EXPECT_TRUE(commands().isEmpty());
}

} // namespace
