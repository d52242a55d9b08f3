/*
 * Follows a signed release manifest from an HTTPS server through a separate fetcher process to the
 * text that process prints. The key that signs the answer is also written into the installed
 * bundle's property list, and the environment carries the server's address and certificate file to
 * the child. Each launch is a new process, so what it knows from an earlier one must come from the
 * cache in HOME.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "ManifestSigner.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;

namespace
{

// An installed build 1.0.0 in its own HOME, its service on a local HTTPS server, and the
// fetcher run as a program of its own for each launch.
class SignedManifestAsAUserSeesIt : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"1.0.0"_s, m_key));
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    }

    QString launch(const QString &command)
    {
        QProcess probe;
        // The probe takes the bundle's root, two levels above its resources, and a command. It
        // inherits this process's environment, so the variables from SetUp reach it.
        probe.start(QStringLiteral(VELMORA_MANIFEST_PROBE),
            { QDir(m_bundle.resources() + u"/../.."_s).absolutePath(), command });
        EXPECT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        return QString::fromUtf8(probe.readAllStandardOutput());
    }

    // Made once per test, before the other members, and shared by the property list and the
    // signature.
    const QString m_key = ManifestSigner::freshKey();
    TempHome m_home;
    TestBundle m_bundle { u"1.0.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_environment;
};

TEST_F(SignedManifestAsAUserSeesIt, ANewerReleaseIsSeenAndRememberedButAnEditedCacheIsNot)
{
    // Only one answer is queued, for the one fetch made while the server is up.
    m_server.enqueue({ .status = 200, .body = ManifestSigner::sign(ManifestSigner::body(u"2.4.1"_s), m_key) });
    QString state = launch(u"fetch"_s);
    EXPECT_TRUE(state.contains(u"manifest: 2.4.1\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"fresh: yes\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"update available: yes\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"update required: no\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"last error: none\n"_s)) << state.toStdString();

    // The service is gone: the next launch still knows the release from its cache.
    m_server.stop();
    state = launch(u"fetch"_s);
    EXPECT_TRUE(state.contains(u"manifest: 2.4.1\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"fresh: no\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"update available: yes\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"last error: Network error: "_s)) << state.toStdString();

    // Someone edits the cached release by hand: it is no longer believed.
    const QString cache = m_home.file(u".velmora/state/manifest-v2-cache.json"_s);
    QByteArray body = FileChecks::contentOf(cache);
    ASSERT_TRUE(body.contains("\"2.4.1\""));
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Only the version changes and the signature stays, so it no longer matches. Were the spacing
    // in the cache different, nothing would be replaced and the check for "none" below would fail.
    file.write(body.replace("\"version\": \"2.4.1\"", "\"version\": \"9.9.9\""));
    file.close();
    // Uses show because the server is stopped: a fetch would add a network error, while here the
    // refused cache must leave no error at all.
    state = launch(u"show"_s);
    EXPECT_TRUE(state.contains(u"manifest: none\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"update available: no\n"_s)) << state.toStdString();
    EXPECT_TRUE(state.contains(u"last error: none\n"_s)) << state.toStdString();
}

} // namespace
