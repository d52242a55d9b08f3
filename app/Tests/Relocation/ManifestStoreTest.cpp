/*
 * Exercises the store of move manifests against real files in a temporary home: saving, listing,
 * removing and pruning them, and looking up the drive's UUID. Most tests put JSON text in the
 * store's folder by hand, call the static ManifestStore functions, then check both the returned
 * manifests and what is left on disk. manifestText() builds valid text that a case spoils in one
 * place, and the tables of cases feed parameterized tests that run once per row.
 * ManifestStore::shared() is one instance used across tests, so a temporary home has to exist
 * before a test first touches it.
 */
#include "Relocation/ManifestStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Foundation/PerMacFolder.h"
#include "Platform/DrivePresence.h"
#include "Platform/SystemLog.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Written in lower case on purpose: the file name and the log lines are expected to carry the same
// id in upper case.
const QUuid kId = QUuid::fromString(u"1a2b3c4d-0000-4000-8000-00000000abcd"_s);

// Sets fourteen fields and leaves version and the remaining optionals at their defaults. The key
// count in the first test depends on this choice.
MoveManifest sample()
{
    MoveManifest m;
    m.id = kId;
    m.src = u"/home/me/Movies"_s;
    m.dstParent = u"/Volumes/NVMe/VELM-Lab/Home"_s;
    m.finalDst = u"/Volumes/NVMe/VELM-Lab/Home/Movies"_s;
    m.driveUUID = u"0A1B-UUID"_s;
    m.srcSizeKB = 123456;
    // The 250 ms matter: the stored form has whole seconds, so a manifest read back differs from
    // this one in startedAt.
    m.startedAt = QDateTime::fromMSecsSinceEpoch(1741083630250, Qt::UTC); // 2025-03-04T10:20:30.250Z
    m.updatedAt = m.startedAt;
    m.phase = MovePhase::Copying;
    m.fractionAtLastWrite = 0.25;
    m.statusMessage = u"Copying \u00e9t\u00e9"_s;
    m.conflictPolicy = MoveConflictPolicy::Override;
    m.replaceSourceWithSymlink = true;
    m.triggerSource = MoveTriggerSource::AutoSync;
    return m;
}

// A file that can't be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeText(const QString &path, const QByteArray &text)
{
    return TreeFiles::writeFile(path, text, 0600);
}

// A minimal valid manifest as text, with `edit` applied to its JSON first.
QByteArray manifestText(const std::function<void(nlohmann::json &)> &edit = {})
{
    // Holds just the required keys plus phase, so each case starts from text that is listed.
    // startedAt and updatedAt differ by one second, which lets a mix-up of the two show.
    nlohmann::json j = { { "id", "1a2b3c4d-0000-4000-8000-00000000abcd" },
        { "src", "/s" },
        { "dstParent", "/d" },
        { "finalDst", "/d/s" },
        { "startedAt", "2025-03-04T10:20:30Z" },
        { "updatedAt", "2025-03-04T10:20:31Z" },
        { "phase", "done" } };
    // Calling an empty std::function throws std::bad_function_call, and the default argument is
    // empty.
    if (edit)
        edit(j);
    return QByteArray::fromStdString(j.dump());
}

class ManifestStoreTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so this is set up before the body runs
    // and manifests saved by one test don't turn up in another's listing.
    TempHome m_home;
};

