#include "Relocation/TreeDigest.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QProcess>

#include "Foundation/UniqueFd.h"
#include "Platform/PlatformTools.h"
#include "Foundation/Sha256.h"
#include "Relocation/TreeEntryAccess.h"
#include "Relocation/TreeListing.h"
#include "Relocation/TreeReadAhead.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qsizetype kChunkSize = 1048576;
constexpr char kUnreadable[] = "ERR_UNREADABLE";
constexpr char kSpecial[] = "SPECIAL";

enum class FileOutcome { Digested, Failed, Cancelled };

// The content of a regular file and its closing 0x0A, or the unreadable marker.
// The open neither follows a link nor blocks on a FIFO that replaced the file
// after lstat; what is not a regular file by then counts as unreadable.
FileOutcome feedFile(Sha256 &sha,
    TreeEntryAccess &access,
    const QByteArray &relative,
    std::vector<char> &buffer,
    qint64 &bytesDone,
    qint64 bytesExpected,
    const DigestProgress &progress,
    const CancelTest &cancel)
{
    const UniqueFd file(access.open(relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {
    };
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        sha.feed(kUnreadable, sizeof kUnreadable - 1);
        sha.feedByte(0x0A);
        return FileOutcome::Digested;
    }
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return FileOutcome::Failed;
        }
        if (got == 0)
            break;
        sha.feed(buffer.data(), static_cast<std::size_t>(got));
        bytesDone += got;
        if (progress)
            progress(bytesDone, bytesExpected);
        if (cancel && cancel())
            return FileOutcome::Cancelled;
    }
    sha.feedByte(0x0A);
    return FileOutcome::Digested;
}

void feedLink(Sha256 &sha, TreeEntryAccess &access, const QByteArray &relative)
{
    const QByteArray target = access.readLink(relative);
    if (!target.isEmpty()) {
        sha.feedBigEndian(static_cast<quint64>(target.size()), 8);
        sha.feedByte(0x00);
        sha.feed(target.constData(), static_cast<std::size_t>(target.size()));
    }
    sha.feedByte(0x0A);
}

bool exists(const QByteArray &path)
{
    struct stat st {
    };
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

std::optional<QString> treeDigest(const QString &root, const DigestProgress &progress, const CancelTest &cancel)
{
    Sha256 sha;
    // du only gives the progress total: it walks the tree while the listing does.
    std::future<std::optional<qint64>> total = std::async(std::launch::async, [root] { return treeSizeBytes(root); });
    const auto listing = TreeListing::list(root);
    const qint64 bytesExpected = total.get().value_or(0);
    if (!listing)
        return std::nullopt;
    const QByteArray encodedRoot = QFile::encodeName(root);
    TreeEntryAccess access(encodedRoot);
    TreeReadAhead readAhead(encodedRoot, *listing);
    std::vector<char> buffer(kChunkSize);
    qint64 bytesDone = 0;
    for (std::size_t i = 0; i < listing->size(); ++i) {
        const ListedPath &entry = (*listing)[i];
        if (cancel && cancel())
            return std::nullopt;
        if (!exists(encodedRoot))
            return std::nullopt;
        const std::optional<QByteArray> content = readAhead.take(i);
        struct stat st {
        };
        if (!access.lstat(entry.path, &st))
            continue;
        sha.feed(entry.path.constData(), static_cast<std::size_t>(entry.path.size()));
        sha.feedByte(0x00);
        sha.feedBigEndian(st.st_mode & 0xFFFF, 4);
        sha.feedByte(0x00);
        if (S_ISLNK(st.st_mode)) {
            feedLink(sha, access, entry.path);
        } else if (S_ISDIR(st.st_mode)) {
            sha.feedByte(0x0A);
        } else if (S_ISREG(st.st_mode)) {
            sha.feedBigEndian(static_cast<quint64>(st.st_size), 8);
            sha.feedByte(0x00);
            // What was read ahead stands for the file only while it still has that size; a
            // small file is one chunk, as a read of its own gives it.
            if (content && content->size() == st.st_size) {
                if (!content->isEmpty()) {
                    sha.feed(content->constData(), static_cast<std::size_t>(content->size()));
                    bytesDone += content->size();
                    if (progress)
                        progress(bytesDone, bytesExpected);
                    if (cancel && cancel())
                        return std::nullopt;
                }
                sha.feedByte(0x0A);
                continue;
            }
            // A read that fails after the open gives no digest: verification must not pass on a partial read.
            if (feedFile(sha, access, entry.path, buffer, bytesDone, bytesExpected, progress, cancel)
                != FileOutcome::Digested)
                return std::nullopt;
        } else {
            sha.feed(kSpecial, sizeof kSpecial - 1);
            sha.feedByte(0x0A);
        }
    }
    return sha.finishHex();
}

std::optional<QList<QByteArray>> sortedRelativePaths(const QString &root)
{
    const auto listing = TreeListing::list(root);
    if (!listing)
        return std::nullopt;
    QList<QByteArray> paths;
    paths.reserve(static_cast<qsizetype>(listing->size()));
    for (const ListedPath &entry : *listing)
        paths.append(entry.path);
    return paths;
}

std::optional<qint64> treeSizeBytes(const QString &path)
{
    QProcess du;
    du.setStandardErrorFile(QProcess::nullDevice());
    du.start(PlatformTools::path(Tool::Du), { u"-sk"_s, path });
    if (!du.waitForStarted(-1) || !du.waitForFinished(-1))
        return std::nullopt;
    if (du.exitStatus() != QProcess::NormalExit || du.exitCode() != 0)
        return std::nullopt;
    const QStringList pieces = QString::fromUtf8(du.readAllStandardOutput()).split(u'\t', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 kilobytes = pieces.first().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return kilobytes * 1024;
}
