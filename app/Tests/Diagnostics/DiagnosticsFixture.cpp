#include "DiagnosticsFixture.h"

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QTest>

#include "Foundation/ProductSettings.h"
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
    QByteArray body = ManifestSigner::body(u"3.1.0"_s,
        debugTargets ? QByteArray("\n  \"debug_targets\": " + *debugTargets + ",") : QByteArray());
    const QByteArray original = R"("telemetry": {"crash": true, "perf": false, "events": true,)";
    const QByteArray wanted = QByteArray(R"("telemetry": {"crash": )") + (crash ? "true" : "false")
        + R"(, "perf": )" + (perf ? "true" : "false") + R"(, "events": )" + (events ? "true" : "false") + ",";
    EXPECT_TRUE(body.contains(original)) << "the signer's body changed";
    body.replace(original, wanted);
    return ManifestSigner::sign(body, m_key);
}

void DiagnosticsFixture::serveManifest(const QByteArray &body)
{
    m_server.enqueue({ .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = body,
        .path = u"/manifest.json"_s });
}

namespace PinSealer
{

ManifestV2::DebugTargetEntry seal(const QString &applicationID, const QString &pin, const std::optional<QByteArray> &label)
{
    QProcess sealer;
    sealer.start(u"python3"_s,
        { QStringLiteral(VELMORA_PIN_SEALER), QString::fromUtf8(label.value_or(QByteArray(ProductSettings::kPinLabel))),
            applicationID, pin });
    EXPECT_TRUE(sealer.waitForFinished(30000));
    EXPECT_EQ(sealer.exitCode(), 0) << sealer.readAllStandardError().toStdString();
    const nlohmann::json sealed = nlohmann::json::parse(sealer.readAllStandardOutput().toStdString(), nullptr, false);
    if (sealed.is_discarded() || !sealed.is_object()) {
        ADD_FAILURE() << "the sealer printed no entry";
        return {};
    }
    return { applicationID, QString::fromStdString(sealed.value("pin_ciphertext", "")),
        QString::fromStdString(sealed.value("pin_nonce", "")) };
}

QByteArray targetsJson(const QList<ManifestV2::DebugTargetEntry> &entries)
{
    nlohmann::json list = nlohmann::json::array();
    for (const ManifestV2::DebugTargetEntry &entry : entries)
        list.push_back({ { "application_id", entry.applicationID.toStdString() },
            { "pin_ciphertext", entry.pinCiphertext.toStdString() }, { "pin_nonce", entry.pinNonce.toStdString() } });
    return QByteArray::fromStdString(list.dump());
}

} // namespace PinSealer
