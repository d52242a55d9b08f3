// The software-updates row over the real signed-manifest fetcher and a local HTTPS service.
#include <gtest/gtest.h>

#include "Service/ServiceHealth.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(ServiceHealthUpdatesTest, NotCheckedThenAnUpdateThenUpToDate)
{
    ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
    TempHome home;
    const QString key = ManifestSigner::freshKey();
    TestBundle bundle { u"3.1.0"_s, u"1"_s };
    bundle.writeInfoPlist(ManifestSigner::infoPlist(u"3.1.0"_s, key));
    LocalHttpServer server { LocalHttpServer::Scheme::Https };
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_URL_serviceBaseURL", server.baseUrl().toString());
    environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    ServiceHealth &health = ServiceHealth::shared();
    health.resetForTesting();

    const auto updatesRow = [&] {
        health.refresh();
        return health.rows().at(static_cast<int>(ServiceHealth::ServiceID::SoftwareUpdates));
    };
    // A fetcher of this bundle's key (the shared one keeps the key of its first use).
    ManifestFetcherV2 fetcher;
    health.setManifestFetcherForTesting(&fetcher);
    EXPECT_EQ(updatesRow().status, u"Not yet checked"_s);

    struct Case {
        QString published;
        ServiceHealth::Light light;
        QString status;
        QString detail;
    };
    const Case cases[] = {
        { u"9.0.0"_s,
            ServiceHealth::Light::Yellow,
            u"Update available · v9.0.0"_s,
            u"Open Preferences → Advanced to install it."_s },
        { u"3.1.0"_s,
            ServiceHealth::Light::Green,
            u"Up to date · checked just now"_s,
            u"Velmora checks for updates every 24 hours."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.published.toStdString());
        server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(ManifestSigner::body(c.published), key),
            .path = u"/manifest.json"_s });
        ASSERT_TRUE(ManifestSigner::waitFor(fetcher.fetch()));
        ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
        const ServiceHealth::Row row = updatesRow();
        EXPECT_EQ(row.light, c.light);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.detail, c.detail);
    }
    health.resetForTesting();
}

} // namespace
