#include "ManifestSigner.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Support/PinSealer.h"

using namespace Qt::StringLiterals;

namespace ManifestSigner
{

QString freshKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::Id128);
}

QString signatureFor(const QByteArray &body, const QString &key, bool escapeSlashes)
{
    QProcess signer;
    QStringList arguments { QStringLiteral(VELMORA_MANIFEST_SIGNER), key };
    if (!escapeSlashes)
        arguments.append(u"--unescaped-slashes"_s);
    signer.start(u"python3"_s, arguments);
    if (!signer.waitForStarted(10000))
        return {};
    signer.write(body);
    signer.closeWriteChannel();
    if (!signer.waitForFinished(30000) || signer.exitStatus() != QProcess::NormalExit || signer.exitCode() != 0)
        return {};
    return QString::fromLatin1(signer.readAllStandardOutput().trimmed());
}

QByteArray sign(const QByteArray &body, const QString &key)
{
    QByteArray signed_ = body;
    return signed_.replace("@SIGNATURE@", signatureFor(body, key).toLatin1());
}

QByteArray body(const QString &version, const QByteArray &extra)
{
    return R"({
  "version": ")"
        + version.toUtf8() + R"(",
  "build": 412,
  "released_at": "2026-11-02T09:00:00Z",
  "min_supported_app_version": "1.0.0",
  "download_url": "https://downloads.example.test/Velmora-2.4.1.dmg",
  "release_notes_url": "https://example.test/notes/2.4.1",
  "sha256": "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
  "behaviour": {
    "auto_check_updates": true,
    "auto_check_updates_interval_hours": 6,
    "telemetry": {"crash": true, "perf": false, "events": true, "perf_sample_minutes": 30},
    "feature_flags": {"collab": true, "collab_sync": false, "junk": true},
    "max_devices": 3
  },
  "support": {"email": "help@example.test", "docs_url": "https://example.test/docs"},
  "issued_at": "2026-11-02T09:00:00Z",
  "expires_at": "2026-12-02T09:00:00Z",
)" + extra
        + R"(
  "signature": "@SIGNATURE@"
})";
}

QByteArray targetingThisInstallation(const QString &version, const QString &key)
{
    const QByteArray targets = PinSealer::targetsJson({ PinSealer::seal(applicationID(), currentDebugPIN()) });
    return sign(body(version, "\n  \"debug_targets\": " + targets + ","), key);
}

QString infoPlist(const QString &version, const QString &key)
{
    return u"<key>CFBundleShortVersionString</key><string>%1</string>"
           "<key>VLManifestSigningKey</key><string>%2</string>"_s.arg(version, key);
}

bool waitFor(const QFuture<void> &future, int timeoutMs)
{
    if (future.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return future.isFinished();
}

} // namespace ManifestSigner
