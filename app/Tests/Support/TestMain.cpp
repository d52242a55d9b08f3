#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FatalSignalTrace.h"
#include "Platform/PlatformPaths.h"

// Every test program has an event loop and looks up tools in the bundle the build laid out.
int main(int argc, char **argv)
{
    FatalSignalTrace::install();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    return RUN_ALL_TESTS();
}
