/*
 * Connects WebDAVClient to TLS servers whose certificate does or does not match the one it was
 * configured with, then checks the returned error, the text on standard error and what the server
 * received. One test uses an openssl process that takes a single connection and prints what
 * arrives, so the absence of request text can be checked. The other uses a real rclone server with
 * a matching, a wrong and an undecodable certificate text. The fixture makes two certificates, and
 * the tests decide which side gets which.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "LoopbackServers.h"
#include "Support/RealPeer.h"
#include "WebDAVClient.h"

#include <curl/curl.h>

namespace
{

namespace fs = std::filesystem;
constexpr char kMismatchLine[] = "cert pin mismatch — refusing loopback connection";
constexpr char kPass[] = "pin-test-password";

// An `openssl s_server` for one connection with its own certificate; it prints whatever
// request data reaches it.
class StrangerServer
{
public:
    // The port is picked before the process exists, and the wait for "ACCEPT" holds the test back
    // until the server is ready for the client.
    bool start(const TestCertificate &certificate)
    {
        m_port = unusedPort();
        return m_process.start({ "openssl",
                   "s_server",
                   "-accept",
                   "127.0.0.1:" + std::to_string(m_port),
                   "-cert",
                   certificate.certPath,
                   "-key",
                   certificate.keyPath,
                   "-naccept",
                   "1",
                   "-ign_eof" })
            && m_process.waitForOutput("ACCEPT", std::chrono::seconds(30));
    }
    // Everything it printed, once it has handled its one connection.
    std::string finish()
    {
        // With -naccept 1 the server ends by itself after its connection, so stop() runs only
        // after 60 seconds without an end. Both ways the output has been read to its end before it
        // is returned.
        if (!m_process.wait(std::chrono::seconds(60)))
            m_process.stop();
        return m_process.output();
    }
    int port() const
    {
        return m_port;
    }

private:
    ChildProcess m_process;
    int m_port = 0;
};

class PinningTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingProgram("openssl"));
        m_ours = TestCertificate::make(m_home.root(), "ours");
        m_theirs = TestCertificate::make(m_home.root(), "theirs");
        // An empty PEM would turn the first case below into a second EmptyCertPEM case, so the
        // setup fails first.
        ASSERT_FALSE(m_ours.pem.empty() || m_theirs.pem.empty());
    }

    TestHome m_home;
    TestCertificate m_ours;
    TestCertificate m_theirs;
};

TEST_F(PinningTest, AnotherCertificateFailsTheHandshakeBeforeAnyRequest)
{
    // The server presents m_theirs in each case. The last row pins that same certificate with a
    // blank after the fourth character of its second line, and must fail without the mismatch
    // line.
    const struct {
        const char *name;
        std::string certPEM;
        int logLines;
    } cases[] = {
        { "OtherCertificate", m_ours.pem, 1 },
        { "EmptyCertPEM", "", 1 },
        { "BlankInsideCertPEM", std::string(m_theirs.pem).insert(m_theirs.pem.find('\n') + 5, " "), 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StrangerServer stranger;
        ASSERT_TRUE(stranger.start(m_theirs));
        WebDAVClient client({ stranger.port(), "vl", kPass, c.certPEM });
        testing::internal::CaptureStderr();
        const auto listed = client.list("/Docs");
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().domain, FPError::Domain::Transport);
        EXPECT_EQ(listed.error().httpStatus, 0);
        // Counts the line instead of looking for it, so a refusal logged twice fails as well.
        EXPECT_EQ(occurrences(logged, kMismatchLine), c.logLines) << logged << listed.error().description;
        EXPECT_EQ(logged.find(kPass), std::string::npos);
        const std::string seen = stranger.finish();
        // The server saw a handshake and no request line, header or credential.
        EXPECT_NE(seen.find("ACCEPT"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("PROPFIND"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Authorization"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Depth"), std::string::npos) << seen;
    }
}

TEST_F(PinningTest, ThePinnedServerIsAcceptedAndEveryNewConnectionIsChecked)
{
    REQUIRE_REAL_PEER(RealPeer::missingProgram("rclone"));
    fs::create_directories(m_home.root() / "served" / "Docs");
    RcloneWebDAV server;
    ASSERT_TRUE(server.start(m_home.root() / "served", m_ours, "vl", kPass)) << server.output();

    WebDAVClient pinned({ server.port(), "vl", kPass, m_ours.pem });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pinned.list("/"));
    EXPECT_TRUE(pinned.stat("/Docs"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The same real server refuses a client pinned to another certificate, every time.
    WebDAVClient wrong({ server.port(), "vl", kPass, m_theirs.pem });
    testing::internal::CaptureStderr();
    // Three calls on one client must log three lines; a check made only for the first connection
    // would give fewer.
    for (int i = 0; i < 3; ++i) {
        const auto listed = wrong.list("/");
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().domain, FPError::Domain::Transport);
    }
    EXPECT_EQ(occurrences(testing::internal::GetCapturedStderr(), kMismatchLine), 3);

    // A certificate text that does not decode refuses quietly.
    WebDAVClient broken({ server.port(), "vl", kPass, std::string(m_ours.pem).insert(40, "\t") });
    // In a PEM that opens with the 27-character BEGIN CERTIFICATE line and a newline, offset 40
    // lies twelve characters into the base64 body.
    EXPECT_EQ(broken.pinnedDER(), std::nullopt);
    testing::internal::CaptureStderr();
    const auto refused = broken.list("/");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, FPError::Domain::Transport);
}

} // namespace
