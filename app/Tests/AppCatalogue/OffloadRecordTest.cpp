// Offload records: their JSON form, the record files under a fresh home with their tolerant
// loading, the file-name stem and the two orderings.
#include "AppCatalogue/OffloadRecord.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppCatalogue/AppOffloader.h"
#include "Platform/SystemLog.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Writes the file, making its folders first.
bool put(const QString &path, const QByteArray &content, unsigned mode = 0644)
{
    // The parent folder comes from the path itself. mkpath also succeeds on a folder that exists,
    // so repeated calls into one folder work, and a failed mkpath skips the write.
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, content, mode);
}

// Builds a whole record with two items, the bundle first. Passing nullopt as the bundle ID gives
// the record of an app without one.
OffloadRecord sample(const QString &name = u"Example"_s, std::optional<QString> bundleID = u"com.example.App"_s)
{
    OffloadRecord record;
    // Without a bundle ID the original bundle path stands in: sample(u"Example", nullopt) gets the
    // id "/Applications/Example.app".
    record.id = bundleID.value_or(u"/Applications/"_s + name + u".app"_s);
    record.bundleID = bundleID;
    record.displayName = name;
    record.originalBundlePath = u"/Applications/"_s + name + u".app"_s;
    // The folder name derives from the id, so the id has to be set first. The items below build
    // their archived paths on this folder in turn.
    record.archiveDir = u"/Volumes/NVMe/VELM-Lab/Offloaded/"_s + AppOffloader::recordFileStem(record.id);
    record.items = { { record.originalBundlePath, record.archiveDir + u"/1-"_s + name + u".app"_s, true, 40960 },
        { u"/home/u/.cache/com.example.App"_s, record.archiveDir + u"/2-com.example.App"_s, false, 8192 } };
    // Whole seconds in UTC: the text form carries no fraction, and the round trip compares records
    // for equality.
    record.offloadedAt = QDateTime::fromString(u"2025-01-31T09:15:00Z"_s, Qt::ISODate);
    record.version = 2;
    return record;
}

// A record file with the given members; the rest as a good one has them.
QByteArray recordText(const QByteArray &replace = {}, const QByteArray &by = {})
{
    // Compact JSON, with no space after a colon, unlike what encode() writes. The patterns passed
    // in `replace` have to match this spelling exactly.
    QByteArray text = R"({"archiveDir":"/V/VELM-Lab/Offloaded/a","bundleID":"a","displayName":"A","id":"a",)"
                      R"("items":[{"archivedPath":"/V/VELM-Lab/Offloaded/a/1-A.app","isBundle":true,)"
                      R"("originalPath":"/Applications/A.app","sizeBytes":10}],"offloadedAt":"2025-01-31T09:15:00Z",)"
                      R"("originalBundlePath":"/Applications/A.app","phase":"done","version":2})";
    // Each occurrence is replaced, and a pattern that doesn't occur leaves the good record as it
    // was. A change to the text above therefore needs the patterns of the cases checked with it.
    if (!replace.isEmpty())
        text.replace(replace, by);
    return text;
}

