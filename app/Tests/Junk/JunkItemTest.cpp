#include "Junk/JunkItem.h"

#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kID = u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s;
const QDateTime kNow(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC);

QUuid idOf(const QString &text)
{
    return QUuid::fromString(text);
}

std::optional<JunkItem> read(const QByteArray &line, const QDateTime &now = kNow)
{
    return JunkItem::fromLine(line, now);
}

QByteArray withID(const QByteArray &members)
{
    return "{\"id\":\"" + kID.toUtf8() + "\"" + (members.isEmpty() ? "" : "," + members) + "}";
}

QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

TEST(JunkItemReadTest, AnObjectWithOnlyAnIdTakesEveryDefault)
{
    const std::optional<JunkItem> item = read(withID({}));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, idOf(kID));
    EXPECT_EQ(item->version, 1);
    EXPECT_EQ(item->kind, JunkKind::Text);
    EXPECT_EQ(item->plainText, QString());
    EXPECT_EQ(item->source, JunkSource::Manual);
    EXPECT_EQ(item->createdAt, kNow);
    EXPECT_EQ(item->ttlSeconds, 86400);
    EXPECT_EQ(item->expiresAt, kNow.addDays(1));
    EXPECT_FALSE(item->pinned);
    EXPECT_EQ(item->ruzodaSizeBytes, 0);
    EXPECT_FALSE(item->ruzodaIsDir);
    EXPECT_EQ(item->ruzodaProgress, 0);
    for (const auto *field : { &item->richHTML,
             &item->richRTFDBase64,
             &item->mediaFile,
             &item->thumbFile,
             &item->fileRefPath,
             &item->fileRefName,
             &item->origin,
             &item->ruzodaState,
             &item->ruzodaFileID,
             &item->ruzodaPeer })
        EXPECT_FALSE(field->has_value());
    EXPECT_FALSE(item->files);
    EXPECT_FALSE(item->pinnedUntil);
    EXPECT_FALSE(item->color);
}

