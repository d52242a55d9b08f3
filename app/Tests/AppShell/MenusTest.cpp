/*
 * Builds the application's status, Dock and main menus through the harness's delegate and compares
 * them, as plain text, with expected lists. Drive, bridge and policy state is arranged first, then
 * a menu is requested and read, because entries depend on that state. Other tests trigger entries
 * and wait for the visible result: a window, an unmounted drive or a recorded exit. Helpers turn
 * menus into strings, find windows by title and answer modal alerts from a timer, since an alert
 * blocks the call that opened it.
 */
#include <algorithm>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "AppShell/Views/EscapeMonitor.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformPaths.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Service/StatusModel.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/VolumeLog.h"

using namespace Qt::StringLiterals;
using Policy = ActivationPolicy::Policy;

namespace
{

// Upper limit only: qWaitFor returns as soon as its condition holds, so a passing test rarely
// spends this long.
constexpr int kMenusWaitMs = 30000;

// A menu's items as text: separators "-", submenus "<title> >", disabled items "(title)".
QStringList itemsOf(const QMenu *menu)
{
    QStringList items;
    // The order of the checks matters. A disabled submenu is reported as "title >", without
    // parentheses, because the submenu test comes before the enabled test.
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            items.append(u"-"_s);
        else if (action->menu())
            items.append(action->text() + u" >"_s);
        else if (!action->isEnabled())
            items.append(u'(' + action->text() + u')');
        else
            items.append(action->text());
    }
    return items;
}

// Matches the raw label, so a disabled entry is looked up as "Eject Drive", not in the "(Eject
// Drive)" form itemsOf() gives. Returns the first match, or null, which callers must rule out
// before using it.
QAction *itemNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Hidden windows are passed over, so a window that was closed but still exists does not count. The
// whole title must match: "Velmora" does not find "Velmora — Charts".
QWidget *shownWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// Replaces the whole file. The ASSERT here leaves only this helper, so a failed open marks the
// test as failed but the caller carries on.
void writeStatus(const QByteArray &content)
{
    // Opening a QFile for writing does not create missing folders, so the path has to exist first.
    QDir().mkpath(QFileInfo(stateURL(u"status.json"_s)).absolutePath());
    QFile file(stateURL(u"status.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Answers the next modal alert with the button named `button`, recording its texts.
struct AlertAnswer {
    // Construct it before the call that opens the alert: that call does not return until the alert
    // is answered, and the timer fires inside the alert's own event loop. The label must match a
    // button exactly, because polling has already stopped when the buttons are searched, and
    // without a match the alert stays open.
    explicit AlertAnswer(const QString &button)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            // Ticks before the alert appears find no modal message box and do nothing, so the
            // alert may take any time to open.
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert)
                return;
            // Stopped before the click, so a later tick cannot record or answer a second alert.
            timer.stop();
            text = alert->text();
            informative = alert->informativeText();
            for (QAbstractButton *b : alert->buttons())
                buttons.append(b->text());
            // A separate pass, so every label is recorded before a click can close the alert.
            for (QAbstractButton *b : alert->buttons()) {
                if (b->text() == button)
                    b->click();
            }
        });
        timer.start();
    }

    // The connection belongs to this timer and ends with it, so the lambda's captured pointer
    // cannot outlive the struct. If no alert came, the fields below stay empty.
    QTimer timer;
    QString text;
    QString informative;
    QStringList buttons;
};

class MenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The call log and the policy are shared by the whole process. Without this reset, a test
        // that sets Regular would leave two extra entries in the next test's status menu.
        NeighbourCallLog::clear();
        ActivationPolicy::shared().setPolicy(Policy::Accessory);
    }

    // On through the local switch; off through the manifest's flag, with no device remembered.
    void setBridge(bool on)
    {
        // Call this before asking for a menu. Switching on leaves the manifest alone; switching
        // off replaces it whole, dropping anything else a test had put there.
        if (on) {
            UserDefaults::shared().setValue(u"RuzodaEnabledLocally"_s, true);
            return;
        }
        UserDefaults::shared().remove(u"RuzodaEnabledLocally"_s);
        ManifestV2 manifest;
        manifest.behaviour.featureFlags[u"ruzoda"_s] = false;
        m_harness.manifest = manifest;
    }

    // The delegate hands over a menu that the caller must delete. Ask again after a state change,
    // since a menu already held shows the state it was built from.
    std::unique_ptr<QMenu> statusMenu()
    {
        return std::unique_ptr<QMenu>(m_harness.delegate().statusMenu());
    }

    // Declared before the harness, so it is constructed first and destroyed last: the harness
    // never exists without the temporary home.
    TempHome m_home;
    AppShellHarness m_harness;
};