TEST(OffloadRecordTest, DecodesOnlyWholeRecords)
{
    // The defaults are those of the good record, so only a case that decodes to something else
    // names them. They are not looked at for a text that is refused.
    struct Case {
        const char *name;
        QByteArray text;
        bool readable;
        qint64 version = 2;
        OffloadPhase phase = OffloadPhase::Done;
    };
    // A removed member takes one neighbouring comma along, the leading one for the last key and
    // the trailing one for the others, so the text stays valid JSON and the result comes from the
    // missing member alone. Optional are version (read as 1) and phase (read as Done); a missing
    // display name refuses the record. Binary passes its length of 5 because its first byte is
    // NUL, where a plain C string would end. In InvalidUtf8, 0xC3 opens a two-byte sequence that
    // 0x28 can't continue.
    const Case cases[] = {
        { "Good", recordText(), true },
        { "NoVersionIsOne", recordText(R"(,"version":2)", ""), true, 1 },
        { "NoPhaseIsDone", recordText(R"("phase":"done",)", ""), true },
        { "WaitingForDriveIsRead",
            recordText(R"("done")", R"("waitingForDrive")"),
            true,
            2,
            OffloadPhase::WaitingForDrive },
        { "ExtraKeysIgnored", recordText(R"({"archiveDir")", R"({"later":[1,2],"archiveDir")"), true },
        { "UnknownPhase", recordText(R"("done")", R"("Done")"), false },
        { "NoDisplayName", recordText(R"("displayName":"A",)", ""), false },
        { "FractionalSeconds", recordText("09:15:00Z", "09:15:00.250Z"), false },
        { "NoZone", recordText("09:15:00Z", "09:15:00"), false },
        { "SizeAsText", recordText(R"("sizeBytes":10)", R"("sizeBytes":"10")"), false },
        { "FractionalSize", recordText(R"("sizeBytes":10)", R"("sizeBytes":10.5)"), false },
        { "BundleFlagAsNumber", recordText(R"("isBundle":true)", R"("isBundle":1)"), false },
        { "ItemsNotAList", recordText(R"("items":[)", R"("items":{"x":)"), false },
        { "BundleIDAsNumber", recordText(R"("bundleID":"a")", R"("bundleID":7)"), false },
        { "Truncated", recordText().left(120), false },
        { "Binary", QByteArray("\x00\xff\xfe{\x01", 5), false },
        { "InvalidUtf8", recordText(R"("A")", "\"\xc3\x28\""), false },
        { "AnArray", "[]", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OffloadRecord> record = OffloadRecord::decode(c.text);
        // Fatal, so the first case that disagrees ends the test; the trace above says which one it
        // was.
        ASSERT_EQ(record.has_value(), c.readable);
        if (record) {
            EXPECT_EQ(record->version, c.version);
            EXPECT_EQ(record->phase, c.phase);
        }
    }
}

TEST(OffloadRecordTest, EncodesSortedKeysAndReadsBackEqual)
{
    // Once with a bundle ID and once without: an absent one leaves its key out of the JSON
    // altogether instead of being written as null.
    for (const std::optional<QString> &bundleID :
        { std::optional<QString>(u"com.example.App"_s), std::optional<QString>() }) {
        const OffloadRecord record = sample(u"Example"_s, bundleID);
        const std::optional<QByteArray> bytes = record.encode();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->contains("\"bundleID\""), bundleID.has_value());
        EXPECT_TRUE(bytes->contains("\"offloadedAt\": \"2025-01-31T09:15:00Z\"")) << bytes->constData();
        // decode() returns an optional, and an empty one never equals a record, so a refused
        // decode fails here as well.
        EXPECT_EQ(OffloadRecord::decode(*bytes), record);
        // Keys in byte order, at both levels.
        QList<qsizetype> at;
        // Looks up the first occurrence of each key in the expected order. The four keys of an
        // item stand between "items" and "offloadedAt" because the array is nested there, and it
        // is the first item that is found. "bundleID" is not in the list, as the second round has
        // none.
        for (const char *key : { "\"archiveDir\"",
                 "\"displayName\"",
                 "\"id\"",
                 "\"items\"",
                 "\"archivedPath\"",
                 "\"isBundle\"",
                 "\"originalPath\"",
                 "\"sizeBytes\"",
                 "\"offloadedAt\"",
                 "\"originalBundlePath\"",
                 "\"phase\"",
                 "\"version\"" })
            at << bytes->indexOf(key);
        // A key that isn't found gives -1. After a found key that breaks the ascending order; only
        // a missing first key could pass as sorted, which is why first() is checked as well.
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.first() >= 0) << bytes->constData();
    }
}

TEST(OffloadRecordTest, FileNameStems)
{
    // Letters of any script, dots, hyphens and combining accents stay, and each other character
    // becomes one underscore: in d$(id) the "$" and the "(" give two, the ")" one more. The thumb
    // with its skin tone is two code points and four UTF-16 units but a single visible character,
    // hence a single underscore. An empty text gives an empty stem.
    const std::pair<QString, QString> cases[] = {
        { u"com.example.App"_s, u"com.example.App"_s },
        { u"/Applications/My App.app"_s, u"_Applications_My_App.app"_s },
        { u"Café Crème"_s, u"Café_Crème"_s },
        { u"Cafe\u0301"_s, u"Cafe\u0301"_s }, // a combining accent stays with its letter
        { u"日本語-アプリ"_s, u"日本語-アプリ"_s },
        { u"a'b\"c\nd$(id)"_s, u"a_b_c_d__id_"_s },
        { u"👍🏽x"_s, u"_x"_s }, // one character, one replacement
        { u".."_s, u".."_s },
        { QString(), QString() },
    };
    for (const auto &[text, stem] : cases)
        EXPECT_EQ(AppOffloader::recordFileStem(text), stem) << text.toStdString();
}

TEST(OffloadRecordTest, Orderings)
{
    // The two spellings of alpha are apart in the input, a1 ahead of a2, so the result shows their
    // order surviving the sort.
    std::vector<OffloadRecord> records {
        sample(u"zeta"_s, u"z"_s), sample(u"Alpha"_s, u"a1"_s), sample(u"beta"_s, u"b"_s), sample(u"alpha"_s, u"a2"_s)
    };
    AppOffloader::sortByName(records);
    QStringList ids;
    for (const OffloadRecord &r : records)
        ids << r.id;
    // Equal names keep their order.
    EXPECT_EQ(ids, (QStringList { u"a1"_s, u"a2"_s, u"b"_s, u"z"_s }));

    // The bundle starts between two other items: d1, b, d2 becomes b, d1, d2, with the others in
    // their old order.
    std::vector<OffloadRecord::Archived> items {
        { u"d1"_s, {}, false, 1 }, { u"b"_s, {}, true, 2 }, { u"d2"_s, {}, false, 3 }
    };
    AppOffloader::sortBundleFirst(items);
    EXPECT_EQ(items[0].originalPath, u"b"_s);
    EXPECT_EQ(items[1].originalPath, u"d1"_s);
    EXPECT_EQ(items[2].originalPath, u"d2"_s);
}

