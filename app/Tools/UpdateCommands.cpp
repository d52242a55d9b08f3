#include "UpdateCommands.h"

#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "Foundation/Relauncher.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFailedExit = 1;

const QString kUsage = u"update install <url> <sha256> [--bundle B] | update install-dmg <image> [--bundle B] | "
                       "update install-mounted <app> [--bundle B] | update sha256 <file>"_s;

int usage()
{
    printError(u"usage: velmora-tool "_s + kUsage);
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

// Runs one installation the way the application does: the phases printed as they change,
// the quit request ending the program with 0 after `done`; `failed` ends it with 1.
int runInstallation(const QString &bundle, const std::function<void(AutoUpdater &)> &start)
{
    AutoUpdater &updater = AutoUpdater::shared();
    if (!bundle.isEmpty())
        updater.setBundlePath(QFileInfo(bundle).absoluteFilePath());
    QString lastLine;
    QObject::connect(&updater, &AutoUpdater::phaseChanged, &updater, [&lastLine](const AutoUpdater::Phase &phase) {
        const QString line = phaseLine(phase);
        if (line != lastLine)
            printOut(line.toUtf8() + '\n');
        lastLine = line;
        if (phase.kind == AutoUpdater::Phase::Kind::Failed)
            QCoreApplication::exit(kFailedExit);
    });
    Relauncher::setQuitRequest([] { QCoreApplication::exit(0); });
    start(updater);
    // A guard that refuses at once has already published its failure.
    if (updater.phase().kind == AutoUpdater::Phase::Kind::Failed)
        return kFailedExit;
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

int update(const QStringList &given)
{
    QStringList arguments = given;
    QString bundle;
    if (arguments.isEmpty() || !takeBundle(arguments, bundle))
        return usage();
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
    if (verb == u"sha256"_s && arguments.size() == 1 && bundle.isEmpty()) {
        const auto digest = AutoUpdater::sha256Hex(arguments.at(0));
        if (!digest) {
            printError(u"velmora-tool: "_s + arguments.at(0) + u": "_s + digest.error());
            return kFailedExit;
        }
        printOut(digest.value().toLatin1() + "  " + arguments.at(0).toUtf8() + '\n');
        return 0;
    }
    return usage();
}

} // namespace

std::vector<ToolCommand> updateCommands()
{
    return { { u"update"_s, kUsage, update } };
}