TEST_F(MenusTest, StatusMenuWithoutADriveOffersADisabledEject)
{
    const QStringList expected {
        u"Settings…"_s, u"(Eject Drive)"_s, u"-"_s, u"Restart Velmora"_s, u"Quit Velmora"_s, u"-"_s, u"About Velmora"_s
    };
    EXPECT_EQ(itemsOf(statusMenu().get()), expected);
    // Kept in a variable because the actions inspected below must not outlive their menu; the
    // temporary above was enough for itemsOf(), which copies the text.
    const auto menu = statusMenu();
    EXPECT_EQ(itemNamed(menu.get(), u"Settings…"_s)->shortcut(), QKeySequence(u"Ctrl+,"_s));
    EXPECT_EQ(itemNamed(menu.get(), u"Quit Velmora"_s)->shortcut(), QKeySequence(u"Ctrl+Q"_s));

    // Shown by the status item: built afresh, then gone when closed.
    m_harness.delegate().showStatusMenu();
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }, kMenusWaitMs));
    // A QPointer turns null when its menu is destroyed, which is how the last check tells a
    // deleted menu from a merely hidden one.
    QPointer<QMenu> shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    EXPECT_EQ(itemsOf(shown), expected);
    shown->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, kMenusWaitMs));
}

// The manual's sentence on the tray icon's menu names what that menu holds, nothing else.
TEST_F(MenusTest, TheManualNamesWhatTheStatusMenuHolds)
{
    QFile manual(PlatformPaths::resourcesPath() + u"/USER-MANUAL.md"_s);
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly)) << manual.fileName().toStdString();
    const QString text = QString::fromUtf8(manual.readAll());
    // Captures the list up to the first semicolon or full stop: "icon's menu holds A, B and C."
    // gives "A, B and C".
    const QRegularExpressionMatch sentence
        = QRegularExpression(u"icon's menu (?:holds|for) ([^;.]+)"_s).match(text);
    ASSERT_TRUE(sentence.hasMatch());
    // "A, B and C" splits into A, B and C. A comma before the "and" would leave "and C" as a name,
    // which matches no entry, so the manual's sentence has to do without it.
    QStringList named = sentence.captured(1).split(QRegularExpression(u", | and "_s), Qt::SkipEmptyParts);
    // Guards against a sentence that parses to almost nothing, which would let the loop below pass
    // without checking much.
    ASSERT_GE(named.size(), 3) << sentence.captured(0).toStdString();
    const QStringList items = itemsOf(statusMenu().get());
    for (const QString &name : named) {
        const bool held = std::any_of(items.begin(), items.end(), [&](const QString &item) {
            // A prefix is enough, so the manual may write "Settings" for "Settings…"; the second
            // form accepts an entry that is disabled at the moment.
            return item.startsWith(name) || item.startsWith(u'(' + name);
        });
        EXPECT_TRUE(held) << name.toStdString() << " is not in " << items.join(u" | "_s).toStdString();
    }
}

// While the application shows itself as regular, the Dock icon's menu sits at the foot.
TEST_F(MenusTest, StatusMenuCarriesTheDockMenuWhileRegular)
{
    ActivationPolicy::shared().setPolicy(Policy::Regular);
    const auto menu = statusMenu();
    const QStringList items = itemsOf(menu.get());
    // The seven entries of the plain menu plus a separator and the submenu, so mid(7) is exactly
    // what Regular adds.
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items.mid(7), (QStringList { u"-"_s, u"Velmora >"_s }));
    const QMenu *dock = menu->actions().last()->menu();
    EXPECT_EQ(itemsOf(dock), (QStringList { u"Open Velmora"_s, u"-"_s, u"More… >"_s }));
}

