// App-move manifests on disk: the strict reading of the record as a table of folders of real
// files (what loads and what is skipped and left in place), the written form (sorted, pretty,
// no nulls, upper-case ids, whole-second UTC dates), saving, migration, deletion, a removed
// folder, and a file edited by jq behind the store's back.
#include "AppRelocation/AppManifestStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Platform/InternetDate.h"
#include "Platform/SystemLog.h"
#include "Relocation/MoveManifest.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// The ids are kept upper-case and without braces because `ids()` compares `uuidText()` output with
// them as plain strings. They differ in the last digit only.
const QString kA = u"0A1B2C3D-0000-4000-8000-00000000000A"_s;
const QString kB = u"0A1B2C3D-0000-4000-8000-00000000000B"_s;
const QString kC = u"0A1B2C3D-0000-4000-8000-00000000000C"_s;

// The ten required keys only.
json minimal(const QString &id, const char *startedAt = "2024-05-01T12:00:00Z")
{
    // `startedAt` fills `updatedAt` too, so a case that passes a bad date spoils both keys.
    // `nvmePath` is an empty string and still counts as present. Tests that need a damaged or
    // richer record derive it from this one, so everything here has to load as it stands.
    return json { { "id", id.toStdString() },
        { "version", 2 },
        { "originalPath", "/Applications/Fixture.app" },
        { "nvmePath", "" },
        { "displayName", "Fixture" },
        { "srcSizeKB", 10 },
        { "startedAt", startedAt },
        { "updatedAt", startedAt },
        { "phase", "writing" },
        { "fractionAtLastWrite", 0 } };
}

QByteArray bytes(const json &object)
{
    return JsonEdits::dumped(object);
}

// A record with every one of the 36 fields set.
AppMoveManifest full()
{
    AppMoveManifest m;
    // Given in lower case on purpose: the file name and the written `id` are expected in upper
    // case.
    m.id = QUuid::fromString(u"7d0e4a52-3c1b-4f7e-9a55-0123456789ab"_s);
    m.originalPath = u"/Applications/Fixture.app"_s;
    m.nvmePath = u"/Volumes/NVMe/VELM-Mac/Apps/Fixture.app"_s;
    m.bundleID = u"com.example.fixture"_s;
    m.displayName = u"Fixture \"quoted\" $(name)"_s;
    m.driveUUID = u"AAAA-BBBB"_s;
    m.srcSizeKB = 1024;
    // 1714564800 is 2024-05-01T12:00:00Z, the same instant `minimal()` uses by default.
    m.startedAt = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);
    m.updatedAt = m.startedAt;
    // Half a second past a whole second, to show that writing cuts the fraction and doesn't round
    // it up: 12:00:01.5 is expected in the file as 12:00:01Z.
    m.completedAt = m.startedAt.addMSecs(1500);
    m.phase = AppMovePhase::Done;
    m.lastError = u"restored_by_user_at_2024-05-01T12:00:00Z"_s;
    m.statusMessage = u"Done"_s;
    m.fractionAtLastWrite = 1;
    m.srcContentHash = u"aa"_s;
    m.dstContentHash = u"bb"_s;
    m.tccEntitlements = std::vector<TCCEntitlement> {
        { u"NSCameraUsageDescription"_s, u"Camera"_s, TCCEntitlement::Source::InfoPlistUsageDescription }
    };
    m.updateFramework = UpdateFramework::Sparkle2App;
    m.updateFrameworkDetails = QMap<QString, QString> { { u"sparkle_version"_s, u"2.1"_s } };
    m.selfUpdaterBackupPath = u"/Volumes/NVMe/VELM-Mac/AppBackups/x.zip"_s;
    // One default-built element is enough to make the list non-empty, so nested encoding runs for
    // this field as well.
    m.helperReferences = std::vector<HelperToolReference> { {} };
    m.hadQuarantineXattr = true;
    m.caseSensitivitySource = u"case_insensitive_apfs"_s;
    m.caseSensitivityDest = u"case_sensitive_apfs"_s;
    m.rpathScanResult = u"hardcoded_app_path"_s;
    m.rpathScanDetails = std::vector<BundleLoadCommand> { { u"Contents/MacOS/Fixture"_s,
        u"/Applications/Fixture.app/x.dylib"_s,
        BundleLoadCommand::Kind::HardcodedAppPath } };
    // The first entry has no action and the second has one, so the written form can be checked for
    // both a left-out and a present `actionTaken`.
    m.externalModifications = std::vector<ExternalModification> { { m.startedAt, u"symlink_missing"_s, std::nullopt },
        { m.startedAt, u"symlink_restored"_s, u"reapplied"_s } };
    m.thermalPauses = std::vector<ThermalPauseRecord> { { m.startedAt, m.startedAt.addSecs(2), 2000 } };
    // False is a set value, not a missing one: the key must still be written, which the count of
    // 40 keys depends on.
    m.migratedFromV1 = false;
    m.healthProbes = std::vector<HealthProbeRecord> {
        { m.startedAt, HealthProbeRecord::Outcome::Warn, { { u"launch"_s, u"slow"_s } } }
    };
    m.tierAtMove = 3;
    m.tierReasonAtMove = u"Has a privileged helper"_s;
    m.overrideAccepted = true;
    m.consecutiveReRelocateFailures = 2;
    m.nextReRelocateAttemptAt = m.startedAt.addSecs(3600);
    m.driveCopyToRemove = true;
    m.nvmeDevice = 2049;
    m.nvmeInode = 131074;
    // An odd number far above 2^53, which a double can't hold exactly. If reading passed it
    // through a double, the digits would change and the round trip would show it.
    m.nvmeBirth = 1767225600123456789;
    return m;
}

