#include "Support/RealPeer.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

void requireMissingPeer()
{
    REQUIRE_REAL_PEER(std::optional<std::string>("rclone is not installed"));
}

TEST(RealPeerTest, OnlyCiTrueIsStrict)
{
    const struct {
        const char *value; // nullptr: unset
        bool strict;
    } cases[] = {
        { nullptr, false },
        { "", false },
        { "false", false },
        { "0", false },
        { "TRUE ", false },
        { "true", true },
        { "1", true },
    };
    ScopedEnvironment environment;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            environment.set("CI", QString::fromUtf8(c.value));
        else
            environment.unset("CI");
        EXPECT_EQ(RealPeer::strict(), c.strict);
    }
}

TEST(RealPeerTest, AMissingPeerFailsInCi)
{
    ScopedEnvironment environment;
    environment.set("CI", u"true"_s);
    EXPECT_FATAL_FAILURE(requireMissingPeer(), "rclone is not installed (CI=true");
}

TEST(RealPeerTest, ProgramsAreFoundOnPathOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string bin = folder.path().toStdString();
    const std::string tool = bin + "/velmora-peer-probe";
    std::ofstream(tool) << "#!/bin/sh\n";
    std::filesystem::create_directory(bin + "/velmora-folder-not-a-program");
    std::ofstream(bin + "/velmora-not-executable") << "x";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

    ScopedEnvironment environment;
    environment.set("PATH", QString::fromStdString("/nonexistent::" + bin));
    EXPECT_EQ(RealPeer::onPath("velmora-peer-probe"), tool);
    EXPECT_FALSE(RealPeer::missingProgram("velmora-peer-probe"));
    for (const char *name : { "velmora-folder-not-a-program", "velmora-not-executable", "velmora-no-such-program", "" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RealPeer::onPath(name), "");
        EXPECT_TRUE(RealPeer::missingProgram(name));
    }
    EXPECT_EQ(RealPeer::onPath(tool), tool);
    EXPECT_EQ(RealPeer::onPath(bin + "/velmora-not-executable"), "");
}

TEST(RealPeerTest, TheJsPeerNeedsNodeAndItsInstalledPackages)
{
    QTemporaryDir interop;
    ASSERT_TRUE(interop.isValid());
    const std::string dir = interop.path().toStdString();
    QTemporaryDir bin;
    const std::string node = bin.path().toStdString() + "/node";
    std::ofstream(node) << "#!/bin/sh\n";
    std::filesystem::permissions(node, std::filesystem::perms::owner_all);

    ScopedEnvironment environment;
    environment.set("PATH", bin.path());
    const auto noPackages = RealPeer::missingJsPeer(dir);
    ASSERT_TRUE(noPackages);
    EXPECT_NE(noPackages->find("npm ci in " + dir), std::string::npos) << *noPackages;
    std::filesystem::create_directories(dir + "/node_modules/libp2p");
    EXPECT_FALSE(RealPeer::missingJsPeer(dir));
    EXPECT_TRUE(RealPeer::missingJsPeer(dir, "@libp2p/mdns"));

    environment.set("PATH", u"/nonexistent"_s);
    const auto noNode = RealPeer::missingJsPeer(dir);
    ASSERT_TRUE(noNode);
    EXPECT_NE(noNode->find("node is not installed"), std::string::npos) << *noNode;
}

} // namespace
