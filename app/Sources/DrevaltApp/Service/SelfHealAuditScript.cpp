// The audit's script probe: the installed service script must pass bash's syntax check and
// equal the bundle's copy, else it is re-deployed from that copy or from the carried text.

#include "Service/SelfHealAudit.h"

#include <cerrno>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>

#include "Platform/AtomicFile.h"
#include "Foundation/Launchctl.h"
#include "Foundation/ProductSettings.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Service/EmbeddedServiceScript.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kSyntaxCheckLimit = 10;
constexpr auto kBundleSourceName = ".app bundle"_L1;
constexpr auto kCarriedSourceName = "embedded fallback (the copy built into the app's executable)"_L1;

QString installedScriptPath(const SelfHealAudit &audit)
{
    return audit.homeVelmora() + u"/velmora.sh"_s;
}

// The bundle's copy; none when the bundle has no resource folder.
std::optional<QString> bundleScriptPath()
{
    if (!QFileInfo(PlatformPaths::resourcesPath()).isDir())
        return std::nullopt;
    return PlatformPaths::scriptsPath() + u"/velmora.sh"_s;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void checkSyntax(const QString &path, QObject *context, std::function<void(int status)> done)
{
    runProcess(PlatformTools::path(Tool::Bash),
        { u"-n"_s, path },
        kSyntaxCheckLimit,
        {},
        context,
        [done = std::move(done)](const ProcessResult &result) { done(result.status); });
}

// Where to get the app again: the download site, when the build names one.
QString reinstallAdvice()
{
    const QString host = QString::fromUtf8(ProductSettings::kDownloadSiteHost);
    if (host.isEmpty())
        return u"App is corrupt — please reinstall Velmora."_s;
    return u"App is corrupt — please reinstall Velmora from "_s + host + u"/velmora/"_s;
}

} // namespace

void SelfHealAudit::probeDaemonScript(std::function<void(const ProbeResult &)> done)
{
    const QString script = installedScriptPath(*this);
    if (!QFileInfo::exists(script)) {
        m_lastScriptSyntaxCheck.reset();
        done({ ProbeKind::DaemonScript, Status::Ok, u"not installed yet (wizard hasn't run)"_s });
        return;
    }
    const QDateTime modified = modificationTime(script).value_or(QDateTime::currentDateTimeUtc());
    if (m_lastScriptSyntaxCheck && m_lastScriptSyntaxCheck->modified == modified
        && m_lastScriptSyntaxCheck->status == 0) {
        done({ ProbeKind::DaemonScript, Status::Ok, u"syntax OK (cached)"_s });
        return;
    }
    checkSyntax(script, this, [this, modified, done = std::move(done)](int status) mutable {
        if (status != 0) {
            redeployScript(std::move(done));
            return;
        }
        checkScriptAgainstBundle(modified, std::move(done));
    });
}

void SelfHealAudit::checkScriptAgainstBundle(const QDateTime &modified, std::function<void(const ProbeResult &)> done)
{
    const std::optional<QString> bundle = bundleScriptPath();
    if (bundle && QFileInfo::exists(*bundle)) {
        const std::optional<QByteArray> shipped = readWhole(*bundle);
        const std::optional<QByteArray> installed = readWhole(installedScriptPath(*this));
        if (shipped && installed && *shipped != *installed) {
            SystemLog::write(u"[SelfHealAudit] installed daemon bytes differ from bundle — re-deploying"_s);
            redeployScript(std::move(done));
            return;
        }
    }
    m_lastScriptSyntaxCheck = ScriptCheck { modified, 0 };
    done({ ProbeKind::DaemonScript, Status::Ok, u"syntax OK"_s });
}

void SelfHealAudit::redeployScript(std::function<void(const ProbeResult &)> done)
{
    m_lastScriptSyntaxCheck.reset();
    redeploySource([this, done = std::move(done)](const std::optional<RedeploySource> &source) mutable {
        if (!source) {
            done({ ProbeKind::DaemonScript, Status::Warned, reinstallAdvice() });
            return;
        }
        // Written beside the old script and renamed over it: a failed write leaves the old one.
        const QString script = installedScriptPath(*this);
        AtomicFile::Options options;
        options.mode = 0700;
        Result<void, FileError> written = AtomicFile::write(script, source->bytes, options);
        if (written && ::chmod(QFile::encodeName(script).constData(), 0700) != 0)
            written = Result<void, FileError>::failure(FileError { errno });
        m_lastScriptSyntaxCheck.reset();
        if (!written) {
            done({ ProbeKind::DaemonScript, Status::Warned,
                u"couldn't write daemon script: "_s + written.error().description() });
            return;
        }
        const QString name = source->name;
        if (!QFileInfo::exists(plistPath())) {
            done({ ProbeKind::DaemonScript, Status::Repaired, u"re-deployed velmora.sh from "_s + name });
            return;
        }
        reloadAndStart([name, done = std::move(done)](const ProcessResult &) {
            done({ ProbeKind::DaemonScript, Status::Repaired,
                u"re-deployed velmora.sh from %1 and reloaded LaunchAgent"_s.arg(name) });
        });
    });
}

void SelfHealAudit::redeploySource(std::function<void(const std::optional<RedeploySource> &)> done)
{
    const std::optional<QString> bundle = bundleScriptPath();
    if (!bundle || !QFileInfo::exists(*bundle)) {
        checkCarriedText(std::move(done));
        return;
    }
    checkSyntax(*bundle, this, [this, path = *bundle, done = std::move(done)](int status) mutable {
        if (status == 0) {
            if (std::optional<QByteArray> bytes = readWhole(path)) {
                done(RedeploySource { std::move(*bytes), kBundleSourceName });
                return;
            }
        }
        checkCarriedText(std::move(done));
    });
}

void SelfHealAudit::checkCarriedText(std::function<void(const std::optional<RedeploySource> &)> done)
{
    const QByteArray bytes = EmbeddedServiceScript::bytes();
    if (bytes.isEmpty() || !decodeStrictUtf8(bytes)) {
        done(std::nullopt);
        return;
    }
    const QString folder = PlatformPaths::temporaryFolder();
    const QString check
        = folder + u"/vl-embed-validate-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".sh"_s;
    AtomicFile::Options options;
    options.mode = 0600;
    if (!AtomicFile::createFolders(folder, 0700) || !AtomicFile::write(check, bytes, options)) {
        QFile::remove(check);
        done(std::nullopt);
        return;
    }
    checkSyntax(check, this, [check, bytes, done = std::move(done)](int status) {
        QFile::remove(check);
        if (status != 0) {
            done(std::nullopt);
            return;
        }
        done(RedeploySource { bytes, kCarriedSourceName });
    });
}