// Googletest builds a new fixture for each test, so each starts with its own `TempHome`. The store
// is reached through `shared()`, and tests work on its folder directly to plant or inspect files.
class AppManifestStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Members are constructed before `SetUp()` runs, so `m_home` is already in place when the
        // store is first asked for.
        m_store = &AppManifestStore::shared();
    }

    // Writes a file straight into the store's folder without going through `save()`, so the
    // content may be anything. ASSERT macros need a void function, and a failure here returns from
    // `put()` only; the calling test goes on with the failure recorded.
    void put(const QString &name, const QByteArray &content)
    {
        ASSERT_TRUE(TreeFiles::writeFile(AppManifestStore::folder() + u'/' + name, content, 0600));
    }

    // Keeps the order of the input, so comparing the result checks the sorting of `loadAll()` as
    // well as which records loaded.
    static QStringList ids(const std::vector<AppMoveManifest> &manifests)
    {
        QStringList list;
        for (const AppMoveManifest &m : manifests)
            list << uuidText(m.id);
        return list;
    }

    TempHome m_home;
    // Points at the shared store and doesn't own it, so nothing here deletes it.
    AppManifestStore *m_store = nullptr;
};

TEST_F(AppManifestStoreTest, FolderOfFilesLoadsOnlyWholeRecords)
{
    struct File {
        QString name;
        QByteArray content;
    };
    // `expected` lists the ids in load order; an empty list means that no file of the case may
    // load.
    struct Case {
        const char *name;
        std::vector<File> files;
        QStringList expected;
    };
    const json a = minimal(kA);
    // Most cases change one thing in a record that otherwise loads, so the refusal can be put down
    // to that change. 100000 open brackets must be skipped, while 500 levels under an unknown key
    // still load. The `pad` string is 9 << 20 = 9437184 characters, refused for size though its
    // JSON is valid. Null is accepted for an optional key and refused for a required one. An
    // unknown phase refuses the record, but an unknown probe result does not. `BinaryFile` passes
    // its length because a plain C string would end at the zero byte.
    const Case cases[] = {
        { "TenRequiredKeysOnly", { { u"A.json"_s, bytes(a) } }, { kA } },
        { "CapitalSuffixIgnored", { { u"A.JSON"_s, bytes(a) }, { u"B.json"_s, bytes(minimal(kB)) } }, { kB } },
        { "InvalidJsonTextAndHiddenFiles",
            { { u"bad.json"_s, "{\"id\": " },
                { u"notes.txt"_s, bytes(a) },
                { u".DS_Store"_s, "\0\1\2" },
                { u"A.json"_s, bytes(a) } },
            { kA } },
        { "BinaryFile", { { u"A.json"_s, QByteArray("\xff\xfe\x00\x01", 4) } }, {} },
        { "DeeplyNested",
            { { u"A.json"_s, QByteArray(100000, '[') + QByteArray(100000, ']') },
                { u"B.json"_s,
                    bytes(JsonEdits::with(
                        minimal(kB), "extra", json::parse(std::string(500, '[') + std::string(500, ']')))) } },
            { kB } },
        { "HugeFileSkipped", { { u"A.json"_s, bytes(JsonEdits::with(a, "pad", std::string(9 << 20, 'x'))) } }, {} },
        { "NullOptionalReads", { { u"A.json"_s, bytes(JsonEdits::with(a, "bundleID", nullptr)) } }, { kA } },
        { "NullRequiredRefused", { { u"A.json"_s, bytes(JsonEdits::with(a, "displayName", nullptr)) } }, {} },
        { "MissingRequiredRefused", { { u"A.json"_s, bytes(JsonEdits::without(a, "nvmePath")) } }, {} },
        { "WrongTypeRefused", { { u"A.json"_s, bytes(JsonEdits::with(a, "srcSizeKB", "10")) } }, {} },
        { "WrongOptionalTypeRefused", { { u"A.json"_s, bytes(JsonEdits::with(a, "tierAtMove", 1.5)) } }, {} },
        { "FractionalDateRefused", { { u"A.json"_s, bytes(minimal(kA, "2024-05-01T12:00:00.5Z")) } }, {} },
        { "OffsetDateReads", { { u"A.json"_s, bytes(minimal(kA, "2024-05-01T14:00:00+02:00")) } }, { kA } },
        { "LowerCaseIdReads",
            { { u"a.json"_s, bytes(JsonEdits::with(a, "id", kA.toLower().toStdString())) } },
            { kA } },
        { "BracedIdRefused", { { u"A.json"_s, bytes(JsonEdits::with(a, "id", "{" + kA.toStdString() + "}")) } }, {} },
        { "UnknownPhaseRefused", { { u"A.json"_s, bytes(JsonEdits::with(a, "phase", "paused")) } }, {} },
        { "UnknownProbeOutcomeReads",
            { { u"A.json"_s,
                bytes(JsonEdits::with(a,
                    "healthProbes",
                    json::array({ { { "at", "2024-05-01T12:00:00Z" },
                        { "result", "maybe" },
                        { "details", json::object() } } }))) } },
            { kA } },
        { "BadNestedElementRefused",
            { { u"A.json"_s, bytes(JsonEdits::with(a, "thermalPauses", json::array({ { { "startedAt", 3 } } }))) } },
            {} },
        { "MismatchedFileName", { { u"C.json"_s, bytes(a) } }, { kA } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse names such as A.json, and a file left from the case before would be
        // loaded with the new ones.
        QDir(AppManifestStore::folder()).removeRecursively();
        m_store = &AppManifestStore::shared();
        for (const File &f : c.files)
            put(f.name, f.content);
        // EXPECT and not ASSERT, so one failing case doesn't hide the later ones; the trace above
        // names the case that failed.
        EXPECT_EQ(ids(m_store->loadAll()), c.expected);
        // Nothing skipped is changed or removed.
        for (const File &f : c.files)
            EXPECT_EQ(FileChecks::contentOf(AppManifestStore::folder() + u'/' + f.name), f.content)
                << f.name.toStdString();
    }
}

// B starts a month later and must come first. A and C start at the same instant, so their order
// has to come from the directory listing.
TEST_F(AppManifestStoreTest, NewestFirstAndEqualStartsInListingOrder)
{
    put(u"A.json"_s, bytes(minimal(kA, "2024-05-01T12:00:00Z")));
    put(u"B.json"_s, bytes(minimal(kB, "2024-06-01T12:00:00Z")));
    put(u"C.json"_s, bytes(minimal(kC, "2024-05-01T12:00:00Z")));
    QStringList expected { kB };
    // Directory order depends on the file system, so the expected tie order is read at run time,
    // not written down. If the listing gives C, B, A, the expected result is B, C, A. This needs
    // `loadAll()` to list in the same order and to sort stably.
    for (const QString &name : QDir(AppManifestStore::folder()).entryList(QDir::Files, QDir::Unsorted)) {
        if (name != u"B.json"_s)
            expected << (name == u"A.json"_s ? kA : kC);
    }
    EXPECT_EQ(ids(m_store->loadAll()), expected);
}

TEST_F(AppManifestStoreTest, DecodedFieldsOfMinimalAndOddRecords)
{
    put(u"A.json"_s, bytes(minimal(kA)));
    const std::vector<AppMoveManifest> loaded = m_store->loadAll();
    // Stops the test when nothing loaded, since `front()` on an empty vector is undefined.
    ASSERT_EQ(loaded.size(), 1u);
    const AppMoveManifest &m = loaded.front();
    EXPECT_EQ(m.phase, AppMovePhase::Writing);
    // Tests whether each optional holds a value, not what the value is. An optional bool set to
    // false, or an empty list, would fail here too: absent keys have to stay absent after
    // decoding.
    EXPECT_FALSE(m.bundleID || m.driveUUID || m.completedAt || m.lastError || m.statusMessage || m.srcContentHash
        || m.dstContentHash || m.tccEntitlements || m.updateFramework || m.updateFrameworkDetails
        || m.selfUpdaterBackupPath || m.helperReferences || m.hadQuarantineXattr || m.caseSensitivitySource
        || m.caseSensitivityDest || m.rpathScanResult || m.rpathScanDetails || m.externalModifications
        || m.thermalPauses || m.migratedFromV1 || m.healthProbes || m.tierAtMove || m.tierReasonAtMove
        || m.overrideAccepted || m.consecutiveReRelocateFailures || m.nextReRelocateAttemptAt
        || m.driveCopyToRemove || m.nvmeDevice || m.nvmeInode || m.nvmeBirth);

    // Clears the first record away, since the loop below treats whatever isn't B as the record
    // with the odd probe.
    QDir(AppManifestStore::folder()).removeRecursively();
    m_store = &AppManifestStore::shared();
    // 14:00 at two hours ahead of UTC is 12:00 UTC, so it must decode to 1714564800.
    put(u"B.json"_s, bytes(minimal(kB, "2024-05-01T14:00:00+02:00")));
    put(u"C.json"_s,
        bytes(JsonEdits::with(minimal(kC),
            "healthProbes",
            json::array(
                { { { "at", "2024-05-01T12:00:00Z" }, { "result", "maybe" }, { "details", { { "k", "v" } } } } }))));
    // Both records start at the same instant, so their order follows the listing; they are told
    // apart by id and not by position.
    for (const AppMoveManifest &read : m_store->loadAll()) {
        if (uuidText(read.id) == kB) {
            EXPECT_EQ(read.startedAt.toSecsSinceEpoch(), 1714564800);
        } else {
            ASSERT_TRUE(read.healthProbes);
            // The decoder turns an unrecognised result into `Unknown`, although
            // `outcomeFromRawValue()` gives no value for the same text.
            EXPECT_EQ(read.healthProbes->front().result, HealthProbeRecord::Outcome::Unknown);
        }
    }
}

TEST_F(AppManifestStoreTest, VersionsMigrateInMemoryOnly)
{
    struct Case {
        const char *name;
        int version;
        qint64 expectedVersion;
        std::optional<bool> expectedMigrated;
    };
    // Versions below 2 are raised to 2 and marked as migrated. Version 2 gets no mark at all, not
    // a false one, and version 3 keeps its number, so a newer record isn't lowered.
    const Case cases[] = { { "Version1", 1, 2, true },
        { "Version0", 0, 2, true },
        { "Version2", 2, 2, std::nullopt },
        { "Version3", 3, 3, std::nullopt } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = bytes(JsonEdits::with(minimal(kA), "version", c.version));
        // The file is named after the id, so `url()` finds it below, and each case overwrites the
        // one before without clearing the folder.
        put(kA + u".json"_s, content);
        // The second round shows that the first load left nothing behind: the file still holds the
        // old version and is migrated again with the same result.
        for (int round = 0; round < 2; ++round) {
            const std::vector<AppMoveManifest> loaded = m_store->loadAll();
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_EQ(loaded.front().version, c.expectedVersion);
            EXPECT_EQ(loaded.front().migratedFromV1, c.expectedMigrated);
            EXPECT_EQ(FileChecks::contentOf(AppManifestStore::url(loaded.front().id)), content);
        }
    }
    // Only a save brings the migrated form to disk. After it the file holds version 2 and the
    // mark, so later loads have nothing to raise.
    put(kA + u".json"_s, bytes(JsonEdits::with(minimal(kA), "version", 1)));
    m_store->save(m_store->loadAll().front());
    const json saved = JsonEdits::parse(FileChecks::contentOf(AppManifestStore::url(QUuid::fromString(kA))));
    EXPECT_EQ(saved["version"], 2);
    EXPECT_EQ(saved["migratedFromV1"], true);
}

// Saves a record with its optional fields set, checks the file's place, modes and text, then loads
// it and compares.
TEST_F(AppManifestStoreTest, WrittenFormRoundTripsEveryField)
{
    const AppMoveManifest m = full();
    m_store->save(m);
    const QString path = AppManifestStore::url(m.id);
    EXPECT_TRUE(path.endsWith(u"/.velmora/state/app-moves/7D0E4A52-3C1B-4F7E-9A55-0123456789AB.json"_s));
    EXPECT_EQ(FileChecks::modeOf(path), 0600);
    EXPECT_EQ(FileChecks::modeOf(AppManifestStore::folder()), 0700);

    // The raw bytes are kept beside the parsed object, because parsing loses layout.
    // `nlohmann::json` holds object keys in sorted order, so dumping the parsed object again gives
    // the sorted, two-space form; equal bytes prove that the file was written that way.
    const QByteArray content = FileChecks::contentOf(path);
    const json object = JsonEdits::parse(content);
    ASSERT_TRUE(object.is_object());
    // Pretty, sorted at every level, no nulls, 40 keys.
    EXPECT_EQ(content, QByteArray::fromStdString(object.dump(2) + '\n'));
    // Holds only while `full()` sets every optional field, since unset ones are left out. A new
    // field has to be added there and to this count.
    EXPECT_EQ(object.size(), 40u);
    for (const char *key : AppMoveManifest::codingKeys())
        EXPECT_TRUE(object.contains(key)) << key;
    // A plain text search, which works because no key or string value in `full()` contains these
    // letters.
    EXPECT_FALSE(content.contains("null"));
    EXPECT_EQ(object["id"], "7D0E4A52-3C1B-4F7E-9A55-0123456789AB");
    EXPECT_EQ(object["completedAt"], "2024-05-01T12:00:01Z");
    EXPECT_EQ(object["updateFramework"], "sparkle2App");
    EXPECT_EQ(object["externalModifications"][0].contains("actionTaken"), false);
    EXPECT_EQ(object["externalModifications"][1]["actionTaken"], "reapplied");

    const std::vector<AppMoveManifest> loaded = m_store->loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    // The half second of `completedAt` is lost in writing, so 1.5 s after the start comes back as
    // 1 s. The expectation is adjusted to match.
    AppMoveManifest expected = m;
    expected.completedAt = m.startedAt.addSecs(1);
    const AppMoveManifest &back = loaded.front();
    // Compared through the written form, which holds every field.
    AppMoveManifest stamped = back;
    // `save()` wrote the current time into `updatedAt`, which can't equal the fixed date in
    // `full()`, so it is evened out before comparing.
    stamped.updatedAt = expected.updatedAt;
    EXPECT_EQ(stamped.encode(), expected.encode());
}

TEST_F(AppManifestStoreTest, FreshRecordOfAJob)
{
    const BundleLoadCommand relative {
        u"Contents/MacOS/A"_s, u"@rpath/x.dylib"_s, BundleLoadCommand::Kind::RelativeOK
    };
    const BundleLoadCommand unsupported {
        u"Contents/MacOS/A"_s, u"/opt/lib/y.dylib"_s, BundleLoadCommand::Kind::UnsupportedAbsolute
    };
    const BundleLoadCommand hardcoded {
        u"Contents/MacOS/A"_s, u"/Applications/A.app/z.dylib"_s, BundleLoadCommand::Kind::HardcodedAppPath
    };
    struct Case {
        const char *name;
        qint64 sizeBytes;
        std::vector<BundleLoadCommand> commands;
        qint64 sizeKB;
        const char *verdict;
        std::vector<BundleLoadCommand> details;
    };
    // Sizes are divided by 1024 and rounded down: 1023 bytes give 0, and 4097 give 4. A single
    // hardcoded path decides the verdict even when an unsupported one comes first. `details` keeps
    // the offending commands in their input order and drops relative ones, so unsupported,
    // relative, hardcoded becomes unsupported, hardcoded.
    const Case cases[] = {
        { "CleanAndJustUnderAKiB", 1023, { relative }, 0, "ok", {} },
        { "OneMiB", 1048576, {}, 1024, "ok", {} },
        { "UnsupportedOnly", 4096, { relative, unsupported }, 4, "unsupported_path", { unsupported } },
        { "HardcodedWins",
            4097,
            { unsupported, relative, hardcoded },
            4,
            "hardcoded_app_path",
            { unsupported, hardcoded } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppEntry entry;
        entry.id = u"com.example.a"_s;
        entry.path = u"/Applications/A.app"_s;
        entry.name = u"A"_s;
        entry.bundleID = u"com.example.a"_s;
        entry.sizeBytes = c.sizeBytes;
        AppClassificationResult classification;
        classification.tier = 3;
        classification.reason = u"Has a privileged helper"_s;
        classification.dependencyReport.loadCommands = c.commands;
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);
        // The `true` argument is the accepted override, checked below. A random id gives each case
        // its own file.
        const AppMoveManifest m = AppMoveManifest::fresh(QUuid::createUuid(), entry, classification, true, now);
        EXPECT_EQ(m.srcSizeKB, c.sizeKB);
        EXPECT_EQ(m.rpathScanResult, QString::fromLatin1(c.verdict));
        EXPECT_EQ(m.rpathScanDetails, c.details);
        EXPECT_EQ(m.phase, AppMovePhase::Writing);
        EXPECT_EQ(m.tierAtMove, 3);
        EXPECT_EQ(m.overrideAccepted, true);

        m_store->save(m);
        const json object = JsonEdits::parse(FileChecks::contentOf(AppManifestStore::url(m.id)));
        // Empty, false and zero values are written out, as they differ from unset ones. The object
        // is const, so `operator[]` requires the key to exist and can't add it.
        EXPECT_EQ(object["nvmePath"], "");
        EXPECT_EQ(object["migratedFromV1"], false);
        EXPECT_EQ(object["phase"], "writing");
        EXPECT_EQ(object["fractionAtLastWrite"], 0);
        EXPECT_EQ(object["updateFramework"], "none");
        EXPECT_EQ(object["rpathScanDetails"].size(), c.details.size());
        // These have no value at the start of a job and must be missing from the file, not written
        // as null.
        for (const char *absent : { "thermalPauses",
                 "healthProbes",
                 "driveUUID",
                 "completedAt",
                 "lastError",
                 "externalModifications",
                 "hadQuarantineXattr",
                 "selfUpdaterBackupPath" })
            EXPECT_FALSE(object.contains(absent)) << absent;
    }
}

// `save()` puts the current time into what it writes and leaves the caller's record alone. A
// caller that goes on using its own copy therefore still sees the old `updatedAt`.
TEST_F(AppManifestStoreTest, SaveStampsACopy)
{
    AppMoveManifest m = full();
    const QDateTime before = m.updatedAt;
    m_store->save(m);
    m_store->save(m);
    EXPECT_EQ(m.updatedAt, before);
    const json object = JsonEdits::parse(FileChecks::contentOf(AppManifestStore::url(m.id)));
    const std::optional<QDateTime> written = InternetDate::parse(QString::fromStdString(object["updatedAt"]));
    ASSERT_TRUE(written);
    // Allows five seconds either way for a slow run and for the fraction cut off in writing.
    EXPECT_LE(qAbs(written->secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST_F(AppManifestStoreTest, MismatchedNameSavesUnderTheId)
{
    put(u"old-name.json"_s, bytes(minimal(kA)));
    const std::vector<AppMoveManifest> loaded = m_store->loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    // The target name comes from the record's id, not from the file it was read from. The old file
    // stays, so the same id then loads twice: records aren't merged by id.
    m_store->save(loaded.front());
    EXPECT_TRUE(QFile::exists(AppManifestStore::folder() + u"/old-name.json"_s));
    EXPECT_TRUE(QFile::exists(AppManifestStore::folder() + u'/' + kA + u".json"_s));
    EXPECT_EQ(m_store->loadAll().size(), 2u);
}

TEST_F(AppManifestStoreTest, UnencodableRecordLeavesTheFile)
{
    const AppMoveManifest good = full();
    m_store->save(good);
    const QByteArray before = FileChecks::contentOf(AppManifestStore::url(good.id));
    // JSON has no form for NaN or infinity, and `nlohmann::json` dumps both as null. A null in a
    // required key would make the record unreadable on the next load, so the save has to be
    // refused and the earlier file kept.
    for (double fraction : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        AppMoveManifest bad = good;
        bad.fractionAtLastWrite = fraction;
        // Set up before the save it watches, with a new one for each value.
        SystemLog::Capture log;
        m_store->save(bad);
        EXPECT_TRUE(
            log.contains(u"Velmora: failed to encode app-move manifest 7D0E4A52-3C1B-4F7E-9A55-0123456789AB"_s));
        EXPECT_EQ(FileChecks::contentOf(AppManifestStore::url(good.id)), before);
    }
    AppMoveManifest unpaired = good;
    // Half of a surrogate pair, which has no valid UTF-8 form. The record can't be encoded, and
    // the earlier file must stay byte for byte.
    unpaired.displayName = QString(QChar(0xD800));
    m_store->save(unpaired);
    EXPECT_EQ(FileChecks::contentOf(AppManifestStore::url(good.id)), before);
}

TEST_F(AppManifestStoreTest, DeleteAndRemovedFolder)
{
    const AppMoveManifest m = full();
    // Nothing has been saved yet: deleting an unknown id must simply do nothing.
    m_store->deleteManifest(m.id);
    m_store->save(m);
    m_store->deleteManifest(m.id);
    EXPECT_FALSE(QFile::exists(AppManifestStore::url(m.id)));

    m_store->save(m);
    // Takes the folder away under a live store. The next save must fail with a log line, and
    // neither it nor the load may create the folder again.
    ASSERT_TRUE(QDir(AppManifestStore::folder()).removeRecursively());
    SystemLog::Capture log;
    m_store->save(m);
    bool logged = false;
    // Only the start of the line is compared, as the text after the colon is the reason for the
    // failure and may differ between systems.
    for (const QString &line : log.lines())
        logged = logged
            || line.startsWith(
                u"Velmora: failed to persist app-move manifest 7D0E4A52-3C1B-4F7E-9A55-0123456789AB: "_s);
    EXPECT_TRUE(logged) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(m_store->loadAll().empty());
    EXPECT_FALSE(QFile::exists(AppManifestStore::folder()));
}

TEST_F(AppManifestStoreTest, PlantedLinkIsNotFollowed)
{
    const QString outside = m_home.file(u"outside.json"_s);
    // The target is a whole record that would load if the link were followed, so an empty result
    // shows that the link itself was passed over.
    ASSERT_TRUE(TreeFiles::writeFile(outside, bytes(minimal(kA))));
    ASSERT_TRUE(TreeFiles::makeLink(outside, AppManifestStore::folder() + u"/A.json"_s));
    EXPECT_TRUE(m_store->loadAll().empty());
}

TEST_F(AppManifestStoreTest, UnknownKeySurvivesJqUntilOurSave)
{
    const AppMoveManifest m = full();
    m_store->save(m);
    const QString path = AppManifestStore::url(m.id);
    // As the drive switch does: a generic JSON rewrite of two keys, everything else kept.
    QProcess jq;
    // Needs the `jq` program on the search path. `--arg` hands over the new path as a string
    // value, so its characters are never read as part of the filter.
    jq.start(u"jq"_s,
        { u"--arg"_s,
            u"p"_s,
            u"/media/fast/VELM-Mac/Apps/Fixture.app"_s,
            u".nvmePath = $p | .driveUUID = \"NEW-UUID\" | .futureKey = {\"a\": 1}"_s,
            path });
    ASSERT_TRUE(jq.waitForFinished());
    ASSERT_EQ(jq.exitCode(), 0) << jq.readAllStandardError().toStdString();
    // `jq` prints the result to standard output and leaves its input file alone, so the test
    // writes the text back once the process has ended.
    ASSERT_TRUE(TreeFiles::writeFile(path, jq.readAllStandardOutput(), 0600));

    const std::vector<AppMoveManifest> loaded = m_store->loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.front().nvmePath, u"/media/fast/VELM-Mac/Apps/Fixture.app"_s);
    EXPECT_EQ(loaded.front().driveUUID, u"NEW-UUID"_s);
    // Loading accepts the unknown key without touching the file, so it is still on disk here.
    EXPECT_TRUE(JsonEdits::parse(FileChecks::contentOf(path)).contains("futureKey"));

    m_store->save(loaded.front());
    const json saved = JsonEdits::parse(FileChecks::contentOf(path));
    // A loaded record has no place for keys it doesn't know, so writing it back drops them, while
    // the edited known keys survive.
    EXPECT_FALSE(saved.contains("futureKey"));
    EXPECT_EQ(saved["driveUUID"], "NEW-UUID");
}

TEST_F(AppManifestStoreTest, BackgroundLoadGivesTheSameList)
{
    put(u"A.json"_s, bytes(minimal(kA, "2024-05-01T12:00:00Z")));
    put(u"B.json"_s, bytes(minimal(kB, "2024-06-01T12:00:00Z")));
    QFuture<std::vector<AppMoveManifest>> future = m_store->loadAllInBackground();
    // Blocks until the background load is done, so the fixture and its folder outlive the work.
    future.waitForFinished();
    EXPECT_EQ(ids(future.result()), (QStringList { kB, kA }));
}

TEST(AppMovePhaseTest, RawValues)
{
    // The order must follow the declaration of `AppMovePhase`, since the loop turns each index
    // into a phase by a cast. Index 4, for example, has to be `Done`.
    const QStringList raws { u"writing"_s,
        u"copying"_s,
        u"verifying"_s,
        u"linking"_s,
        u"done"_s,
        u"cancelled"_s,
        u"failed"_s,
        u"waitingForDrive"_s };
    for (int i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(appMovePhaseFromRawValue(raws[i]), AppMovePhase(i));
        EXPECT_EQ(rawValue(AppMovePhase(i)), raws[i]);
    }
    // Matching is exact: a capital letter, a trailing space or an empty string gives no value.
    for (const QString &odd : { u"Done"_s, u"paused"_s, u""_s, u"done "_s })
        EXPECT_EQ(appMovePhaseFromRawValue(odd), std::nullopt);
    // The plain lookup reports an unknown result as no value; turning it into `Unknown` is left to
    // the decoding of a record.
    EXPECT_EQ(HealthProbeRecord::outcomeFromRawValue(u"maybe"_s), std::nullopt);
    EXPECT_EQ(HealthProbeRecord::outcomeFromRawValue(u"warn"_s), HealthProbeRecord::Outcome::Warn);
    EXPECT_EQ(ExternalModification::kindFromRawValue(u"bundle_restored_from_backup"_s),
        ExternalModification::Kind::BundleRestoredFromBackup);
    EXPECT_EQ(ExternalModification::rawValue(ExternalModification::Kind::RerelocateBlockedTier4),
        u"rerelocate_blocked_tier4"_s);
    EXPECT_EQ(ExternalModification::actionFromRawValue(u"deleted_nvme"_s), ExternalModification::Action::DeletedNvme);
    EXPECT_EQ(ExternalModification::actionFromRawValue(u"forget"_s), std::nullopt);
}

} // namespace