struct DriveNameCase {
    const char *name;
    // No value means status.json is not written at all, unlike an empty or broken file.
    std::optional<QByteArray> status;
    QString expected;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const DriveNameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DriveNameTest : public MenusTest, public ::testing::WithParamInterface<DriveNameCase>
{
};

// Only a drive that is mounted right now has a name; a left-behind folder is not a drive.
TEST_P(DriveNameTest, NameOnlyForAMountedDrive)
{
    // A real folder that is not a mount point, so the FolderLeftBehind case cannot pass merely
    // because the path is missing.
    QDir().mkpath(m_home.file(u"NVMe"_s));
    if (GetParam().status) {
        // Works on a copy, as the parameter is const. The placeholder is filled in here because
        // the temporary home does not exist yet when the table is built.
        QByteArray status = *GetParam().status;
        status.replace("@HOME@", m_home.path().toUtf8());
        writeStatus(status);
    }
    EXPECT_EQ(m_harness.delegate().currentDriveName(), GetParam().expected);
}

// The last case is a mounted path that still yields no name: the name is the path's last
// component, as the eject test expects, and "/" has none.
const DriveNameCase kDriveNameCases[] = {
    { "NoFile", std::nullopt, {} },
    { "NotJson", "{ nvme_path", {} },
    { "NotAnObject", "[\"/\"]", {} },
    { "NoKey", "{}", {} },
    { "NotText", "{\"nvme_path\": 7}", {} },
    { "Empty", "{\"nvme_path\": \"\"}", {} },
    { "Relative", "{\"nvme_path\": \"NVMe\"}", {} },
    { "FolderLeftBehind", "{\"nvme_path\": \"@HOME@/NVMe\"}", {} },
    { "RootIsMounted", "{\"nvme_path\": \"/\"}", {} },
};

// The name becomes part of the test's name, so each must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Status,
    DriveNameTest,
    ::testing::ValuesIn(kDriveNameCases),
    [](const ::testing::TestParamInfo<DriveNameCase> &info) { return std::string(info.param.name); });

// The eject item follows the real drive: named while mounted, "Eject Drive" once pulled.
// "Cancel" runs nothing; "Eject" runs the service script's eject-nvme, which unmounts it.
TEST_F(MenusTest, EjectFollowsTheDriveAndRunsTheRealEject)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ScriptHarness script(m_home);
    installBundledScripts(m_home.path());
    script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s);
    ScriptHarness::markWorkingFolder(drive.path());
    // None of the listed applications is running here.
    const QString osascript = script.fakeTool(u"OSASCRIPT"_s, u"exit 1"_s);
    ScopedEnvironment environment;
    environment.set("PATH", script.environment().value(u"PATH"_s));
    environment.set("VL_OSASCRIPT", osascript);
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    writeStatus(u"{\"nvme_path\": \"%1\"}"_s.arg(drive.path()).toUtf8());

    const QString name = QFileInfo(drive.path()).fileName();
    ASSERT_EQ(m_harness.delegate().currentDriveName(), name);
    // Index 1 is the eject entry, right after "Settings…". The missing parentheses also show that
    // it is enabled.
    EXPECT_EQ(itemsOf(statusMenu().get()).at(1), u"Eject “"_s + name + u"”"_s);

    {
        // Starts polling before menuEject() blocks on the alert. The braces end this answer's
        // timer before the second one is made, so two never compete for one alert.
        AlertAnswer answer(u"Cancel"_s);
        m_harness.delegate().menuEject();
        EXPECT_EQ(answer.text, u"Eject your external drive?"_s);
        EXPECT_EQ(
            answer.informative, u"Relocated folders and apps won't be reachable until you plug the drive back in."_s);
        EXPECT_EQ(answer.buttons, (QStringList { u"Eject"_s, u"Cancel"_s }));
    }
    // Nothing happening cannot be waited for as a condition, so this gives a wrongly started eject
    // time to show itself.
    QTest::qWait(300);
    EXPECT_TRUE(Platform::isDrivePresent(drive.path())) << "Cancel ejected the drive";
    EXPECT_TRUE(m_harness.delegate().statusModel().actionsInFlight().isEmpty());

    {
        AlertAnswer answer(u"Eject"_s);
        m_harness.delegate().menuEject();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Platform::isDrivePresent(drive.path()); }, 90000))
        << m_harness.delegate().statusModel().actionOutput().toStdString();
    // A separate wait, because the drive can vanish before the script that unmounted it has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_harness.delegate().statusModel().actionsInFlight().isEmpty(); }, 90000));
    EXPECT_TRUE(QDir(drive.path()).exists()) << "the mount point folder stays";
    EXPECT_EQ(itemsOf(statusMenu().get()).at(1), u"(Eject Drive)"_s);
}

