#include "Foundation/ServiceRequests.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include "Foundation/AppVersion.h"
#include "Foundation/MachineIdentity.h"
#include "Platform/TestHooks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(ServiceRequests, SetsTheThreeHeadersReplacingEarlierValues)
{
    QNetworkRequest request(QUrl(u"https://127.0.0.1/x"_s));
    request.setRawHeader("User-Agent", "curl/8");
    request.setRawHeader("X-VL-Version", "0.0.1");
    request.setRawHeader("Accept", "application/json");
    ServiceRequests::serviceRequestHeaders(request, u"vl1:abc"_s);

    const QByteArray version = AppVersion::currentAppVersion().toUtf8();
    EXPECT_EQ(request.rawHeader("User-Agent"), "Velmora/" + version + " (Linux)");
    EXPECT_EQ(request.header(QNetworkRequest::UserAgentHeader).toByteArray(), "Velmora/" + version + " (Linux)");
    EXPECT_EQ(request.rawHeader("X-VL-Version"), version);
    EXPECT_EQ(request.rawHeader("X-VL-Fingerprint"), "vl1:abc");
    EXPECT_EQ(request.rawHeader("Accept"), "application/json");
}

TEST(ServiceRequests, EmptyFingerprintSendsNoFingerprintHeader)
{
    QNetworkRequest request(QUrl(u"https://127.0.0.1/x"_s));
    ServiceRequests::serviceRequestHeaders(request, QString());
    EXPECT_FALSE(request.hasRawHeader("X-VL-Fingerprint"));
    EXPECT_TRUE(request.hasRawHeader("User-Agent"));
    EXPECT_TRUE(request.hasRawHeader("X-VL-Version"));
    EXPECT_EQ(request.rawHeaderList().size(), 2);
}

TEST(ServiceRequests, HeadersArriveAtAnHttpsServer)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    server.setFallback({ .status = 204 });
    // The service address and its CA as a test build lets them be pointed at this machine.
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_URL_serviceBaseURL", server.baseUrl().toString());
    environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    ASSERT_EQ(ServiceRequests::serviceBaseURL(), server.baseUrl());

    QNetworkAccessManager manager;
    const QString fingerprint = MachineIdentity::machineFingerprint();
    for (const QString &given : { fingerprint, QString() }) {
        QNetworkRequest request(
            ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), u"/api/telemetry/events"_s));
        TestHooks::applyTrustedCa(request);
        ServiceRequests::serviceRequestHeaders(request, given);
        QNetworkReply *reply = manager.get(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        reply->deleteLater();
    }
    ASSERT_EQ(server.requestCount(), 2);
    const QByteArray version = AppVersion::currentAppVersion().toUtf8();
    const QList<LocalHttpServer::Request> requests = server.requests();
    for (const LocalHttpServer::Request &request : requests) {
        EXPECT_EQ(request.path, "/api/telemetry/events");
        EXPECT_EQ(request.header("User-Agent"), "Velmora/" + version + " (Linux)");
        EXPECT_EQ(request.header("X-VL-Version"), version);
    }
    EXPECT_EQ(requests[0].header("X-VL-Fingerprint"), fingerprint.toUtf8());
    EXPECT_FALSE(requests[1].hasHeader("X-VL-Fingerprint"));
}

// The web sites are absolute https addresses; the service's may be empty, as a build from the
// tree leaves them, and one that is set is an absolute https address too. An empty base forms
// no endpoint.
TEST(ServiceRequests, AddressesAreAbsoluteHttpsOrEmpty)
{
    const auto expectHttps = [](const QUrl &url) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), u"https"_s);
        EXPECT_FALSE(url.host().isEmpty());
    };
    for (const QUrl &url : { ServiceRequests::productSiteURL(), ServiceRequests::makerSiteURL() })
        expectHttps(url);
    for (const QUrl &url : { ServiceRequests::serviceBaseURL(), ServiceRequests::serviceFallbackBaseURL(),
             ServiceRequests::manifestV1URL(), ServiceRequests::debugUploadURL(), ServiceRequests::debugDisableURL() }) {
        if (!url.isEmpty())
            expectHttps(url);
    }
    if (!ServiceRequests::serviceBaseURL().isEmpty() && !ServiceRequests::serviceFallbackBaseURL().isEmpty())
        EXPECT_NE(ServiceRequests::serviceBaseURL().host(), ServiceRequests::serviceFallbackBaseURL().host());
    EXPECT_TRUE(ServiceRequests::serviceURL(QUrl(), u"/manifest.json"_s).isEmpty());
    EXPECT_EQ(ServiceRequests::kServiceRequestTimeout, std::chrono::seconds(15));
}

TEST(ServiceRequests, EndpointPathsAppendToTheBase)
{
    const struct {
        const char *base;
        const char *path;
        const char *expected;
    } cases[] = {
        { "https://api.example", "/api/telemetry/crash", "https://api.example/api/telemetry/crash" },
        { "https://api.example", "manifest.json", "https://api.example/manifest.json" },
        { "https://api.example/", "/manifest.json", "https://api.example/manifest.json" },
        { "https://127.0.0.1:4443/v2", "/feedback", "https://127.0.0.1:4443/v2/feedback" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ServiceRequests::serviceURL(QUrl(QString::fromLatin1(c.base)), QString::fromLatin1(c.path)),
            QUrl(QString::fromLatin1(c.expected)));
    }
}

} // namespace
