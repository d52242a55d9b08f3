/*
 * Checks the restore point store against real files on a plugged test drive: what it accepts when
 * reading, the exact form it writes, and when it refuses to write at all. Reading tests put raw
 * bytes into the points folder and list it again, while writing tests go through persist() and
 * then inspect both the listing and the file. Others take away this computer's folder or the
 * drive, read the drive path from the status file, load on the thread pool, and read and write the
 * meta file and configuration snapshots.
 */
#include "RestorePoints/RestorePointStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Relocation/MoveManifest.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper case without braces is the form uuidText() returns, so these can be compared with it as
// text.
const QString kIdA = u"0A1B2C3D-0000-4000-8000-00000000000A"_s;
const QString kIdB = u"0A1B2C3D-0000-4000-8000-00000000000B"_s;
const QString kItem = u"0A1B2C3D-0000-4000-8000-0000000000C1"_s;

QByteArray text(const QString &value)
{
    return value.toUtf8();
}

// A point file as the folder mover's stand-in wrote them before the manager existed.
QByteArray fakeWrittenFile()
{
    // The raw string is broken off around each id; the quote just before each closing bracket
    // belongs to the JSON and opens the id's value.
    return R"({
  "batchID": "0A1B2C3D-0000-4000-8000-0000000000BB",
  "completedAt": "2026-03-01T10:00:06Z",
  "createdAt": "2026-03-01T10:00:00Z",
  "driveUUID": "UUID-ONE",
  "id": ")"
        + text(kIdA) + R"(",
  "items": [
    {
      "id": ")"
        + text(kItem) + R"(",
      "kind": "folder",
      "moveManifestID": "0A1B2C3D-0000-4000-8000-0000000000DD",
      "op": "move",
      "originalPath": "/home/lab/Music",
      "relocatedPath": "/drive/VELM-Lab/Moved/Music",
      "reversible": true,
      "sizeKB": 0,
      "symlinkAtOriginal": true
    }
  ],
  "status": "complete",
  "summary": "1 folder",
  "trigger": "tier",
  "version": 1
})";
}

// The brackets balance, so the text is well formed, but a reader that recursed once per level
// would need 200000 nested calls.
QByteArray deeplyNested()
{
    QByteArray bytes = R"({"id":")" + text(kIdA) + R"(","items":)";
    bytes += QByteArray(200000, '[');
    bytes += QByteArray(200000, ']');
    bytes += '}';
    return bytes;
}

// Each item's sizeKB is its own index, so the last one shows whether the whole list arrived in
// order: 30000 items end with 29999. Kind and op are left out and take their defaults.
QByteArray manyItems(int count)
{
    QByteArray bytes = R"({"id":")" + text(kIdA) + R"(","createdAt":"2026-03-01T10:00:00Z","items":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            bytes += ',';
        bytes += R"({"originalPath":"/home/lab/f)" + QByteArray::number(i) + R"(","relocatedPath":"/d/f)"
            + QByteArray::number(i) + R"(","sizeKB":)" + QByteArray::number(i) + '}';
    }
    return bytes + "]}";
}

// GoogleTest names the suite after this class, which keeps these tests apart from others on the
// same fixture.
class RestorePointStoreTest : public RestorePointsFixture
{
};

// One entry placed alone in the points folder, with the check to run on what the store then lists.
struct DroppedFile {
    const char *name;
    QByteArray content; // empty with `folder`: a folder of that name
    bool folder = false;
    // The points listed from the folder holding only this entry (nothing: none listed).
    std::function<void(const std::vector<RestorePoint> &)> check;
};