// The offloader is one instance shared by the whole process, while each test has a home of its
// own. The reset on both sides of a test keeps records read from one home out of the next.
class OffloadRecordFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppOffloader::shared().resetForTesting();
    }
    void TearDown() override
    {
        // The home is a member of the fixture, so it still exists here; it goes only after
        // TearDown has returned.
        AppOffloader::shared().resetForTesting();
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat info {
        };
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: 0100600 becomes 0600. A failed stat gives 0, which no expectation here accepts,
        // so a missing file fails the comparison.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    TempHome m_home;
};

TEST_F(OffloadRecordFilesTest, SavedPrivatelyAndDeleted)
{
    // Without a bundle ID the id is a path with slashes, so this also shows that the record's file
    // lands in the records folder itself under a flattened name.
    const OffloadRecord record = sample(u"Example"_s, std::nullopt);
    AppOffloader::saveRecord(record);
    const QString file = AppOffloader::recordFilePath(record.id);
    EXPECT_EQ(file, m_home.file(u".velmora/state/offloads/_Applications_Example.app.json"_s));
    EXPECT_EQ(modeOf(AppOffloader::recordsFolder()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(OffloadRecord::decode(read.readAll()), record);
    AppOffloader::deleteRecordFile(record.id);
    EXPECT_FALSE(QFile::exists(file));
    AppOffloader::deleteRecordFile(record.id); // nothing there: no complaint
}

TEST_F(OffloadRecordFilesTest, LoadingSkipsAndCountsUnreadableFiles)
{
    struct Case {
        const char *name;
        int unreadable;
        QString notice;
    };
    const Case cases[] = {
        { "None", 0, {} },
        { "One",
            1,
            u"1 offloaded item couldn’t be read, so it isn’t shown here. Nothing was changed — the offloaded files "
            u"are still on your fast drive and can be recovered manually."_s },
        { "Three",
            3,
            u"3 offloaded items couldn’t be read, so they aren’t shown here. Nothing was changed — the offloaded "
            u"files are still on your fast drive and can be recovered manually."_s },
    };
    // Used by index, so a case can ask for three at most. The second is valid JSON that only
    // breaks the time format, which shows that being parseable is not enough to be loaded.
    const QByteArray bad[] = { "{not json", recordText("09:15:00Z", "09:15:00.5Z"), QByteArray("\x89PNG\r\n", 6) };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = AppOffloader::recordsFolder();
        // Clears what the round before left, so that the counts are those of this case alone.
        QDir(folder).removeRecursively();
        AppOffloader::saveRecord(sample(u"zeta"_s, u"z"_s));
        AppOffloader::saveRecord(sample(u"Alpha"_s, u"a"_s));
        // Has no .json ending and must not count as an unreadable record: the case None expects no
        // notice with this file present.
        ASSERT_TRUE(put(folder + u"/notes.txt"_s, "not a record"));
        for (int i = 0; i < c.unreadable; ++i)
            ASSERT_TRUE(put(folder + u"/bad%1.json"_s.arg(i), bad[i], 0600));
        // Listens from before the reset, so that the messages of the load that follows are caught.
        SystemLog::Capture log;
        // The files were written behind the shared instance's back; after a reset it takes its
        // records from the folder anew.
        AppOffloader::shared().resetForTesting();
        const AppOffloader &offloader = AppOffloader::shared();
        // Fatal, because the lines below index both records.
        ASSERT_EQ(offloader.records().size(), 2u);
        EXPECT_EQ(offloader.records()[0].displayName, u"Alpha"_s);
        EXPECT_EQ(offloader.records()[1].displayName, u"zeta"_s);
        // No error at all and the empty notice of the case None compare equal here.
        EXPECT_EQ(offloader.lastError().value_or(QString()), c.notice);
        for (int i = 0; i < c.unreadable; ++i) {
            const QString name = u"bad%1.json"_s.arg(i);
            EXPECT_TRUE(log.contains(u"Velmora: offload record "_s + name
                + u" couldn't be read; its archived files remain on the fast drive. Skipping in the Offloaded list "
                  u"this session."_s));
            // A record that can't be read is neither deleted nor rewritten: its bytes are still
            // those put there.
            QFile kept(folder + u'/' + name);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bad[i]);
        }
    }
}

TEST_F(OffloadRecordFilesTest, NoFolderIsAQuietFirstRun)
{
    // Makes sure that the fresh home really lacks the folder; otherwise the test would only show
    // an empty one being loaded.
    ASSERT_FALSE(QDir(AppOffloader::recordsFolder()).exists());
    AppOffloader::shared().resetForTesting();
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    // Stricter than an empty text: a missing folder must leave no error set.
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
}

} // namespace
