/*
 * Checks that the computer name is the kernel's host name when the machine sets no pretty name.
 */
#include "Platform/HostNames.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(HostNamesTest, FallsBackToTheKernelHostNameWithoutAPrettyName)
{
    if (QFile(u"/etc/machine-info"_s).exists())
        GTEST_SKIP() << "this machine sets a pretty host name";
    ScopedEnvironment env;
    env.unset("VELMORA_TEST_COMPUTER_NAME");
    // One byte is held back so that a truncated name still ends in a zero.
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(HostNames::computerName(), QString::fromUtf8(name));
}

} // namespace