// Three levels of strictness are covered. A missing or null key takes its default. A wrong value
// in one of the point's own fields, such as an unknown status or a version given as text, drops
// the whole point. A wrong value inside an item drops only that item. Entries that are folders or
// lack the .json ending are not read as points.
TEST_F(RestorePointStoreTest, DroppedFilesAreReadLenientlyAndStrictlyAboutTypes)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // For entries that must not become a point.
    const auto none = [](const std::vector<RestorePoint> &points) {
        EXPECT_TRUE(points.empty());
    };
    const std::vector<DroppedFile> cases {
        { "only-id.json",
            R"({"id":")" + text(kIdA) + R"("})",
            false,
            [&](const auto &points) {
                // A failed ASSERT leaves only this lambda, so points[0] is not touched on an empty
                // list and the remaining cases still run.
                ASSERT_EQ(points.size(), 1u);
                const RestorePoint &p = points[0];
                EXPECT_EQ(uuidText(p.id), kIdA);
                EXPECT_EQ(p.version, 1);
                // Without a batch of its own, a point forms a batch under its own id.
                EXPECT_EQ(p.batchID, p.id);
                // A missing creation time becomes the time of reading, hence the margin of a
                // minute instead of an exact value.
                EXPECT_LE(std::abs(p.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 60);
                EXPECT_EQ(p.completedAt, std::nullopt);
                EXPECT_EQ(p.status, RestorePointStatus::Active);
                EXPECT_EQ(p.trigger, RestoreTrigger::Tier);
                EXPECT_EQ(p.summary, QString());
                EXPECT_EQ(p.driveUUID, std::nullopt);
                EXPECT_TRUE(p.items.empty());
            } },
        { "empty.json",
            "{}",
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                EXPECT_FALSE(points[0].id.isNull());
                // The made-up id must be chosen once and used for both fields; two separate random
                // ids would differ here.
                EXPECT_EQ(points[0].batchID, points[0].id);
                // A fresh id on every read.
                EXPECT_NE(onDrive().at(0).id, points[0].id);
            } },
        { "nulls.json",
            R"({"id":")" + text(kIdA)
                + R"(","status":null,"trigger":null,"summary":null,"completedAt":null,)"
                  R"("items":[{"reversible":null,"sizeKB":null,"kind":null,"op":null,"moveManifestID":null}]})",
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                // Null counts as absent: the status becomes Active, whereas an unknown word such
                // as "finished" drops the point.
                EXPECT_EQ(points[0].status, RestorePointStatus::Active);
                ASSERT_EQ(points[0].items.size(), 1u);
                const RestorePointItem &item = points[0].items[0];
                // An item is reversible unless its file says otherwise.
                EXPECT_TRUE(item.reversible);
                EXPECT_EQ(item.sizeKB, 0);
                EXPECT_EQ(item.kind, RestoreItemKind::Folder);
                EXPECT_EQ(item.op, RestoreOp::Move);
                EXPECT_FALSE(item.symlinkAtOriginal);
                EXPECT_EQ(item.moveManifestID, std::nullopt);
            } },
        { "bad-status.json", R"({"id":")" + text(kIdA) + R"(","status":"finished"})", false, none },
        { "bad-trigger.json", R"({"id":")" + text(kIdA) + R"(","trigger":"Tier"})", false, none },
        { "wrong-type.json", R"({"id":")" + text(kIdA) + R"(","version":"1"})", false, none },
        { "bad-id.json", R"({"id":"not-a-uuid"})", false, none },
        { "fraction.json", R"({"id":")" + text(kIdA) + R"(","createdAt":"2026-03-01T10:00:00.250Z"})", false, none },
        { "bad-items.json",
            R"({"id":")" + text(kIdA)
                + R"(","items":[{"originalPath":"/a","kind":"file"},)"
                  R"({"originalPath":"/b"},{"originalPath":"/c","op":"copy"},{"originalPath":"/d","sizeKB":1.5},)"
                  R"({"originalPath":"/e","kind":"app","op":"offload"},7]})",
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                // Six entries go in and two come out. /a has an unknown kind, /c an unknown op, /d
                // a fractional size, and 7 is not an object. /b passes on defaults and /e is
                // complete.
                ASSERT_EQ(points[0].items.size(), 2u);
                EXPECT_EQ(points[0].items[0].originalPath, u"/b"_s);
                EXPECT_EQ(points[0].items[1].originalPath, u"/e"_s);
                EXPECT_EQ(points[0].items[1].op, RestoreOp::Offload);
            } },
        { "items-number.json",
            R"({"id":")" + text(kIdA) + R"(","items":12})",
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                // Items of the wrong type count as an empty list and do not cost the point itself.
                EXPECT_TRUE(points[0].items.empty());
            } },
        { "other-name.json",
            R"({"id":")" + text(kIdB) + R"(","unknownKey":{"x":1}})",
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                // The id comes from the content, not from the file name, and the unknown key is
                // ignored.
                EXPECT_EQ(uuidText(points[0].id), kIdB);
            } },
        { "fake.json",
            fakeWrittenFile(),
            false,
            [&](const auto &points) {
                ASSERT_EQ(points.size(), 1u);
                const RestorePoint &p = points[0];
                EXPECT_EQ(p.status, RestorePointStatus::Complete);
                EXPECT_EQ(p.summary, u"1 folder"_s);
                // Times are read as UTC in whole seconds; the case with a fraction of .250 is
                // dropped.
                EXPECT_EQ(p.createdAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
                EXPECT_EQ(p.driveUUID, u"UUID-ONE"_s);
                ASSERT_EQ(p.items.size(), 1u);
                EXPECT_EQ(uuidText(p.items[0].id), kItem);
                EXPECT_EQ(p.items[0].moveManifestID, QUuid::fromString(u"0A1B2C3D-0000-4000-8000-0000000000DD"_s));
                EXPECT_TRUE(p.items[0].symlinkAtOriginal);
                EXPECT_EQ(p.items[0].reason, std::nullopt);
                // Written back unchanged in meaning, still in the same form.
                EXPECT_EQ(RestorePoint::decode(*p.encode(), QDateTime()), p);
            } },
        { "binary.json", QByteArray("\x00\xff\xfe{\x01\x02", 6), false, none },
        { "truncated.json", fakeWrittenFile().left(200), false, none },
        { "not-object.json", "[1,2,3]", false, none },
        { "nested.json",
            deeplyNested(),
            false,
            [&](const auto &points) {
                // Not an item list of objects: the point stands without items.
                ASSERT_EQ(points.size(), 1u);
                EXPECT_TRUE(points[0].items.empty());
            } },
        { "._0A1B2C3D-0000-4000-8000-00000000000A.json",
            QByteArray("\x00\x05\x16\x07\x00\x02\x00\x00", 8),
            false,
            none },
        { "x.json", {}, true, none },
        { "0A1B2C3D-0000-4000-8000-00000000000A.config", {}, true, none },
        { "notes.txt", R"({"id":")" + text(kIdA) + R"("})", false, none },
    };
    for (const DroppedFile &dropped : cases) {
        SCOPED_TRACE(dropped.name);
        // Each check must see only its own entry. A points folder that does not exist is as good
        // as one just removed.
        ASSERT_TRUE(QDir(pointsFolder()).removeRecursively() || !QFileInfo::exists(pointsFolder()));
        // A folder named x.json must be passed over although its ending matches.
        if (dropped.folder)
            ASSERT_TRUE(QDir().mkpath(pointsFolder() + u'/' + QString::fromUtf8(dropped.name)));
        else
            ASSERT_TRUE(writePointFile(QString::fromUtf8(dropped.name), dropped.content));
        // The listing comes before the existence test below, so that test also shows that reading
        // left the entry alone.
        dropped.check(onDrive());
        // Never deleted, whatever it held.
        EXPECT_TRUE(QFileInfo::exists(pointsFolder() + u'/' + QString::fromUtf8(dropped.name)));
    }
}