TEST(JunkItemReadTest, NullsCountAsMissing)
{
    const std::optional<JunkItem> item =
        read(withID("\"kind\":null,\"plainText\":null,\"createdAt\":null,\"files\":null,\"pinned\":null"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, JunkKind::Text);
    EXPECT_EQ(item->createdAt, kNow);
    EXPECT_FALSE(item->files);
}

struct UnreadableCase {
    const char *name;
    QByteArray line;
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

QByteArray deepJson(int depth)
{
    return withID("\"extra\":" + QByteArray(depth, '[') + QByteArray(depth, ']'));
}

const UnreadableCase kUnreadable[] = {
    { "NoId", "{\"kind\":\"text\",\"plainText\":\"x\"}" },
    { "IdNotText", "{\"id\":42}" },
    { "IdInBraces", "{\"id\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"}" },
    { "IdTooShort", "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950\"}" },
    { "IdWithoutHyphens", "{\"id\":\"0F8FAD5BD9CB469FA16570867728950E0000\"}" },
    { "KindThisSystemLacks", withID("\"kind\":\"video\"") },
    { "KindInAnotherCase", withID("\"kind\":\"Text\"") },
    { "SourceUnknown", withID("\"source\":\"airdrop\"") },
    { "ColorUnknown", withID("\"color\":\"pink\"") },
    { "DateWithFraction", withID("\"createdAt\":\"2025-03-01T09:30:00.500Z\"") },
    { "DateWithoutZone", withID("\"expiresAt\":\"2025-03-01T09:30:00\"") },
    { "DateAsNumber", withID("\"createdAt\":1740821400") },
    { "FilesWithoutName", withID("\"files\":[{\"path\":\"/tmp/a\"}]") },
    { "FilesNotAList", withID("\"files\":{\"path\":\"/tmp/a\",\"name\":\"a\"}") },
    { "FilesOfText", withID("\"files\":[\"/tmp/a\"]") },
    { "PinnedAsText", withID("\"pinned\":\"yes\"") },
    { "VersionWithFraction", withID("\"version\":1.5") },
    { "SizeBeyondSigned64Bits", withID("\"ruzodaSizeBytes\":9223372036854775808") },
    { "SizeFarBeyondRange", withID("\"ruzodaSizeBytes\":1e30") },
    { "LifetimeBeyondDoubles", withID("\"ttlSeconds\":1e400") },
    { "LifetimeAsText", withID("\"ttlSeconds\":\"86400\"") },
    { "NotAnObject", "[\"0F8FAD5B-D9CB-469F-A165-70867728950E\"]" },
    { "BrokenJson", withID("\"plainText\":\"unterminated") },
    { "TwoObjects", withID({}) + withID({}) },
    { "Empty", "" },
};

class JunkItemUnreadableTest : public ::testing::TestWithParam<UnreadableCase>
{
};

TEST_P(JunkItemUnreadableTest, TheLineIsNotRead)
{
    EXPECT_FALSE(read(GetParam().line).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rows, JunkItemUnreadableTest, ::testing::ValuesIn(kUnreadable), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(JunkItemReadTest, HostileButValidInputIsReadOrRefusedWithoutHarm)
{
    // Deep nesting in a key nobody reads, and a line of several megabytes.
    EXPECT_TRUE(read(deepJson(100000)).has_value());
    const QByteArray big(6 * 1024 * 1024, 'a');
    const std::optional<JunkItem> large = read(withID("\"plainText\":\"" + big + "\""));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->plainText.size(), big.size());
    // Lower-case ids are accepted and written back in upper case.
    const std::optional<JunkItem> lower = read("{\"id\":\"" + kID.toLower().toUtf8() + "\"}");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->id, idOf(kID));
    EXPECT_TRUE(lower->toLine()->contains(kID.toUtf8()));
    // A huge lifetime saturates the expiry at the last date the file can hold.
    const std::optional<JunkItem> huge = read(withID("\"ttlSeconds\":1e300"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->expiresAt, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_TRUE(huge->toLine().has_value());
    const std::optional<JunkItem> negative = read(withID("\"ttlSeconds\":-1e300"));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->expiresAt, QDateTime(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC));
    // A whole number written with a fraction part is still the integer.
    const std::optional<JunkItem> version = read(withID("\"version\":2.0,\"ruzodaSizeBytes\":-3"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, 2);
    EXPECT_EQ(version->ruzodaSizeBytes, -3);
}

struct PinCase {
    const char *name;
    QByteArray members;
    bool pinned;
    QDateTime expiresAt;
};

void PrintTo(const PinCase &c, std::ostream *os)
{
    *os << c.name;
}

const PinCase kPins[] = {
    { "PinnedUntilNextWeekRaisesTheExpiry",
        "\"pinnedUntil\":\"2025-03-08T09:30:00Z\",\"expiresAt\":\"2025-03-02T09:30:00Z\"",
        true,
        kNow.addDays(7) },
    { "PinnedUntilBeforeTheExpiryKeepsIt",
        "\"pinnedUntil\":\"2025-03-02T09:30:00Z\",\"expiresAt\":\"2025-03-05T09:30:00Z\"",
        true,
        kNow.addDays(4) },
    { "PinnedUntilInThePastIsNotPinned",
        "\"pinnedUntil\":\"2025-02-20T09:30:00Z\",\"expiresAt\":\"2025-03-02T09:30:00Z\"",
        false,
        kNow.addDays(1) },
    { "PinnedUntilNowIsNotPinned",
        "\"pinnedUntil\":\"2025-03-01T09:30:00Z\",\"expiresAt\":\"2025-03-02T09:30:00Z\"",
        false,
        kNow.addDays(1) },
    { "PinnedFalseWinsOverAFuturePin",
        "\"pinned\":false,\"pinnedUntil\":\"2025-03-08T09:30:00Z\",\"expiresAt\":\"2025-03-02T09:30:00Z\"",
        false,
        kNow.addDays(1) },
    { "PinnedTrueWithoutPinnedUntil", "\"pinned\":true,\"expiresAt\":\"2025-03-02T09:30:00Z\"", true, kNow.addDays(1) },
};

class JunkItemPinTest : public ::testing::TestWithParam<PinCase>
{
};

TEST_P(JunkItemPinTest, PinnedIsDerivedFromTheOlderForm)
{
    const std::optional<JunkItem> item = read(withID(GetParam().members));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pinned, GetParam().pinned);
    EXPECT_EQ(item->expiresAt, GetParam().expiresAt) << stamp(item->expiresAt).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JunkItemPinTest, ::testing::ValuesIn(kPins), [](const auto &info) { return std::string(info.param.name); });

TEST(JunkItemReadTest, AnOfferedFileReadsAsShadowUntilItHasALocalPath)
{
    const struct {
        QByteArray members;
        std::optional<QString> state;
    } rows[] = {
        { "\"ruzodaFileID\":\"f1\"", u"shadow"_s },
        { "\"ruzodaFileID\":\"f1\",\"fileRefPath\":\"\"", u"shadow"_s },
        { "\"ruzodaFileID\":\"f1\",\"fileRefPath\":\"/tmp/x\"", std::nullopt },
        { "\"fileRefPath\":\"/tmp/x\"", std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.members.toStdString());
        const std::optional<JunkItem> item = read(withID(row.members));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->ruzodaState, row.state);
    }
}

TEST(JunkItemReadTest, ExpiryDefaultsToCreationPlusLifetime)
{
    const std::optional<JunkItem> item = read(withID("\"createdAt\":\"2025-01-01T00:00:00Z\",\"ttlSeconds\":300"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->expiresAt, QDateTime(QDate(2025, 1, 1), QTime(0, 5, 0), Qt::UTC));
    // Another zone designator names the same moment.
    const std::optional<JunkItem> offset = read(withID("\"createdAt\":\"2025-01-01T01:00:00+01:00\""));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->createdAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0), Qt::UTC));
}

