// The opening display on a display of two screens side by side, with a window manager and a
// compositor as a desktop has them: it centres on the screen under the pointer, not the one
// with the key window, takes no focus and lets a click through to the window under it.
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "AppsWindow/Views/OpeningHUD.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Views/PanelWindow.h"
#include "Support/RealPointer.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"
#include "Support/XvfbDisplay.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScreensWaitMs = 30000;

// Counts the presses that reach it.
class PressTarget final : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

QScreen *screenNamed(int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return index < screens.size() ? screens.at(index) : nullptr;
}

TEST(OpeningHUDScreensTest, CentresOnThePointersScreenTakesNoFocusAndLetsClicksThrough)
{
    if (const auto why = RealPointer::missing())
        GTEST_SKIP() << *why;
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the display has no second screen";
    QScreen *first = screenNamed(0);
    QScreen *second = screenNamed(1);
    ASSERT_NE(first->geometry(), second->geometry());

    // The key window on the first screen; a window to click through to on the second.
    QWidget key;
    key.setWindowTitle(u"Key"_s);
    key.setGeometry(QRect(first->geometry().topLeft() + QPoint(60, 60), QSize(400, 300)));
    key.show();
    key.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&key, kScreensWaitMs));
    PressTarget under;
    under.setWindowTitle(u"Under"_s);
    under.setAutoFillBackground(true);
    QPalette green = under.palette();
    green.setColor(QPalette::Window, QColor(40, 160, 90));
    under.setPalette(green);
    under.setGeometry(QRect(second->geometry().center() - QPoint(300, 220), QSize(600, 440)));
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    // The pointer on the second screen, over the window there; a click there reaches it.
    ASSERT_TRUE(RealPointer::moveTo(under, QPoint(under.width() / 2, under.height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->geometry().contains(QCursor::pos()); }, kScreensWaitMs));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return under.presses == 1; }, kScreensWaitMs));
    key.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&key, kScreensWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::inputFocus() == quint32(key.winId()); }, kScreensWaitMs))
        << "focus on " << XServerFacts::inputFocus() << ", key " << key.winId() << ", under " << under.winId();
    const quint32 focusBefore = XServerFacts::inputFocus();

    OpeningHUD hud;
    hud.show(u"Editor"_s, u"/nonexistent/Editor.app"_s, 60);
    PanelWindow *panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect expected(second->geometry().center().x() + 1 - 150, second->geometry().center().y() + 1 - 105, 300, 210);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return XServerFacts::windowState(quint32(panel->winId())).geometry.center() == expected.center(); },
        kScreensWaitMs))
        << "the panel is at " << XServerFacts::windowState(quint32(panel->winId())).geometry.x();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->windowOpacity() >= 0.999; }, kScreensWaitMs));

    // What the user sees, from the X server.
    WidgetChecks::saveScreenImage(u"apps-opening-hud-two-screens"_s, first->virtualGeometry());

    EXPECT_EQ(QApplication::activeWindow(), &key);
    EXPECT_EQ(XServerFacts::inputFocus(), focusBefore);
    EXPECT_NE(XServerFacts::inputFocus(), quint32(panel->winId()));

    // A click on the panel's middle reaches the window under it.
    ASSERT_TRUE(RealPointer::moveTo(under, under.mapFromGlobal(expected.center())));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return under.presses == 2; }, kScreensWaitMs));
    EXPECT_EQ(hud.panel(), panel); // the click did not dismiss it
    hud.dismiss(false);
}

// A helper program that lives as long as the test program and no longer.
struct Companion {
    std::unique_ptr<QProcess> process;

    bool start(const QString &program, const QStringList &arguments)
    {
        process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process->start();
        return process->waitForStarted();
    }
    ~Companion()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
};

