#include "Platform/HostNames.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace
{

TEST(HostNamesTest, FallsBackToTheKernelHostNameWithoutAPrettyName)
{
    if (QFile(u"/etc/machine-info"_s).exists())
        GTEST_SKIP() << "this machine sets a pretty host name";
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(HostNames::computerName(), QString::fromUtf8(name));
}

#ifdef VELMORA_TEST_BUILD
TEST(HostNamesTest, TestOverrideWinsAndCanBeCleared)
{
    const QString machine = HostNames::computerName();
    HostNames::setComputerNameForTesting(u"Lab’s Mac mini"_s);
    EXPECT_EQ(HostNames::computerName(), u"Lab’s Mac mini"_s);
    HostNames::setComputerNameForTesting(std::nullopt);
    EXPECT_EQ(HostNames::computerName(), machine);
}
#endif

} // namespace