TEST_F(ManifestStoreTest, SavedManifestReadsBackWithTimesCutToTheSecond)
{
    ManifestStore &store = ManifestStore::shared();
    MoveManifest original = sample();
    // save() stamps the current time, which is then cut to the second and may land before the
    // call. Saved at 12:00:05.900 it reads back as 12:00:05.000; one second of slack puts the
    // bound at 12:00:04.900 or so.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    store.save(original);
    EXPECT_EQ(original.updatedAt, sample().updatedAt); // the caller's copy is untouched

    const QString path = m_home.file(u".velmora/state/folder-moves/1A2B3C4D-0000-4000-8000-00000000ABCD.json"_s);
    EXPECT_EQ(ManifestStore::url(kId), path);
    ASSERT_TRUE(QFileInfo::exists(path));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps the set-id and sticky bits as well as the permission bits, so a stray one of
    // those fails the check too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(ManifestStore::folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const QByteArray text = readFile(path);
    // Optionals without a value are left out of the text, not written as null.
    EXPECT_FALSE(text.contains("null"));
    EXPECT_FALSE(text.contains("completedAt"));
    EXPECT_FALSE(text.contains("cleanupStartedAt"));
    // One match covers three things: the two-space indent, one key per line, and the lower-case
    // spelling of the enumeration.
    EXPECT_TRUE(text.contains("\n  \"conflictPolicy\": \"override\",\n"));
    EXPECT_TRUE(text.contains("\"startedAt\": \"2025-03-04T10:20:30Z\""));
    // Keys one per line in byte order.
    QStringList keys;
    for (const QByteArray &line : text.split('\n')) {
        // Top-level keys sit behind exactly two spaces, so the name starts at index 3. For a line
        // starting with two spaces and "id", the closing quote is at index 5 and mid(3, 2) gives
        // id.
        if (line.startsWith("  \""))
            keys.append(QString::fromUtf8(line.mid(3, line.indexOf('"', 3) - 3)));
    }
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    // The fourteen fields from sample() and version, which is written with its default. A new
    // field that is written unconditionally changes this number.
    EXPECT_EQ(keys.size(), 15); // four optionals are absent

    const std::vector<MoveManifest> listed = ManifestStore::loadAll();
    ASSERT_EQ(listed.size(), 1u);
    MoveManifest expected = original;
    // 1741083630250 ms becomes 1741083630 s: the fraction is dropped, not rounded.
    expected.startedAt = QDateTime::fromSecsSinceEpoch(1741083630, Qt::UTC);
    EXPECT_GE(listed[0].updatedAt, before);
    // The stamp comes from the clock during save(), so it is checked for range above and then
    // copied, leaving the whole-object comparison to cover the other fields.
    expected.updatedAt = listed[0].updatedAt;
    EXPECT_EQ(listed[0], expected);
}

TEST_F(ManifestStoreTest, TextThatIsNotUtf8IsNotWrittenAndTheOldFileStays)
{
    ManifestStore &store = ManifestStore::shared();
    store.save(sample());
    const QByteArray before = readFile(ManifestStore::url(kId));
    MoveManifest broken = sample();
    // A high surrogate with no low one after it has no UTF-8 form. QString::toUtf8() would quietly
    // put in a substitute character and so record a path that differs from the real one; the store
    // has to refuse instead.
    broken.src = u"/home/me/"_s + QChar(0xD800) + u"x"_s;
    // Starts after the first save, so the message looked for comes from the broken manifest.
    SystemLog::Capture log;
    store.save(broken);
    EXPECT_TRUE(log.contains(u"Velmora: failed to encode move manifest 1A2B3C4D-0000-4000-8000-00000000ABCD"_s));
    EXPECT_EQ(readFile(ManifestStore::url(kId)), before);
}

TEST_F(ManifestStoreTest, WriteFailureIsLoggedWithTheIdentifier)
{
    ManifestStore &store = ManifestStore::shared();
    ASSERT_TRUE(QDir(ManifestStore::folder()).removeRecursively());
    // A regular file where the folder belongs makes opening anything below it fail, even for root.
    // Taking away write permission would not stop root.
    ASSERT_TRUE(TreeFiles::writeFile(ManifestStore::folder(), "not a folder"));
    SystemLog::Capture log;
    store.save(sample());
    bool found = false;
    // Compares the start of the line because the text after the colon gives the reason, which this
    // test leaves open.
    for (const QString &line : log.lines())
        found = found
            || line.startsWith(u"Velmora: failed to persist move manifest 1A2B3C4D-0000-4000-8000-00000000ABCD: "_s);
    EXPECT_TRUE(found);
}

