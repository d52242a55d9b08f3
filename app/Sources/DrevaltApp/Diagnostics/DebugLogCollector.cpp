/*
 * Gathers the bundle in memory: buildBundle makes the metadata record first, reads the listed
 * files and folders beneath one descriptor of ~/.velmora, then passes the entries through
 * tarArchive and gzip. Everything below that root is opened by openNoFollow, so the rules for
 * paths sit in one place. A file that cannot be read is left out without an error; the one failure
 * a caller can see is that of compression. gzip wraps the stream that deflateRaw joins from
 * separately compressed pieces and ends it with a checksum of the uncompressed archive. Between
 * calls this code keeps nothing but the CRC tables.
 */
#include "Diagnostics/DebugLogCollector.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <QDir>

#include "Foundation/AppVersion.h"
#include "Platform/InternetDate.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/SideBySide.h"
#include "Platform/StrictUtf8.h"
#include "Platform/UniqueFd.h"
#include "Platform/MachineInfo.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHeaderSize = 512;
constexpr int kHistoryLines = 200;

// Rows of the fixed file list: path under ~/.velmora, and whether the tail is kept.
struct SingleFile {
    // Relative, with no leading slash, or openNoFollow refuses it; it is also the entry's name
    // after "velmora/".
    const char *path;
    // Matters only above kMaxEntryBytes: a smaller file is read whole either way.
    bool keepTail;
};
// The row order is the order of the entries in the archive. A new row needs a larger array size
// too, since surplus initialisers do not compile.
constexpr std::array<SingleFile, 15> kSingleFiles { {
    { "velmora.log", true },
    { "velmora.launchd.log", true },
    { "velmora.actions.tsv", true },
    { "velmora.conf", false },
    { "state/status.json", false },
    { "state/last-auto-run", false },
    { "state/last-free-space.txt", false },
    { "state/last-batch.tsv", false },
    { "state/history.ndjson", false }, // its last lines instead
    { "state/background-jobs.ndjson", true },
    { "state/autosync-failures.json", false },
    { "state/transfer-events.ndjson", true },
    { "state/ruzoda/ravelind.log", true },
    { "state/ruzoda-activity.json", true },
    { "state/ruzoda-devices.json", false },
} };
// buildBundle compares this text with each row's path, so it must match the row above letter for
// letter; otherwise the history would be read from its head like any other capped file.
constexpr char kHistoryPath[] = "state/history.ndjson";

struct MoveFolder {
    const char *path;
    // Counts items, not bytes; each item taken may still hold up to kMaxEntryBytes.
    int limit;
};
constexpr std::array<MoveFolder, 3> kMoveFolders { {
    { "state/app-moves", 200 },
    { "state/folder-moves", 200 },
    { "state/auto-sync", 50 },
} };
constexpr char kCaptureFolder[] = "debug-capture";

// Opens `path` without following any link: beneath `folderFd` component by component, or
// (folderFd -1) as an absolute path whose last component only is not followed.
UniqueFd openNoFollow(const QByteArray &path, int folderFd, bool folder)
{
    // O_NONBLOCK lets the open of a FIFO return although nobody writes to it, so openRegular gets
    // a descriptor to examine and can turn it down.
    const int lastFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : O_NONBLOCK);
    if (folderFd < 0)
        return UniqueFd(::open(path.constData(), lastFlags));
    // Empty, "." and ".." parts are refused, so the walk can only go down: "/a", "a//b" and
    // "a/../b" all give nothing when a folder descriptor is passed.
    const QList<QByteArray> parts = path.split('/');
    UniqueFd current;
    int at = folderFd;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part == "." || part == "..")
            return {};
        const bool last = i == parts.size() - 1;
        // A middle part must be a real folder; only the last part is opened with the flags the
        // caller's choice of `folder` selected.
        UniqueFd next(::openat(at, part.constData(), last ? lastFlags : O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY));
        if (!next.valid())
            return {};
        current = std::move(next);
        // Taken after the move, because the next part is opened beneath the folder that `current`
        // now owns.
        at = current.get();
    }
    return current;
}

