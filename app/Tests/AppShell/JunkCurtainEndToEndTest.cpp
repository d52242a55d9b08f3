// Zozi Zore as a user meets it in the running application: a copy in another program lands in
// the edge curtain, which opens when the pointer rests at the screen's right edge; a click on a
// scrap puts it back on the clipboard; the position key moves the strip to the top; the
// settings pane's main switch stops and restarts all of it. With and without a compositor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "../JunkCurtain/CurtainHost.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/JunkAppRun.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkStore.h"
#include "Preferences/Views/JunkPane.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/Views/CurtainChip.h"
#include "JunkCurtain/Views/CurtainPanelWindow.h"
#include "JunkCurtain/Views/JunkCurtainView.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PanelWindow.h"
#include "Platform/Views/WindowHints.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// The upper limit of one wait; a wait ends as soon as its condition holds.
constexpr int kCurtainE2EWaitMs = 30000;

// What the X server says of a window: its place, size and whether it is mapped.
struct CurtainServerWindow {
    // In absolute screen coordinates, so it compares directly with a frame worked out from the
    // screen.
    QRect geometry;
    bool viewable = false;
};

// Asks the server through a separate program, so the answer does not rest on what Qt believes
// about its own window. None when the program takes over ten seconds or exits with an error, as it
// does for a window that no longer exists.
std::optional<CurtainServerWindow> curtainXwininfo(WId id)
{
    QProcess process;
    process.start(u"xwininfo"_s, { u"-id"_s, QString::number(id) });
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Takes the first whole number after a label: "Width: 280" gives 280, and a minus sign is kept
    // for windows left of or above the origin. A missing label gives -1, which as a width or
    // height matches no frame used here.
    const auto field = [&](const QString &name) {
        const QRegularExpressionMatch match = QRegularExpression(name + u":\\s+(-?\\d+)"_s).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return CurtainServerWindow { QRect(field(u"Absolute upper-left X"_s),
                                     field(u"Absolute upper-left Y"_s),
                                     field(u"Width"_s),
                                     field(u"Height"_s)),
        text.contains(u"Map State: IsViewable"_s) };
}

// The parameter says whether the run has a compositor: true with one, false without.
class JunkCurtainEndToEndTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once; the test body is then passed over, but TearDown still
        // runs.
        if (const std::optional<std::string> why = m_run.unavailable(GetParam()))
            GTEST_SKIP() << *why;
        ASSERT_TRUE(m_run.launch(m_env, m_home.path()));
        // Puts a counter in place of opening the window, so a test can tell exactly how many key
        // presses got through. It needs the controller, so it follows the launch.
        m_harness->junkController->setOpenWindow([this] { ++m_windowOpens; });
    }
    void TearDown() override
    {
        // The harness goes here, while the temporary home and the changed environment are still
        // standing; as members they are destroyed only afterwards.
        m_run.quit(kCurtainE2EWaitMs);
    }

    // Null while the curtain has no panel, so callers that have not just seen the strip must check
    // it.
    CurtainPanelWindow *panel() const
    {
        return dynamic_cast<CurtainPanelWindow *>(m_harness->junkCurtain->panel());
    }
    // Both Qt and the server must show the window, and the server's frame must match to the pixel,
    // so a strip at another place or size does not count yet. The Qt check comes first and spares
    // starting a process for a hidden window.
    bool panelOnServer(const QRect &frame) const
    {
        CurtainPanelWindow *window = panel();
        if (!window || !window->window()->isVisible())
            return false;
        const std::optional<CurtainServerWindow> seen = curtainXwininfo(window->window()->winId());
        return seen && seen->viewable && seen->geometry == frame;
    }
    // No panel at all counts as gone. When the server gives no answer the panel does not count as
    // gone, so the caller's wait simply polls again.
    bool panelGone() const
    {
        CurtainPanelWindow *window = panel();
        if (!window)
            return true;
        const std::optional<CurtainServerWindow> seen = curtainXwininfo(window->window()->winId());
        return !window->window()->isVisible() && seen && !seen->viewable;
    }
    static QString screenshotName(const QString &what)
    {
        return u"junk-curtain-"_s + what + (GetParam() ? u"-composited"_s : u"-plain"_s);
    }
    // Returns once the application reads the new text from its own pasteboard. That does not mean
    // the store has it yet, so tests wait for the capture separately.
    bool copyElsewhere(const QByteArray &text)
    {
        return XClipboard::copy(text)
            && QTest::qWaitFor([&] { return Pasteboard::string() == QString::fromUtf8(text); }, kCurtainE2EWaitMs);
    }
    // Looks at the front item alone, where the latest capture is expected; an older scrap with the
    // same text further down does not count.
    bool captured(const QString &text) const
    {
        const QList<JunkItem> &items = JunkStore::shared().items();
        return !items.isEmpty() && items.front().plainText == text;
    }

    JunkAppRun m_run;
    // Refers to the run's own pointer, not to what it holds, so it follows along when the launch
    // fills it and the quit empties it. It must stay below the run, since members are initialised
    // in order.
    std::unique_ptr<AppShellHarness> &m_harness = m_run.harness;
    TempHome m_home;
    ScopedEnvironment m_env;
    int m_windowOpens = 0;
};

