// Processes, the mount table, unmounting, the mount folder, the state file, the log and ports.
#include "Cloud/CloudMountManager.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"
#include "Platform/DrivePresence.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kMountListingSeconds = 5;
constexpr auto kPortRetry = std::chrono::milliseconds(120);
// A lookup in flight (a scanner's stat, which a loaded server answers late) keeps a volume busy
// for that moment; each attempt after a failed one waits this much longer first. Real time, not
// the test scale: the server's answer takes what it takes.
constexpr auto kUnmountRetryStep = std::chrono::milliseconds(250);
constexpr qint64 kStateFileLimit = 64 * 1024;
constexpr const char16_t *kStateFile = u"cloud-mount.json";
constexpr const char16_t *kLogFile = u"cloud-mount.log";
constexpr const char16_t *kServeLogFile = u"cloud-serve.log";

QThreadPool &systemPool()
{
    static QThreadPool pool;
    return pool;
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QList<CloudVolumeBackend::Mount> currentMounts(const CloudVolumeBackend &backend)
{
    if (backend.system() == CloudVolumeBackend::System::MacOS)
        return CloudVolumeBackend::parseMountListing(
            CloudMountManager::runCapturingStdout(PlatformTools::path(Tool::Mount), {}, kMountListingSeconds));
    return CloudVolumeBackend::fromMountTable(Platform::mountTable());
}

// The mount visible at `path`, the last one listed there.
std::optional<CloudVolumeBackend::Mount> mountAt(const QList<CloudVolumeBackend::Mount> &mounts, const QString &path)
{
    for (auto it = mounts.crbegin(); it != mounts.crend(); ++it) {
        if (it->mountPoint == path)
            return *it;
    }
    return std::nullopt;
}

void runToEnd(const CloudVolumeBackend::Command &command)
{
    ProcessEngine::Request request;
    request.launchPath = command.program;
    request.args = command.arguments;
    request.mergeStderr = false;
    request.discardStderr = true;
    (void)ProcessEngine::shared().runToEnd(std::move(request));
}

// Runs the attempts until `path` is no longer a mount point, each after a failed one a little
// later than the one before; true when it is no longer one. A path that is not one runs nothing.
bool unmountByAttempts(const QList<CloudVolumeBackend::Command> &attempts, const QString &path)
{
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        if (!CloudMountManager::isMountPoint(path))
            return true;
        if (i > 0)
            std::this_thread::sleep_for(kUnmountRetryStep * i);
        runToEnd(attempts[i]);
    }
    return !CloudMountManager::isMountPoint(path);
}

// Removes the entry at `path` without following links and without leaving `device` or
// entering a mount point. True when it is gone; what could not go stays, with its folders.
bool removeOnDevice(const QByteArray &path, dev_t device)
{
    struct stat facts {};
    if (::lstat(path.constData(), &facts) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(facts.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    if (facts.st_dev != device || CloudMountManager::isMountPoint(QFile::decodeName(path)))
        return false;
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        return false;
    bool all = true;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(folder);
    for (const QByteArray &name : names)
        all = removeOnDevice(path + '/' + name, device) && all;
    return all && ::rmdir(path.constData()) == 0;
}

UniqueFd openForAppend(const QString &path)
{
    (void)AtomicFile::createFolders(QFileInfo(path).path(), 0700);
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) {
        struct stat facts {};
        if (::fstat(fd.get(), &facts) == 0 && S_ISREG(facts.st_mode) && (facts.st_mode & 07777) != 0600)
            ::fchmod(fd.get(), 0600);
    }
    return fd;
}

} // namespace

QFuture<ProcessResult> CloudMountManager::run(const QString &program, const QStringList &arguments)
{
    auto promise = std::make_shared<QPromise<ProcessResult>>();
    promise->start();
    runProcess(program, arguments, ProcessEngine::kNoLimit, {}, this, [promise](const ProcessResult &result) {
        promise->addResult(result);
        promise->finish();
    });
    return promise->future();
}

QString CloudMountManager::runCapturingStdout(const QString &program, const QStringList &arguments, double timeoutSeconds)
{
    ProcessEngine::Request request;
    request.launchPath = program;
    request.args = arguments;
    request.timeoutSeconds = timeoutSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched)
        return {};
    return decodeStrictUtf8(finished.output).value_or(QString());
}