// A regular file opened for reading, with its size; nothing for anything else.
std::optional<std::pair<UniqueFd, qint64>> openRegular(const QByteArray &path, int folderFd)
{
    UniqueFd fd = openNoFollow(path, folderFd, false);
    struct stat facts {};
    // The type is checked on the open descriptor rather than on the path, so the file examined is
    // the very one that is read later.
    if (!fd.valid() || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return std::make_pair(std::move(fd), static_cast<qint64>(facts.st_size));
}

// Up to `limit` bytes from `offset` (-1: no limit); a file that ends early gives what it held.
// `expected` (the size the file had) sizes the buffer once, so a large read is not copied as it grows.
std::optional<QByteArray> readAt(int fd, qint64 offset, qint64 limit, qint64 expected = 0)
{
    QByteArray bytes;
    constexpr qint64 kChunk = 1 << 20;
    qsizetype filled = 0;
    // Only a starting size. A 1000-byte file read with a 5 MiB limit starts with 1000 bytes; once
    // they are filled the buffer grows by 1 MiB, the next pread returns 0 and the result is cut
    // back to 1000. A file that grew since its size was taken is therefore read on, up to the
    // limit.
    const qint64 first = limit < 0 ? std::max<qint64>(expected, 0) : std::clamp<qint64>(expected, 0, limit);
    bytes.resize(first);
    for (;;) {
        if (filled == bytes.size()) {
            // With a limit, the last growth is only what remains of it; no room left ends the read
            // without another pread.
            const qint64 room = limit < 0 ? kChunk : std::min(kChunk, limit - filled);
            if (room <= 0)
                break;
            bytes.resize(filled + room);
        }
        const ssize_t got = ::pread(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), offset + filled);
        if (got < 0) {
            // A signal interrupted the call before any byte arrived, so the same range is asked
            // for again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

// The items of a folder except hidden ones, in the listing's own order, with their
// modification times (nothing when that cannot be read).
struct Item {
    QByteArray name;
    std::optional<struct timespec> modified;
};
std::optional<QList<Item>> listFolder(const QByteArray &folder, int folderFd)
{
    UniqueFd fd = openNoFollow(folder, folderFd, true);
    if (!fd.valid())
        return std::nullopt;
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
    // `fd` usable for fstatat during the loop; it is closed by hand only when no stream was made
    // from it.
    const int dirFd = ::dup(fd.get());
    DIR *dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
    if (!dir) {
        if (dirFd >= 0)
            ::close(dirFd);
        return std::nullopt;
    }
    QList<Item> items;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Also drops "." and "..", which readdir reports.
        if (name.startsWith('.'))
            continue;
        struct stat facts {};
        Item item { name, std::nullopt };
        // Gives a link's own time, not its target's. On failure the item stays in the list without
        // a time and sorts last.
        if (::fstatat(fd.get(), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0)
            item.modified = facts.st_mtim;
        items.append(std::move(item));
    }
    ::closedir(dir);
    return items;
}

// Newest first, as a strict ordering: two items without a time, or with equal times down to the
// nanosecond, are equal, and stable_sort then keeps their listing order.
bool isNewer(const Item &a, const Item &b)
{
    // An unreadable time is the distant past.
    if (!a.modified)
        return false;
    if (!b.modified)
        return true;
    if (a.modified->tv_sec != b.modified->tv_sec)
        return a.modified->tv_sec > b.modified->tv_sec;
    return a.modified->tv_nsec > b.modified->tv_nsec;
}

// Fills digits + 1 bytes: the number padded with zeros, then a NUL. With 7 digits, mode 0600
// becomes "0000600"; with 11, a size of 1000 becomes "00000001750".
void putOctal(QByteArray &header, int offset, int digits, qint64 value)
{
    QByteArray text = QByteArray::number(value, 8).rightJustified(digits, '0', true);
    std::copy(text.cbegin(), text.cend(), header.begin() + offset);
    header[offset + digits] = '\0';
}

// Eight tables, so the CRC takes eight bytes a step (slicing-by-8); table 0 is the classic one.
struct CrcTables {
    std::uint32_t t[8][256];
    // Table 0 must be complete before the second loop, which looks up arbitrary entries of it.
    // Entry n of table k is the CRC step for byte n followed by k zero bytes, which lets crc32
    // combine eight lookups with XOR.
    CrcTables()
    {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFU];
        }
    }
};

// The fallback serves a missing key only; a key present with an empty value gives that empty
// value.
QString infoOr(const QMap<QString, QString> &info, const QString &key, const QString &fallback)
{
    const auto found = info.constFind(key);
    return found == info.cend() ? fallback : *found;
}

} // namespace

