/*
 * Runs the built application twice over one home directory and follows a fatal signal from the
 * crash to its report. The first start must create the pending-crashes folder and cache the
 * manifest; the test then sends SIGSEGV and checks the marker left on disk. The second start must
 * deliver one report to the local server and empty the folder. Both starts share m_home, m_server
 * and m_app, so start() can be called again only once the earlier process has ended.
 */
#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "../Updates/ManifestSigner.h"
#include "Platform/PlatformPaths.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Updates/ManifestSignature.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kCrashWaitMs = 60000;

// The built application, offscreen, in a home of its own, its service on a local HTTPS server
// that answers the signed manifest (crash telemetry on) and takes every report.
class CrashAsAUserSeesIt : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        // Signed with the key the built application checks against.
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
        const QString key = ManifestSignature::manifestSigningKey();
        PlatformPaths::setBundlePath(QString());
        const QByteArray body = ManifestSigner::body(u"1.0.0"_s);
        // Without this check, a body with crash telemetry off would show up much later, as a
        // timeout while waiting for the report.
        ASSERT_TRUE(body.contains(R"("crash": true)")) << "the signer's body changed";
        m_manifest = ManifestSigner::sign(body, key);
        m_server.setFallback({ .status = 200 });
    }

    void start()
    {
        // Queued anew on each call, so the second launch finds manifest answers however many the
        // first one used.
        for (int i = 0; i < 4; ++i)
            m_server.enqueue({ .status = 200,
                .headers = { { "Content-Type", "application/json" } },
                .body = m_manifest,
                .path = u"/manifest.json"_s });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inserted over the system environment, so these values win. The home is the same on each
        // start, which lets the second launch find what the first left behind.
        for (const auto &[name, value] : TempHome::layOut(m_home.path()))
            env.insert(QString::fromLatin1(name), value);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"VELMORA_TEST_URL_serviceBaseURL"_s, m_server.baseUrl().toString());
        // The fallback address leads to the same server, so a request sent there is recorded too.
        env.insert(u"VELMORA_TEST_URL_serviceFallbackBaseURL"_s, m_server.baseUrl().toString());
        env.insert(u"VELMORA_TEST_CA_FILE"_s, TestCa::shared().caFile());
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s, {});
        ASSERT_TRUE(m_app.waitForStarted(kCrashWaitMs));
    }

    void TearDown() override
    {
        // The second launch is still running when the test passes, so this is the normal way it
        // ends, before the server and home are destroyed.
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    QString velmora(const QString &relative) const
    {
        return m_home.file(u".velmora/"_s + relative);
    }

    QList<LocalHttpServer::Request> crashReports() const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            if (request.path == "/api/telemetry/crash")
                found << request;
        }
        return found;
    }

    TempHome m_home;
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    QByteArray m_manifest;
    QProcess m_app;
};

TEST_F(CrashAsAUserSeesIt, ASegfaultIsReportedByTheNextStart)
{
    start();
    // Up, crash capture installed, and the signed manifest cached for the next start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo(velmora(u"state/pending-crashes"_s)).isDir()
                && QFileInfo::exists(velmora(u"state/manifest-v2-cache.json"_s));
        },
        kCrashWaitMs));
    HomeProcesses::signalChild(m_app, SIGSEGV);
    ASSERT_TRUE(m_app.waitForFinished(kCrashWaitMs));
    // The process must die of the signal itself: a handler that called exit() would give
    // NormalExit. For a crash on Unix, QProcess gives the signal number as the exit code.
    EXPECT_EQ(m_app.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(m_app.exitCode(), SIGSEGV);
    EXPECT_EQ(FileChecks::contentOf(velmora(u"state/pending-crashes/last-signal.sig"_s)), "SIGSEGV\n");
    EXPECT_EQ(FileChecks::modeOf(velmora(u"state/pending-crashes/last-signal.sig"_s)), 0600);
    EXPECT_TRUE(crashReports().isEmpty());

    start();
    // Waits for both conditions, because the server records the report before the application can
    // have handled the answer and removed the marker.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !crashReports().isEmpty() && QDir(velmora(u"state/pending-crashes"_s)).isEmpty(); }, kCrashWaitMs))
        << crashReports().size() << " reports";
    const QList<LocalHttpServer::Request> reports = crashReports();
    ASSERT_EQ(reports.size(), 1);
    // With exceptions off, malformed JSON gives a discarded value, which fails is_object() below
    // and prints the raw body.
    const nlohmann::json body = nlohmann::json::parse(reports.first().body.toStdString(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << reports.first().body.toStdString();
    EXPECT_EQ(body.value("crash_message", ""), "POSIX signal: SIGSEGV (recovered from previous launch)");
    EXPECT_FALSE(body.contains("stack_trace"));
    // QDir::isEmpty() leaves hidden files out by default; this listing includes them.
    EXPECT_EQ(QDir(velmora(u"state/pending-crashes"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

} // namespace
