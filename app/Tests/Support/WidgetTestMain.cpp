#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "FatalSignalTrace.h"
#include "Platform/PlatformPaths.h"
#include "Platform/Views/ScreenColormap.h"
#include "SharedDisplay.h"
#include "XvfbDisplay.h"

// Test programs of views: a QApplication on an Xvfb display of their own (the test command's
// pool gives one, otherwise a private server starts), so windows are really shown and
// screenshots look as users see them. Without Xvfb (or while ctest only lists the tests) the
// offscreen platform serves.
int main(int argc, char **argv)
{
    FatalSignalTrace::install();
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XvfbDisplay> xvfb;
    QString shared;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !GTEST_FLAG_GET(list_tests)) {
        // A program that names a screen size of its own (VELMORA_TEST_SCREEN, such as
        // 1920x1080x24) gets a server of that size rather than one of the pool's.
        const std::string screen = qEnvironmentVariable("VELMORA_TEST_SCREEN").toStdString();
        QString display = shared = screen.empty() ? SharedDisplay::take() : QString();
        if (display.isEmpty()) {
            xvfb = screen.empty() ? std::make_unique<XvfbDisplay>()
                                  : std::make_unique<XvfbDisplay>(std::vector<std::string> { "-screen", "0", screen });
            display = xvfb->display();
        }
        if (!display.isEmpty()) {
            qputenv("DISPLAY", display.toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
        // As the application does before its first window.
        ScreenColormap::install();
        status = RUN_ALL_TESTS();
    }
    if (!shared.isEmpty())
        SharedDisplay::release(shared);
    return status;
}
