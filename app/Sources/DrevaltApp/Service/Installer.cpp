#include "Service/Installer.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>

#include "Cloud/RcloneClient.h"
#include "Platform/AtomicFile.h"
#include "Foundation/CallingThreadReply.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/ShellQuote.h"
#include "Foundation/StateFiles.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/SystemLog.h"
#include "Service/ServiceLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kServiceLabel = "com.velmora.service"_L1;
constexpr auto kConfigName = "velmora.conf"_L1;
constexpr auto kScriptName = "velmora.sh"_L1;

// The files the bundle's Scripts folder may carry, in copying order.
constexpr const char16_t *kDeployment[] = {
    u"velmora.sh",
    u"velmora.conf",
    u"rclone-helper.sh",
    u"0-preflight.sh",
    u"1-discover.sh",
    u"2-prep-nvme.sh",
    u"3-relocate.sh",
    u"4-cleanup-old.sh",
    u"6-panic-recovery.sh",
};
constexpr int kDeploymentRows = int(std::size(kDeployment));

constexpr const char16_t *kLegacyRenames[][2] = {
    { u"drevalt.conf", u"velmora.conf" },
    { u"drevalt.log", u"velmora.log" },
    { u"drevalt.actions.tsv", u"velmora.actions.tsv" },
    { u"drevalt.launchd.log", u"velmora.launchd.log" },
    { u"drevalt.sh", u"velmora.sh" },
};

constexpr const char16_t *kLegacyAgents[] = {
    u"com.tandrel.drevalt.plist",
    u"com.tandrel.drevalt.gui.plist",
    u"com.tandrel.mountward.plist",
};

// The system's search path for the agent. On Linux the stand-ins for the macOS tools come
// first, because the script calls them by name.
constexpr auto kAgentSearchPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin"_L1;