// The screen split into two monitors, left 1280x800 and right 1024x768, the way RandR 1.5
// describes a desktop of two displays (Qt builds its screens from these monitors). The left
// one takes the screen's output, so the server drops the automatic monitor of the whole
// screen. RandR's library is Qt's own dependency but ships no headers here: its extension id
// is looked up at run time and the two requests are written out as the protocol lays them.
bool splitIntoTwoMonitors(const QByteArray &display)
{
    struct MonitorInfo {
        xcb_atom_t name;
        uint8_t primary;
        uint8_t automatic;
        uint16_t nOutput;
        int16_t x;
        int16_t y;
        uint16_t width;
        uint16_t height;
        uint32_t widthMm;
        uint32_t heightMm;
    };
    static_assert(sizeof(MonitorInfo) == 24);
    constexpr uint8_t kQueryVersion = 0;
    constexpr uint8_t kGetMonitors = 42;
    constexpr uint8_t kSetMonitor = 43;
    void *library = ::dlopen("libxcb-randr.so.0", RTLD_NOW);
    auto *randr = library ? static_cast<xcb_extension_t *>(::dlsym(library, "xcb_randr_id")) : nullptr;
    if (!randr)
        return false;
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    struct Head {
        uint8_t major;
        uint8_t minor;
        uint16_t length;
        uint32_t value;
    };
    // Sends the head and `tail`; answers the reply (freed by the caller) or, without one, null.
    const auto request = [&](uint8_t minor, uint32_t value, const void *tail, std::size_t tailSize, bool isVoid) {
        const xcb_protocol_request_t kind { tail ? std::size_t(2) : std::size_t(1), randr, minor, uint8_t(isVoid) };
        Head head { 0, 0, 0, value };
        iovec parts[4] {};
        parts[2] = { &head, sizeof head };
        parts[3] = { const_cast<void *>(tail), tailSize };
        const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kind);
        xcb_generic_error_t *error = nullptr;
        void *reply = isVoid ? static_cast<void *>(xcb_request_check(c, { sequence }))
                             : xcb_wait_for_reply(c, sequence, &error);
        free(error);
        return reply;
    };
    const uint32_t wanted[2] = { 1, 5 };
    // Query version carries two numbers: the first in the head, the second as its tail.
    free(request(kQueryVersion, wanted[0], &wanted[1], 4, false));
    std::optional<uint32_t> output;
    // Get monitors: the root, then "active only" off and three bytes of padding.
    const uint32_t allMonitors = 0;
    if (auto *reply = static_cast<uint8_t *>(request(kGetMonitors, root, &allMonitors, 4, false))) {
        uint32_t count = 0;
        std::memcpy(&count, reply + 12, 4);
        MonitorInfo first {};
        if (count > 0) {
            std::memcpy(&first, reply + 32, sizeof first);
            if (first.nOutput > 0) {
                uint32_t id = 0;
                std::memcpy(&id, reply + 32 + sizeof first, 4);
                output = id;
            }
        }
        free(reply);
    }
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    };
    struct {
        MonitorInfo info;
        uint32_t output;
    } left { { atom("LEFT"), 1, 0, uint16_t(output ? 1 : 0), 0, 0, 1280, 800, 338, 211 }, output.value_or(0) };
    const MonitorInfo right { atom("RIGHT"), 0, 0, 0, 1280, 0, 1024, 768, 271, 203 };
    bool ok = output.has_value();
    for (const auto &[tail, size] : { std::pair<const void *, std::size_t> { &left, sizeof left },
             std::pair<const void *, std::size_t> { &right, sizeof right } }) {
        if (void *error = request(kSetMonitor, root, tail, size, true)) {
            free(error);
            ok = false;
        }
    }
    ok = ok && !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}
} // namespace

// Its own display: one X screen shown as two monitors side by side (kept when the splitting
// client leaves: no server reset), openbox managing the windows and xcompmgr
// compositing them (the panel's opacity needs a compositor).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XvfbDisplay> xvfb;
    Companion windowManager;
    Companion compositor;
    if (!GTEST_FLAG_GET(list_tests)) {
        xvfb = std::make_unique<XvfbDisplay>(std::vector<std::string> {
            "-screen", "0", "2304x800x24", "-noreset" });
        if (xvfb->display().isEmpty()) {
            std::cerr << "Xvfb did not start\n";
            return 1;
        }
        qputenv("DISPLAY", xvfb->display().toLocal8Bit());
        if (!splitIntoTwoMonitors(xvfb->display().toLocal8Bit())) {
            std::cerr << "the display could not be split into two monitors\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
        if (xvfb) {
            if (!windowManager.start(u"/usr/bin/openbox"_s, { u"--sm-disable"_s })
                || !compositor.start(u"/usr/bin/xcompmgr"_s, {})) {
                std::cerr << "openbox or xcompmgr did not start\n";
                return 1;
            }
            // Ready once the manager has claimed the screen: a probe window gets its frame.
            QWidget probe;
            probe.show();
            const bool managed = QTest::qWaitFor(
                [&] { return XServerFacts::windowState(quint32(probe.winId())).embedded; }, kScreensWaitMs);
            probe.hide();
            if (!managed) {
                std::cerr << "openbox never managed a window\n";
                return 1;
            }
        }
        status = RUN_ALL_TESTS();
    }
    return status;
}
