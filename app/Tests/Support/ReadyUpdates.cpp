/*
 * Brings an updater into the ready state and out of it again by staging an image file on disk,
 * then runs the event loop until the updater reports the change. One function writes an image that
 * agrees with the version and checksum it announces; the other deletes it and lets an install
 * request discover the loss. A wait that times out gives false.
 */
#include "Support/ReadyUpdates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include "Platform/PlatformPaths.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kReadyUpdatesWaitMs = 10000;

} // namespace

bool ReadyUpdates::makeReady(AutoUpdater &updater, const QString &version)
{
    const QByteArray image = "image of " + version.toUtf8();
    // Hashed from the very bytes written below, so the file matches the checksum given to the
    // updater.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    const QString path = AutoUpdater::downloadedDMGURL(version, sha);
    AutoUpdater::ensureUpdatesDirectory();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        return false;
    // Flushes the buffered bytes to disk before the updater looks at the file.
    file.close();
    updater.startBackgroundDownload(version, sha, QUrl(u"https://127.0.0.1:9/unused.dmg"_s));
    return QTest::qWaitFor([&] { return updater.readyToInstallVersion() == version; }, kReadyUpdatesWaitMs);
}

bool ReadyUpdates::dropReady(AutoUpdater &updater)
{
    const std::optional<AutoUpdater::ReadyUpdate> ready = updater.readyToInstall();
    if (!ready)
        return true;
    QFile::remove(ready->dmgURL);
    const QString bundle = updater.bundlePath();
    // Past the location check, to the check that finds the image gone.
    updater.setBundlePath(PlatformPaths::applicationsRoot() + u"/Velmora.app"_s);
    updater.installReadyUpdate();
    // Restored before the wait, so a timeout does not leave the test path behind.
    updater.setBundlePath(bundle);
    return QTest::qWaitFor([&] { return !updater.readyToInstall(); }, kReadyUpdatesWaitMs);
}
