/*
 * Tests a codec that stores a text document as a zip archive, with the RTF in an entry named
 * TXT.rtf and the pictures in entries of their own. Round trips fill a document, write and read
 * it, and compare the two sides through runsOf() instead of comparing bytes. Other cases pack
 * handmade entries with zipOf() and check either the text that readText() gets back or that the
 * read is refused. The last test replays stored inputs through the codec and through the RTF
 * reader beneath it.
 */
#include "Platform/Views/RtfdCodec.h"

#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include "JunkCurtain/Views/RichTextDocument.h"
#include "Platform/Views/RtfReader.h"
#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"

#include <zip.h>

using namespace Qt::StringLiterals;

namespace
{

// One run of equal attributes, as a reader of the text sees it.
struct RunFacts {
    QString text;
    QString family;
    // Stays 0 when the format sets no pixel size.
    int pixelSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString colour;
    QString link;
    // Empty for text; a filled digest is what marks a run as an image.
    QByteArray imageDigest;
    // Display size of an image, which may differ from its pixel size. Text runs keep the default
    // of -1 by -1.
    QSizeF bounds;

    // Decides whether neighbouring runs may be merged. It is false as soon as one of them is an
    // image, so two equal pictures side by side stay two runs.
    bool sameAttributes(const RunFacts &o) const
    {
        return family == o.family && pixelSize == o.pixelSize && bold == o.bold && italic == o.italic
            && underline == o.underline && colour == o.colour && link == o.link && imageDigest.isEmpty()
            && o.imageDigest.isEmpty();
    }
    // Sizes may differ by up to 0.05, which leaves room for rounding on the way through the file:
    // 50 and 50.04 are equal, 50 and 50.1 are not.
    bool operator==(const RunFacts &o) const
    {
        return text == o.text && family == o.family && pixelSize == o.pixelSize && bold == o.bold && italic == o.italic
            && underline == o.underline && colour == o.colour && link == o.link && imageDigest == o.imageDigest
            && std::abs(bounds.width() - o.bounds.width()) <= 0.05
            && std::abs(bounds.height() - o.bounds.height()) <= 0.05;
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of RunFacts.
void PrintTo(const RunFacts &r, std::ostream *os)
{
    *os << '"' << r.text.toStdString() << "\" " << r.family.toStdString() << ' ' << r.pixelSize
        << (r.bold ? " bold" : "") << (r.italic ? " italic" : "") << (r.underline ? " underline" : "") << ' '
        << r.colour.toStdString() << ' ' << r.link.toStdString() << ' ' << r.imageDigest.toHex().left(8).toStdString()
        << ' ' << r.bounds.width() << 'x' << r.bounds.height();
}

QByteArray pixelDigest(const QImage &image)
{
    const QImage canonical = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The dimensions go in first, since a 2 by 8 and a 4 by 4 picture of one colour have the same
    // pixel bytes.
    hash.addData(QByteArray::number(canonical.width()) + 'x' + QByteArray::number(canonical.height()));
    // ARGB32 takes 4 bytes per pixel, so a 12 by 8 picture adds 8 rows of 48 bytes.
    for (int y = 0; y < canonical.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(canonical.constScanLine(y)), canonical.width() * 4));
    return hash.result();
}

// The text run by run: paragraphs end in "\n", images are runs of their own.
std::vector<RunFacts> runsOf(const QTextDocument &document)
{
    std::vector<RunFacts> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            RunFacts run;
            const QStringList families = f.fontFamilies().toStringList();
            // A format that names no family is shown in the document's default font, so it counts
            // as that family.
            run.family = families.isEmpty() ? document.defaultFont().family() : families.first();
            run.pixelSize = f.intProperty(QTextFormat::FontPixelSize);
            run.bold = f.fontWeight() >= QFont::Bold;
            run.italic = f.fontItalic();
            run.underline = f.fontUnderline();
            // Keeps an unset colour (empty) apart from black that was set explicitly ("#000000").
            run.colour = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString();
            run.link = f.isAnchor() ? f.anchorHref() : QString();
            if (f.isImageFormat()) {
                // An image's own font is not shown anywhere; its link is.
                const QString link = run.link;
                run = RunFacts { .link = link };
                const QTextImageFormat image = f.toImageFormat();
                run.text = u"\uFFFC"_s;
                run.imageDigest =
                    pixelDigest(document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>());
                run.bounds = QSizeF(image.width(), image.height());
                // Adjacent images with equal formats share one fragment: the same picture twice is
                // a fragment of length 2 and gives two runs here.
                for (int i = 0; i < fragment.length(); ++i)
                    runs.push_back(run);
                continue;
            }
            run.text = fragment.text();
            // Fragments may be cut differently in a document that was read back, even when it
            // looks the same. Joining neighbours with equal attributes makes the lists comparable.
            if (!runs.empty() && runs.back().sameAttributes(run))
                runs.back().text += run.text;
            else
                runs.push_back(run);
        }
        // The break is added between blocks only, so the last paragraph has none.
        if (block.next().isValid())
            runs.push_back(RunFacts { .text = u"\n"_s });
    }
    return runs;
}

