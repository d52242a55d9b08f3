/*
 * Keeps one JSON file per move, works out which drive is the managed one, and guards moves with
 * file locks. Manifests are read afresh from disk on each call, and whatever cannot be read or
 * decoded is passed over. Claims live beside the manifests: a claim is a lock on an open
 * descriptor kept in memory, so it ends with its process even when its file stays behind. The
 * existence of a claim file therefore proves nothing; only trying its lock does.
 */
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveJobClaims.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include "Platform/AtomicFile.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// 1,048,576 bytes, the limit handed to the reader for manifests, the status file and the drive's
// marker alike.
constexpr qint64 kMaximumReadSize = 1 << 20;
const QString kMarkerName = u".tandrel-managed"_s;

// Drops the error, so callers cannot tell a missing file from one that failed to read.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    Result<QByteArray, FileError> bytes = StoreFileReader::read(path, kMaximumReadSize);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

std::optional<QString> nonEmptyString(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    // The order matters: the type is checked before get_ref, which throws on a value that is not a
    // string.
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ManifestStore &ManifestStore::shared()
{
    static ManifestStore store;
    // The home folder can change between calls (each test has its own), so the folder is
    // made for the home of the moment, not only once.
    AtomicFile::createFolders(folder(), 0700);
    return store;
}

QString ManifestStore::folder()
{
    return stateURL(u"folder-moves"_s);
}

QString ManifestStore::url(const QUuid &id)
{
    return folder() + u'/' + uuidText(id) + u".json"_s;
}

Result<void, FileError> ManifestStore::save(const MoveManifest &manifest)
{
    MoveManifest copy = manifest;
    copy.updatedAt = QDateTime::currentDateTimeUtc();
    const std::optional<QByteArray> bytes = copy.encode();
    // Encoding comes before any write, so a manifest that cannot be encoded leaves the earlier
    // file alone.
    if (!bytes) {
        SystemLog::write(u"Velmora: failed to encode move manifest "_s + uuidText(copy.id));
        return Result<void, FileError>::failure(FileError { EILSEQ });
    }
    auto written = AtomicFile::write(url(copy.id), *bytes, AtomicFile::Options { .mode = 0600 });
    if (!written)
        SystemLog::write(u"Velmora: failed to persist move manifest "_s + uuidText(copy.id) + u": "_s
            + written.error().description());
    return written;
}

std::optional<MoveManifest> ManifestStore::load(const QUuid &id)
{
    const std::optional<QByteArray> bytes = readSmallFile(url(id));
    if (!bytes)
        return std::nullopt;
    return MoveManifest::decode(*bytes);
}

void ManifestStore::remove(const QUuid &id)
{
    QFile::remove(url(id));
}

std::vector<MoveManifest> ManifestStore::loadAll(const QString &folder)
{
    std::vector<MoveManifest> manifests;
    const QDir dir(folder);
    if (!dir.exists())
        return manifests;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.endsWith(u".json"_s))
            continue;
        const std::optional<QByteArray> bytes = readSmallFile(dir.filePath(name));
        if (!bytes)
            continue;
        if (std::optional<MoveManifest> manifest = MoveManifest::decode(*bytes))
            manifests.push_back(std::move(*manifest));
    }
    // Stable, so manifests with equal start times keep the order of the directory listing.
    std::stable_sort(manifests.begin(), manifests.end(), [](const MoveManifest &a, const MoveManifest &b) {
        return a.startedAt > b.startedAt;
    });
    return manifests;
}

std::vector<MoveManifest> ManifestStore::loadAll()
{
    return loadAll(folder());
}

int ManifestStore::prune(const QString &folder, int keep)
{
    std::vector<MoveManifest> terminal;
    // Moves that are not terminal are neither removed nor counted against `keep`: with keep 2,
    // five finished and three running moves, at most three files go.
    for (MoveManifest &manifest : loadAll(folder)) {
        if (isTerminal(manifest.phase))
            terminal.push_back(std::move(manifest));
    }
    std::stable_sort(terminal.begin(), terminal.end(), [](const MoveManifest &a, const MoveManifest &b) {
        return a.updatedAt > b.updatedAt;
    });
    // A negative `keep` becomes 0; cast directly it would turn into a huge unsigned number and
    // nothing would be pruned.
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
    int removed = 0;
    for (std::size_t i = kept; i < terminal.size(); ++i) {
        if (QFile::remove(folder + u'/' + uuidText(terminal[i].id) + u".json"_s))
            ++removed;
    }
    return removed;
}

