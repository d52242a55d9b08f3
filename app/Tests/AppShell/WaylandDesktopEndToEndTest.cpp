// The application on a Wayland desktop: weston with XWayland, no tray unless the test's own
// StatusNotifier watcher stands in for the panel's. Each case runs twice: as the application
// chooses its platform (XWayland, where the session has it) and as a user who chose native
// Wayland (QT_QPA_PLATFORM=wayland). What the compositor shows is read from its own screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusObjectPath>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "AppShell/TrayDesktopFixture.h"
#include "Platform/DesktopSession.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Pasteboard.h"
#include "Platform/Views/StatusItem.h"
#include "Platform/Views/TrayPresence.h"
#include "Preferences/Views/JunkPane.h"
#include "Preferences/Views/ShortcutsPane.h"
#include "SimpleHome/Views/ShortcutsHelp.h"
#include "Support/RealPeer.h"
#include "Support/WestonDesktop.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// The two runs are told apart by a variable of the tests' own, because the XWayland run asserts
// that QT_QPA_PLATFORM is unset. Any value other than "wayland", an unset variable included,
// counts as leaving the choice to the application.
bool userChoseNativeWayland()
{
    return qgetenv("VELMORA_TEST_QPA") == "wayland";
}

// Pixels of two screenshots that differ.
qsizetype changedPixels(const QImage &before, const QImage &after)
{
    // A null screenshot has size 0 x 0, so a failed capture also ends here. The caller asks for
    // more than half a window of changes, which -1 never satisfies, so its wait takes another
    // picture.
    if (before.size() != after.size())
        return -1;
    // Both pictures are brought to one format with 32 bits per pixel. The casts to QRgb below rely
    // on that, whatever format the screenshots come in.
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    qsizetype changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            changed += left[x] != right[x];
    }
    return changed;
}

class WaylandDesktopEndToEndTest : public TrayDesktopFixture
{
protected:
    void SetUp() override
    {
        // An empty optional tells the macro that the compositor runs; otherwise it gets the reason
        // as text. The check stands before the base set-up, so the desktop is looked for before
        // the fixture does its own work.
        REQUIRE_REAL_PEER(WestonDesktop::running()
                ? std::nullopt
                : std::optional<std::string>(WestonDesktop::whyNotRunning().toStdString()));
        TrayDesktopFixture::SetUp();
    }
    // The desktop begins without a tray. A case that wants one calls registerWatcher() itself,
    // which lets one case start the application first and another start the watcher first.
    bool withWatcherFromStart() const override
    {
        return false;
    }
};

TEST_F(WaylandDesktopEndToEndTest, TheApplicationRunsThroughXWaylandUnlessTheUserChoseNativeWayland)
{
    if (userChoseNativeWayland()) {
        EXPECT_EQ(QGuiApplication::platformName(), u"wayland"_s);
        EXPECT_TRUE(DesktopSession::isNativeWayland());
    } else {
        EXPECT_EQ(QGuiApplication::platformName(), u"xcb"_s) << "XWayland was there but not chosen";
        EXPECT_FALSE(DesktopSession::isNativeWayland());
        // The choice is the application's alone: what it starts sees the session as it was.
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }
}

TEST_F(WaylandDesktopEndToEndTest, WithoutATrayTheWindowShowsInTheTaskbarAndTheUserIsTold)
{
    // The case rests on there being no tray, so the probe's answer is asserted before the
    // application starts. Had a tray been found, the waits for the window and the notice would
    // fail for a reason that is hard to see.
    TrayPresence::setProbe({});
    ASSERT_EQ(TrayPresence::probe(), TrayPresence::Kind::None);
    // This is the baseline for changedPixels(), so it has to be taken before setUpMainUI() puts
    // anything on the screen.
    const QImage empty = WestonDesktop::running()->screenshot();
    ASSERT_FALSE(empty.isNull()) << "no screenshot of the empty desktop";

    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    // The window may not exist yet when polling begins, so the condition tests the pointer before
    // it asks for visibility.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kTrayDesktopWaitMs))
        << "a user who finished set-up sees nothing";
    QWidget *window = app.simpleWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kTrayDesktopWaitMs)) << "the compositor never showed the window";
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Regular);
    // With native Wayland there is no X window behind winId(), so the _NET_WM_STATE property can
    // be read just in the XWayland run. It is polled because the state may change after the window
    // is first shown.
    if (!DesktopSession::isNativeWayland()) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !XServerFacts::netWmState(quint32(window->winId())).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s);
            },
            kTrayDesktopWaitMs))
            << "the window has no taskbar entry";
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.noTrayNotice() && app.noTrayNotice()->isVisible(); }, kTrayDesktopWaitMs));
    EXPECT_TRUE(qobject_cast<QMessageBox *>(app.noTrayNotice())->informativeText().contains(u"launch Velmora again"_s));

    // On the screen: the compositor's picture holds the window, not only the desktop.
    const qsizetype windowArea = qsizetype(window->width()) * window->height();
    // The count lives outside the lambda so that the failure message can print the last one
    // measured. A window of 800 x 600 has 480,000 pixels and needs more than 240,000 changed; half
    // leaves room for window pixels that happen to match the desktop behind them.
    qsizetype changed = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            changed = changedPixels(empty, WestonDesktop::running()->screenshot());
            return changed > windowArea / 2;
        },
        kTrayDesktopWaitMs))
        << changed << " pixels changed for a window of " << windowArea;

    // A panel with a tray appears: the icon goes there and the entry follows the setting again.
    ASSERT_NO_FATAL_FAILURE(registerWatcher());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_watcher.items().isEmpty(); }, kTrayDesktopWaitMs))
        << "the icon never reached the tray that appeared";
    // With a tray present the application turns from Regular back to Accessory without a restart.
    // The switch follows the watcher's appearance with a delay, hence the wait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; },
            kTrayDesktopWaitMs));
}

