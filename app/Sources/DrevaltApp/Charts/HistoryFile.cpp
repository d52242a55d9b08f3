/*
 * Appends samples to the history file, trims it to a row limit, and once fills in missing drive
 * free space from earlier rows. An append goes straight to the end of the file, while trimming and
 * repair read it whole, rebuild it in memory and replace it through AtomicFile. These calls must
 * not overlap, because a line appended between another call's read and its replacement would be
 * lost.
 */
#include "Charts/HistoryFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QList>

#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "Platform/AtomicFile.h"
#include "Foundation/CanonicalJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"
#include "Platform/UniqueFd.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace HistoryFile
{

namespace
{

using Appended = Result<QByteArray, FileError>;

Appended failure(int code)
{
    return Appended::failure(FileError { code });
}

// The outcome is dropped, so a mode that cannot be changed does not fail the append.
void setMode(const QString &path, mode_t mode)
{
    (void)::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

QString stateFolder()
{
    const QString history = HistoryStore::filePath();
    return history.left(history.lastIndexOf(u'/'));
}

QString repairMarkerPath()
{
    return stateURL(u".migrations/history-nvme-repair-v1.done"_s);
}

Result<QByteArray, FileError> appendLine(const nlohmann::json &line, int maxRows)
{
    const QString folder = stateFolder();
    if (const Result<void, FileError> made = AtomicFile::createFolders(folder, 0700); !made)
        return Appended::failure(made.error());
    setMode(folder, 0700);

    // Serialized before the file is opened, so a line that has no canonical form leaves the
    // history untouched.
    const std::optional<std::string> text = CanonicalJson::serialize(line);
    if (!text)
        return failure(EINVAL);
    const QByteArray bytes = QByteArray::fromStdString(*text);

    const QString path = HistoryStore::filePath();
    {
        // Opened for reading too, because the last byte is inspected below. O_NOFOLLOW makes a
        // link in the file's place fail, and O_NONBLOCK keeps the open from waiting on a special
        // file before the regular-file check rejects it. The mode given here counts only when the
        // file is created.
        UniqueFd file(::open(QFile::encodeName(path).constData(),
            O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
            0600));
        if (!file.valid())
            return failure(errno);
        struct stat facts {
        };
        if (::fstat(file.get(), &facts) != 0)
            return failure(errno);
        if (!S_ISREG(facts.st_mode))
            return failure(EINVAL);
        // A last line left without its line feed (a writer that died mid-line) would swallow
        // this one: start a line of our own.
        QByteArray out = bytes + '\n';
        // Starts as a line feed so that an empty file, or a last byte that cannot be read, adds no
        // separator. A file ending in "}" gets one first.
        char last = '\n';
        if (facts.st_size > 0 && ::pread(file.get(), &last, 1, facts.st_size - 1) == 1 && last != '\n')
            out.prepend('\n');
        // One write for the whole line, so no other appender's bytes land inside it.
        errno = 0;
        // errno was cleared above so that a stale value is not reported; EIO stands in when the
        // failure set none.
        if (!AtomicFile::writeAll(file.get(), out))
            return failure(errno ? errno : EIO);
    }

    // Trimming is skipped, and the append still succeeds, when the file cannot be read back or is
    // not UTF-8. A failed replacement is returned as an error although the line has already been
    // appended.
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (read && decodeStrictUtf8(read.value())) {
        QList<QByteArray> lines = read.value().split('\n');
        // The final line feed leaves an empty piece after the split, which would otherwise count
        // as a row.
        lines.removeIf([](const QByteArray &piece) { return piece.isEmpty(); });
        if (lines.size() > maxRows) {
            const QByteArray kept = lines.mid(lines.size() - maxRows).join('\n') + '\n';
            if (const Result<void, FileError> replaced = AtomicFile::write(path, kept); !replaced)
                return Appended::failure(replaced.error());
        }
    }
    // Done last so that it covers the file whether it was appended to or replaced.
    setMode(path, 0600);
    return bytes;
}

std::optional<int> repairDriveFreeSpaceOnce()
{
    const QString marker = repairMarkerPath();
    // exists() follows links and is false for a dangling one, so a link is tested for separately
    // and counts as a marker too.
    if (QFileInfo::exists(marker) || QFileInfo(marker).isSymLink())
        return std::nullopt;

    int repaired = 0;
    const QString path = HistoryStore::filePath();
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (read && !read.value().isEmpty() && decodeStrictUtf8(read.value())) {
        QList<QByteArray> kept;
        std::optional<qint64> lastGoodFree;
        for (const QByteArray &piece : read.value().split('\n')) {
            if (piece.isEmpty())
                continue;
            nlohmann::json row = nlohmann::json::parse(piece.constBegin(), piece.constEnd(), nullptr, false);
            if (row.is_discarded() || !row.is_object()) {
                // Lines that are not JSON objects are kept byte for byte and do not affect the
                // remembered free space.
                kept.append(piece);
                continue;
            }
            const auto number = [&row](const char *key) -> std::optional<qint64> {
                const auto found = row.find(key);
                return found == row.end() ? std::nullopt : HistorySnapshot::exactWhole(*found);
            };
            const bool driveHasSize = number("nvme_total_gb").value_or(0) > 0;
            // A missing or fractional free value counts as 0, so such a row is repaired as well.
            const qint64 free = number("nvme_free_gb").value_or(0);
            // With total/free rows 1000/400, 1000/0, 0/0 and 1000/0, the second and fourth get
            // 400. The third has no drive size and is left alone without clearing the remembered
            // value. Zero rows before the first good one stay as they are, as there is nothing to
            // copy.
            if (driveHasSize && free <= 0) {
                if (lastGoodFree) {
                    row["nvme_free_gb"] = *lastGoodFree;
                    ++repaired;
                }
            } else if (free > 0) {
                lastGoodFree = free;
            }
            const std::optional<std::string> text = CanonicalJson::serialize(row);
            kept.append(text ? QByteArray::fromStdString(*text) : piece);
        }
        if (repaired > 0) {
            (void)AtomicFile::write(path, kept.join('\n') + '\n');
            SystemLog::write(
                u"[SnapshotWriter] one-time NVMe history recovery: repaired %1 false-zero NVMe row(s)."_s.arg(
                    repaired));
        }
    }

    (void)AtomicFile::createFolders(marker.left(marker.lastIndexOf(u'/')), 0700);
    (void)AtomicFile::write(marker, QByteArray());
    // Zero covers both a history with nothing to repair and one that could not be read.
    return repaired;
}

} // namespace HistoryFile