QString DebugLogCollector::message(BundleError error)
{
    switch (error) {
    case BundleError::CompressionFailed:
        return u"The log bundle could not be compressed."_s;
    }
    return {};
}

std::optional<QByteArray> DebugLogCollector::readCapped(const QByteArray &path, bool keepTail, int folderFd)
{
    std::optional<std::pair<UniqueFd, qint64>> file = openRegular(path, folderFd);
    if (!file)
        return std::nullopt;
    const int fd = file->first.get();
    const qint64 size = file->second;
    // A file within the cap, or one whose head is wanted, is read from its start; `size` is only
    // the expected length here.
    if (size <= kMaxEntryBytes || !keepTail)
        return readAt(fd, 0, kMaxEntryBytes, size);
    // A 6 MiB file is read from offset 1 MiB. Exactly the cap is read, so lines appended after the
    // size was taken are not included.
    std::optional<QByteArray> tail = readAt(fd, size - kMaxEntryBytes, kMaxEntryBytes, kMaxEntryBytes);
    if (!tail)
        return std::nullopt;
    // The cut usually falls inside a line, so everything up to the first line feed goes. When the
    // cut happens to fall on a line's start, that whole line goes as well.
    const qsizetype lineFeed = tail->indexOf('\n');
    if (lineFeed >= 0)
        tail->remove(0, lineFeed + 1);
    return tail;
}

std::optional<QByteArray> DebugLogCollector::lastLines(const QByteArray &path, int count, int folderFd)
{
    std::optional<std::pair<UniqueFd, qint64>> file = openRegular(path, folderFd);
    if (!file)
        return std::nullopt;
    // Reads without a limit, because the lines wanted are found by splitting the whole text. One
    // invalid UTF-8 byte anywhere rejects the file, not just its line.
    const std::optional<QByteArray> whole = readAt(file->first.get(), 0, -1, file->second);
    if (!whole || !decodeStrictUtf8(*whole))
        return std::nullopt;
    QList<QByteArray> lines = whole->split('\n');
    // Blank lines go before counting, so they use up none of `count`: "a\n\nb\nc" with a count of
    // 2 gives "b\nc\n". A file without any non-empty line gives a single line feed.
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join('\n') + '\n';
}

void DebugLogCollector::addNewestFiles(
    const QByteArray &folder, const QByteArray &entryPrefix, int limit, QList<BundleEntry> &entries, int folderFd)
{
    std::optional<QList<Item>> items = listFolder(folder, folderFd);
    if (!items)
        return;
    // Sorting comes before any file is opened, so at most `limit` items are read however full the
    // folder is.
    std::stable_sort(items->begin(), items->end(), isNewer);
    const qsizetype taken = std::min<qsizetype>(limit, items->size());
    for (qsizetype i = 0; i < taken; ++i) {
        const QByteArray &name = items->at(i).name;
        // A subfolder or a link in the listing fails to open as a regular file and adds no entry.
        if (std::optional<QByteArray> data = readCapped(folder + '/' + name, false, folderFd))
            entries.append({ entryPrefix + '/' + name, std::move(*data) });
    }
}