CloudVolumeBackend::Ownership CloudMountManager::ownership(const QString &volumeName, const QString &mountsRoot) const
{
    CloudVolumeBackend::Ownership own;
    own.volumeName = volumeName;
    own.combineRemote = m_combineRemote;
    own.mountsRoot = mountsRoot;
    if (const std::optional<State> state = readState())
        own.recordedMount = state->mount;
    own.uid = ::getuid();
    own.volumeRoots = Platform::volumeRoots();
    return own;
}

QStringList CloudMountManager::systemMountPoints(const QString &volumeName, const QString &mountsRoot) const
{
    return m_backend.ownMountPoints(currentMounts(m_backend), ownership(volumeName, mountsRoot));
}

bool CloudMountManager::isMountPoint(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString cleaned = absoluteClean(path);
    if (cleaned == u"/"_s)
        return false;
#ifdef Q_OS_MACOS
    struct stat here {};
    struct stat parent {};
    const QString above = QFileInfo(cleaned).path();
    return ::stat(QFile::encodeName(cleaned).constData(), &here) == 0
        && ::stat(QFile::encodeName(above).constData(), &parent) == 0 && here.st_dev != parent.st_dev;
#else
    // The table, not stat: a FUSE mount whose server died fails every stat with ENOTCONN.
    const QList<Platform::MountRecord> table = Platform::mountTable();
    if (Platform::mountedOn(table, cleaned))
        return true;
    // The same place reached through a linked parent folder.
    const QFileInfo entry(cleaned);
    const QString parent = QFileInfo(entry.path()).canonicalFilePath();
    return !parent.isEmpty() && Platform::mountedOn(table, QDir::cleanPath(parent + u'/' + entry.fileName())).has_value();
#endif
}

bool CloudMountManager::unmount(const QString &path) const
{
    return unmountByAttempts(m_backend.unmountAttempts(path), path);
}

QString CloudMountManager::applicationSupportFolder()
{
    return PlatformPaths::userSupportFolder();
}

QString CloudMountManager::mountsRoot()
{
    return applicationSupportFolder() + u"/mounts"_s;
}

QString CloudMountManager::chooseMountPoint()
{
    const QList<CloudVolumeBackend::Mount> mounts = currentMounts(m_backend);
    const CloudVolumeBackend::Ownership own = ownership(m_volumeName, mountsRoot());
    for (const QString &root : Platform::volumeRoots()) {
        const QString candidate = root + u'/' + m_volumeName;
        const QFileInfo facts(candidate);
        if (!facts.isDir() || ::access(QFile::encodeName(candidate).constData(), W_OK) != 0)
            continue;
        // A disk of the user's that happens to be named Velmora is never mounted over.
        const std::optional<CloudVolumeBackend::Mount> there = mountAt(mounts, candidate);
        if (there && !m_backend.isOwnMount(*there, own))
            continue;
        log(u"using existing /Volumes mountpoint"_s);
        return candidate;
    }
    return mountsRoot() + u'/' + m_volumeName;
}

QFuture<void> CloudMountManager::resetMountFolder(const QString &path)
{
    const CloudVolumeBackend backend = m_backend;
    const CloudVolumeBackend::Ownership own = ownership(m_volumeName, mountsRoot());
    const QString folder = absoluteClean(path);
    return QtConcurrent::run(&systemPool(), [backend, own, folder] {
        const auto unmountIfOwn = [&](const QString &point) {
            const std::optional<CloudVolumeBackend::Mount> there = mountAt(currentMounts(backend), point);
            if (there && backend.isOwnMount(*there, own))
                (void)unmountByAttempts(QList<CloudVolumeBackend::Command>(4, backend.folderUnmount(point)), point);
        };
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            unmountIfOwn(folder + u'/' + name);
        unmountIfOwn(folder);
        // Whatever is still mounted on the folder is left whole.
        if (isMountPoint(folder))
            return;
        struct stat facts {};
        const QByteArray encoded = QFile::encodeName(folder);
        if (::lstat(encoded.constData(), &facts) == 0) {
            if (!S_ISDIR(facts.st_mode)) {
                ::unlink(encoded.constData());
            } else {
                bool all = true;
                for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                    all = removeOnDevice(encoded + '/' + QFile::encodeName(name), facts.st_dev) && all;
                if (all)
                    ::rmdir(encoded.constData());
            }
        }
        (void)AtomicFile::createFolders(folder, 0700);
        // Other users of this computer must not reach the volume: the mounts folder is ours
        // alone, also when an earlier run made it otherwise.
        if (folder.startsWith(own.mountsRoot + u'/')) {
            struct stat root {
            };
            const QByteArray rootPath = QFile::encodeName(own.mountsRoot);
            if (::lstat(rootPath.constData(), &root) == 0 && S_ISDIR(root.st_mode) && root.st_uid == ::getuid())
                (void)::chmod(rootPath.constData(), 0700);
        }
    });
}