TEST_F(ManifestStoreTest, UnknownEnumerationsAreWrittenBackSubstituted)
{
    // The result is dropped here; as in the other tests that place files by hand, the call comes
    // before the first write into the folder.
    ManifestStore::shared();
    const QString path = ManifestStore::folder() + u"/x.json"_s;
    ASSERT_TRUE(writeText(path, manifestText([](nlohmann::json &j) {
        j["phase"] = "paused";
        // Differs from the stored spelling "override" by its capital letter alone, so this shows
        // that names are matched by case and that a near miss turns into merge.
        j["conflictPolicy"] = "Override";
        j["triggerSource"] = "manual";
        j["completedAt"] = nullptr;
    })));
    std::vector<MoveManifest> listed = ManifestStore::loadAll();
    ASSERT_EQ(listed.size(), 1u);
    // Goes to the path made from the id, not back to x.json. From here on the unknown words are
    // replaced in the new file by the substitutes.
    ManifestStore::shared().save(listed[0]);
    const QByteArray text = readFile(ManifestStore::url(listed[0].id));
    EXPECT_TRUE(text.contains("\"phase\": \"failed\""));
    EXPECT_TRUE(text.contains("\"conflictPolicy\": \"merge\""));
    EXPECT_TRUE(text.contains("\"triggerSource\": \"userMove\""));
    EXPECT_FALSE(text.contains("completedAt"));
}