JunkItem fullItem()
{
    JunkItem item;
    item.id = idOf(kID);
    item.version = 1;
    item.kind = JunkKind::FileGroup;
    item.plainText = u"two files\nsecond line \"quoted\" a/b ü"_s;
    item.richHTML = u"<p>x</p>"_s;
    item.richRTFDBase64 = u"cnRmZA=="_s;
    item.mediaFile = u"A.png"_s;
    item.thumbFile = u"A-thumb.png"_s;
    item.fileRefPath = u"/Users/me/file.txt"_s;
    item.fileRefName = u"file.txt"_s;
    item.files = QList<JunkFile> { { u"/tmp/a.png"_s, u"a.png"_s }, { u"/tmp/b.mov"_s, u"b.mov"_s } };
    item.source = JunkSource::Ruzoda;
    item.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 750), Qt::UTC);
    item.expiresAt = item.createdAt.addSecs(3600);
    item.ttlSeconds = 3600.25;
    item.pinned = true;
    item.pinnedUntil = QDateTime(QDate(2025, 4, 1), QTime(0, 0, 0, 10), Qt::UTC);
    item.color = JunkColor::Purple;
    item.origin = u"peer-1"_s;
    item.ruzodaState = u"sending"_s;
    item.ruzodaFileID = u"file-9"_s;
    item.ruzodaPeer = u"peer-1"_s;
    item.ruzodaSizeBytes = 123456789012;
    item.ruzodaIsDir = true;
    item.ruzodaProgress = 0.5;
    return item;
}

QDateTime wholeSeconds(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

TEST(JunkItemWriteTest, WriteThenReadGivesTheScrapWithWholeSecondsAndNoTransferState)
{
    const JunkItem written = fullItem();
    const std::optional<QByteArray> line = written.toLine();
    ASSERT_TRUE(line);
    const std::optional<JunkItem> back = read(*line);
    ASSERT_TRUE(back);
    EXPECT_NE(*back, written);

    JunkItem expected = written;
    expected.createdAt = wholeSeconds(written.createdAt);
    expected.expiresAt = wholeSeconds(written.expiresAt);
    expected.pinnedUntil = wholeSeconds(*written.pinnedUntil);
    expected.ruzodaState.reset();
    expected.ruzodaProgress = 0;
    EXPECT_EQ(*back, expected);
    // Read again, the same line gives the same scrap.
    EXPECT_EQ(back->toLine(), line);
}

TEST(JunkItemWriteTest, TheLineIsCompactAndSpellsStringsAsTheStoreDoes)
{
    const QByteArray line = *fullItem().toLine();
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_TRUE(
        line.startsWith("{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"version\":1,\"kind\":\"fileGroup\","))
        << line.toStdString();
    EXPECT_TRUE(line.contains("\"plainText\":\"two files\\nsecond line \\\"quoted\\\" a\\/b \xc3\xbc\""))
        << line.toStdString();
    EXPECT_TRUE(line.contains("\"fileRefPath\":\"\\/Users\\/me\\/file.txt\"")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"files\":[{\"name\":\"a.png\",\"path\":\"\\/tmp\\/a.png\"},")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"createdAt\":\"2025-03-01T09:30:00Z\"")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"ttlSeconds\":3600.25,")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"ruzodaSizeBytes\":123456789012,\"ruzodaIsDir\":true}")) << line.toStdString();
    EXPECT_FALSE(line.contains("ruzodaState"));
    EXPECT_FALSE(line.contains("ruzodaProgress"));
    EXPECT_FALSE(line.contains(": ")) << "no spaces between tokens";
}

