// A build from the tree names no service: no address is set, and every caller of the service
// then asks nothing (no request, so no host is looked up) and takes its way for a service it
// cannot reach. Every request any network manager of the process would make asks the
// application's proxy factory first, so a recording factory sees each one.
#include <mutex>

#include <gtest/gtest.h>

#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "AppShell/SplashManifestFetch.h"
#include "Diagnostics/FeedbackClient.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/ProductSettings.h"
#include "Foundation/ServiceRequests.h"
#include "Updates/ManifestFetcher.h"
#include "Updates/ManifestFetcherV2.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 20000;

class RecordingProxies final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.append(query.url().toString());
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    }
    QStringList asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    QStringList m_asked;
};

void awaitEnd(const QFuture<void> &future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, kWaitMs));
}

TEST(NoServiceAddressTest, EveryServiceAddressIsEmptyAndNoCallerAsks)
{
    for (const char *address : { ProductSettings::kServiceBaseURL, ProductSettings::kServiceFallbackBaseURL,
             ProductSettings::kManifestV1URL, ProductSettings::kDebugUploadURL, ProductSettings::kDebugDisableURL,
             ProductSettings::kDownloadSiteHost })
        EXPECT_STREQ(address, "");
    TempHome home;
    ScopedEnvironment environment;
    for (const char *name : { "VELMORA_TEST_URL_serviceBaseURL", "VELMORA_TEST_URL_serviceFallbackBaseURL",
             "VELMORA_TEST_URL_manifestV1URL", "VELMORA_TEST_URL_debugUploadURL", "VELMORA_TEST_URL_debugDisableURL" })
        environment.unset(name);
    auto *proxies = new RecordingProxies;
    QNetworkProxyFactory::setApplicationProxyFactory(proxies);
    const auto restore = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });
    const QString unreachable = u"Network error: "_s + ServiceRequests::noAddressDescription();

    // The heartbeat sends nothing and keeps its figures for a build that has a service.
    HeartbeatManager heartbeat;
    heartbeat.recordStorageSaved(4096);
    QSignalSpy reported(&heartbeat, &HeartbeatManager::reportFinished);
    heartbeat.sendHeartbeat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(reported.first().first().toBool());
    EXPECT_EQ(heartbeat.pendingStorageSavedBytes(), 4096);
    EXPECT_EQ(heartbeat.armedTimer(), HeartbeatManager::TimerKind::None) << "nothing to retry";

    // Both manifests end as for a host that cannot be reached.
    ManifestFetcherV2 signedManifest;
    awaitEnd(signedManifest.fetch());
    EXPECT_EQ(signedManifest.lastError(), unreachable);
    ManifestFetcher unsignedManifest;
    awaitEnd(unsignedManifest.fetch());
    EXPECT_EQ(unsignedManifest.lastError(), unreachable);

    // The engagement feed keeps what it had; the feedback form's call fails as offline.
    EngagementStore engagement;
    bool fetched = false;
    engagement.fetch([&] { fetched = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched; }, kWaitMs));
    FeedbackClient feedback;
    const auto asked = feedback.requestOTP(u"someone@example.com"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.isFinished(); }, kWaitMs));
    const auto otp = asked.result();
    ASSERT_FALSE(otp.ok());
    EXPECT_EQ(otp.error().code, u"network_error"_s);
    EXPECT_EQ(otp.error().message, ServiceRequests::noAddressDescription());

    // The splash's fetch tries neither address and fails.
    SplashManifestFetch splash;
    QSignalSpy ended(&splash, &SplashManifestFetch::finished);
    splash.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(ended.first().first().toBool());

    EXPECT_EQ(proxies->asked(), QStringList()) << "requests were made";
}

} // namespace