TEST_F(WaylandDesktopEndToEndTest, TheTrayMenuIsOfferedToTheDesktopToOpenAtTheIcon)
{
    // Here the watcher is on the bus before the application starts, the reverse of the case above.
    // The macro is needed because a failed ASSERT inside a helper leaves just the helper, and the
    // test would run on without a tray.
    ASSERT_NO_FATAL_FAILURE(registerWatcher());
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_watcher.items().isEmpty(); }, kTrayDesktopWaitMs))
        << "the status item never registered with the panel";
    EXPECT_TRUE(app.statusItem()->trayAvailable());
    const QString item = m_watcher.items().constFirst();
    // A property that is missing or of another type converts to an empty path, which the second
    // assertion catches. "/NO_DBUSMENU" is the customary path of an item that exports no menu, and
    // the panel could then draw none at the icon.
    const QString menu = property(item, u"Menu"_s).value<QDBusObjectPath>().path();
    ASSERT_NE(menu, u"/NO_DBUSMENU"_s);
    ASSERT_FALSE(menu.isEmpty());
    const QStringList labels = exportedLabels(item, menu);
    EXPECT_TRUE(labels.contains(u"Quit Velmora"_s)) << labels.join(u", "_s).toStdString();
    EXPECT_TRUE(labels.contains(u"Settings…"_s)) << labels.join(u", "_s).toStdString();
}

TEST_F(WaylandDesktopEndToEndTest, WhatTheDesktopWithholdsIsSaidInWordsAndNothingClaimsToRun)
{
    // This one flag decides each expectation below, so the same body checks that a notice is there
    // natively and that it is absent through XWayland.
    const bool native = DesktopSession::isNativeWayland();
    // Hot keys: a grab through XWayland, none natively.
    GlobalHotKeys::Ref ref = 0;
    const int status = GlobalHotKeys::shared().registerHotKey(GlobalHotKeys::kKeyJ,
        GlobalHotKeys::kControl | GlobalHotKeys::kShift,
        { GlobalHotKeys::fourCharCode("WLtT"), 1 },
        &ref);
    // The key is released before the results are checked, so the grab does not outlast this test.
    // The reference stays 0 when nothing was registered, and there is then nothing to release.
    if (ref)
        GlobalHotKeys::shared().unregisterHotKey(ref);
    EXPECT_EQ(status, native ? GlobalHotKeys::kNotAvailable : GlobalHotKeys::kNoErr);
    EXPECT_EQ(Pasteboard::isWatchable(), !native);

    ShortcutsHelp help({});
    const bool helpSays = help.lines().join(u'\n').contains(u"Global shortcuts aren’t available"_s);
    EXPECT_EQ(helpSays, native) << help.lines().join(u'\n').toStdString();

    ShortcutsPane shortcuts(*m_harness->appsHotKey, *m_harness->junkHotKeys);
    // The label is looked up by object name, and findChild() gives null when the pane made none.
    // Renaming the label would therefore fail the native run while the XWayland run still passed.
    EXPECT_EQ(shortcuts.findChild<QLabel *>(u"ShortcutsUnavailable"_s) != nullptr, native);

    JunkPane junk;
    const QLabel *clipboard = junk.findChild<QLabel *>(u"ClipboardUnavailable"_s);
    const QLabel *curtain = junk.findChild<QLabel *>(u"CurtainUnavailable"_s);
    EXPECT_EQ(clipboard != nullptr, native);
    EXPECT_EQ(curtain != nullptr, native);
    // The labels are expected to be null through XWayland, so their text is read in the native run
    // alone.
    if (native) {
        EXPECT_TRUE(clipboard->text().contains(u"clipboard"_s)) << clipboard->text().toStdString();
        EXPECT_TRUE(curtain->text().contains(u"pointer"_s)) << curtain->text().toStdString();
    }
}

} // namespace