TEST(JunkItemWriteTest, AbsentOptionalsAreLeftOutAndTheRequiredKeysStay)
{
    JunkItem item;
    item.id = idOf(kID);
    item.createdAt = kNow;
    item.expiresAt = kNow.addDays(1);
    const QByteArray line = *item.toLine();
    EXPECT_EQ(line,
        "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"version\":1,\"kind\":\"text\",\"plainText\":\"\","
        "\"source\":\"manual\",\"createdAt\":\"2025-03-01T09:30:00Z\",\"expiresAt\":\"2025-03-02T09:30:00Z\","
        "\"ttlSeconds\":86400,\"pinned\":false,\"ruzodaSizeBytes\":0,\"ruzodaIsDir\":false}");
    EXPECT_FALSE(line.contains("null"));
}

TEST(JunkItemWriteTest, ScrapsWithoutAJsonFormAreNotWritten)
{
    JunkItem noLifetime;
    noLifetime.id = idOf(kID);
    noLifetime.createdAt = kNow;
    noLifetime.expiresAt = kNow;
    noLifetime.ttlSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(noLifetime.toLine());
    JunkItem noDate = noLifetime;
    noDate.ttlSeconds = 60;
    noDate.createdAt = QDateTime();
    EXPECT_FALSE(noDate.toLine());
}

TEST(JunkItemTest, SetTTLCountsFromCreation)
{
    JunkItem item;
    item.createdAt = kNow.addDays(-3);
    item.setTTL(JunkTTL::w1);
    EXPECT_EQ(item.ttlSeconds, 604800);
    EXPECT_EQ(item.expiresAt, kNow.addDays(4));
    EXPECT_EQ(item.createdAt, kNow.addDays(-3));
}

TEST(JunkItemTest, EqualityCoversEveryField)
{
    const JunkItem base = fullItem();
    EXPECT_EQ(base, fullItem());
    const std::vector<std::function<void(JunkItem &)>> edits = {
        [](JunkItem &i) { i.ruzodaProgress = 0.25; },
        [](JunkItem &i) { i.ruzodaState.reset(); },
        [](JunkItem &i) { i.createdAt = i.createdAt.addMSecs(1); },
        [](JunkItem &i) { i.files->last().name = u"c.mov"_s; },
        [](JunkItem &i) { i.files = QList<JunkFile> {}; },
        [](JunkItem &i) { i.color.reset(); },
        [](JunkItem &i) { i.ttlSeconds += 1; },
        [](JunkItem &i) { i.pinnedUntil.reset(); },
    };
    for (std::size_t n = 0; n < edits.size(); ++n) {
        JunkItem changed = base;
        edits[n](changed);
        EXPECT_NE(changed, base) << "edit " << n;
    }
}

JunkItem textItem(const QString &text, JunkKind kind = JunkKind::Text)
{
    JunkItem item;
    item.kind = kind;
    item.plainText = text;
    return item;
}