// The two flags are the state to set up; `more` is the exact content, in order, expected in the
// "More…" submenu.
struct DockCase {
    const char *name;
    bool bridge;
    bool collab;
    QStringList more;

    friend void PrintTo(const DockCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DockMenuTest : public MenusTest, public ::testing::WithParamInterface<DockCase>
{
};

TEST_P(DockMenuTest, OffersTheBridgeItemsOnlyWhenTheBridgeIsOn)
{
    // Both switches are set before the menu is requested. The top level is the same in all cases;
    // only the submenu under its last entry varies.
    setBridge(GetParam().bridge);
    m_harness.setCollabSync(GetParam().collab);
    std::unique_ptr<QMenu> menu(m_harness.delegate().applicationDockMenu());
    EXPECT_EQ(itemsOf(menu.get()), (QStringList { u"Open Velmora"_s, u"-"_s, u"More… >"_s }));
    EXPECT_EQ(itemsOf(menu->actions().last()->menu()), GetParam().more);
}

// The tail of every case's list. With the bridge on, its own entries and a separator come first;
// with it off, the collab flag makes no difference.
const QStringList kAlways {
    u"Transfers…"_s, u"Cloud Accounts…"_s, u"Storage Charts…"_s, u"Background Activity…"_s, u"Settings…"_s
};

const DockCase kDockCases[] = {
    { "BridgeOff", false, true, kAlways },
    { "BridgeOffCollabOff", false, false, kAlways },
    { "BridgeOn",
        true,
        true,
        QStringList { u"Devices (Ruzoda)…"_s, u"Ruzoda Activity…"_s, u"Collab Sync…"_s, u"-"_s } + kAlways },
    { "BridgeOnCollabOff",
        true,
        false,
        QStringList { u"Devices (Ruzoda)…"_s, u"Ruzoda Activity…"_s, u"-"_s } + kAlways },
};

INSTANTIATE_TEST_SUITE_P(
    Items, DockMenuTest, ::testing::ValuesIn(kDockCases), [](const ::testing::TestParamInfo<DockCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(MenusTest, DockMenuItemsOpenTheirWindows)
{
    // "Ruzoda Activity…" and "Collab Sync…" are offered only with the bridge on, so without this
    // their lookups would return null.
    setBridge(true);
    struct Item {
        QString text;
        QString window;
    };
    // Labels and window titles are paired by hand because they differ: "Storage Charts…" opens
    // "Velmora — Charts".
    const Item items[] = {
        { u"Transfers…"_s, u"Velmora — Transfers"_s },
        { u"Cloud Accounts…"_s, u"Velmora — Remotes & Accounts"_s },
        { u"Storage Charts…"_s, u"Velmora — Charts"_s },
        { u"Background Activity…"_s, u"Velmora — Job Insights"_s },
        { u"Settings…"_s, u"Velmora — Settings"_s },
        { u"Ruzoda Activity…"_s, u"Velmora — Ruzoda Activity"_s },
        { u"Collab Sync…"_s, u"Velmora — Collab Sync"_s },
    };
    m_harness.delegate().applicationDidFinishLaunching();
    for (const Item &item : items) {
        SCOPED_TRACE(item.text.toStdString());
        // A fresh menu for each pass, deleted at its end, so the opened window must not depend on
        // the menu that opened it.
        std::unique_ptr<QMenu> menu(m_harness.delegate().applicationDockMenu());
        QAction *action = itemNamed(menu->actions().last()->menu(), item.text);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownWindow(item.window) != nullptr; }, kMenusWaitMs));
    }
    // "Open Velmora" sits at the top level, not under "More…". The exact title match keeps the
    // windows opened above from satisfying this wait.
    std::unique_ptr<QMenu> menu(m_harness.delegate().applicationDockMenu());
    itemNamed(menu.get(), u"Open Velmora"_s)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownWindow(u"Velmora"_s) != nullptr; }, kMenusWaitMs));
}

