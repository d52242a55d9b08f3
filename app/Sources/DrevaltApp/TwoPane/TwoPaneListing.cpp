// The panes' listings: one local folder level, and a cloud folder through rclone's lsjson.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/UniqueFd.h"
#include "Platform/FileFacts.h"
#include "Platform/PlatformTexts.h"
#include "TwoPane/TwoPaneWindowModel.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace
{

// Lists the folders shown in the panes, reading a local folder through one open descriptor and a
// cloud folder by running rclone on a worker pool. The cloud path goes from listRcloneEntries to
// runLsjson to decodeLsjson and comes back as either a sorted entry list or a message for the
// user. loadRemoteRightPane then puts the result in the right pane, in one go or chunk by chunk
// through fillRemoteChunks. A listing can finish after the user has moved on, so the result is
// checked against m_rightPath before the pane's contents change.
constexpr int kListingDetailLength = 300;

QThreadPool &twoPaneListingPool()
{
    // The pool is created on first use and never deleted, so no destructor waits for a running
    // rclone at exit.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        // Listings wait on rclone; several panes or paths may list at once.
        made->setMaxThreadCount(8);
        return made;
    }();
    return *pool;
}

bool twoPaneIsHiddenKeep(const QString &trimmed)
{
    // The caller passes the name already trimmed, so a name such as " .. " is caught as well.
    return trimmed.isEmpty() || trimmed == u"."_s || trimmed == u".."_s
        || trimmed == QString::fromUtf16(RcloneClient::kMarkerName);
}