QByteArray DebugLogCollector::metadataJSON(const QDateTime &uploadedAt, const std::optional<QString> &clientNote,
    const QString &applicationID, const QMap<QString, QString> &machineInfo)
{
    const MachineInfo::Sources sources = MachineInfo::systemSources();
    nlohmann::json record = nlohmann::json::object();
    record["application_id"] = applicationID.toStdString();
    record["uploaded_at"] = InternetDate::format(uploadedAt).toStdString();
    record["app_version"] = infoOr(machineInfo, u"app_version"_s, AppVersion::currentAppVersion()).toStdString();
    // Spelled out instead of using infoOr, whose fallback argument is computed on every call; here
    // the system is asked only when the key is missing.
    record["os_version"] = (machineInfo.contains(u"os_version"_s) ? machineInfo.value(u"os_version"_s)
                                                                  : MachineInfo::osVersion(sources))
                               .toStdString();
    record["model"] = infoOr(machineInfo, u"model"_s, u"Unknown"_s).toStdString();
    record["arch"] = infoOr(machineInfo, u"arch"_s, u"unknown"_s).toStdString();
    record["locale"] = infoOr(machineInfo, u"locale"_s, u"??"_s).toStdString();
    record["machine_fingerprint"] = MachineIdentity::machineFingerprint().toStdString();
    if (clientNote && !clientNote->isEmpty())
        record["client_note"] = clientNote->toStdString();
    // dump throws on a string that is not UTF-8. The record is then an empty object, so the bundle
    // still gets its first entry.
    try {
        return QByteArray::fromStdString(record.dump(2));
    } catch (const nlohmann::json::exception &) {
        return QByteArrayLiteral("{}");
    }
}

// Fills one 512-byte block at the fixed offsets of the ustar layout. The block starts as zeros, so
// fields not written here stay empty; a name keeps its first 100 bytes.
QByteArray DebugLogCollector::tarHeader(const QByteArray &name, qint64 size, std::optional<qint64> mtime)
{
    QByteArray header(kHeaderSize, '\0');
    const QByteArray cutName = name.left(100);
    std::copy(cutName.cbegin(), cutName.cend(), header.begin());
    putOctal(header, 100, 7, 0600);
    // Owner and group are written as 0, so the archive does not carry the user's numeric ids.
    putOctal(header, 108, 7, 0);
    putOctal(header, 116, 7, 0);
    putOctal(header, 124, 11, size);
    putOctal(header, 136, 11, mtime.value_or(QDateTime::currentSecsSinceEpoch()));
    // The checksum is defined with its own eight bytes taken as spaces, so they are set before
    // summing and overwritten afterwards. Any field changed after the sum would make the header
    // invalid.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    header[156] = '0';
    // The length of 6 takes in the terminating NUL, which belongs to the magic.
    const QByteArray magic("ustar", 6);
    std::copy(magic.cbegin(), magic.cend(), header.begin() + 257);
    header[263] = '0';
    header[264] = '0';
    unsigned sum = 0;
    // Summed as unsigned: a name byte above 0x7F would otherwise count as negative where char is
    // signed. The largest possible sum, 512 * 255 = 130560, is 377000 in octal and fits the six
    // digits.
    for (const char byte : std::as_const(header))
        sum += static_cast<unsigned char>(byte);
    const QByteArray checksum = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::copy(checksum.cbegin(), checksum.cend(), header.begin() + 148);
    header[148 + checksum.size()] = '\0';
    header[148 + checksum.size() + 1] = ' ';
    return header;
}