TEST_F(RestorePointStoreTest, PointsAreWrittenInTheStoreFormAndListedNewestFirst)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointStore &store = RestorePointStore::shared();
    ASSERT_TRUE(store.isAvailable());
    EXPECT_EQ(store.rootURL(), perMac() + u"/.timemachine"_s);

    RestorePoint older = makePoint(120);
    older.createdAt = older.createdAt.addMSecs(250); // the fraction is not kept
    // The keys of unset optionals must be left out of the file altogether, which the checks on its
    // bytes rely on.
    older.completedAt.reset();
    older.driveUUID.reset();
    RestorePoint newer = makePoint(10, 2);
    newer.items[0].reason = u"Rolled back"_s;
    newer.items[0].reversible = false;
    store.persist(older);
    store.persist(newer);
    // Same id, new content: the second write has to replace the first file, so two files remain
    // and the listing shows the later summary.
    newer.summary = u"Written twice"_s;
    store.persist(newer);

    const std::vector<RestorePoint> listed = onDrive();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], newer);
    // Only whole seconds reach the file, so the 250 ms added above are gone after reading.
    EXPECT_EQ(listed[1].createdAt, older.createdAt.addMSecs(-250));
    EXPECT_EQ(QDir(pointsFolder()).entryList(QDir::Files).size(), 2);

    QFile file(pointFile(older.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Searching the raw bytes tells a key that was left out from one written as null, which would
    // read back the same.
    EXPECT_FALSE(bytes.contains("completedAt"));
    EXPECT_FALSE(bytes.contains("driveUUID"));
    EXPECT_FALSE(bytes.contains("moveManifestID"));
    EXPECT_FALSE(bytes.contains("\"reason\""));
    EXPECT_TRUE(bytes.contains("\"summary\": \"Moved folders\""));
    EXPECT_TRUE(bytes.contains("\"id\": \"" + uuidText(older.id).toUtf8() + '"'));
    // Sorted keys, one member per line.
    EXPECT_LT(bytes.indexOf("\"batchID\""), bytes.indexOf("\"createdAt\""));
    EXPECT_LT(bytes.indexOf("\"items\""), bytes.indexOf("\"status\""));
    // 0600 files in 0700 folders.
    EXPECT_EQ((QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup)).toInt(), 0);
    // On a folder the execute bit is what lets others reach the files inside.
    EXPECT_EQ((QFileInfo(pointsFolder()).permissions() & (QFile::ExeOther | QFile::ExeGroup)).toInt(), 0);

    store.remove(older.id);
    // An id without a file must be accepted quietly and leave the other point in place.
    store.remove(QUuid::createUuid());
    EXPECT_EQ(onDrive().size(), 1u);
    // A snapshot with a nested folder shows that remove() clears the whole tree beside the point
    // file, not just an empty folder.
    ASSERT_TRUE(QDir().mkpath(pointsFolder() + u'/' + uuidText(newer.id) + u".config/state"_s));
    store.remove(newer.id);
    // Hidden entries are listed too, so leftovers whose names start with a dot would show up.
    EXPECT_TRUE(QDir(pointsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Three situations in which the store must report itself unavailable and persist() must do
// nothing: the folder is missing, it is a link, or the drive is unplugged. In each one the test
// looks at the place where a stray write would land.
TEST_F(RestorePointStoreTest, WithoutTheDriveOrThisComputersFolderNothingIsWritten)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointStore &store = RestorePointStore::shared();
    const RestorePoint point = makePoint(10);

    // This computer's folder missing on a mounted drive.
    ASSERT_TRUE(QDir(perMac()).removeRecursively());
    EXPECT_FALSE(store.isAvailable());
    store.persist(point);
    // persist() must not create this computer's folder on its own.
    EXPECT_FALSE(QFileInfo::exists(perMac()));

    // This computer's folder as a link to elsewhere is not on the drive.
    QTemporaryDir elsewhere;
    // The link makes the path exist and lead to a writable folder, so a plain existence test would
    // be fooled.
    ASSERT_TRUE(TreeFiles::makeLink(elsewhere.path(), perMac()));
    EXPECT_FALSE(store.isAvailable());
    store.persist(point);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // This removes the link itself and leaves its target alone, making room for a real folder.
    ASSERT_TRUE(QFile::remove(perMac()));

    // Unplugged: the empty mount point stays, even with a leftover folder of this computer.
    ASSERT_TRUE(QDir().mkpath(perMac()));
    ASSERT_TRUE(drive->unplug());
    // With the drive gone, this creates the folder on the file system beneath the mount point. The
    // path exists again, yet a write there would not reach the drive.
    ASSERT_TRUE(QDir().mkpath(perMac()));
    EXPECT_FALSE(store.isAvailable());
    store.persist(point);
    EXPECT_TRUE(QDir(perMac()).isEmpty());
    EXPECT_TRUE(store.loadAll(perMac() + u"/.timemachine/restore-points"_s).empty());
    // Clear the bare mount point before the drive is mounted over it again.
    ASSERT_TRUE(QDir(perMac()).removeRecursively());
    ASSERT_TRUE(drive->replug());
    // The folder made before unplugging is on the drive, so the store becomes available again
    // without further setup.
    EXPECT_TRUE(store.isAvailable());
}

// Only a non-empty string under nvme_path in a JSON object is used. An empty string, a number or
// an array at the top level gives the default path.
TEST_F(RestorePointStoreTest, TheDrivePathComesFromTheStatusFile)
{
    const QString status = home.file(u".velmora/state/status.json"_s);
    const std::vector<std::pair<QByteArray, QString>> cases {
        { R"({"nvme_path":"/media/lab/Fast"})", u"/media/lab/Fast"_s },
        { R"({"nvme_path":""})", u"/Volumes/NVMe"_s },
        { R"({"nvme_path":7})", u"/Volumes/NVMe"_s },
        { R"(["nvme_path","/media/lab/Fast"])", u"/Volumes/NVMe"_s },
        { "\x00\x01garbage", u"/Volumes/NVMe"_s },
    };
    for (const auto &[content, expected] : cases) {
        SCOPED_TRACE(content.toStdString());
        ASSERT_TRUE(MoverTests::writeText(status, content));
        // The file has to be read on every call: a path remembered from the first case would fail
        // the second.
        EXPECT_EQ(RestorePointStore::drivePath(), expected);
    }
    ASSERT_TRUE(QFile::remove(status));
    // A missing status file gives the same default as an unusable one.
    EXPECT_EQ(RestorePointStore::drivePath(), u"/Volumes/NVMe"_s);
}

TEST_F(RestorePointStoreTest, AnUnlistableFolderGivesNothingAndAHugePointLoadsOnThePool)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    // Neither a missing folder nor a plain file in its place is an error; both give an empty list.
    EXPECT_TRUE(RestorePointStore::loadAll(pointsFolder() + u"/missing"_s).empty());
    ASSERT_TRUE(MoverTests::writeText(pointsFolder() + u"/plain-file"_s, "not a folder"));
    EXPECT_TRUE(RestorePointStore::loadAll(pointsFolder() + u"/plain-file"_s).empty());

    // Far beyond any point: skipped unread (a sparse file, so it takes no room).
    QFile huge(pointsFolder() + u"/huge.json"_s);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte past the limit is the smallest size that must be skipped.
    ASSERT_TRUE(huge.resize(RestorePointStore::kMaxPointFileBytes + 1));
    huge.close();
    EXPECT_TRUE(onDrive().empty());

    // About 2 MB of JSON, which must still be within the size limit. The entries made above stay
    // in the folder, so the load has to pass over them as well.
    ASSERT_TRUE(writePointFile(kIdA + u".json"_s, manyItems(30000)));
    QObject context;
    // Empty until the callback runs, which keeps "not arrived yet" apart from "arrived with no
    // points".
    std::optional<std::vector<RestorePoint>> loaded;
    RestorePointStore::shared().loadAll(
        &context, [&](std::vector<RestorePoint> points) { loaded = std::move(points); });
    // The reading is handed to the pool: nothing has arrived when the call returns.
    EXPECT_FALSE(loaded);
    // qWaitFor() keeps handling events while it waits, so a result posted back to this thread can
    // be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, kWaitMs));
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->at(0).items.size(), 30000u);
    EXPECT_EQ(loaded->at(0).items.back().sizeKB, 29999);
}

