#include "UpdateCommands.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "Foundation/Relauncher.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppLifecycle.h"
#include "Platform/PlatformPaths.h"
#include "Updates/AutoUpdater.h"
#include "Updates/DmgUpdateWatcher.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kUpdateFailedExit = 1;
// Stopped by a signal through the quit path, as the application stops.
constexpr int kStoppedExit = 143;

const QString kUpdateUsage = u"update install <url> <sha256> [--bundle B] | update install-dmg <image> [--bundle B] | "
                             "update install-mounted <app> [--bundle B] | update sha256 <file> | "
                             "update auto-download [--bundle B] | update install-ready [--bundle B] | "
                             "update watch [--bundle B]"_s;

int updateUsage()
{
    printError(u"usage: velmora-tool "_s + kUpdateUsage);
    return kUsageExit;
}

QString phaseLine(const AutoUpdater::Phase &phase)
{
    using Kind = AutoUpdater::Phase::Kind;
    switch (phase.kind) {
    case Kind::Idle:
        return u"idle"_s;
    case Kind::Downloading:
        return u"downloading %1%"_s.arg(int(std::floor(phase.progress * 100)));
    case Kind::Verifying:
        return u"verifying"_s;
    case Kind::Installing:
        return u"installing"_s;
    case Kind::Relaunching:
        return u"relaunching"_s;
    case Kind::Done:
        return u"done"_s;
    case Kind::Failed:
        return u"failed: "_s + phase.message;
    }
    return {};
}

// The shared updater for `bundle`, its phases printed as they change; `failed` ends the
// program with 1 and the quit request after `done` with 0.
AutoUpdater &printingUpdater(const QString &bundle)
{
    AutoUpdater &updater = AutoUpdater::shared();
    if (!bundle.isEmpty())
        updater.setBundlePath(QFileInfo(bundle).absoluteFilePath());
    auto lastLine = std::make_shared<QString>();
    QObject::connect(&updater, &AutoUpdater::phaseChanged, &updater, [lastLine](const AutoUpdater::Phase &phase) {
        const QString line = phaseLine(phase);
        if (line != *lastLine)
            printOut(line.toUtf8() + '\n');
        *lastLine = line;
        if (phase.kind == AutoUpdater::Phase::Kind::Failed)
            QCoreApplication::exit(kUpdateFailedExit);
    });
    Relauncher::setQuitRequest([] { QCoreApplication::exit(0); });
    return updater;
}

// Runs one installation the way the application does.
int runInstallation(const QString &bundle, const std::function<void(AutoUpdater &)> &start)
{
    AutoUpdater &updater = printingUpdater(bundle);
    start(updater);
    // A guard that refuses at once has already published its failure.
    if (updater.phase().kind == AutoUpdater::Phase::Kind::Failed)
        return kUpdateFailedExit;
    return QCoreApplication::exec();
}

// Its version and manifest key are those of the installed application `bundle` names.
void standFor(const QString &bundle)
{
    if (!bundle.isEmpty())
        PlatformPaths::setBundlePath(QFileInfo(bundle).absoluteFilePath());
}

// One launch check: the manifest fetched, then the background download until the update is
// ready ("ready <version> <image>", 0) or fails (1); nothing offered prints "nothing to
// download". SIGTERM stops the transfer through the quit path, keeping what arrived.
// `install` then installs the ready update.
int runLaunchCheck(const QString &bundle, bool install)
{
    standFor(bundle);
    AutoUpdater &updater = printingUpdater(bundle);
    AppLifecycle lifecycle;
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &updater, [&updater] {
        updater.stopBackgroundDownloads();
        printOut("stopped\n");
        QCoreApplication::exit(kStoppedExit);
    });
    QObject::connect(&updater, &AutoUpdater::readyToInstallChanged, &updater, [&updater, install] {
        const std::optional<AutoUpdater::ReadyUpdate> ready = updater.readyToInstall();
        if (!ready)
            return;
        printOut("ready " + ready->version.toUtf8() + ' ' + ready->dmgURL.toUtf8() + '\n');
        if (install) {
            // Once the launch check has finished publishing: it sets the phase after the
            // ready update, which would overwrite an install started from inside this call.
            QMetaObject::invokeMethod(&updater, [&updater] { updater.installReadyUpdate(); }, Qt::QueuedConnection);
        } else
            QCoreApplication::exit(0);
    });
    ManifestFetcherV2 &fetcher = ManifestFetcherV2::shared();
    thenWhileAlive(fetcher.fetch(), &updater, [&updater, &fetcher] {
        if (fetcher.lastError())
            printOut("manifest: " + fetcher.lastError()->toUtf8() + '\n');
        updater.autoDownloadIfNeeded();
        if (!updater.downloadingVersion() && !updater.readyToInstall()) {
            printOut("nothing to download\n");
            QCoreApplication::exit(0);
        }
    });
    return QCoreApplication::exec();
}

