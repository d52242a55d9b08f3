/*
 * Packs a text document and its pictures into a zip archive in memory, and unpacks such an archive
 * again. Writing lets RtfWriter produce the text and pictures, encodes the pictures as PNG and
 * adds them all as entries. Reading checks the declared sizes of all entries, unpacks the text and
 * hands it to RtfReader, which asks back for pictures by name through a lookup. Byte and pixel
 * budgets shared by those lookups bound what a single read unpacks, and unique_ptr wrappers
 * release the libzip handles on every early return.
 */
#include "Platform/Views/RtfdCodec.h"

#include <map>
#include <memory>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QTextDocument>

#include "Platform/Views/RtfReader.h"
#include "Platform/Views/RtfWriter.h"

#include <zip.h>

using namespace Qt::StringLiterals;

namespace RtfdCodec
{

namespace
{

constexpr const char *kTextEntry = "TXT.rtf";

// Discards instead of closing, so an archive given up halfway is never written out. After a
// successful zip_close the pointer must be released first, as the handle is gone by then.
struct ArchiveCloser {
    void operator()(zip_t *archive) const
    {
        zip_discard(archive);
    }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFreer {
    void operator()(zip_source_t *source) const
    {
        zip_source_free(source);
    }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

struct FileCloser {
    void operator()(zip_file_t *file) const
    {
        zip_fclose(file);
    }
};

std::optional<QByteArray> pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(image))
        return std::nullopt;
    return bytes;
}

// The whole entry, or nothing when it is larger than it said, breaks the limits or fails its
// checksum; `budget` is what the archive may still unpack.
std::optional<QByteArray> readEntry(zip_t *archive, zip_uint64_t index, qint64 &budget)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    if (stat.size > zip_uint64_t(kMaxEntrySize) || qint64(stat.size) > budget)
        return std::nullopt;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        return std::nullopt;
    // One spare byte lets an entry that is longer than declared show itself: with 100 declared, a
    // 101st byte makes total exceed the size and the entry is refused. It also leaves room for the
    // last read, which has to return 0.
    QByteArray bytes(qsizetype(stat.size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // Reading goes on to the 0 that marks the end, because libzip compares the checksum there
        // and reports a mismatch as a negative result.
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + total, zip_uint64_t(bytes.size() - total));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        total += got;
        if (total > qint64(stat.size))
            return std::nullopt;
    }
    if (total != qint64(stat.size))
        return std::nullopt;
    bytes.truncate(qsizetype(total));
    // Only an entry that was read in full is charged to the budget.
    budget -= total;
    return bytes;
}

// A null picture when the bytes are no PNG or it is too large; `overBudget` is set when the
// pictures so far would unpack past the container's pixel limit.
QImage decodePicture(const QByteArray &bytes, qint64 &pixelBudget, bool &overBudget)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size comes from the PNG header, so the limits apply before memory for the pixels is
    // taken.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        return {};
    const qint64 pixels = qint64(size.width()) * size.height();
    // A side of 16384 passes the check above, but 16384 x 16384 is four times the whole pixel
    // limit and ends here; 8192 x 8192 uses it up exactly. Too long a side only drops the picture,
    // while this case makes read() fail.
    if (pixels > pixelBudget) {
        overBudget = true;
        return {};
    }
    pixelBudget -= pixels;
    return reader.read();
}

} // namespace