// One file's text and what listing makes of it. PrintTo makes GoogleTest show the name in place of
// the bytes, which run to megabytes in one case.
struct ReadCase {
    const char *name;
    QByteArray text;
    bool listed;
    // Called just for rows with listed set. Rows that expect a skip leave it empty, while a listed
    // row without one would throw when run.
    std::function<void(const MoveManifest &)> check;
    friend void PrintTo(const ReadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The rows draw the line between tolerance and rejection. A missing or null optional takes its
// default and an unknown enumeration word is substituted, but a value of the wrong JSON type, a
// bad date, a bad id or a missing required key drops the whole manifest. The last rows are not
// manifests at all, among them 200000 nested brackets and 3 MiB of padding, and must end as a
// plain skip, not a crash.
const ReadCase kReadCases[] = {
    { "defaults_for_missing_numbers",
        manifestText(),
        true,
        [](const MoveManifest &m) {
            EXPECT_EQ(m.version, 1);
            EXPECT_EQ(m.srcSizeKB, 0);
            EXPECT_EQ(m.fractionAtLastWrite, 0.0);
            EXPECT_FALSE(m.replaceSourceWithSymlink);
            // Absent stays distinct from an empty string.
            EXPECT_FALSE(m.driveUUID.has_value());
        } },
    { "unknown_strings_substituted",
        manifestText([](nlohmann::json &j) {
            j["phase"] = "paused";
            j["conflictPolicy"] = "Override";
            j["triggerSource"] = "manual";
        }),
        true,
        [](const MoveManifest &m) {
            EXPECT_EQ(m.phase, MovePhase::Failed);
            EXPECT_EQ(m.conflictPolicy, MoveConflictPolicy::Merge);
            EXPECT_EQ(m.triggerSource, MoveTriggerSource::UserMove);
        } },
    { "missing_phase_is_failed",
        manifestText([](nlohmann::json &j) { j.erase("phase"); }),
        true,
        [](const MoveManifest &m) {
            // A manifest without a phase counts as failed, a terminal phase, and not as a move
            // still under way.
            EXPECT_EQ(m.phase, MovePhase::Failed);
        } },
    { "null_is_missing",
        manifestText([](nlohmann::json &j) {
            j["completedAt"] = nullptr;
            j["lastError"] = nullptr;
            // version isn't optional in the struct, so null falls back to 1 here instead of making
            // the file unreadable.
            j["version"] = nullptr;
        }),
        true,
        [](const MoveManifest &m) {
            EXPECT_FALSE(m.completedAt.has_value());
            EXPECT_FALSE(m.lastError.has_value());
            EXPECT_EQ(m.version, 1);
        } },
    { "lower_case_id_and_zone_offset",
        manifestText([](nlohmann::json &j) { j["startedAt"] = "2025-03-04T12:20:30+02:00"; }),
        true,
        [](const MoveManifest &m) {
            // kId was parsed from the same lower-case text; QUuid compares by value, so letter
            // case plays no part.
            EXPECT_EQ(m.id, kId);
            // 12:20:30 at +02:00 is 10:20:30 UTC, the same instant as 1741083630.
            EXPECT_EQ(m.startedAt, QDateTime::fromSecsSinceEpoch(1741083630, Qt::UTC));
        } },
    { "cleanup_start_reads_back",
        manifestText([](nlohmann::json &j) { j["cleanupStartedAt"] = "2025-03-04T10:25:00Z"; }),
        true,
        [](const MoveManifest &m) {
            // 10:25:00 is 270 seconds after 10:20:30, and 1741083630 + 270 = 1741083900.
            EXPECT_EQ(m.cleanupStartedAt, QDateTime::fromSecsSinceEpoch(1741083900, Qt::UTC));
            // value_or turns a failed encode into empty text, so the check below fails cleanly
            // instead of reading a value that isn't there.
            const QByteArray again = m.encode().value_or(QByteArray());
            EXPECT_TRUE(again.contains("\"cleanupStartedAt\": \"2025-03-04T10:25:00Z\""));
        } },
    { "source_identity_reads_back",
        manifestText([](nlohmann::json &j) {
            // Device and inode are JSON numbers. The same digits in quotes make the manifest
            // unreadable, as a later row shows for srcInode.
            j["srcDevice"] = 2049;
            j["srcInode"] = 5767169;
        }),
        true,
        [](const MoveManifest &m) {
            EXPECT_EQ(m.srcDevice, 2049);
            EXPECT_EQ(m.srcInode, 5767169);
            const QByteArray again = m.encode().value_or(QByteArray());
            EXPECT_TRUE(again.contains("\"srcDevice\": 2049"));
            EXPECT_TRUE(again.contains("\"srcInode\": 5767169"));
        } },
    { "source_identity_absent_in_older_files",
        manifestText(),
        true,
        [](const MoveManifest &m) {
            EXPECT_FALSE(m.srcDevice.has_value());
            EXPECT_FALSE(m.srcInode.has_value());
            // Writing an older manifest again must not invent an identity: the key stays out, with
            // no zero or null in its place.
            EXPECT_FALSE(m.encode().value_or(QByteArray()).contains("srcInode"));
        } },
    { "temporaries_folder_identity_reads_back",
        manifestText([](nlohmann::json &j) {
            j["rsyncTempDevice"] = 2050;
            j["rsyncTempInode"] = 131073;
        }),
        true,
        [](const MoveManifest &m) {
            EXPECT_EQ(m.rsyncTempDevice, 2050);
            EXPECT_EQ(m.rsyncTempInode, 131073);
            const QByteArray again = m.encode().value_or(QByteArray());
            EXPECT_TRUE(again.contains("\"rsyncTempDevice\": 2050"));
            EXPECT_TRUE(again.contains("\"rsyncTempInode\": 131073"));
        } },
    { "temporaries_folder_identity_absent_in_older_files",
        manifestText(),
        true,
        [](const MoveManifest &m) {
            EXPECT_FALSE(m.rsyncTempDevice.has_value());
            EXPECT_FALSE(m.rsyncTempInode.has_value());
            // The shared prefix covers both rsyncTempDevice and rsyncTempInode in one search.
            EXPECT_FALSE(m.encode().value_or(QByteArray()).contains("rsyncTemp"));
        } },
    { "temporaries_folder_identity_of_wrong_type_skips",
        manifestText([](nlohmann::json &j) { j["rsyncTempDevice"] = "2050"; }),
        false,
        {} },
    { "source_identity_of_wrong_type_skips",
        manifestText([](nlohmann::json &j) { j["srcInode"] = "5767169"; }),
        false,
        {} },
    { "cleanup_start_of_wrong_form_skips",
        manifestText([](nlohmann::json &j) { j["cleanupStartedAt"] = 1741083900; }),
        false,
        {} },
    { "fractional_seconds_skip",
        manifestText([](nlohmann::json &j) { j["startedAt"] = "2025-03-04T10:20:30.500Z"; }),
        false,
        {} },
    { "date_without_zone_skips",
        manifestText([](nlohmann::json &j) { j["updatedAt"] = "2025-03-04T10:20:30"; }),
        false,
        {} },
    { "impossible_date_skips",
        manifestText([](nlohmann::json &j) { j["updatedAt"] = "2025-02-30T10:20:30Z"; }),
        false,
        {} },
    { "missing_final_destination_skips", manifestText([](nlohmann::json &j) { j.erase("finalDst"); }), false, {} },
    { "wrong_type_required_skips", manifestText([](nlohmann::json &j) { j["src"] = 5; }), false, {} },
    { "wrong_type_optional_skips",
        manifestText([](nlohmann::json &j) { j["replaceSourceWithSymlink"] = "yes"; }),
        false,
        {} },
    { "wrong_type_enumeration_skips", manifestText([](nlohmann::json &j) { j["phase"] = 3; }), false, {} },
    { "bad_id_skips", manifestText([](nlohmann::json &j) { j["id"] = "not-a-uuid"; }), false, {} },
    { "not_an_object", "[1,2,3]", false, {} },
    { "binary", QByteArray("\x00\xff\xfe{\x01", 5), false, {} },
    { "truncated", manifestText().left(40), false, {} },
    { "deeply_nested", QByteArray(200000, '[') + QByteArray(200000, ']'), false, {} },
    { "huge", QByteArray("{\"pad\":\"") + QByteArray(3 << 20, 'x') + "\"}", false, {} },
};

class ManifestReadCaseTest : public ::testing::TestWithParam<ReadCase>
{
};

// The file is called case.json, so a listed row also shows that reading doesn't depend on the file
// name matching the id.
TEST_P(ManifestReadCaseTest, ReadsOrSkipsAndNeverRemoves)
{
    // Declared before the first ManifestStore call, since this fixture has no home of its own and
    // the store's folder must resolve inside the temporary one.
    TempHome home;
    ManifestStore::shared();
    const QString path = ManifestStore::folder() + u"/case.json"_s;
    ASSERT_TRUE(writeText(path, GetParam().text));
    const std::vector<MoveManifest> listed = ManifestStore::loadAll();
    // ASSERT, not EXPECT: with an empty vector, listed[0] below would be out of bounds.
    ASSERT_EQ(listed.size(), GetParam().listed ? 1u : 0u);
    if (GetParam().listed) {
        GetParam().check(listed[0]);
    }
    // Checked for listed and skipped rows alike, so an unreadable manifest is left on disk.
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The row's name becomes part of the test name. GoogleTest accepts letters, digits and underscores
// there and requires the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Files, ManifestReadCaseTest, ::testing::ValuesIn(kReadCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ManifestStoreTest, ListingTakesOnlyJsonFilesAndNamesThemByTheirId)
{
    ManifestStore &store = ManifestStore::shared();
    const QString folder = ManifestStore::folder();
    ASSERT_TRUE(writeText(folder + u"/notes.txt"_s, manifestText()));
    ASSERT_TRUE(writeText(folder + u"/x.json.tmp"_s, manifestText()));
    // The suffix is matched by case, so X.JSON isn't listed although its text is valid.
    ASSERT_TRUE(writeText(folder + u"/X.JSON"_s, manifestText()));
    // A folder with a matching name must be neither read as a manifest nor disturbed; its survival
    // is checked after the save.
    ASSERT_TRUE(QDir().mkpath(folder + u"/dir.json"_s));
    ASSERT_TRUE(writeText(folder + u"/copy.json"_s, manifestText()));
    std::vector<MoveManifest> listed = ManifestStore::loadAll();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, kId);
    store.save(listed[0]);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/copy.json"_s));
    EXPECT_TRUE(QFileInfo::exists(ManifestStore::url(kId)));
    EXPECT_TRUE(QFileInfo(folder + u"/dir.json"_s).isDir());
    // copy.json and the file named by the id now hold the same id. Listing doesn't merge
    // duplicates, so both come back.
    EXPECT_EQ(ManifestStore::loadAll().size(), 2u);

    store.remove(kId);
    EXPECT_FALSE(QFileInfo::exists(ManifestStore::url(kId)));
    store.remove(kId); // already gone: nothing happens
}

TEST_F(ManifestStoreTest, ListsNewestStartFirst)
{
    ManifestStore::shared();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writeText(ManifestStore::folder() + u"/m%1.json"_s.arg(i), manifestText([i](nlohmann::json &j) {
            j["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            // For i = 0, 1, 2 the day is 1, 3, 2. Neither ascending nor descending file-name order
            // gives the expected 3, 2, 1, so the result has to come from sorting by startedAt.
            j["startedAt"] = (u"2025-03-0%1T10:20:30Z"_s.arg((i * 2) % 3 + 1)).toStdString();
        })));
    }
    const std::vector<MoveManifest> listed = ManifestStore::loadAll();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_GT(listed[0].startedAt, listed[1].startedAt);
    EXPECT_GT(listed[1].startedAt, listed[2].startedAt);
}

struct PruneCase {
    const char *name;
    // The position sets the age: the test writes each entry with an updatedAt one minute after the
    // one before it.
    std::vector<const char *> phases; // oldest update first
    // How many terminal manifests may stay. Running ones don't count towards it.
    int keep;
    int removed;
    std::vector<int> survivors; // indices into phases
    friend void PrintTo(const PruneCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// done, failed and cancelled are the terminal phases here. With four of those and keep = 2, the
// two oldest go and indices 2 and 3 stay. In the last row keep = 0 removes both done entries, yet
// the copying, waitingForDrive and writing ones stay at indices 0, 1 and 3.
const PruneCase kPruneCases[] = {
    { "keep_all_three", { "done", "failed", "cancelled" }, 3, 0, { 0, 1, 2 } },
    { "keep_none", { "done", "failed", "cancelled" }, 0, 3, {} },
    { "oldest_terminal_go_first", { "done", "failed", "cancelled", "done" }, 2, 2, { 2, 3 } },
    { "running_moves_stay_however_old",
        { "copying", "waitingForDrive", "done", "writing", "done" },
        0,
        2,
        { 0, 1, 3 } },
};

class ManifestPruneTest : public ::testing::TestWithParam<PruneCase>
{
};

TEST_P(ManifestPruneTest, RemovesOnlyOldTerminalManifests)
{
    TempHome home;
    ManifestStore::shared();
    const PruneCase &c = GetParam();
    std::vector<QUuid> ids;
    for (std::size_t i = 0; i < c.phases.size(); ++i) {
        const QUuid id = QUuid::createUuid();
        ids.push_back(id);
        ASSERT_TRUE(writeText(ManifestStore::url(id), manifestText([&](nlohmann::json &j) {
            j["id"] = uuidText(id).toStdString();
            j["phase"] = c.phases[i];
            // Whole-minute steps survive the format's cut to seconds. startedAt is the same in all
            // these files, so of the two times just updatedAt can tell old from new.
            j["updatedAt"] = QDateTime::fromSecsSinceEpoch(1700000000 + qint64(i) * 60, Qt::UTC)
                                 .toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s)
                                 .toStdString();
        })));
    }
    // The return value is the number of files removed. The survivors are then read from disk, so a
    // wrong choice shows even when the count is right.
    EXPECT_EQ(ManifestStore::prune(ManifestStore::folder(), c.keep), c.removed);
    std::vector<int> survivors;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (QFileInfo::exists(ManifestStore::url(ids[i])))
            survivors.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(survivors, c.survivors);
}

INSTANTIATE_TEST_SUITE_P(Retention, ManifestPruneTest, ::testing::ValuesIn(kPruneCases), [](const auto &info) {
    return std::string(info.param.name);
});

// The two inputs of the lookup and its result. An "@" in status stands for the drive's path, which
// isn't known until the test runs.
struct UuidCase {
    const char *name;
    const char *status; // nullptr: no status file
    const char *marker; // nullptr: no marker in the per-Mac folder
    std::optional<QString> expected;
    friend void PrintTo(const UuidCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Order of the sources: nvme_uuid in the status file, then its volume_uuid, then the marker on the
// drive that nvme_path names. An empty or non-text value passes to the next source, and without a
// usable nvme_path the marker isn't reached. In the marker, the first volume_uuid line with a
// value wins: "==volume_uuid=G" gives G as leading signs are dropped, "volume_uuid=E=F" keeps E=F,
// and a blank before the key makes the line not match.
const UuidCase kUuidCases[] = {
    { "no_status_file", nullptr, "volume_uuid=X\n", std::nullopt },
    { "status_not_an_object", "[\"nvme_uuid\"]", nullptr, std::nullopt },
    { "status_binary", "\x01\x02\xff", nullptr, std::nullopt },
    { "nvme_uuid_first", R"({"nvme_uuid":"A","volume_uuid":"B","nvme_path":"@"})", "volume_uuid=C\n", u"A"_s },
    { "empty_nvme_uuid_passes_to_volume_uuid", R"({"nvme_uuid":"","volume_uuid":"B"})", nullptr, u"B"_s },
    { "number_nvme_uuid_leads_to_marker",
        R"({"nvme_uuid":5,"nvme_path":"@"})",
        "marker_version=1\nvolume_uuid=C\n",
        u"C"_s },
    { "no_drive_path", R"({"volume_uuid":""})", "volume_uuid=C\n", std::nullopt },
    { "drive_path_not_text", R"({"nvme_path":7})", "volume_uuid=C\n", std::nullopt },
    { "no_marker", R"({"nvme_path":"@"})", nullptr, std::nullopt },
    { "empty_value_passed_over", R"({"nvme_path":"@"})", "volume_uuid=\nvolume_uuid=D\n", u"D"_s },
    { "second_sign_stays", R"({"nvme_path":"@"})", "volume_uuid=E=F\n", u"E=F"_s },
    { "leading_signs_dropped", R"({"nvme_path":"@"})", "==volume_uuid=G\n", u"G"_s },
    { "blank_before_key_matches_nothing", R"({"nvme_path":"@"})", " volume_uuid=H\n", std::nullopt },
    { "unknown_as_is", R"({"nvme_path":"@"})", "host=Lab\nvolume_uuid=unknown\n", u"unknown"_s },
    { "marker_binary_without_line", R"({"nvme_path":"@"})", "\x01\xff\xfe", std::nullopt },
};

class DriveUuidCaseTest : public ::testing::TestWithParam<UuidCase>
{
};

TEST_P(DriveUuidCaseTest, StatusFileThenMarkerInThisComputersFolder)
{
    TempHome home;
    ScopedEnvironment environment;
    // Fixes the computer name so that perMacFolder(drive) leads to the VELM-Lab folder created
    // below, whatever machine runs the test.
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    const QString drive = home.file(u"drive"_s);
    ASSERT_TRUE(QDir().mkpath(drive + u"/VELM-Lab"_s));
    // A marker at the drive's root is never read.
    ASSERT_TRUE(writeText(drive + u"/.tandrel-managed"_s, "volume_uuid=ROOT\n"));
    const UuidCase &c = GetParam();
    if (c.status) {
        // Built from a C string, so the text ends at the first NUL byte; a row can't contain one.
        QByteArray status(c.status);
        status.replace("@", drive.toUtf8());
        ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
        ASSERT_TRUE(writeText(home.file(u".velmora/state/status.json"_s), status));
    }
    if (c.marker) {
        ASSERT_TRUE(writeText(perMacFolder(drive) + u"/.tandrel-managed"_s, c.marker));
    }
    EXPECT_EQ(currentDriveUUID(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, DriveUuidCaseTest, ::testing::ValuesIn(kUuidCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Asks the system, not the code under test, for the UUID. findmnt names the device behind the path
// and blkid prints that device's UUID. Neither run's result is checked here, so the caller must
// reject an empty answer.
QByteArray blkidUuid(const QString &mountPath)
{
    QString device;
    TreeFiles::run(u"findmnt"_s, { u"-no"_s, u"SOURCE"_s, u"-T"_s, mountPath }, &device);
    QString uuid;
    TreeFiles::run(u"blkid"_s, { u"-o"_s, u"value"_s, u"-s"_s, u"UUID"_s, device.trimmed() }, &uuid);
    return uuid.trimmed().toUtf8();
}

// Binds a real drive at the default drive path, so it runs only as the ctest entry that
// holds the default_drive lock (DefaultDriveUuid), not as its discovered copy.
TEST(DefaultDriveTest, DriveUuidFollowsTheMountedDrive)
{
    if (!qEnvironmentVariableIsSet("VELMORA_HOLDS_DEFAULT_DRIVE"))
        GTEST_SKIP() << "runs as the DefaultDriveUuid ctest entry, which holds the default_drive lock";
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    DriveFixture drive({ .mountPath = u"/Volumes/NVMe"_s, .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    const QByteArray uuid = blkidUuid(drive.path());
    // An empty UUID would write a marker line without a value, which the lookup passes over, and
    // the test would then fail for a misleading reason.
    ASSERT_FALSE(uuid.isEmpty());
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    ASSERT_TRUE(writeText(home.file(u".velmora/state/status.json"_s), R"({"nvme_path":"/Volumes/NVMe"})"));
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
    ASSERT_TRUE(writeText(
        perMacFolder(drive.path()) + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=" + uuid + "\n"));

    // The lookup runs in a separate process, which inherits this one's environment and otherwise
    // sees just the files set up above.
    QProcess tool;
    const QString program = qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
    tool.start(program, { u"drive-uuid"_s });
    // -1 waits without a limit; the default would give up after 30 seconds. A program that can't
    // be started makes this return false.
    ASSERT_TRUE(tool.waitForFinished(-1));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.readAllStandardOutput(), uuid + '\n');
    EXPECT_TRUE(Platform::isDrivePresent(drive.path()));

    // The marker lives on the drive and goes away with it, while the status file in the home still
    // names the path. The tool must now report nothing and exit with 1.
    ASSERT_TRUE(drive.unplug());
    tool.start(program, { u"drive-uuid"_s });
    ASSERT_TRUE(tool.waitForFinished(-1));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    // The mount point outlives the drive, so an existing folder doesn't prove that a drive is
    // there; isDrivePresent() has to tell the two apart.
    EXPECT_TRUE(QDir(drive.path()).exists());
    EXPECT_FALSE(Platform::isDrivePresent(drive.path()));
}

} // namespace