// One About window and one Escape monitor, however often it is asked for; its Escape
// closes it and nothing else.
TEST_F(MenusTest, AboutOpensOnceAndItsEscapeClosesOnlyIt)
{
    AppDelegate &d = m_harness.delegate();
    d.menuAbout();
    QWidget *about = d.aboutWindow();
    ASSERT_NE(about, nullptr);
    d.menuAbout();
    EXPECT_EQ(d.aboutWindow(), about);
    // Monitors are counted as children of the delegate, so a second one added by the repeated call
    // would show up here.
    EXPECT_EQ(d.findChildren<EscapeMonitor *>().size(), 1);
    d.openLogWindow();
    QWidget *log = shownWindow(u"Velmora — Log"_s);
    ASSERT_NE(log, nullptr);
    // Escape in another window must close neither: the log does not react to it and the About
    // window's monitor must ignore it.
    QTest::keyClick(log, Qt::Key_Escape);
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(log->isVisible());
    // Reuses the earlier pointer, so closing must only hide the About window, and showing it again
    // must bring back that same object.
    d.menuAbout();
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(d.findChildren<EscapeMonitor *>().size(), 1);
}

TEST_F(MenusTest, MainMenuKeysAndActions)
{
    m_harness.delegate().buildMainMenu();
    // The second call must not duplicate anything. Both run before the window below exists, so the
    // actions also have to reach windows created later.
    m_harness.delegate().buildMainMenu();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QTextEdit(&window);
    layout->addWidget(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList keys;
    for (const QAction *action : window.actions())
        keys.append(action->text() + u' ' + action->shortcut().toString());
    const QStringList expected { u"Settings… Ctrl+,"_s,
        u"Quit Velmora Ctrl+Q"_s,
        u"Undo Ctrl+Z"_s,
        u"Redo Ctrl+Shift+Z"_s,
        u"Cut Ctrl+X"_s,
        u"Copy Ctrl+C"_s,
        u"Paste Ctrl+V"_s,
        u"Paste and Match Style Ctrl+Shift+V"_s,
        u"Delete "_s,
        u"Select All Ctrl+A"_s };
    EXPECT_EQ(keys, expected) << "built twice, or not on every window";

    // Ctrl+Shift+V pastes the clipboard's plain text into the focused field.
    auto *rich = new QMimeData;
    // The two formats hold different text, so the pasted result shows which one was used. The
    // clipboard takes ownership of the object.
    rich->setHtml(u"<b>bold</b>"_s);
    rich->setText(u"plain"_s);
    QGuiApplication::clipboard()->setMimeData(rich);
    window.activateWindow();
    edit->setFocus();
    // The key press must not be sent until the field has focus, which can arrive some time after
    // it is requested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, kMenusWaitMs));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->toPlainText(), u"plain"_s);
    // toHtml() writes bold text with this weight, so its absence shows the formatting was dropped.
    EXPECT_FALSE(edit->toHtml().contains(u"font-weight:700"_s));

    // Settings… opens the settings window.
    QTest::keyClick(edit, Qt::Key_Comma, Qt::ControlModifier);
    // Checked without waiting, so the window must already be visible when the key click returns.
    EXPECT_NE(shownWindow(u"Velmora — Settings"_s), nullptr);
}

TEST_F(MenusTest, QuitTakesTheTerminationPath)
{
    ScopedEnvironment environment;
    // Set before quitting begins, so that the termination path runs with the shortened times.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
    m_harness.delegate().menuQuit();
    // The harness counts the exit instead of ending the process, which lets the test go on to wait
    // for the log entry separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_harness.exits == 1; }, kMenusWaitMs));
    // The file-provider route was asked to leave: its removal reported back.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return volumeLogHasInOrder(m_home.path(), { u"[FileProvider] disableForTerminate: remove FAILED"_s }); },
        kMenusWaitMs));
}

} // namespace
