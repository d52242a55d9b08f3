#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DaemonProcess.h"
#include "TestNetwork.h"

// Base of fixtures that drive a real ravelind (the test target defines RAVELIND_PROGRAM). The daemon
// listens on all interfaces and multicasts, so it only ever runs inside a namespace the test made.
class NamespacedDaemonTest : public testing::Test
{
protected:
    static std::string program()
    {
        return DaemonProcess::program(RAVELIND_PROGRAM);
    }

    // Call first in SetUp, and return when IsSkipped(): namespaces can't be made here.
    void makeNamespace(const std::string &tag)
    {
        std::string whyNot;
        m_ns = ruzoda::p2p::test::NetNamespace::create(tag, whyNot);
        if (!m_ns)
            GTEST_SKIP() << "skipped: " << whyNot;
    }
    // ravelind started as the application starts it, inside the namespace, keeping its state in
    // `stateDir` and on the local network only, unless `environment` says otherwise. `wrapper` runs
    // before it (a resource limit, a mount namespace) and must exec the program it is given last.
    DaemonProcess &startDaemon(const std::filesystem::path &stateDir,
        std::map<std::string, std::string> environment = {},
        std::vector<std::string> wrapper = {})
    {
        environment.emplace("RUZODA_STATE_DIR", stateDir.string());
        environment.emplace("RUZODA_LOCAL_ONLY", "1");
        m_daemon = std::make_unique<DaemonProcess>();
        wrapper.push_back(program());
        EXPECT_TRUE(m_daemon->start(m_ns->exec(std::move(wrapper)), environment));
        return *m_daemon;
    }
    // The reply to one line; empty (and a failure) when none comes.
    std::string ask(const std::string &line)
    {
        EXPECT_TRUE(m_daemon->writeLine(line));
        const std::optional<std::string> reply = m_daemon->readReply(std::chrono::seconds(60));
        EXPECT_TRUE(reply) << "no reply to " << line;
        return reply.value_or("");
    }

    std::unique_ptr<ruzoda::p2p::test::NetNamespace> m_ns;
    std::unique_ptr<DaemonProcess> m_daemon;
};
