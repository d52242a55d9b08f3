#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "Support/DriveFixture.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

// What the end-to-end update runs share: the build's bundle staged as releases of the
// product, the processes running from an installed bundle and the helper's log.
namespace UpdateRuns
{

constexpr int kHelperWaitMs = 180000;

// Runs a program to its end; true on exit status 0. `output` gets stdout and stderr.
bool run(const QString &program, const QStringList &args, QString *output = nullptr);
// The processes whose program is the bundle's Velmora, by pid.
QList<qint64> runningFrom(const QString &bundle);
bool mountedBelow(const QString &folder);
// The build's bundle as version `version` of the product, in `folder`: a hard-linked copy
// (nothing here writes into a file it shares) with an Info.plist of its own, naming
// `manifestKey` as its manifest key when given, and a file that only this version has.
QString stageBundle(const QString &folder, const QString &version, const QString &manifestKey = {});
// sha256sum of every file below the bundle, by path.
QString treeDigest(const QString &bundle);
QString versionOf(const QString &bundle);
// The log of the newest helper the updates in `home` wrote, found through its script.
QString helperLog(const QString &home);

} // namespace UpdateRuns

// Version A, signed under the test root, installed in the test applications root, and a
// signed image of version B on a local HTTPS server, under a signed manifest of B; both
// versions trust the manifest's key.
class UpdateEndToEndFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs version A at <root>/Velmora.app, signed as releases are.
    void installA(const QString &root);
    // B's image at its address: whole or by ranges, `dripBytes` at a time when given.
    void serveImage(qsizetype dripBytes = 0);
    // The signed manifest of B, lowest supported version `minimum`, for one request.
    void serveManifest(const QString &minimum);
    QString helperLog() const;
    bool waitForLog(const QString &line);

    TempHome m_home;
    ScopedEnvironment m_environment;
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    QString m_manifestKey;
    QString m_identity;
    QString m_image;
    QString m_imagePath = QStringLiteral("/releases/Velmora-2.0.0.dmg");
    QString m_sha256;
    QString m_root;
    QString m_installed;
    std::unique_ptr<DriveFixture> m_volume;
};