TEST_F(RestorePointStoreTest, MetaAndConfigurationManifests)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    RestorePointStore &store = RestorePointStore::shared();
    // Without a meta file, both times are unset.
    EXPECT_EQ(store.readMeta(), RestorePointStore::Meta {});
    ASSERT_TRUE(
        MoverTests::writeText(perMac() + u"/.timemachine/meta.json"_s, R"({"lastPruneAt":"2026-03-01T10:00:00Z"})"));
    RestorePointStore::Meta meta = store.readMeta();
    EXPECT_EQ(meta.lastHealAt, std::nullopt);
    EXPECT_EQ(meta.lastPruneAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    // One value of the wrong type voids the whole file: the valid lastPruneAt beside it is not
    // kept either.
    ASSERT_TRUE(MoverTests::writeText(
        perMac() + u"/.timemachine/meta.json"_s, R"({"lastHealAt":5,"lastPruneAt":"2026-03-01T10:00:00Z"})"));
    EXPECT_EQ(store.readMeta(), RestorePointStore::Meta {});

    const QUuid id = QUuid::createUuid();
    // A snapshot that was never written reads as no manifest, not as an empty one.
    EXPECT_EQ(store.readConfigManifest(id), std::nullopt);
    RestorePointConfig config;
    config.capturedAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    config.copiedFiles.push_back(
        { home.file(u".velmora/velmora.conf"_s), u"velmora/velmora.conf"_s, 12, u"Velmora settings"_s });
    config.skipped.push_back({ home.file(u".velmora/state/big.json"_s), u"Too large"_s });
    store.writeConfigManifest(config, id);
    // The round trip must keep the copied files and the skipped ones with their reasons.
    EXPECT_EQ(store.readConfigManifest(id), config);

    const QString snapshot = *store.configDirectory(id, true);
    // An earlier copy is already in place, so the next call has to overwrite it.
    ASSERT_TRUE(MoverTests::writeText(snapshot + u"/velmora/velmora.conf"_s, "old copy"));
    ASSERT_TRUE(MoverTests::writeText(home.file(u".velmora/velmora.conf"_s), "NVMe=/media/lab/Fast\n"));
    // The result is the number of bytes copied: the new text has 20 characters and a line break,
    // 21 in all, against 8 in the old copy.
    EXPECT_EQ(
        RestorePointStore::copyConfigFile(home.file(u".velmora/velmora.conf"_s), snapshot, u"velmora/velmora.conf"_s),
        21);
    EXPECT_EQ(
        RestorePointStore::copyConfigFile(home.file(u".velmora/missing.conf"_s), snapshot, u"velmora/velmora.conf"_s),
        std::nullopt);
    // When the source is gone, the earlier copy must go too, or the snapshot would hold a file
    // that the failed copy did not provide.
    EXPECT_FALSE(QFileInfo::exists(snapshot + u"/velmora/velmora.conf"_s));
}

} // namespace