std::optional<QByteArray> write(const QTextDocument &document)
{
    RtfWriter::Output text = RtfWriter::write(document);
    // The zip sources made below point into these arrays without copying them, so contents must
    // stay alive and unchanged until zip_close has written the archive. names runs parallel to it,
    // with the text first.
    std::vector<QByteArray> contents;
    contents.reserve(text.attachments.size() + 1);
    contents.push_back(text.rtf);
    std::vector<QByteArray> names { QByteArray(kTextEntry) };
    for (const auto &[name, image] : text.attachments) {
        std::optional<QByteArray> png = pngOf(image);
        if (!png)
            return std::nullopt;
        contents.push_back(*png);
        names.push_back(name.toUtf8());
    }

    zip_error_t error;
    zip_error_init(&error);
    // An empty, growing memory buffer that receives the finished archive.
    Source source(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!source)
        return std::nullopt;
    zip_error_init(&error);
    // On success the archive takes over a reference to the source; on failure the source still
    // belongs to our wrapper alone.
    Archive archive(zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive)
        return std::nullopt;
    zip_source_keep(source.get()); // the archive's close releases one reference, we read the other
    for (std::size_t i = 0; i < contents.size(); ++i) {
        zip_source_t *entry = zip_source_buffer(archive.get(), contents[i].constData(), contents[i].size(), 0);
        if (!entry)
            return std::nullopt;
        // Adding passes ownership of the entry source to the archive only when it succeeds, hence
        // the explicit free on failure.
        if (zip_file_add(archive.get(), names[i].constData(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(entry);
            return std::nullopt;
        }
    }
    // zip_close frees the handle only on success, so the wrapper lets go of it after this check;
    // on failure it still has to discard the archive.
    if (zip_close(archive.get()) != 0)
        return std::nullopt;
    (void)archive.release();

    // The closed archive now lies in the source, which is opened anew and copied out in chunks.
    if (zip_source_open(source.get()) != 0)
        return std::nullopt;
    QByteArray out;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_source_read(source.get(), chunk, sizeof chunk);
        if (got < 0) {
            zip_source_close(source.get());
            return std::nullopt;
        }
        if (got == 0)
            break;
        out.append(chunk, qsizetype(got));
    }
    zip_source_close(source.get());
    return out;
}

bool read(const QByteArray &data, QTextDocument &document)
{
    if (data.isEmpty())
        return false;
    zip_error_t error;
    zip_error_init(&error);
    // The source reads straight from `data` without owning it.
    Source source(zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error));
    zip_error_fini(&error);
    if (!source)
        return false;
    zip_error_init(&error);
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!archive)
        return false;
    // The archive and our wrapper each release one reference, so a second one is needed. The
    // archive is declared later and therefore goes first.
    zip_source_keep(source.get());

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0 || count > kMaxEntries)
        return false;
    // Declared sizes first, so an archive that would unpack past the limit is refused whole.
    qint64 declared = 0;
    std::map<QString, zip_uint64_t> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
            || !(stat.valid & ZIP_STAT_NAME))
            return false;
        // Checking each size before adding it keeps the cast and the sum in range. Four entries of
        // 64 MiB just fit the total; a fifth of that size refuses the archive.
        if (stat.size > zip_uint64_t(kMaxEntrySize))
            return false;
        declared += qint64(stat.size);
        if (declared > kMaxTotalSize)
            return false;
        // With duplicate names the first entry is kept, though the sizes of all of them count.
        entries.emplace(QString::fromUtf8(stat.name), zip_uint64_t(i));
    }
    const auto textEntry = entries.find(QString::fromLatin1(kTextEntry));
    if (textEntry == entries.end())
        return false;
    // Counts the bytes really unpacked, by the text and then by the pictures.
    qint64 budget = kMaxTotalSize;
    const std::optional<QByteArray> rtf = readEntry(archive.get(), textEntry->second, budget);
    if (!rtf)
        return false;

    bool broken = false;
    qint64 pixelBudget = kMaxTotalPixels;
    std::map<QString, QImage> pictures;
    // Answers each name once and remembers the result, null included, so repeated references cost
    // no further budget. A name without an entry gives a null picture and the text is still
    // accepted; an entry that cannot be read sets `broken`. The text entry itself cannot serve as
    // a picture.
    const RtfReader::AttachmentLookup attachment = [&](const QString &name) -> QImage {
        const auto known = pictures.find(name);
        if (known != pictures.end())
            return known->second;
        QImage picture;
        const auto entry = entries.find(name);
        if (entry != entries.end() && name != QString::fromLatin1(kTextEntry)) {
            const std::optional<QByteArray> bytes = readEntry(archive.get(), entry->second, budget);
            if (bytes)
                picture = decodePicture(*bytes, pixelBudget, broken);
            else
                broken = true;
        }
        pictures.emplace(name, picture);
        return picture;
    };
    // The reader has to run first, since its lookups are what set `broken`.
    return RtfReader::read(*rtf, attachment, document) && !broken;
}

} // namespace RtfdCodec
