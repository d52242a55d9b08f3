/*
 * Sets up the key, bundle and environment the diagnostics tests share, and builds the manifests
 * their server hands out. The key drawn in the constructor goes into the bundle's Info.plist and
 * also signs what signedManifest returns, so the two belong together.
 */
#include "DiagnosticsFixture.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include "Support/TestCa.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

DiagnosticsFixture::DiagnosticsFixture()
    : m_key(ManifestSigner::freshKey())
{
}

void DiagnosticsFixture::SetUp()
{
    ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
    ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
    m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"3.1.0"_s, m_key));
    m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
    m_environment.set("VELMORA_TEST_URL_debugUploadURL", m_server.url(u"/api/debug/upload"_s).toString());
    m_environment.set("VELMORA_TEST_URL_debugDisableURL", m_server.url(u"/api/debug/disable"_s).toString());
    m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
}

QByteArray DiagnosticsFixture::signedManifest(
    bool crash, bool perf, bool events, const std::optional<QByteArray> &debugTargets) const
{
    // The targets are spliced in as a whole JSON member with its own trailing comma; without
    // targets nothing is inserted.
    QByteArray body = ManifestSigner::body(u"3.1.0"_s,
        debugTargets ? QByteArray("\n  \"debug_targets\": " + *debugTargets + ",") : QByteArray());
    const QByteArray original = R"("telemetry": {"crash": true, "perf": false, "events": true,)";
    const QByteArray wanted = QByteArray(R"("telemetry": {"crash": )") + (crash ? "true" : "false")
        + R"(, "perf": )" + (perf ? "true" : "false") + R"(, "events": )" + (events ? "true" : "false") + ",";
    // replace() does nothing when the text is not found, which would leave the default switches in
    // place unnoticed.
    EXPECT_TRUE(body.contains(original)) << "the signer's body changed";
    body.replace(original, wanted);
    // Signing comes last, since a later edit would invalidate the signature.
    return ManifestSigner::sign(body, m_key);
}

void DiagnosticsFixture::serveManifest(const QByteArray &body)
{
    m_server.enqueue({ .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = body,
        .path = u"/manifest.json"_s });
}
