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

#include "Platform/UniqueFd.h"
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

// The run's content bytes so far, handed to the progress handler with du's total. du walks
// the tree beside the listing and the digest; its answer is waited for only when a progress
// call needs it, so without a handler the hashing never waits on it.
class ProgressReport
{
public:
    ProgressReport(const DigestProgress &handler, std::future<std::optional<qint64>> &total)
        : m_handler(handler)
        , m_total(total)
    {
    }
    void add(qint64 bytes)
    {
        m_done += bytes;
        if (!m_handler)
            return;
        if (!m_expected)
            m_expected = m_total.get().value_or(0);
        m_handler(m_done, *m_expected);
    }

private:
    const DigestProgress &m_handler;
    std::future<std::optional<qint64>> &m_total;
    std::optional<qint64> m_expected;
    qint64 m_done = 0;
};

// An entry record's fields before its body, fed as one piece: the path, 0x00, the mode as 4
// bytes big-endian, 0x00 and, for a regular file, its size as 8 bytes big-endian and 0x00.
void feedHead(Sha256 &sha, std::vector<unsigned char> &head, const QByteArray &path, const struct stat &st)
{
    head.assign(path.cbegin(), path.cend());
    const auto append = [&head](quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            head.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    head.push_back(0x00);
    append(st.st_mode & 0xFFFF, 4);
    head.push_back(0x00);
    if (S_ISREG(st.st_mode)) {
        append(static_cast<quint64>(st.st_size), 8);
        head.push_back(0x00);
    }
    sha.feed(head.data(), head.size());
}

// The content of a regular file and its closing 0x0A, or the unreadable marker.
// The open neither follows a link nor blocks on a FIFO that replaced the file
// after lstat; what is not a regular file by then counts as unreadable.
FileOutcome feedFile(Sha256 &sha,
    TreeEntryAccess &access,
    const QByteArray &relative,
    std::vector<char> &buffer,
    ProgressReport &progress,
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
        progress.add(got);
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
    // du only gives the progress total; it runs on every call, and is waited for before return.
    std::future<std::optional<qint64>> total = std::async(std::launch::async, [root] { return treeSizeBytes(root); });
    ProgressReport report(progress, total);
    const auto listing = TreeListing::list(root);
    if (!listing)
        return std::nullopt;
    const QByteArray encodedRoot = QFile::encodeName(root);
    TreeEntryAccess access(encodedRoot);
    TreeReadAhead readAhead(encodedRoot, *listing);
    std::vector<char> buffer(kChunkSize);
    std::vector<unsigned char> head;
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
        feedHead(sha, head, entry.path, st);
        if (S_ISLNK(st.st_mode)) {
            feedLink(sha, access, entry.path);
        } else if (S_ISDIR(st.st_mode)) {
            sha.feedByte(0x0A);
        } else if (S_ISREG(st.st_mode)) {
            // What was read ahead stands for the file only while it still has that size; a
            // small file is one chunk, as a read of its own gives it.
            if (content && content->size() == st.st_size) {
                if (!content->isEmpty()) {
                    sha.feed(content->constData(), static_cast<std::size_t>(content->size()));
                    report.add(content->size());
                    if (cancel && cancel())
                        return std::nullopt;
                }
                sha.feedByte(0x0A);
                continue;
            }
            // A read that fails after the open gives no digest: verification must not pass on a partial read.
            if (feedFile(sha, access, entry.path, buffer, report, cancel) != FileOutcome::Digested)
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
