#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "Platform/Result.h"

// The debug-log bundle support asks for: one gzip member holding a ustar archive of a metadata
// record and a fixed list of files under ~/.velmora (logs, state files, the newest move
// records, local captures), each within a byte cap. Built wholly in memory; writes nothing.
// Only regular files are read and no link is followed below ~/.velmora, so a FIFO, a device
// or a planted link never stalls the build or pulls in a file from elsewhere. Any thread.
class DebugLogCollector
{
public:
    enum class BundleError { CompressionFailed };

    struct BundleEntry {
        // As bytes: a file name that is not UTF-8 is kept as the file system spells it.
        QByteArray name;
        QByteArray data;
    };

    // The cap of every entry read from a file, except the storage history's last lines.
    static constexpr qint64 kMaxEntryBytes = 5 * 1024 * 1024;

    static QString message(BundleError error);

    // The whole bundle for the current HOME.
    static Result<QByteArray, BundleError> buildBundle(const std::optional<QString> &clientNote,
        const QString &applicationID, const QMap<QString, QString> &machineInfo);

    // Reads of one file; nothing on any failure (missing, not a regular file, a link, unreadable).
    // Head: the first kMaxEntryBytes; tail: the last kMaxEntryBytes from the byte after their
    // first line feed (all of them when they hold none). `folderFd` -1: `path` is absolute (its
    // last component is not followed); else `path` is relative to it and no component is followed.
    static std::optional<QByteArray> readCapped(const QByteArray &path, bool keepTail, int folderFd = -1);
    // The last `count` non-empty lines, each ended by a line feed; nothing unless UTF-8.
    static std::optional<QByteArray> lastLines(const QByteArray &path, int count, int folderFd = -1);
    // Entries "<prefix>/<name>" for the `limit` newest non-hidden items of the folder; an item
    // that cannot be read is left out and still counts.
    static void addNewestFiles(const QByteArray &folder, const QByteArray &entryPrefix, int limit,
        QList<BundleEntry> &entries, int folderFd = -1);

    static QByteArray metadataJSON(const QDateTime &uploadedAt, const std::optional<QString> &clientNote,
        const QString &applicationID, const QMap<QString, QString> &machineInfo);
    // `mtime` whole seconds since 1970; the header carries the time it is made when unset.
    static QByteArray tarHeader(const QByteArray &name, qint64 size, std::optional<qint64> mtime = {});
    static QByteArray tarArchive(const QList<BundleEntry> &entries);
    // One raw DEFLATE stream, made of pieces of this size compressed on several threads.
    static constexpr qsizetype kDeflatePieceBytes = 4 * 1024 * 1024;
    static Result<QByteArray, BundleError> deflateRaw(const QByteArray &data);
    static std::uint32_t crc32(const QByteArray &data);
    static QByteArray littleEndian32(std::uint32_t value);
    static Result<QByteArray, BundleError> gzip(const QByteArray &archive);
    static QStringList hexDigits(const QByteArray &digest);
};