// One lsjson item as an entry; none for a placeholder name, an error for a malformed item.
std::optional<std::optional<FolderEntry>> twoPaneEntryFromItem(const nlohmann::json &item)
{
    if (!item.is_object())
        return std::nullopt;
    const auto name = item.find("Name");
    const auto size = item.find("Size");
    const auto isDir = item.find("IsDir");
    // All three fields must be present with the right type. A Size of 12.0 is a float to the
    // parser and makes the item malformed.
    if (name == item.end() || !name->is_string() || size == item.end() || !size->is_number_integer()
        || isDir == item.end() || !isDir->is_boolean())
        return std::nullopt;
    std::optional<QString> path;
    std::optional<QString> id;
    // Pairs each optional key with the variable it fills, so both go through the same checks. A
    // missing or null value leaves the variable empty, while a value of another type rejects the
    // whole item.
    for (const auto &[key, field] : { std::pair { "Path", &path }, std::pair { "ID", &id } }) {
        const auto found = item.find(key);
        if (found == item.end() || found->is_null())
            continue;
        if (!found->is_string())
            return std::nullopt;
        *field = QString::fromStdString(found->get<std::string>());
    }
    FolderEntry entry;
    entry.name = QString::fromStdString(name->get<std::string>());
    // The outer optional is set and the inner one is empty, which tells decodeLsjson to skip this
    // item. A plain nullopt would make it reject the listing.
    if (twoPaneIsHiddenKeep(entry.name.trimmed()))
        return std::optional<FolderEntry>();
    entry.isDir = isDir->get<bool>();
    // An unsigned size above the qint64 maximum would turn negative in the cast, so it is capped
    // first. A negative size such as -1 becomes 0 on the next step.
    const qint64 bytes = size->is_number_unsigned()
        ? static_cast<qint64>(std::min<std::uint64_t>(size->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
        : size->get<std::int64_t>();
    entry.size = std::max<qint64>(0, bytes);
    // The ID wins over the Path, and the name is the last resort, so remoteID is always set for a
    // cloud entry.
    entry.remoteID = id ? id : path ? path : std::optional<QString>(entry.name);
    return std::optional<FolderEntry>(std::move(entry));
}

} // namespace

QList<FolderEntry> TwoPaneWindowModel::listLocalFolder(const QString &folder) const
{
    return listLocalFolder(folder, showHidden());
}

// A folder that can't be opened gives an empty list, the same answer as a folder with nothing in
// it. Callers can't tell the two apart from the result.
QList<FolderEntry> TwoPaneWindowModel::listLocalFolder(const QString &folder, bool showHidden)
{
    QList<FolderEntry> entries;
    // The hidden names, the directory stream and each fstatat all start from this descriptor, so
    // they describe the same folder even if its path is renamed or replaced meanwhile.
    const UniqueFd fd(::open(encodeNativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return entries;
    // The listing keeps its own descriptor: closedir() closes the one it was given.
    DIR *dir = ::fdopendir(::dup(fd.get()));
    if (!dir)
        return entries;
    const QSet<QByteArray> hidden = showHidden ? QSet<QByteArray>() : FileFacts::hiddenNamesAt(fd.get());
    while (const dirent *item = ::readdir(dir)) {
        const QByteArray raw(item->d_name);
        if (raw == "." || raw == "..")
            continue;
        if (!showHidden && (raw.startsWith('.') || hidden.contains(raw)))
            continue;
        struct stat own {
        };
        // Gone meanwhile: not listed. A dangling link still is (lstat sees the link).
        if (::fstatat(fd.get(), item->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FolderEntry entry;
        entry.name = decodeNativeName(raw);
        // The facts are those of the entry itself, so a link to a folder has isSymlink set and
        // isDir clear.
        entry.isSymlink = S_ISLNK(own.st_mode);
        entry.isDir = S_ISDIR(own.st_mode);
        // The name alone decides this. startMove leaves such entries out of a move.
        entry.isAppBundle = entry.name.endsWith(u".app"_s);
        entry.size = static_cast<qint64>(own.st_size);
        entries.append(std::move(entry));
    }
    ::closedir(dir);
    sortEntries(entries);
    return entries;
}

QFuture<TwoPaneWindowModel::RcloneListResult> TwoPaneWindowModel::listRcloneEntries(const QString &path) const
{
    // Splits at the first colon: "work:Docs/a" gives the remote "work" and the rest "Docs/a". With
    // "work:" the rest is empty, which marks the root of the remote.
    const qsizetype colon = path.indexOf(u':');
    if (colon < 0)
        return QtFuture::makeReadyFuture(RcloneListResult(u"Invalid cloud path."_s));
    const QString remote = path.left(colon);
    const QString rest = path.mid(colon + 1);
    // The type is looked up here, before the worker starts, and the task captures plain values.
    // The worker therefore never reads the model.
    const Remote *known = remoteNamed(remote);
    const QString type = known ? known->type : QString();
    return QtConcurrent::run(&twoPaneListingPool(), [target = remote + u':' + rest, hasRest = !rest.isEmpty(), type] {
        const std::optional<QString> rclone = RcloneClient::locateRclone();
        if (!rclone)
            return RcloneListResult(
                u"rclone isn't installed. Install with: "_s + PlatformTexts::installCommand(u"rclone"_s));
        return runLsjson(*rclone, target, hasRest, type);
    });
}

TwoPaneWindowModel::RcloneListResult TwoPaneWindowModel::runLsjson(
    const QString &rclone, const QString &target, bool hasRest, const QString &type)
{
    // Blocks until rclone ends, so this has to run on a worker thread.
    const RcloneRunResult run = RcloneClient::runNow(rclone, { u"lsjson"_s, target });
    if (!run.launchError.isEmpty())
        return u"Couldn't run rclone: "_s + run.launchError;
    if (run.exitStatus != 0) {
        const QString error = run.standardError.trimmed();
        // S3 keeps object keys rather than real folders, so a path with nothing under it is
        // reported as not found. It is shown as an empty folder. At the root of the remote the
        // same message stays an error.
        if (hasRest && type == u"s3"_s && error.contains(u"directory not found"_s, Qt::CaseInsensitive))
            return QList<FolderEntry>();
        if (!error.isEmpty())
            return u"Couldn't list this folder. Details: "_s + error.left(kListingDetailLength);
        return u"rclone exited with status %1."_s.arg(run.exitStatus);
    }
    std::optional<QList<FolderEntry>> entries = decodeLsjson(run.standardOutput.toUtf8());
    if (!entries)
        return u"Couldn't read the folder listing rclone returned."_s;
    return *std::move(entries);
}

std::optional<QList<FolderEntry>> TwoPaneWindowModel::decodeLsjson(const QByteArray &output)
{
    // The last argument turns parse exceptions off. Broken JSON comes back as a discarded value,
    // which the next check catches.
    const nlohmann::json parsed =
        nlohmann::json::parse(output.constData(), output.constData() + output.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    QList<FolderEntry> entries;
    entries.reserve(static_cast<qsizetype>(parsed.size()));
    for (const nlohmann::json &item : parsed) {
        // One malformed item fails the whole listing, so the user sees an error rather than a
        // folder that silently lacks some entries.
        std::optional<std::optional<FolderEntry>> entry = twoPaneEntryFromItem(item);
        if (!entry)
            return std::nullopt;
        if (*entry)
            entries.append(std::move(**entry));
    }
    sortEntries(entries);
    return entries;
}

void TwoPaneWindowModel::loadRemoteRightPane(const QString &path)
{
    thenWhileAlive(listRcloneEntries(path), this, [this, path](const RcloneListResult &result) {
        TwoPaneWindowModel &model = *this;
        // The pane may show another folder by now. A late result then leaves the entries, the
        // error and the loading flag alone, since they belong to the newer folder.
        const bool stillShown = model.m_rightPath == path;
        if (stillShown) {
            model.m_rightLoading = false;
            model.m_rightLoadingStartedAt.reset();
        }
        if (const QString *failure = std::get_if<QString>(&result)) {
            if (stillShown)
                model.m_rightError = *failure;
            Q_EMIT model.stateChanged();
            return;
        }
        const QList<FolderEntry> &entries = std::get<QList<FolderEntry>>(result);
        // A listing of exactly kChunkSize entries still goes in at once and replaces the old list.
        // A longer one is appended in chunks, so m_rightEntries has to be empty when the first
        // chunk lands.
        if (entries.size() <= kChunkSize) {
            if (stillShown) {
                model.m_rightEntries = entries;
                Q_EMIT model.entriesChanged(Side::Right);
                model.keepListedSelection(Side::Right);
            }
            Q_EMIT model.stateChanged();
            return;
        }
        Q_EMIT model.stateChanged();
        model.fillRemoteChunks(path, entries, 0);
    });
}

void TwoPaneWindowModel::fillRemoteChunks(const QString &path, QList<FolderEntry> entries, qsizetype from)
{
    // A stale fill runs to its end, but every chunk checks that the pane still shows its folder.
    if (m_rightPath == path) {
        // mid() stops at the end of the list, so the last chunk may be shorter.
        m_rightEntries.append(entries.mid(from, kChunkSize));
        Q_EMIT entriesChanged(Side::Right);
    }
    const qsizetype next = from + kChunkSize;
    if (next >= entries.size()) {
        // The selection is compared with the listing only after the last chunk, because items from
        // later chunks aren't listed before then.
        if (m_rightPath == path)
            keepListedSelection(Side::Right);
        return;
    }
    // The list is moved from one step to the next instead of being copied, which is why the lambda
    // is mutable. Each step starts from schedule(), so a long listing doesn't deepen the call
    // stack.
    schedule(kChunkPause, [this, path, entries = std::move(entries), next]() mutable {
        fillRemoteChunks(path, std::move(entries), next);
    });
}
