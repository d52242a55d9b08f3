#include <memory>

#include <gtest/gtest.h>

#include <QApplication>

#include "FatalSignalTrace.h"
#include "Platform/DesktopSession.h"
#include "Platform/PlatformPaths.h"
#include "WestonDesktop.h"

// Test programs of a Wayland desktop: weston with XWayland, and the application object made as
// the application makes it, choosing its platform the same way. VELMORA_TEST_QPA names a
// platform the user chose (QT_QPA_PLATFORM); unset, the choice is the application's own.
// Without weston (or while ctest only lists the tests) the offscreen platform serves and the
// tests say why they can't run.
int main(int argc, char **argv)
{
    FatalSignalTrace::install();
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<WestonDesktop> desktop;
    qunsetenv("QT_QPA_PLATFORM");
    if (!GTEST_FLAG_GET(list_tests))
        desktop = std::make_unique<WestonDesktop>();
    if (desktop && desktop->failure().isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", desktop->runtimeDir().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", desktop->waylandDisplay().toLocal8Bit());
        qputenv("DISPLAY", desktop->x11Display().toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "wayland");
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_QPA"))
            qputenv("QT_QPA_PLATFORM", qgetenv("VELMORA_TEST_QPA"));
        WestonDesktop::setRunning(desktop.get());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        WestonDesktop::setRunning(nullptr, desktop ? desktop->failure() : QString());
    }
    DesktopSession::choosePlatform();
    int status = 0;
    {
        QApplication app(argc, argv);
        DesktopSession::restoreEnvironment();
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
        status = RUN_ALL_TESTS();
    }
    WestonDesktop::setRunning(nullptr);
    return status;
}
