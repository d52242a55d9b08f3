#include <memory>

#include <gtest/gtest.h>

#include <QApplication>

#include "Platform/PlatformPaths.h"
#include "XvfbDisplay.h"

// Test programs of views: a QApplication on a private Xvfb display, so windows are really
// shown and screenshots look as users see them. Without Xvfb (or while ctest only lists the
// tests) the offscreen platform serves.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XvfbDisplay> xvfb;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !GTEST_FLAG_GET(list_tests)) {
        xvfb = std::make_unique<XvfbDisplay>();
        if (!xvfb->display().isEmpty()) {
            qputenv("DISPLAY", xvfb->display().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
        status = RUN_ALL_TESTS();
    }
    return status;
}
