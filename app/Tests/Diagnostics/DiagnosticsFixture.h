#pragma once

#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "Support/LocalHttpServer.h"
#include "Support/PinSealer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Updates/ManifestV2.h"

// A HOME, a bundle with a signing key of its own, and the service (manifest, telemetry and
// debug endpoints) on one local HTTPS server.
class DiagnosticsFixture : public testing::Test
{
protected:
    void SetUp() override;

    // A signed manifest body with these telemetry switches and, when given, debug_targets
    // (a JSON array text).
    QByteArray signedManifest(bool crash, bool perf, bool events, const std::optional<QByteArray> &debugTargets = {}) const;
    // Queues `body` as the next answer for /manifest.json.
    void serveManifest(const QByteArray &body);

    const QString m_key;
    TempHome m_home;
    TestBundle m_bundle { QStringLiteral("3.1.0"), QStringLiteral("1") };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_environment;

    DiagnosticsFixture();
};


// Turns the event loop until `future` finishes.
template<typename F>
bool waitForFuture(const F &future, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}