TEST_P(JunkCurtainEndToEndTest, ACopyElsewhereShowsAtTheEdgeAndCopiesBack)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the added one. On a screen
    // 1920 wide starting at 0 it is 1919, so the strip starts at 1640 and covers columns 1640 to
    // 1919.
    const QRect rightFrame(screen.right() + 1 - 280, screen.top(), 280, screen.height());
    ASSERT_TRUE(copyElsewhere("typed in another program"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured(u"typed in another program"_s); }, kCurtainE2EWaitMs));
    // Kept by id, because the next copy takes over the front of the list.
    const QUuid typed = JunkStore::shared().items().front().id;

    // To the middle of the right edge: the strip slides in at its frame, the new scrap first.
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(screen.right()), QString::number(screen.center().y()) }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelOnServer(rightFrame); }, kCurtainE2EWaitMs));
    JunkCurtainView *view = panel()->view();
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->chips().isEmpty());
    EXPECT_EQ(view->chips().first()->item().plainText, u"typed in another program"_s);
    EXPECT_EQ(panel()->window()->testAttribute(Qt::WA_TranslucentBackground), WindowHints::compositingActive());
    // Composited, the server shows the strip over the desktop, never just what it paints.
    saveServerScreenshot(*panel()->window(), screenshotName(u"right"_s), !WindowHints::compositingActive());

    // Something else takes the clipboard; a click on the scrap puts it back.
    ASSERT_TRUE(copyElsewhere("something else"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured(u"something else"_s); }, kCurtainE2EWaitMs));
    CurtainChip *chip = nullptr;
    // The strip follows the store in its own time, so this waits until it holds both scraps and
    // keeps the chip found by that last look.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (chip = view->chip(typed)) != nullptr && view->chips().size() == 2; }, kCurtainE2EWaitMs));
    ASSERT_TRUE(RealPointer::moveTo(*chip, chip->faceRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    // A failed read counts as empty text, so the wait goes on instead of ending the test.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return XClipboard::paste().value_or(QByteArray()) == "typed in another program"; }, kCurtainE2EWaitMs));
    // The copy closes the strip, and the debug log says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelGone(); }, kCurtainE2EWaitMs));
    QFile log(m_home.file(u".velmora/state/junk-curtain-debug.log"_s));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("  hide — "));

    // Back at the edge, then away: it opens and leaves again.
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"200"_s, u"200"_s }));
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(screen.right()), QString::number(screen.center().y()) }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelOnServer(rightFrame); }, kCurtainE2EWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"200"_s, u"200"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelGone(); }, kCurtainE2EWaitMs));

    // The position key: the strip moves to the top edge for its preview, then goes.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+d"_s }));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The top strip starts below anything that reserves space at the top, yet spans the full
    // screen width. With 30 pixels reserved it covers rows 30 to 237.
    const QRect topFrame(screen.left(), available.top(), screen.width(), 208);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelOnServer(topFrame); }, kCurtainE2EWaitMs));
    EXPECT_EQ(UserDefaults::shared().value(u"JunkCurtainEdge"_s), QVariant(u"top"_s));
    EXPECT_TRUE(m_harness->junkCurtain->isPreviewing());
    saveServerScreenshot(*panel()->window(), screenshotName(u"top-preview"_s), !WindowHints::compositingActive());
    // Both must hold in the same look: the preview has ended and the server no longer shows the
    // window.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !m_harness->junkCurtain->isPreviewing() && panelGone(); }, kCurtainE2EWaitMs));
}

TEST_P(JunkCurtainEndToEndTest, TheMainSwitchStopsCapturingKeysAndCurtainAndBringsThemBack)
{
    // The pane is built on its own here, so its services are pointed at the running application's
    // keys, controller and curtain; its switch then acts on the same objects the checks below
    // read.
    JunkPane::Services services = JunkPane::Services::shared();
    services.hotKeys = m_harness->junkHotKeys;
    services.applyGate = [this] {
        m_harness->junkController->applyGate();
    };
    services.rebuildCurtain = [this] {
        m_harness->junkCurtain->rebuild();
    };
    JunkPane pane(services);
    pane.resize(640, 1000);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(pane.mainToggle()->isChecked());

    // No wait follows: the watcher, the curtain and the keys must all be off by the time the click
    // returns.
    pane.mainToggle()->click();
    EXPECT_FALSE(JunkClipboardWatcher::shared().isRunning());
    EXPECT_FALSE(m_harness->junkCurtain->isArmed());
    for (JunkHotKeys::Action action : JunkHotKeys::kActions)
        EXPECT_FALSE(m_harness->junkHotKeys->isRegistered(action));
    // The count to compare with at the end, taken before the copy that must not be captured.
    const qsizetype before = JunkStore::shared().items().size();
    ASSERT_TRUE(copyElsewhere("copied while off"));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+j"_s }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The pointer is left at the edge on purpose, so that switching on has to open the strip
    // without another move.
    ASSERT_TRUE(RealPointer::xdotool(
        { u"mousemove"_s, QString::number(screen.right()), QString::number(screen.center().y()) }));

    // On again: the key and the edge work, and only the next copy is captured.
    pane.mainToggle()->click();
    EXPECT_TRUE(JunkClipboardWatcher::shared().isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->window()->isVisible(); }, kCurtainE2EWaitMs))
        << "the pointer still rests at the edge";
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, u"200"_s, u"200"_s }));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+j"_s }));
    // One press was sent while off and one while on, so a count of one means that only the second
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_windowOpens == 1; }, kCurtainE2EWaitMs));
    EXPECT_EQ(m_windowOpens, 1) << "the press while off reached nobody";
    ASSERT_TRUE(copyElsewhere("copied while on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured(u"copied while on"_s); }, kCurtainE2EWaitMs));
    // Two copies were made since the count was taken, but only the one made while on may add a
    // scrap.
    EXPECT_EQ(JunkStore::shared().items().size(), before + 1);
}

// Bool() yields false and true, so each test above runs twice, with the mode as the ending of its
// name, such as TheMainSwitchStopsCapturingKeysAndCurtainAndBringsThemBack/WithCompositor.
INSTANTIATE_TEST_SUITE_P(
    Compositing, JunkCurtainEndToEndTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? "WithCompositor" : "WithoutCompositor";
    });

} // namespace