QByteArray DebugLogCollector::tarArchive(const QList<BundleEntry> &entries)
{
    // Computed exactly, so appending never reallocates: each entry takes a header and its data
    // rounded up to 512, and two zero blocks end the archive. 1000 bytes of data take 512 + 1024.
    qsizetype total = 2 * kHeaderSize;
    for (const BundleEntry &entry : entries)
        total += kHeaderSize + (entry.data.size() + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    QByteArray archive;
    archive.reserve(total);
    for (const BundleEntry &entry : entries) {
        archive += tarHeader(entry.name, entry.data.size());
        archive += entry.data;
        // The outer remainder turns a full block of padding into none: 1000 bytes get 24 zeros,
        // 1024 get 0.
        archive += QByteArray((kHeaderSize - entry.data.size() % kHeaderSize) % kHeaderSize, '\0');
    }
    archive += QByteArray(2 * kHeaderSize, '\0');
    return archive;
}

namespace
{

constexpr qsizetype kDictionaryBytes = 32 * 1024;

// One piece of the raw stream. A piece after the first is primed with the 32 KiB before it, so
// its matches reach back as one pass's would; a piece before the last ends with a sync flush
// (byte-aligned, no final-block bit), so the pieces join into one stream.
std::optional<QByteArray> deflatePiece(const char *begin, qsizetype size, qsizetype dictionarySize, bool last)
{
    z_stream stream {};
    // Negative window bits: a raw stream, without zlib's header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The dictionary is read from just before `begin`, so the caller must pass a pointer into the
    // whole data with at least `dictionarySize` bytes in front of it.
    bool ok = dictionarySize == 0
        || deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(begin - dictionarySize),
               static_cast<uInt>(dictionarySize))
            == Z_OK;
    QByteArray out;
    if (ok) {
        // The bound covers a finished stream; a sync flush adds at most its empty stored block.
        out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(size))) + 16);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(begin));
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        // The piece is compressed in a single call, so anything less than completion is a failure.
        // For a sync flush, output space left over is the sign that the flush was written in full.
        ok = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
        out.resize(out.size() - static_cast<qsizetype>(stream.avail_out));
    }
    deflateEnd(&stream);
    return ok ? std::optional<QByteArray>(std::move(out)) : std::nullopt;
}

} // namespace

Result<QByteArray, DebugLogCollector::BundleError> DebugLogCollector::deflateRaw(const QByteArray &data)
{
    if (data.isEmpty())
        return QByteArray();
    // Pieces compress side by side: a bundle of full logs is some 40 MiB, a second or more in
    // one pass, and the user waits on it.
    const qsizetype pieces = (data.size() + kDeflatePieceBytes - 1) / kDeflatePieceBytes;
    std::vector<std::optional<QByteArray>> parts(static_cast<std::size_t>(pieces));
    // Each call writes its own slot of `parts` and only reads `data`, so no lock is needed. All
    // calls must have ended when this returns, because the slots are read right after it.
    runSideBySide(std::size_t(pieces), 8, [&](std::size_t i) {
        const qsizetype offset = qsizetype(i) * kDeflatePieceBytes;
        // For 10 MiB the pieces are 4, 4 and 2 MiB. The first has offset 0 and so no dictionary,
        // the others get 32 KiB, and only the third finishes the stream.
        parts[i] = deflatePiece(data.constData() + offset, std::min(kDeflatePieceBytes, data.size() - offset),
            std::min(offset, kDictionaryBytes), qsizetype(i) == pieces - 1);
    });
    qsizetype total = 0;
    for (const std::optional<QByteArray> &part : parts) {
        if (!part)
            return Result<QByteArray, BundleError>::failure(BundleError::CompressionFailed);
        total += part->size();
    }
    QByteArray out;
    out.reserve(total);
    for (const std::optional<QByteArray> &part : parts)
        out += *part;
    return out;
}

// Gives the CRC-32 that gzip's trailer requires. For the nine bytes "123456789" the first eight
// take one step of the wide loop, the ninth takes the byte loop, and the result is 0xCBF43926.
std::uint32_t DebugLogCollector::crc32(const QByteArray &data)
{
    static const CrcTables tables;
    const auto &t = tables.t;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    qsizetype left = data.size();
    std::uint32_t c = 0xFFFFFFFFU;
    for (; left >= 8; left -= 8, p += 8) {
        // The running value enters through the first four bytes only. The words are put together
        // byte by byte, so the result does not depend on the machine's byte order or on alignment.
        const std::uint32_t low = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                                          | std::uint32_t(p[3]) << 24);
        const std::uint32_t high = std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16
            | std::uint32_t(p[7]) << 24;
        c = t[7][low & 0xFFU] ^ t[6][(low >> 8) & 0xFFU] ^ t[5][(low >> 16) & 0xFFU] ^ t[4][low >> 24]
            ^ t[3][high & 0xFFU] ^ t[2][(high >> 8) & 0xFFU] ^ t[1][(high >> 16) & 0xFFU] ^ t[0][high >> 24];
    }
    for (; left > 0; --left, ++p)
        c = t[0][(c ^ *p) & 0xFFU] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// Lowest byte first whatever the machine's order: 0x01020304 gives 04 03 02 01.