QString CloudMountManager::stateFilePath()
{
    return stateURL(QString::fromUtf16(kStateFile));
}

bool CloudMountManager::writeState(qint32 pid, int port, const QString &mount)
{
    const nlohmann::json object = { { "pid", static_cast<long long>(pid) }, { "port", port }, { "mount", mount.toStdString() } };
    const QString path = stateFilePath();
    (void)AtomicFile::createFolders(QFileInfo(path).path(), 0700);
    return AtomicFile::write(path, QByteArray::fromStdString(object.dump())).ok();
}

void CloudMountManager::clearState()
{
    QFile::remove(stateFilePath());
}

std::optional<CloudMountManager::State> CloudMountManager::readState()
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(stateFilePath(), kStateFileLimit);
    if (!read)
        return std::nullopt;
    const QByteArray &text = read.value();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto pid = json.find("pid");
    const auto port = json.find("port");
    const auto mount = json.find("mount");
    if (pid == json.end() || port == json.end() || mount == json.end() || !pid->is_number_integer()
        || !port->is_number_integer() || !mount->is_string())
        return std::nullopt;
    const auto integer = [](const nlohmann::json &value) -> std::optional<long long> {
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<unsigned long long>();
            if (unsignedValue > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                return std::nullopt;
            return static_cast<long long>(unsignedValue);
        }
        return value.get<long long>();
    };
    const std::optional<long long> pidValue = integer(*pid);
    const std::optional<long long> portValue = integer(*port);
    if (!pidValue || *pidValue <= 0 || *pidValue > std::numeric_limits<qint32>::max() || !portValue || *portValue < 0
        || *portValue > 65535)
        return std::nullopt;
    const std::optional<QString> mountPath = decodeStrictUtf8(QByteArray::fromStdString(mount->get<std::string>()));
    if (!mountPath || !mountPath->startsWith(u'/'))
        return std::nullopt;
    return State { static_cast<qint32>(*pidValue), static_cast<int>(*portValue), *mountPath };
}

QString CloudMountManager::logFilePath()
{
    return stateURL(QString::fromUtf16(kLogFile));
}

QString CloudMountManager::serveLogFilePath()
{
    return stateURL(QString::fromUtf16(kServeLogFile));
}

void CloudMountManager::log(const QString &message)
{
    QString flat = message;
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    const QString line = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"  "_s + flat + u'\n';
    const UniqueFd fd = openForAppend(logFilePath());
    if (fd.valid())
        (void)AtomicFile::writeAll(fd.get(), line.toUtf8());
    Q_EMIT logged(flat);
}

std::optional<UniqueFd> CloudMountManager::openAppendHandle(const QString &path)
{
    UniqueFd fd = openForAppend(path);
    if (!fd.valid())
        return std::nullopt;
    return fd;
}

std::optional<int> CloudMountManager::freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    const int port = ntohs(address.sin_port);
    if (!bound || port == 0)
        return std::nullopt;
    return port;
}

bool CloudMountManager::connectsTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

QFuture<bool> CloudMountManager::waitForPort(int port, double timeoutSeconds)
{
    const auto limit = TestHooks::scaled(std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)));
    return QtConcurrent::run(&systemPool(), [port, limit] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (connectsTo(port))
                return true;
            std::this_thread::sleep_for(kPortRetry);
        }
        return false;
    });
}