TEST(JunkItemTest, LinkDetection)
{
    const QString longHost = u"https://example.com/"_s;
    const struct {
        const char *name;
        JunkItem item;
        std::optional<QString> url;
    } rows[] = {
        { "SecureAddressInBlankLines",
            textItem(u"\n\n  https://example.com/a?b=1  \n"_s),
            u"https://example.com/a?b=1"_s },
        { "PlainHttp", textItem(u"http://sub.example.org"_s), u"http://sub.example.org"_s },
        { "SchemeInCapitals", textItem(u"HTTPS://Example.com/X"_s), u"https://example.com/X"_s },
        { "SecondWord", textItem(u"https://example.com more"_s), std::nullopt },
        { "TwoLines", textItem(u"https://example.com\nhttps://example.org"_s), std::nullopt },
        { "Tab", textItem(u"https://example.com\tx"_s), std::nullopt },
        { "SingleLabelHost", textItem(u"http://localhost:8080/x"_s), std::nullopt },
        { "OtherScheme", textItem(u"ftp://example.com"_s), std::nullopt },
        // The path keeps its letters; host names know no case and are kept in lower case.
        { "WwwInCapitals", textItem(u"WWW.Example.com/Path"_s), u"https://www.example.com/Path"_s },
        { "WwwWithoutFurtherDot", textItem(u"www.example"_s), std::nullopt },
        { "RichTextHoldingAnAddress", textItem(u"https://example.com"_s, JunkKind::RichText), std::nullopt },
        { "Empty", textItem(u"   "_s), std::nullopt },
        { "Exactly2048",
            textItem(longHost + QString(2048 - longHost.size(), u'a')),
            longHost + QString(2048 - longHost.size(), u'a') },
        { "Of2049", textItem(longHost + QString(2049 - longHost.size(), u'a')), std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QUrl> url = row.item.linkURL();
        EXPECT_EQ(url.has_value(), row.url.has_value());
        EXPECT_EQ(row.item.isLink(), row.url.has_value());
        if (url && row.url) {
            EXPECT_EQ(url->toString(), *row.url);
        }
    }
}

TEST(JunkItemTest, ImageLikenessAndFileCount)
{
    const auto group = [](std::optional<QList<JunkFile>> files) {
        JunkItem item;
        item.kind = JunkKind::FileGroup;
        item.files = std::move(files);
        return item;
    };
    const auto fileRef = [](std::optional<QString> name, std::optional<QString> path, const QString &text) {
        JunkItem item;
        item.kind = JunkKind::FileRef;
        item.fileRefName = std::move(name);
        item.fileRefPath = std::move(path);
        item.plainText = text;
        return item;
    };
    const struct {
        const char *name;
        JunkItem item;
        bool imageLike;
        int fileCount;
    } rows[] = {
        { "ImageScrap", textItem({}, JunkKind::Image), true, 0 },
        { "PictureAndText",
            group(QList<JunkFile> { { u"/a/p.png"_s, u"p.png"_s }, { u"/a/t.txt"_s, u"t.txt"_s } }),
            false,
            2 },
        { "VideoAndSong",
            group(QList<JunkFile> { { u"/a/v.MKV"_s, u"v.MKV"_s }, { u"/a/s.flac"_s, u"s.flac"_s } }),
            true,
            2 },
        { "EmptyGroup", group(QList<JunkFile> {}), false, 0 },
        { "GroupWithoutFiles", group(std::nullopt), false, 0 },
        { "NameWithoutExtension", group(QList<JunkFile> { { u"/a/png"_s, u"png"_s } }), false, 1 },
        { "UpperCaseJpg", fileRef(u"HOLIDAY.JPG"_s, std::nullopt, {}), true, 1 },
        { "NameWinsOverPath", fileRef(u"notes.txt"_s, u"/a/b.png"_s, {}), false, 1 },
        { "PathWithoutName", fileRef(std::nullopt, u"/a.b/c.heic"_s, {}), true, 1 },
        { "DotInFolderOnly", fileRef(std::nullopt, u"/a.png/readme"_s, {}), false, 1 },
        { "TextFallback", fileRef(std::nullopt, std::nullopt, u"song.opus"_s), true, 1 },
        { "TextScrapNamedLikeAPicture", textItem(u"x.png"_s), false, 0 },
        { "RichText", textItem(u"x.png"_s, JunkKind::RichText), false, 0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.item.isImageLike(), row.imageLike);
        EXPECT_EQ(row.item.fileCount(), row.fileCount);
    }
}

TEST(JunkItemTest, TimestampLabelInAPinnedLocale)
{
    ScopedEnvironment zone;
    zone.set("TZ", u"UTC"_s);
    ::tzset();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2025, 3, 1), QTime(15, 5, 0), Qt::UTC);
    JunkItem item;
    item.createdAt = now.addSecs(-3600);
    item.setTTL(JunkTTL::d1);
    const QString timeOnly = item.timestampLabel(now, locale);
    item.setTTL(JunkTTL::d2);
    const QString twoDays = item.timestampLabel(now, locale);
    item.ttlSeconds = 160000; // nearest to two days as well
    const QString nearTwoDays = item.timestampLabel(now, locale);
    item.setTTL(JunkTTL::d3);
    const QString threeDays = item.timestampLabel(now, locale);
    item.createdAt = now.addDays(-1);
    item.setTTL(JunkTTL::d1);
    const QString yesterday = item.timestampLabel(now, locale);
    zone.restore();
    ::tzset();

    // Qt may put a narrow no-break space before the day period.
    const auto plain = [](QString text) {
        return text.replace(QChar(0x202F), u' ');
    };
    EXPECT_EQ(plain(timeOnly), u"2:05 PM"_s);
    EXPECT_EQ(plain(twoDays), u"Mar 1, 2025, 2:05 PM"_s);
    EXPECT_EQ(plain(nearTwoDays), u"Mar 1, 2025, 2:05 PM"_s);
    EXPECT_EQ(plain(threeDays), u"2:05 PM"_s);
    EXPECT_EQ(plain(yesterday), u"Feb 28, 2025, 3:05 PM"_s);
}

class JunkItemLinkTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path(u"folder/inner"_s)));
        QFile file(path(u"folder/real.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString path(const QString &relative) const
    {
        return m_dir.path() + u'/' + relative;
    }

    void link(const QString &target, const QString &at) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(at)).constData()), 0);
    }

    QTemporaryDir m_dir;
};

TEST_F(JunkItemLinkTargetTest, ResolvesRealLinks)
{
    using Kind = JunkItem::LinkTarget::Kind;
    link(u"../real.txt"_s, u"folder/inner/up"_s);
    link(path(u"folder/real.txt"_s), u"absolute"_s);
    link(u"gone.txt"_s, u"folder/dangling"_s);
    link(u"inner"_s, u"folder/to-folder"_s);
    link(u"up"_s, u"folder/inner/chain"_s);
    link(u"folder/dangling"_s, u"to-dangling"_s);

    const struct {
        const char *name;
        QString path;
        JunkItem::LinkTarget expected;
    } rows[] = {
        { "PlainFile", path(u"folder/real.txt"_s), { Kind::NotALink, {} } },
        { "Folder", path(u"folder"_s), { Kind::NotALink, {} } },
        { "RelativeClimbingOneUp", path(u"folder/inner/up"_s), { Kind::Resolved, path(u"folder/real.txt"_s) } },
        { "Absolute", path(u"absolute"_s), { Kind::Resolved, path(u"folder/real.txt"_s) } },
        { "ToAFolder", path(u"folder/to-folder"_s), { Kind::Resolved, path(u"folder/inner"_s) } },
        { "LinkToALink", path(u"folder/inner/chain"_s), { Kind::Resolved, path(u"folder/inner/up"_s) } },
        { "DeletedTarget", path(u"folder/dangling"_s), { Kind::Broken, {} } },
        { "LinkToABrokenLink", path(u"to-dangling"_s), { Kind::Broken, {} } },
        { "Missing", path(u"nothing-here"_s), { Kind::Broken, {} } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JunkItem::resolvedLinkTarget(row.path), row.expected)
            << row.expected.path.toStdString() << " vs " << JunkItem::resolvedLinkTarget(row.path).path.toStdString();
    }
}

TEST(JunkItemTest, RawValues)
{
    QStringList colors;
    for (const JunkColor color : allJunkColors())
        colors.append(rawValueOf(color));
    EXPECT_EQ(
        colors, (QStringList { u"red"_s, u"orange"_s, u"yellow"_s, u"green"_s, u"blue"_s, u"purple"_s, u"gray"_s }));
    for (const JunkColor color : allJunkColors())
        EXPECT_EQ(junkColorFromRawValue(rawValueOf(color)), color);
    EXPECT_EQ(rawValueOf(JunkKind::FileGroup), u"fileGroup"_s);
    EXPECT_EQ(junkKindFromRawValue(u"richText"_s), JunkKind::RichText);
    EXPECT_EQ(rawValueOf(JunkSource::Ruzoda), u"ruzoda"_s);
    EXPECT_EQ(junkSourceFromRawValue(u"hotkey"_s), JunkSource::Hotkey);
    EXPECT_FALSE(junkSourceFromRawValue(u"Hotkey"_s));
}

} // namespace