// The disk-image watcher without the application: each decision printed as
// "<volume>: <decision>", installs as the phases; runs until a signal or the quit request.
int runWatch(const QString &bundle)
{
    standFor(bundle);
    AutoUpdater &updater = printingUpdater(bundle);
    AppLifecycle lifecycle;
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &updater, [] { QCoreApplication::exit(0); });
    DmgUpdateWatcher watcher(updater);
    QObject::connect(&watcher, &DmgUpdateWatcher::decided, &watcher,
        [](const QString &volume, DmgUpdateWatcher::Decision decision) {
            printOut(volume.toUtf8() + ": " + DmgUpdateWatcher::describe(decision).toUtf8() + '\n');
        });
    watcher.start();
    printOut("watching\n");
    return QCoreApplication::exec();
}

// Takes "--bundle B" out of the arguments; false when it is malformed.
bool takeBundle(QStringList &arguments, QString &bundle)
{
    const qsizetype at = arguments.indexOf(u"--bundle"_s);
    if (at < 0)
        return true;
    if (at + 1 >= arguments.size())
        return false;
    bundle = arguments.at(at + 1);
    arguments.remove(at, 2);
    return !arguments.contains(u"--bundle"_s);
}

int updateCommand(const QStringList &given)
{
    // Phases and decisions are read as they happen (watch runs until a signal): each line
    // leaves at once, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    QStringList arguments = given;
    QString bundle;
    if (arguments.isEmpty() || !takeBundle(arguments, bundle))
        return updateUsage();
    const QString verb = arguments.takeFirst();
    if (verb == u"install"_s && arguments.size() == 2) {
        const QUrl url(arguments.at(0), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s)) {
            printError(u"velmora-tool: not an http(s) address: "_s + arguments.at(0));
            return kUsageExit;
        }
        const QString sha = arguments.at(1);
        return runInstallation(bundle, [url, sha](AutoUpdater &updater) { updater.installUpdate(url, sha); });
    }
    if (verb == u"install-dmg"_s && arguments.size() == 1) {
        const QString image = QFileInfo(arguments.at(0)).absoluteFilePath();
        return runInstallation(bundle, [image](AutoUpdater &updater) { updater.installFromDMG(image); });
    }
    if (verb == u"install-mounted"_s && arguments.size() == 1) {
        const QString app = QFileInfo(arguments.at(0)).absoluteFilePath();
        return runInstallation(bundle, [app](AutoUpdater &updater) { updater.installFromMountedApp(app); });
    }
    if (verb == u"auto-download"_s && arguments.isEmpty())
        return runLaunchCheck(bundle, false);
    if (verb == u"install-ready"_s && arguments.isEmpty())
        return runLaunchCheck(bundle, true);
    if (verb == u"watch"_s && arguments.isEmpty())
        return runWatch(bundle);
    if (verb == u"sha256"_s && arguments.size() == 1 && bundle.isEmpty()) {
        const auto digest = AutoUpdater::sha256Hex(arguments.at(0));
        if (!digest) {
            printError(u"velmora-tool: "_s + arguments.at(0) + u": "_s + digest.error());
            return kUpdateFailedExit;
        }
        printOut(digest.value().toLatin1() + "  " + arguments.at(0).toUtf8() + '\n');
        return 0;
    }
    return updateUsage();
}

} // namespace

std::vector<ToolCommand> updateCommands()
{
    return { { u"update"_s, kUpdateUsage, updateCommand } };
}