// Characters that could change what the privileged command does.
const QRegularExpression &unusablePathCharacters()
{
    static const QRegularExpression re(uR"(["'`$;&|<>()\\\n\r])"_s);
    return re;
}

QFileDevice::Permissions modeFor(const QString &name)
{
    if (name.endsWith(u".sh"_s))
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool isScript(const QString &name)
{
    return name.endsWith(u".sh"_s);
}

InstallerFailure fileSystemFailure(const QString &description)
{
    return { InstallerError::FileSystem, description };
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// Replaces `destination` by a copy of `source`.
std::optional<QString> copyReplacing(const QString &source, const QString &destination)
{
    QFile existing(destination);
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        if (!existing.remove())
            return existing.errorString();
    }
    QFile from(source);
    if (!from.copy(destination))
        return from.errorString();
    return std::nullopt;
}

// A path as fstab writes it: blanks, tabs, line feeds and backslashes as octal escapes.
QString fstabEncoded(const QString &path)
{
    QString encoded;
    for (const QChar c : path) {
        switch (c.unicode()) {
        case u'\\':
            encoded += u"\\134"_s;
            break;
        case u' ':
            encoded += u"\\040"_s;
            break;
        case u'\t':
            encoded += u"\\011"_s;
            break;
        case u'\n':
            encoded += u"\\012"_s;
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

// Every character an extended regular expression (or the / delimiter) gives a meaning.
QString regexEscaped(const QString &text)
{
    static const QString special = u"\\/.[]*^$+?(){}|"_s;
    QString escaped;
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

Installer::Phase Installer::Phase::copying(const QString &file)
{
    Phase phase(Kind::Copying);
    phase.m_text = file;
    return phase;
}

Installer::Phase Installer::Phase::failed(const QString &message)
{
    Phase phase(Kind::Failed);
    phase.m_text = message;
    return phase;
}

QString Installer::Phase::wizardText() const
{
    switch (m_kind) {
    case Kind::Copying:
        return u"Copying "_s + m_text + u"…"_s;
    case Kind::WritingConfig:
        return u"Writing default settings…"_s;
    case Kind::WritingLaunchAgent:
        return u"Registering background service…"_s;
    case Kind::InstallingShim:
        return u"Installing command-line tool…"_s;
    case Kind::StartingService:
        return u"Starting service…"_s;
    case Kind::MigratingLegacy:
        return u"Migrating settings from previous install…"_s;
    case Kind::Idle:
    case Kind::Done:
    case Kind::Failed:
        break;
    }
    return u"Working…"_s;
}

Installer::Installer(QObject *parent)
    : QObject(parent)
    , m_home(QDir::homePath())
{
}

const Installer::Phase &Installer::phase() const
{
    return m_phase;
}

const QStringList &Installer::log() const
{
    return m_log;
}

double Installer::fractionComplete() const
{
    return m_fractionComplete;
}

QString Installer::homeVelmora() const
{
    return m_home + u"/.velmora"_s;
}

QString Installer::homeLocalBin() const
{
    return m_home + u"/.local/bin"_s;
}

QString Installer::launchAgentsDir() const
{
    return m_home + u"/Library/LaunchAgents"_s;
}

QString Installer::serviceLabel() const
{
    return kServiceLabel;
}

QString Installer::plistPath() const
{
    return launchAgentsDir() + u'/' + serviceLabel() + u".plist"_s;
}

void Installer::setPhase(const Phase &phase)
{
    m_phase = phase;
    emit phaseChanged();
}

void Installer::setFractionComplete(double fraction)
{
    m_fractionComplete = fraction;
    emit fractionCompleteChanged();
}

void Installer::appendLog(const QString &line)
{
    m_log.append(line);
    if (m_log.size() > kLogLimit)
        m_log.remove(0, m_log.size() - kLogLimit);
    emit logChanged();
}

std::optional<QString> Installer::bundleScriptsURL() const
{
    if (!QFileInfo(PlatformPaths::resourcesPath()).isDir())
        return std::nullopt;
    return PlatformPaths::scriptsPath();
}

bool Installer::rcloneAvailable() const
{
    return RcloneClient::locateRclone().has_value();
}

void Installer::runProcess(
    const QString &launchPath, const QStringList &args, const QMap<QString, QString> &env, ProcessCompletion done)
{
    std::function<void(ProcessResult)> reply = replyOnCallingThread<ProcessResult>(this, std::move(done));
    ProcessEngine::Request request;
    request.launchPath = launchPath;
    request.args = args;
    request.env = env;
    request.timeoutSeconds = ProcessEngine::kNoLimit;
    ProcessEngine::shared().start(std::move(request), [reply = std::move(reply)](ProcessEngine::Finished finished) {
        if (!finished.launched) {
            reply({ -1, finished.launchError });
            return;
        }
        reply({ finished.status, decodeStrictUtf8(finished.output).value_or(QString()) });
    });
}

// ---------------------------------------------------------------------------
// Installation chain
// ---------------------------------------------------------------------------

void Installer::install(std::function<void(bool)> done)
{
    m_log.clear();
    emit logChanged();
    setFractionComplete(0);
    migrateLegacyFolder([this, done = std::move(done)](const std::optional<InstallerFailure> &failure) mutable {
        if (failure) {
            finishInstall(failure, done);
            return;
        }
        continueInstall(std::move(done));
    });
}

void Installer::continueInstall(std::function<void(bool)> done)
{
    for (auto step : { &Installer::createDirectories,
             &Installer::deployScripts,
             &Installer::writeDefaultConfig,
             &Installer::installShim,
             &Installer::writeLaunchAgent }) {
        if (const std::optional<InstallerFailure> failure = (this->*step)()) {
            finishInstall(failure, done);
            return;
        }
    }
    loadAgent([this, done = std::move(done)](
                  const std::optional<InstallerFailure> &failure) { finishInstall(failure, done); });
}

void Installer::finishInstall(const std::optional<InstallerFailure> &failure, const std::function<void(bool)> &done)
{
    if (failure) {
        const QString text = message(*failure);
        setPhase(Phase::failed(text));
        appendLog(u"✗ Install failed: "_s + text);
        qCWarning(lcService) << "install failed:" << text;
    } else {
        setPhase(Phase(Phase::Kind::Done));
        setFractionComplete(1.0);
        appendLog(u"✓ Install complete."_s);
    }
    if (done)
        done(!failure);
}

std::optional<InstallerFailure> Installer::createDirectories()
{
    // The service's own folders are private; the shim and agent folders are the user's.
    for (const QString &folder : { homeVelmora(), homeVelmora() + u"/state"_s, homeVelmora() + u"/sync"_s }) {
        if (auto made = AtomicFile::createFolders(folder, 0700); !made)
            return fileSystemFailure(made.error().description());
    }
    for (const QString &folder : { homeLocalBin(), launchAgentsDir() }) {
        if (auto made = AtomicFile::createFolders(folder, 0755); !made)
            return fileSystemFailure(made.error().description());
    }
    return std::nullopt;
}

std::optional<InstallerFailure> Installer::deployScripts()
{
    const std::optional<QString> scripts = bundleScriptsURL();
    if (!scripts || !QFileInfo(*scripts).isDir())
        return InstallerFailure { InstallerError::BundleMissingScripts, {} };
    for (int i = 1; i <= kDeploymentRows; ++i) {
        const QString name = QString::fromUtf16(kDeployment[i - 1]);
        const QString source = *scripts + u'/' + name;
        const QString destination = homeVelmora() + u'/' + name;
        const bool isConfig = name == kConfigName;
        if (!QFileInfo(source).isFile()) {
            if (name == kScriptName)
                return InstallerFailure { InstallerError::BundleMissingScripts, {} };
            if (!isConfig)
                appendLog(u"⚠ Optional bundled script missing: "_s + name);
            continue;
        }
        // The user's configuration is never replaced.
        if (isConfig && (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()))
            continue;
        setPhase(Phase::copying(name));
        appendLog(u"Copying "_s + name + u" → "_s + destination);
        if (const std::optional<QString> error = copyReplacing(source, destination))
            return fileSystemFailure(*error);
        QFile installed(destination);
        if (!installed.setPermissions(modeFor(name)) && isScript(name))
            return fileSystemFailure(installed.errorString());
        setFractionComplete(double(i) / kDeploymentRows * 0.4 + 0.1);
    }
    return std::nullopt;
}

std::optional<InstallerFailure> Installer::writeDefaultConfig()
{
    const QString destination = homeVelmora() + u'/' + kConfigName;
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
        return std::nullopt;
    setPhase(Phase(Phase::Kind::WritingConfig));
    const std::optional<QString> scripts = bundleScriptsURL();
    if (scripts && QFileInfo(*scripts + u'/' + kConfigName).isFile()) {
        if (const std::optional<QString> error = copyReplacing(*scripts + u'/' + kConfigName, destination))
            return fileSystemFailure(*error);
        QFile(destination).setPermissions(modeFor(kConfigName));
        return std::nullopt;
    }
    if (auto written = AtomicFile::write(destination, defaultConfigText()); !written)
        return fileSystemFailure(written.error().description());
    return std::nullopt;
}

std::optional<InstallerFailure> Installer::installShim()
{
    setPhase(Phase(Phase::Kind::InstallingShim));
    const QString shim = homeLocalBin() + u"/vmra"_s;
    AtomicFile::Options options;
    options.mode = 0700;
    if (auto written = AtomicFile::write(shim, shimText(), options); !written)
        return fileSystemFailure(written.error().description());
    appendLog(u"CLI shim installed at "_s + shim);
    setFractionComplete(0.7);
    return std::nullopt;
}

std::optional<InstallerFailure> Installer::writeLaunchAgent()
{
    setPhase(Phase(Phase::Kind::WritingLaunchAgent));
    AtomicFile::Options options;
    options.mode = 0644;
    if (auto written = AtomicFile::write(plistPath(), launchAgentText(), options); !written)
        return fileSystemFailure(written.error().description());
    appendLog(
        u"LaunchAgent written to "_s + plistPath() + u" (RunAtLoad=false, KeepAlive=false; app owns lifecycle)"_s);
    setFractionComplete(0.85);
    return std::nullopt;
}

void Installer::loadAgent(std::function<void(const std::optional<InstallerFailure> &)> done)
{
    setPhase(Phase(Phase::Kind::StartingService));
    const QString launchctl = PlatformTools::path(Tool::Launchctl);
    runProcess(launchctl, { u"unload"_s, plistPath() }, {}, [this, launchctl, done](const ProcessResult &) {
        runProcess(launchctl, { u"load"_s, plistPath() }, {}, [this, launchctl, done](const ProcessResult &load) {
            if (load.status != 0) {
                done(InstallerFailure { InstallerError::LaunchctlLoadFailed, load.output });
                return;
            }
            const QString target = u"gui/%1/%2"_s.arg(::getuid()).arg(serviceLabel());
            runProcess(launchctl, { u"kickstart"_s, u"-k"_s, target }, {}, [this, done](const ProcessResult &kick) {
                if (kick.status != 0) {
                    appendLog(u"⚠ launchctl kickstart returned %1: %2"_s.arg(kick.status).arg(kick.output.trimmed()));
                    appendLog(u"LaunchAgent loaded; SelfHealAudit will retry kickstart."_s);
                } else {
                    appendLog(u"LaunchAgent loaded + kickstarted; watch loop will tick within 30s."_s);
                }
                setFractionComplete(0.98);
                done(std::nullopt);
            });
        });
    });
}

QByteArray Installer::defaultConfigText()
{
    return "# Velmora configuration\n"
           "NVMe=\"/Volumes/NVMe\"\n"
           "ENABLE_AUTO_ACTIONS=1\n"
           "WATCH_INTERVAL_SECS=30\n"
           "LOW_SPACE_WARN_GB=40\n"
           "LOW_SPACE_CRITICAL_GB=15\n"
           "QUIET_HOURS_BLOCKED=\"9-19\"\n"
           "IDLE_THRESHOLD_SECS=600\n"
           "AUTO_RELOCATE_DAILY=1\n"
           "AUTO_RELOCATE_HOUR=3\n"
           "MIN_AGE_HARD_FLOOR_DAYS=7\n"
           "RULES=()\n"
           "APP_CACHE_PATHS=()\n"
           "APP_CACHE_SAFE_DIRS=()";
}

QByteArray Installer::shimText() const
{
    const QString exec = u"exec \""_s + shellDoubleQuoted(m_home) + u"/.velmora/velmora.sh\" \"$@\""_s;
#ifdef Q_OS_MACOS
    return (u"#!/bin/bash\n"_s + exec).toUtf8();
#else
    // A plain terminal lacks the bundle's stand-ins (scutil above all), and without them the
    // script names this computer otherwise than the agent does and looks in another per-Mac
    // folder. The agent has them first on PATH; so does the shim.
    return (u"#!/bin/bash\nPATH=\""_s + shellDoubleQuoted(PlatformPaths::toolsPath()) + u":$PATH\"\nexport PATH\n"_s + exec)
        .toUtf8();
#endif
}

QByteArray Installer::launchAgentText() const
{
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    const QString rsyncPath = rsync ? rsync->path : PlatformPaths::bundlePath() + u"/Contents/Resources/bin/rsync"_s;
    const QString rclonePath = PlatformPaths::bundlePath() + u"/Contents/Resources/bin/rclone"_s;
    const QFileInfo rclone(rclonePath);
    const QString rcloneLine = rclone.isFile() && rclone.isExecutable()
        ? u"<key>RCLONE</key><string>"_s + rclonePath.toHtmlEscaped() + u"</string>"_s
        : QString();
#ifdef Q_OS_MACOS
    const QString searchPath = kAgentSearchPath;
#else
    const QString searchPath = PlatformPaths::toolsPath() + u':' + kAgentSearchPath;
#endif
    const QString script = (homeVelmora() + u"/velmora.sh"_s).toHtmlEscaped();
    const QString logPath = (homeVelmora() + u"/velmora.launchd.log"_s).toHtmlEscaped();
    const QStringList lines {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_s,
        u"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"_s,
        u"<plist version=\"1.0\">"_s,
        u"<dict>"_s,
        u"  <key>Label</key>            <string>"_s + serviceLabel() + u"</string>"_s,
        u"  <key>ProgramArguments</key>"_s,
        u"  <array>"_s,
        u"    <string>/bin/bash</string>"_s,
        u"    <string>"_s + script + u"</string>"_s,
        u"    <string>watch</string>"_s,
        u"  </array>"_s,
        u"  <key>RunAtLoad</key>        <false/>"_s,
        u"  <key>KeepAlive</key>        <false/>"_s,
        u"  <key>ThrottleInterval</key> <integer>30</integer>"_s,
        u"  <key>StandardOutPath</key>  <string>"_s + logPath + u"</string>"_s,
        u"  <key>StandardErrorPath</key><string>"_s + logPath + u"</string>"_s,
        u"  <key>EnvironmentVariables</key>"_s,
        u"  <dict>"_s,
        u"    <key>PATH</key>           <string>"_s + searchPath.toHtmlEscaped() + u"</string>"_s,
        u"    <key>RSYNC</key><string>"_s + rsyncPath.toHtmlEscaped() + u"</string>"_s,
        u"    "_s + rcloneLine,
        u"  </dict>"_s,
        u"</dict>"_s,
        u"</plist>"_s,
    };
    return lines.join(u'\n').toUtf8();
}

// ---------------------------------------------------------------------------
// Drive preparation
// ---------------------------------------------------------------------------

void Installer::prepareDrive(const QString &nvmePath, std::function<void(const DrivePreparation &)> done)
{
    const std::optional<QString> scripts = bundleScriptsURL();
    if (!scripts) {
        done({ false, u"Bundle missing Scripts directory."_s });
        return;
    }
    runProcess(PlatformTools::path(Tool::Bash),
        { *scripts + u"/2-prep-nvme.sh"_s, u"--auto"_s },
        { { u"NVMe"_s, nvmePath } },
        [done = std::move(done)](const ProcessResult &result) {
            done({ result.status == 0, result.output });
        });
}

// ---------------------------------------------------------------------------
// Legacy folder and fstab
// ---------------------------------------------------------------------------

void Installer::migrateLegacyFolder(std::function<void(const std::optional<InstallerFailure> &)> done)
{
    const QString legacy = m_home + u"/.tandrel"_s;
    const QFileInfo legacyInfo(legacy);
    if (!legacyInfo.exists() || QFileInfo(homeVelmora()).exists() || QFileInfo(homeVelmora()).isSymLink()) {
        done(std::nullopt);
        return;
    }
    setPhase(Phase(Phase::Kind::MigratingLegacy));
    appendLog(u"Migrating legacy ~/.tandrel → ~/.velmora"_s);
    if (::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(homeVelmora()).constData()) != 0) {
        done(fileSystemFailure(FileError { errno }.description()));
        return;
    }
    for (const auto &row : kLegacyRenames) {
        const QString from = homeVelmora() + u'/' + QString::fromUtf16(row[0]);
        const QString to = homeVelmora() + u'/' + QString::fromUtf16(row[1]);
        if ((QFileInfo(from).exists() || QFileInfo(from).isSymLink()) && !QFileInfo(to).exists()
            && !QFileInfo(to).isSymLink())
            QFile::rename(from, to);
    }
    QStringList present;
    for (const char16_t *name : kLegacyAgents) {
        if (QFileInfo::exists(launchAgentsDir() + u'/' + QString::fromUtf16(name)))
            present.append(QString::fromUtf16(name));
    }
    unloadLegacyAgents(present, [this, done = std::move(done)] {
        setFractionComplete(0.1);
        done(std::nullopt);
    });
}

void Installer::unloadLegacyAgents(QStringList names, std::function<void()> done)
{
    if (names.isEmpty()) {
        done();
        return;
    }
    const QString name = names.takeFirst();
    const QString path = launchAgentsDir() + u'/' + name;
    runProcess(PlatformTools::path(Tool::Launchctl),
        { u"unload"_s, path },
        {},
        [this, name, path, names = std::move(names), done = std::move(done)](const ProcessResult &) mutable {
            QFile::remove(path);
            appendLog(u"  unloaded legacy: "_s + name);
            unloadLegacyAgents(std::move(names), std::move(done));
        });
}

std::optional<QString> Installer::statusFileDrivePath() const
{
    return reportedDrivePath();
}

QStringList Installer::fstabMountPaths() const
{
    QStringList paths { QString::fromUtf16(kDefaultDrivePath) };
    if (const std::optional<QString> reported = statusFileDrivePath(); reported && !paths.contains(*reported))
        paths.append(*reported);
    return paths;
}

bool Installer::hasProblematicFstabEntry() const
{
    // The same exact mount-point rule as the auditor that decides whether removal is offered.
    return FstabAuditor::detectLegacyEntry(PlatformTools::fstabPath());
}

QStringList Installer::sedDeleteExpressions(const QStringList &paths)
{
    // A live line (not a comment) whose second field is the path, in fstab's escaped form; off
    // the Mac only in the earlier installation's form, a Mac volume's type as the third field,
    // as the auditor counts it.
#ifdef Q_OS_MACOS
    const QString after = u"([[:blank:]]|$)"_s;
#else
    const QString after = u"[[:blank:]]+("_s + FstabAuditor::legacyVolumeTypes().join(u'|') + u")([[:blank:]]|$)"_s;
#endif
    QStringList expressions;
    for (const QString &path : paths) {
        expressions.append(u"/^[[:blank:]]*[^#[:blank:]][^[:blank:]]*[[:blank:]]+"_s + regexEscaped(fstabEncoded(path))
            + after + u"/d"_s);
    }
    return expressions;
}

void Installer::removeProblematicFstabEntry(std::function<void(const CommandReport &)> done)
{
    if (!hasProblematicFstabEntry()) {
        done({ true, std::nullopt });
        return;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd'T'HHmmss'Z'"_s);
    const QStringList paths = fstabMountPaths();
    for (const QString &path : paths) {
        if (path.contains(unusablePathCharacters())) {
            done({ false,
                u"Couldn't clean up the fstab entry: the drive's mount path contains unexpected characters. Please rename the drive to letters/numbers and try again."_s });
            return;
        }
    }
    QStringList words;
    for (const QString &expression : sedDeleteExpressions(paths))
        words.append(u"-e "_s + shellQuote(expression));
    const QString fstab = PlatformTools::fstabPath();
    const QString command = PlatformTools::path(Tool::Cp) + u' ' + shellQuote(fstab) + u' '
        + shellQuote(fstab + u".velmora-backup-"_s + stamp) + u" && "_s + PlatformTools::path(Tool::Sed) + u' '
        + PlatformTools::sedInPlaceOption() + u" -E "_s + words.join(u' ') + u' ' + shellQuote(fstab);
    runPrivilegedAppleScript(command, std::move(done));
}

void Installer::runPrivilegedAppleScript(const QString &command, std::function<void(const CommandReport &)> done)
{
    thenWhileAlive(QtConcurrent::run([command] {
        return PrivilegedSession::shared().run(command);
    }), this, [done = std::move(done)](PrivilegedOutcome outcome) {
        switch (outcome) {
        case PrivilegedOutcome::Success:
            done({ true, std::nullopt });
            return;
        case PrivilegedOutcome::Cancelled:
            done({ false, u"Cancelled."_s });
            return;
        case PrivilegedOutcome::Failed:
            break;
        }
        done({ false, u"The administrator command did not complete; /etc/fstab keeps its entry."_s });
    });
}

// ---------------------------------------------------------------------------
// Launch-time upgrade and agent migration
// ---------------------------------------------------------------------------

void Installer::upgradeInstalledScripts(std::function<void(const QStringList &)> done)
{
    const std::optional<QString> scripts = bundleScriptsURL();
    if (!QFileInfo::exists(homeVelmora() + u'/' + kScriptName) || !scripts) {
        done({});
        return;
    }
    QStringList replaced;
    for (const char16_t *row : kDeployment) {
        const QString name = QString::fromUtf16(row);
        if (name == kConfigName)
            continue;
        const QString source = *scripts + u'/' + name;
        const QString destination = homeVelmora() + u'/' + name;
        if (!QFileInfo::exists(source))
            continue;
        const std::optional<QByteArray> bundled = readWhole(source);
        const std::optional<QByteArray> installed = readWhole(destination);
        if (bundled.has_value() == installed.has_value() && (!bundled || *bundled == *installed))
            continue;
        if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
            QFile::remove(destination);
        QFile from(source);
        if (!from.copy(destination)) {
            SystemLog::write(u"Velmora: failed to upgrade "_s + name + u": "_s + from.errorString());
            continue;
        }
        QFile(destination).setPermissions(modeFor(name));
        replaced.append(name);
    }
    upgradeScriptsFound(replaced, std::move(done));
}

void Installer::upgradeScriptsFound(const QStringList &replaced, std::function<void(const QStringList &)> done)
{
    if (replaced.isEmpty() || !QFileInfo::exists(plistPath())) {
        done(replaced);
        return;
    }
    const QString launchctl = PlatformTools::path(Tool::Launchctl);
    runProcess(launchctl, { u"unload"_s, plistPath() }, {}, [this, launchctl, replaced, done](const ProcessResult &) {
        runProcess(launchctl, { u"load"_s, plistPath() }, {}, [this, replaced, done](const ProcessResult &load) {
            if (load.status != 0) {
                done(replaced);
                return;
            }
            // A reloaded agent with RunAtLoad false is loaded but not running: start the
            // watch loop again, so an upgrade never leaves the service stopped.
            launchctlKickstart(serviceLabel(), this, [replaced, done](const ProcessResult &) { done(replaced); });
        });
    });
}

void Installer::migrateLaunchAgentIfNeeded(std::function<void(bool)> done)
{
    static const QRegularExpression selfStarting(uR"(<key>(RunAtLoad|KeepAlive)</key>\s*<true/>)"_s);
    if (!QFileInfo::exists(plistPath())) {
        done(false);
        return;
    }
    const std::optional<QByteArray> bytes = readWhole(plistPath());
    const std::optional<QString> text = bytes ? decodeStrictUtf8(*bytes) : std::nullopt;
    if (!text || !text->contains(selfStarting)) {
        done(false);
        return;
    }
    SystemLog::write(u"Velmora: migrating LaunchAgent plist to app-centric lifecycle (v3.3.0)"_s);
    runProcess(PlatformTools::path(Tool::Launchctl),
        { u"unload"_s, plistPath() },
        {},
        [this, done = std::move(done)](const ProcessResult &) {
            if (const std::optional<InstallerFailure> failure = writeLaunchAgent()) {
                SystemLog::write(u"Velmora: LaunchAgent migration write failed: "_s + message(*failure));
                done(false);
                return;
            }
            SystemLog::write(u"Velmora: LaunchAgent plist rewritten; AppDelegate will reload it"_s);
            done(true);
        });
}