QTextCharFormat base()
{
    return RichTextEditor::Coordinator::baseFontFormat();
}

// The name ties the two halves together: the pixels are stored as a resource under it, and the
// format in the text refers to it.
void insertPicture(QTextCursor &cursor, const QString &name, const QImage &image, const QSizeF &bounds)
{
    cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(bounds.width());
    format.setHeight(bounds.height());
    cursor.insertImage(format);
}

// Every attribute a note carries: traits, underline, colour, a monospace and a large font,
// a link, two images (one with bounds), Unicode beyond the BMP and RTF's own characters.
void fillSample(QTextDocument &document)
{
    QTextCursor c(&document);
    // Starts from the base format for each insertion, so that an attribute does not carry over
    // into the text that follows.
    auto with = [](auto change) {
        QTextCharFormat f = base();
        change(f);
        return f;
    };
    c.insertText(u"Plain "_s, base());
    c.insertText(u"bold"_s, with([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }));
    c.insertText(u" italic"_s, with([](QTextCharFormat &f) { f.setFontItalic(true); }));
    c.insertText(u" both"_s, with([](QTextCharFormat &f) {
        f.setFontItalic(true);
        f.setFontWeight(QFont::Bold);
    }));
    c.insertText(u" under"_s, with([](QTextCharFormat &f) { f.setFontUnderline(true); }));
    c.insertText(u" red"_s, with([](QTextCharFormat &f) { f.setForeground(QColor(200, 30, 40)); }));
    c.insertText(u" code"_s, with([](QTextCharFormat &f) {
        f.setFontFamilies(QStringList { QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    }));
    c.insertText(u" big"_s, with([](QTextCharFormat &f) { f.setProperty(QTextFormat::FontPixelSize, 20); }));
    c.insertBlock();
    c.insertText(u"see "_s, base());
    c.insertText(u"the site"_s, with([](QTextCharFormat &f) {
        f.setAnchor(true);
        // The query, the escaped quotes and the fragment have to come back exactly, as the links
        // are compared as strings.
        f.setAnchorHref(u"https://example.com/a?b=c&d=%22x%22#top"_s);
        f.setFontUnderline(true);
        f.setForeground(QColor(0, 102, 204));
    }));
    c.insertText(u" "_s, base());
    // 100 by 50 pixels shown at 50 by 25, so the round trip fails if the display size is taken
    // from the pixels.
    insertPicture(c, u"attachment:one"_s, RichTextHost::picture(100, 50, QColor(30, 140, 60)), QSizeF(50, 25));
    c.insertBlock();
    c.insertText(u"\u00FCn\u00EF \U0001F600 {braces} back\\slash\ttab"_s, base());
    insertPicture(c, u"attachment:two"_s, RichTextHost::picture(30, 20, QColor(40, 60, 200)), QSizeF(30, 20));
}

struct Entry {
    QByteArray name;
    QByteArray bytes;
};

// Builds an archive in memory and takes the entry names as they are given, so that a test can use
// names such as "../up.png".
QByteArray zipOf(const std::vector<Entry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    // zip_close() releases the archive's reference to the source. This extra one keeps the written
    // bytes readable until zip_source_free() below gives it up.
    zip_source_keep(source);
    for (const Entry &entry : entries) {
        // The last argument 0 means that libzip neither copies nor frees the bytes. They must live
        // until zip_close() compresses them, which the caller's `entries` ensures.
        zip_source_t *data = zip_source_buffer(archive, entry.bytes.constData(), entry.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), data, ZIP_FL_ENC_UTF_8);
        // Level 1 is the quickest deflate setting, which helps with the entries of limit size
        // further down.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    zip_close(archive);
    // The source has to be opened again before the finished archive can be read from its start.
    zip_source_open(source);
    QByteArray out;
    char chunk[65536];
    // A result of 0 marks the end and a negative one an error; both end the loop.
    for (zip_int64_t got; (got = zip_source_read(source, chunk, sizeof chunk)) > 0;)
        out.append(chunk, qsizetype(got));
    zip_source_close(source);
    zip_source_free(source);
    return out;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An empty optional means that the codec refused the data, which differs from an empty string, the
// result of a document read without text.
std::optional<QString> readText(const QByteArray &data)
{
    QTextDocument document;
    if (!RtfdCodec::read(data, document))
        return std::nullopt;
    // The raw text keeps no-break spaces, which the plain text turns into spaces.
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

TEST(RtfdCodecTest, RoundTripKeepsEveryAttributeRunByRun)
{
    QTextDocument original;
    fillSample(original);
    const std::optional<QByteArray> data = RtfdCodec::write(original);
    ASSERT_TRUE(data);
    QTextDocument back;
    ASSERT_TRUE(RtfdCodec::read(*data, back));
    const std::vector<RunFacts> expected = runsOf(original);
    // The comparison covers text, formatting, links, picture pixels and display sizes together.
    EXPECT_EQ(runsOf(back), expected);
    // The sample really holds what it claims: two images and a link among its runs.
    EXPECT_EQ(
        std::count_if(expected.begin(), expected.end(), [](const RunFacts &r) { return !r.imageDigest.isEmpty(); }), 2);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const RunFacts &r) { return !r.link.isEmpty(); }));
}

TEST(RtfdCodecTest, ImageShownTwiceTravelsOnceAndUnboundedImagesStayUnbounded)
{
    QTextDocument original;
    original.addResource(QTextDocument::ImageResource, QUrl(u"attachment:x"_s), RichTextHost::picture(12, 8, Qt::red));
    QTextImageFormat plain;
    plain.setName(u"attachment:x"_s);
    QTextCursor(&original).insertImage(plain);
    QTextCursor(&original).insertImage(plain);
    const std::optional<QByteArray> data = RtfdCodec::write(original);
    ASSERT_TRUE(data);
    zip_error_t error;
    zip_source_t *source = zip_source_buffer_create(data->constData(), zip_uint64_t(data->size()), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    // One entry for the text and one for the picture, although the picture is shown twice.
    EXPECT_EQ(zip_get_num_entries(archive, 0), 2);
    // Closes the archive without writing anything and frees the source it was opened from.
    zip_discard(archive);
    QTextDocument back;
    ASSERT_TRUE(RtfdCodec::read(*data, back));
    EXPECT_EQ(back.toPlainText(), u"\uFFFC\uFFFC"_s);
    const QTextImageFormat first = back.begin().begin().fragment().charFormat().toImageFormat();
    // The property must be absent, not merely zero, so the reader may not fill in a size the
    // original never had.
    EXPECT_FALSE(first.hasProperty(QTextFormat::ImageWidth));
    EXPECT_EQ(back.resource(QTextDocument::ImageResource, QUrl(first.name())).value<QImage>().size(), QSize(12, 8));
}

// Hostile text inside a sound container: read as far as it is sound, or refused; never a
// crash or a hang.
struct RtfCase {
    const char *name;
    QByteArray rtf;
    std::optional<QString> text; // nothing: refused
};

// A surplus closing brace ends the text at "abc", and missing ones are tolerated. An unknown group
// marked with \* is dropped together with its text, while one without the mark keeps it.
// TooManyGroups is hardly nested at all, so the number of groups must be limited apart from their
// depth.
std::vector<RtfCase> rtfCases()
{
    return {
        { "Plain", "{\\rtf1 Hello}", u"Hello"_s },
        { "ClosesTooOften", "{\\rtf1 abc}} def}", u"abc"_s },
        { "NeverCloses", "{\\rtf1 {\\b abc", u"abc"_s },
        { "HugeNumbers", "{\\rtf1\\fs99999999999999999999 x\\u99999999999 y\\cf-99999999999 z}", u"x\uFFFDz"_s },
        { "DeepNesting", "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}", std::nullopt },
        { "TooManyGroups", "{\\rtf1 " + QByteArray("{}").repeated(300000) + "}", std::nullopt },
        { "UnknownDestinations",
            "{\\rtf1 {\\*\\secretdest hidden}shown{\\madeup kept}{\\info {\\title t}}}",
            u"shownkept"_s },
        { "NotRtf", "Hello there", std::nullopt },
        { "EmptyText", "", std::nullopt },
        { "CutInsideControlWord", "{\\rtf1 ab\\par", u"ab\n"_s },
        { "LoneSurrogate", "{\\rtf1 a\\u-10179?b}", u"a\uFFFDb"_s },
        { "HexAndSymbols", "{\\rtf1 caf\\'e9 \\{x\\} a\\~b}", u"caf\u00E9 {x} a\u00A0b"_s },
        { "GraphicWithoutAttachment",
            "{\\rtf1 a{{\\NeXTGraphic gone.png \\width200 \\height200}\\uc0\\u-4 }b}",
            u"ab"_s },
        { "FieldWithoutResult", "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://a.example\"}}}x}", u"x"_s },
    };
}

TEST(RtfdCodecTest, HostileRtfIsReadAsFarAsItIsSoundOrRefused)
{
    for (const RtfCase &c : rtfCases()) {
        SCOPED_TRACE(c.name);
        // The archive around the text is sound, so a refusal here comes from the RTF itself.
        EXPECT_EQ(readText(zipOf({ { "TXT.rtf", c.rtf } })), c.text);
    }
}

TEST(RtfdCodecTest, AttachmentsThatAreMissingOrNotPicturesAreDropped)
{
    const QByteArray picture = png(RichTextHost::picture(8, 6, Qt::green));
    const QByteArray rtf = "{\\rtf1 a{{\\NeXTGraphic good.png}\\uc0\\u-4 }b{{\\NeXTGraphic bad.png}\\uc0\\u-4 }"
                           "c{{\\NeXTGraphic missing.png}\\uc0\\u-4 }d{{\\NeXTGraphic ../up.png}\\uc0\\u-4 }"
                           "e{{\\NeXTGraphic /root.png}\\uc0\\u-4 }}";
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    // Runs the read in an empty directory, so that a file written under an entry's name would show
    // up there.
    QDir::setCurrent(cwd.path());
    const std::optional<QString> text = readText(zipOf({ { "TXT.rtf", rtf },
        { "good.png", picture },
        { "bad.png", "GIF89a not a picture at all" },
        { "../up.png", picture },
        { "/root.png", picture } }));
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
    // ".." and "/" are only names: the pictures come back and nothing lands on disk.
    EXPECT_EQ(text, u"a\uFFFCbcd\uFFFCe\uFFFC"_s);
    EXPECT_TRUE(QDir(cwd.path()).isEmpty());
    // Seen from the temporary directory this path lies in its parent, which the check for
    // emptiness does not cover.
    EXPECT_FALSE(QFile::exists(QDir(cwd.path()).filePath(u"../up.png"_s)));
}

TEST(RtfdCodecTest, ContainersThatAreBrokenOrTooLargeAreRefusedWhole)
{
    QTextDocument sample;
    fillSample(sample);
    const QByteArray good = *RtfdCodec::write(sample);
    const QByteArray big(RtfdCodec::kMaxEntrySize + 1, '\0');
    // Five shares always pass the total: with a limit of 100 one share would be 21 and five of
    // them 105.
    const QByteArray share(RtfdCodec::kMaxTotalSize / 5 + 1, '\0');
    // Small files that unpack into many pixels: one fits, two pass the pixel limit.
    QImage bomb(6000, 6000, QImage::Format_Mono);
    // A new QImage has undefined pixels; a single value makes the content fixed and lets it
    // compress very well.
    bomb.fill(0);
    const QByteArray bombPng = png(bomb);
    // Confirms that the file itself is small, so that the refusal below is about its 36 million
    // pixels and not about its bytes.
    ASSERT_LT(bombPng.size(), 1024 * 1024);
    const QByteArray twoPictures = "{\\rtf1 {{\\NeXTGraphic a.png}}{{\\NeXTGraphic b.png}}}";
    struct Case {
        const char *name;
        QByteArray data;
    };
    // A zip archive ends with the record that locates its directory, so losing the last byte is
    // enough for TruncatedEnd. NoText is a sound archive that lacks TXT.rtf.
    const Case cases[] = {
        { "Garbage", QByteArray("PK\x03\x04 this is no archive", 25) },
        { "Empty", QByteArray() },
        { "TruncatedHalf", good.left(good.size() / 2) },
        { "TruncatedEnd", good.left(good.size() - 1) },
        { "NoText", zipOf({ { "Attachment1.png", png(RichTextHost::picture(4, 4, Qt::red)) } }) },
        { "EntryTooLarge", zipOf({ { "TXT.rtf", "{\\rtf1 x}" }, { "huge.bin", big } }) },
        { "TotalTooLarge",
            zipOf({ { "TXT.rtf", "{\\rtf1 x}" },
                { "1", share },
                { "2", share },
                { "3", share },
                { "4", share },
                { "5", share } }) },
        { "PicturesPastThePixelLimit",
            zipOf({ { "TXT.rtf", twoPictures }, { "a.png", bombPng }, { "b.png", bombPng } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so nothing from an earlier read can affect the next.
        QTextDocument document;
        EXPECT_FALSE(RtfdCodec::read(c.data, document));
    }
    QTextDocument fine;
    // The counterpart to the refusals: the same bytes that failed when cut are accepted whole.
    EXPECT_TRUE(RtfdCodec::read(good, fine));
    // 16 million pixels in a single picture stay within the limit.
    QImage large(4000, 4000, QImage::Format_Mono);
    large.fill(0);
    QTextDocument onePicture;
    EXPECT_TRUE(RtfdCodec::read(
        zipOf({ { "TXT.rtf", "{\\rtf1 {{\\NeXTGraphic a.png}}}" }, { "a.png", png(large) } }), onePicture));
    EXPECT_EQ(onePicture.toPlainText(), u"\uFFFC"_s);
}

// The fuzzers' seeds and whatever they found replay here, under the ordinary build: the
// container seeds through the codec, the text seeds through the RTF reader.
TEST(RtfdCodecTest, FuzzSeedsAndFindingsReadWithoutHarm)
{
    const QString root = QStringLiteral(VELMORA_RTFD_FUZZ_DIR);
    int replayed = 0;
    for (const char *kind : { "seeds", "crashes" }) {
        for (const char *target : { "RtfdReader", "RtfReader" }) {
            // Inputs are sorted by origin and reader, for example seeds/RtfReader under the root.
            // A directory that does not exist just lists no files.
            const QDir dir(root + u'/' + QLatin1String(kind) + u'/' + QLatin1String(target));
            for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
                SCOPED_TRACE(file.filePath().toStdString());
                QFile in(file.filePath());
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                const QByteArray bytes = in.readAll();
                QTextDocument document;
                if (QLatin1String(target) == u"RtfdReader"_s) {
                    // The result is ignored on purpose, since an input may be accepted or refused;
                    // what counts is that the read returns.
                    RtfdCodec::read(bytes, document);
                } else {
                    const QImage picture = RichTextHost::picture(3, 2, Qt::green);
                    // The callback supplies a picture for any name, so the reader's picture
                    // handling runs without an archive.
                    RtfReader::read(
                        bytes, [&](const QString &) { return picture; }, document);
                }
                (void)document.toPlainText();
                ++replayed;
            }
        }
    }
    // Without this minimum the test would pass with nothing replayed if the directory were wrong
    // or empty.
    EXPECT_GE(replayed, 10) << "the seeds under " << root.toStdString() << " are missing";
}

} // namespace