std::optional<QString> currentDriveUUID()
{
    const std::optional<QByteArray> status = readSmallFile(stateURL(u"status.json"_s));
    if (!status)
        return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // line tests.
    const auto object = nlohmann::json::parse(status->constBegin(), status->constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    if (auto uuid = nonEmptyString(object, "nvme_uuid"))
        return uuid;
    if (auto uuid = nonEmptyString(object, "volume_uuid"))
        return uuid;
    const std::optional<QString> drive = nonEmptyString(object, "nvme_path");
    if (!drive)
        return std::nullopt;
    const std::optional<QByteArray> marker = readSmallFile(perMacFolder(*drive) + u'/' + kMarkerName);
    if (!marker)
        return std::nullopt;
    // Leading '=' signs are stripped and the line is then split at its first remaining one:
    // "==volume_uuid=AB12" yields "AB12". Spaces are not trimmed, and an empty value lets the
    // search go on to later lines.
    for (const QByteArray &rawLine : marker->split('\n')) {
        QByteArray line = rawLine;
        while (line.startsWith('='))
            line.remove(0, 1);
        if (line.isEmpty())
            continue;
        const qsizetype sign = line.indexOf('=');
        if (sign < 0 || line.left(sign) != "volume_uuid")
            continue;
        const QByteArray value = line.mid(sign + 1);
        if (!value.isEmpty())
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

bool driveMarkerFailsToRead()
{
    const std::optional<QString> drive = reportedDrivePath();
    if (!drive)
        return false;
    const QByteArray marker = QFile::encodeName(perMacFolder(*drive) + u'/' + kMarkerName);
    struct stat info {
    };
    // Only EIO counts as a failing drive; a marker that is simply absent gives false.
    if (::lstat(marker.constData(), &info) != 0)
        return errno == EIO;
    // O_NONBLOCK keeps the open from waiting if a pipe sits at that name, and a symbolic link is
    // refused rather than followed.
    const int fd = ::open(marker.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == EIO;
    char byte = 0;
    // Opening can succeed without touching the contents, so one byte is really read. An empty file
    // returns 0, which is no failure. The result is taken before close can change errno.
    const bool failed = ::read(fd, &byte, 1) < 0 && errno == EIO;
    ::close(fd);
    return failed;
}

// The claims of the moves under way, beside their manifests.

namespace
{

const QString kClaimSuffix = u".claim"_s;
const QString kDecisionLockName = u"decisions.lock"_s;
// 1000 tries with pauses of 10,000 microseconds give up after about ten seconds.
constexpr int kDecisionLockTries = 1000;
constexpr useconds_t kDecisionLockPauseMicroseconds = 10000;

} // namespace

MoveJobClaims::MoveJobClaims(QString folder)
    : m_folder(std::move(folder))
{
}

QString MoveJobClaims::pathOf(const QUuid &id) const
{
    return m_folder + u'/' + uuidText(id) + kClaimSuffix;
}

// The lock lasts as long as the returned descriptor stays open. An invalid descriptor means
// failure, with the cause in errno.
UniqueFd MoveJobClaims::lockDecisions() const
{
    if (const Result<void, FileError> made = AtomicFile::createFolders(m_folder, 0700); !made) {
        // An error without a code becomes EIO, so errno never reads as success here.
        errno = made.error().code ? made.error().code : EIO;
        return UniqueFd();
    }
    UniqueFd fd(::open(QFile::encodeName(m_folder + u'/' + kDecisionLockName).constData(),
        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
        0600));
    if (!fd.valid())
        return fd;
    // Bounded: a holder stuck on a hung drive must not hang every later move with it.
    int error = EWOULDBLOCK;
    for (int attempt = 0; attempt < kDecisionLockTries; ++attempt) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return fd;
        error = errno;
        // Only a lock held by someone else or an interrupted call is worth another try.
        if (error != EWOULDBLOCK && error != EINTR)
            break;
        ::usleep(kDecisionLockPauseMicroseconds);
    }
    // Closing may overwrite errno, so the saved error is restored afterwards.
    fd.reset();
    errno = error;
    return fd;
}

bool MoveJobClaims::claim(const QUuid &id)
{
    // This check has to come first: flock belongs to the open file, so a second open would
    // conflict even with this object's own claim.
    if (m_held.contains(id))
        return true;
    ::mkdir(QFile::encodeName(m_folder).constData(), 0700);
    const QByteArray path = QFile::encodeName(pathOf(id));
    // A holder that ends its claim removes the file: a lock taken on a removed file is none.
    for (int attempt = 0; attempt < 3; ++attempt) {
        UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            return false;
        struct stat opened {
        };
        struct stat named {
        };
        // Another holder may unlink the file between the open and the lock. The lock would then
        // sit on a nameless file while someone else locks a new one at the same path. Matching
        // device and inode prove the path still names the locked file; otherwise the next attempt
        // opens it anew.
        if (::fstat(fd.get(), &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            m_held.emplace(id, std::move(fd));
            return true;
        }
    }
    return false;
}

void MoveJobClaims::release(const QUuid &id)
{
    // The file is unlinked while the lock is still held, and erasing the entry then lets the
    // descriptor go. In the reverse order another process could claim the file in between and have
    // it removed from under it.
    const auto held = m_held.find(id);
    if (held == m_held.end())
        return;
    ::unlink(QFile::encodeName(pathOf(id)).constData());
    m_held.erase(held);
}

bool MoveJobClaims::holds(const QUuid &id) const
{
    return m_held.contains(id);
}

bool MoveJobClaims::heldElsewhere(const QUuid &id) const
{
    if (m_held.contains(id))
        return false;
    // Opened without O_CREAT, so asking leaves no claim file behind; no file means no holder.
    UniqueFd fd(::open(QFile::encodeName(pathOf(id)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return false;
    // A shared lock lets several askers probe at once yet still fails against a holder's exclusive
    // one. Errors other than EWOULDBLOCK count as not held.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd.get(), LOCK_UN);
    return false;
}

std::vector<QUuid> MoveJobClaims::heldByOthers() const
{
    std::vector<QUuid> ids;
    const QStringList names = QDir(m_folder).entryList({ u"*"_s + kClaimSuffix }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        // Cutting the suffix from "<id>.claim" leaves the identifier; a name that does not parse
        // gives a null one and is skipped.
        const QUuid id(QStringView(name).chopped(kClaimSuffix.size()));
        if (!id.isNull() && heldElsewhere(id))
            ids.push_back(id);
    }
    return ids;
}