QByteArray DebugLogCollector::littleEndian32(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    return bytes;
}

Result<QByteArray, DebugLogCollector::BundleError> DebugLogCollector::gzip(const QByteArray &archive)
{
    Result<QByteArray, BundleError> compressed = deflateRaw(archive);
    if (!compressed)
        return Result<QByteArray, BundleError>::failure(compressed.error());
    static constexpr char kHeader[] = { '\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, 0 };
    QByteArray member;
    member.reserve(sizeof kHeader + compressed.value().size() + 8);
    member.append(kHeader, sizeof kHeader);
    member += compressed.value();
    // Both trailer fields describe the uncompressed archive, not the compressed stream: first its
    // CRC, then its size modulo 2^32.
    member += littleEndian32(crc32(archive));
    member += littleEndian32(static_cast<std::uint32_t>(static_cast<quint64>(archive.size()) & 0xFFFFFFFFU));
    return member;
}

// One two-digit lowercase string per byte, in order: the bytes 0x0A 0xFF give "0a" and "ff".
QStringList DebugLogCollector::hexDigits(const QByteArray &digest)
{
    QStringList digits;
    digits.reserve(digest.size());
    for (const char byte : digest)
        digits.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    return digits;
}

Result<QByteArray, DebugLogCollector::BundleError> DebugLogCollector::buildBundle(
    const std::optional<QString> &clientNote, const QString &applicationID, const QMap<QString, QString> &machineInfo)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<BundleEntry> entries;
    entries.append({ QByteArrayLiteral("manifest.json"), metadataJSON(now, clientNote, applicationID, machineInfo) });

    // The home folder itself may be reached through links; nothing below ~/.velmora is.
    const QByteArray root = QFile::encodeName(QDir::homePath() + u"/.velmora"_s);
    // If ~/.velmora is missing or is itself a link, the bundle holds the metadata record alone and
    // still counts as built.
    const UniqueFd rootFd(::open(root.constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW));
    if (rootFd.valid()) {
        const QByteArray prefix = QByteArrayLiteral("velmora/");
        for (const SingleFile &file : kSingleFiles) {
            const QByteArray path(file.path);
            std::optional<QByteArray> data = path == kHistoryPath ? lastLines(path, kHistoryLines, rootFd.get())
                                                                  : readCapped(path, file.keepTail, rootFd.get());
            if (data)
                entries.append({ prefix + path, std::move(*data) });
        }
        for (const MoveFolder &folder : kMoveFolders)
            addNewestFiles(folder.path, prefix + folder.path, folder.limit, entries, rootFd.get());

        if (std::optional<QList<Item>> captures = listFolder(kCaptureFolder, rootFd.get())) {
            // Ordered by the names' bytes, so the entries' order does not depend on how the file
            // system lists the folder.
            std::sort(captures->begin(), captures->end(), [](const Item &a, const Item &b) { return a.name < b.name; });
            for (const Item &item : std::as_const(*captures)) {
                const QByteArray path = QByteArray(kCaptureFolder) + '/' + item.name;
                std::optional<std::pair<UniqueFd, qint64>> file = openRegular(path, rootFd.get());
                // A capture above the cap is left out whole, where the other files would be cut to
                // the cap.
                if (!file || file->second > kMaxEntryBytes)
                    continue;
                // The one byte beyond the cap reveals a file that grew after its size was taken:
                // it comes back longer than the cap and is dropped by the next test.
                std::optional<QByteArray> data = readAt(file->first.get(), 0, kMaxEntryBytes + 1, file->second);
                if (data && data->size() <= kMaxEntryBytes)
                    entries.append({ prefix + path, std::move(*data) });
            }
        }
    }
    return gzip(tarArchive(entries));
}
