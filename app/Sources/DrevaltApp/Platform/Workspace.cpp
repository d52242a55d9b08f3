/*
 * Hands files, folders and addresses to the desktop's own programs and asks which browser is the
 * default. reveal() asks the file manager over D-Bus and falls back to open() on the parent
 * folder; open() and openInTerminal() both start their program through startDetached(). A true
 * result means that the request was sent or the program started, not that anything appeared on
 * screen. The outcome of reveal() arrives later through revealFinished.
 */
#include "Platform/Workspace.h"

#include <QDBusMessage>
#include <QFile>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "Platform/DesktopEntryFile.h"
#include "Platform/PlatformLog.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kFileManagerService = "org.freedesktop.FileManager1"_L1;
constexpr auto kFileManagerPath = "/org/freedesktop/FileManager1"_L1;
constexpr int kShowItemsTimeoutMs = 5000;

bool isAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Two letters at least, so a Windows-like "C:" is no scheme.
    return url.isValid() && url.scheme().size() >= 2 && !url.isRelative();
}

bool recordOpenedAddress(const QString &file, const QString &address)
{
    QFile record(file);
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // One address per line, added to what the file already holds. An open or write that fails
    // makes open() return false, as a failed start would.
    return record.write(address.toUtf8() + '\n') > 0;
}

// The folders desktop entries are looked up in, most important first.
QStringList applicationFolders()
{
    // An empty variable counts as unset. With both unset the order is ~/.local/share/applications,
    // /usr/local/share/applications, /usr/share/applications.
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + u"/.local/share"_s;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = u"/usr/local/share:/usr/share"_s;
    QStringList folders { home + u"/applications"_s };
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + u"/applications"_s;
    return folders;
}

} // namespace

Workspace &Workspace::shared()
{
    // Built on first use, over the session bus, and kept until the process ends.
    static Workspace workspace(QDBusConnection::sessionBus());
    return workspace;
}

Workspace::Workspace(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool Workspace::reveal(const QString &path)
{
    // A relative path is refused at once, and no signal follows.
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString absolute = QDir::cleanPath(path);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, u"ShowItems"_s);
    // ShowItems takes a list of URIs, not paths, and a startup id, left empty here. Full encoding
    // keeps spaces and characters such as "#" from changing the URI.
    call << QStringList { QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded) } << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kShowItemsTimeoutMs), this);
    // The call is asynchronous so that a slow file manager does not block the caller. `absolute`
    // is captured by value because the handler runs after reveal() has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, absolute](QDBusPendingCallWatcher *done) {
        // Deleted later, as the watcher is still emitting the signal that runs this handler.
        done->deleteLater();
        const QDBusPendingReply<> reply = *done;
        // A missing service and a timeout after 5 seconds both arrive here as errors.
        if (!reply.isError()) {
            Q_EMIT revealFinished(absolute, true, true);
            return;
        }
        qCInfo(lcPlatform) << "no file manager showed" << absolute << "(" << reply.error().name()
                           << "); opening its folder";
        // The second argument says whether the file manager took the request, the third whether
        // anything was opened at all. For /home/a/x.txt the fallback opens /home/a.
        Q_EMIT revealFinished(absolute, false, open(QFileInfo(absolute).path()));
    });
    return true;
}

bool Workspace::open(const QString &pathOrAddress)
{
    // Paths are tested before addresses. The cleaned path begins with a slash and an address with
    // its scheme, so xdg-open cannot take either for an option.
    if (QDir::isAbsolutePath(pathOrAddress))
        return startDetached(u"xdg-open"_s, { QDir::cleanPath(pathOrAddress) });
    if (isAddress(pathOrAddress)) {
        if (const std::optional<QString> record = TestHooks::openedAddressesFile())
            return recordOpenedAddress(*record, pathOrAddress);
        return startDetached(u"xdg-open"_s, { pathOrAddress });
    }
    qCWarning(lcPlatform) << "not opened: neither an absolute path nor an address:" << pathOrAddress;
    return false;
}

std::optional<QString> Workspace::defaultBrowserName()
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::XdgSettings);
    request.args = { u"get"_s, u"default-web-browser"_s };
    request.mergeStderr = false;
    // Only standard output is wanted: a warning mixed into it would spoil the name read below.
    request.discardStderr = true;
    request.timeoutSeconds = kBrowserQuerySeconds;
    const ProcessEngine::Finished asked = ProcessEngine::shared().runToEnd(std::move(request));
    // The three checks cover a tool that did not start, one that ran out of time and one that
    // reported failure.
    if (!asked.launched || asked.timedOut || asked.status != 0)
        return std::nullopt;
    const QString entry = QString::fromUtf8(asked.output).trimmed();
    // A desktop-file id: one file name, never a path of its own.
    if (!entry.endsWith(u".desktop"_s) || entry.contains(u'/') || entry.startsWith(u'.'))
        return std::nullopt;
    // The first file that opens decides, so a user's entry hides a system one of the same name. If
    // that file has no usable name the search stops instead of showing the hidden entry's name.
    for (const QString &folder : applicationFolders()) {
        QFile file(folder + u'/' + entry);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const DesktopEntryFile::MainGroup group = DesktopEntryFile::parse(file.readAll());
        const QString name = group.values.value(u"Name"_s).trimmed();
        if (group.found && !name.isEmpty())
            return name;
        return std::nullopt;
    }
    return std::nullopt;
}

bool Workspace::openInTerminal(const QString &folder)
{
    // Checked here because the folder becomes the child's working directory, which has to exist
    // for the start to succeed.
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        return false;
    // The folder is the terminal's working folder, not an argument: terminals differ in
    // how they take one, and none can mistake it for an option.
    return startDetached(u"x-terminal-emulator"_s, {}, QDir::cleanPath(folder));
}

bool Workspace::startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    // Looked up in PATH first, so a program that is not installed gets its own log line, apart
    // from one that fails to start.
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        qCWarning(lcPlatform) << program << "is not installed";
        return false;
    }
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // The child outlives this call and must not read from the terminal the application was started
    // in.
    process.setStandardInputFile(QProcess::nullDevice());
    // A detached child is not tied to `process`, which may go out of scope while the program runs
    // on; its exit status is never seen.
    if (!process.startDetached()) {
        qCWarning(lcPlatform) << "could not start" << executable << process.errorString();
        return false;
    }
    return true;
}
