/*
 * Runs AutoSyncStore inside a temporary home and checks what it writes to disk, what it loads back
 * and what it passes over. Tests take a policy from sample() or its JSON from sampleJson(), and
 * place it either through the store's write() or as raw bytes through StoreInHome::put(), which
 * bypasses the store. Reading goes through loadAll(), with standard error captured where log lines
 * matter, because the store reports undecodable files and failed writes there. Checks on the
 * folder itself use file modes, contents and names, so they hold the on-disk format as well as the
 * round trip.
 */
#include "Relocation/AutoSyncStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include "Relocation/MoveManifest.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

const QUuid kId = QUuid::fromString(u"0a1b2c3d-0000-4000-8000-00000000beef"_s);
// The same UUID as kId in the form the store writes: upper case, no braces. It serves both as the
// file's stem and as the "id" text, while QUuid itself ignores case when parsing.
const QString kIdText = u"0A1B2C3D-0000-4000-8000-00000000BEEF"_s;

// Sets neither lastScanAt nor lastMoveAt, so tests that want a date add it themselves. The values
// are repeated literally in the expected file text below; 1741083630 seconds, for instance, is
// 2025-03-04T10:20:30Z.
AutoSyncPolicy sample()
{
    AutoSyncPolicy p;
    p.id = kId;
    p.internalPath = u"/home/me/Projects"_s;
    p.nvmeDestParent = u"/Volumes/NVMe/VELM-Lab/Home/Projects"_s;
    p.createdAt = QDateTime::fromSecsSinceEpoch(1741083630, Qt::UTC);
    p.totalFilesMoved = 3;
    // Larger than 32 bits can hold, so a counter narrowed on its way through the file would not
    // come back equal.
    p.totalBytesMoved = 5'000'000'000;
    p.excludePatterns = AutoSyncPolicy::defaultExcludePatterns();
    return p;
}

// Uses the policy's own encoder, so each altered record starts from one the decoder accepts. The
// dereference relies on sample() holding only text that can be encoded.
json sampleJson()
{
    return JsonEdits::parse(*sample().encode());
}

// The member order matters: store's initialiser asks home for its folder, so home has to be built
// first and destroyed last.
struct StoreInHome {
    TempHome home;
    AutoSyncStore store { home.file(u".velmora/state/auto-sync"_s) };

    QString file(const QString &name) const { return store.directory() + u'/' + name; }
    bool put(const QString &name, const QByteArray &bytes) const { return TreeFiles::writeFile(file(name), bytes, 0600); }
    // Captures standard error around loadAll() alone and overwrites *err, which must not be null.
    // GoogleTest allows one such capture at a time, so this cannot be called while another is
    // open.
    std::vector<AutoSyncPolicy> load(std::string *err) const
    {
        testing::internal::CaptureStderr();
        auto policies = store.loadAll();
        *err = testing::internal::GetCapturedStderr();
        return policies;
    }
};

// Compares the file byte for byte: key order, indentation, date format and the final newline are
// all part of the format. The unset lastMoveAt has no key at all, not a null.
TEST(AutoSyncStoreTest, FileHoldsTheSortedPrettyRecordAndReadsBack)
{
    StoreInHome s;
    EXPECT_EQ(FileChecks::modeOf(s.store.directory()), 0700);
    AutoSyncPolicy p = sample();
    p.lastScanAt = QDateTime::fromSecsSinceEpoch(1741083700, Qt::UTC);
    ASSERT_TRUE(s.store.write(p));
    const QString path = s.file(kIdText + u".json"_s);
    EXPECT_EQ(FileChecks::modeOf(path), 0600);
    const QByteArray text = FileChecks::contentOf(path);
    EXPECT_EQ(text,
        "{\n"
        "  \"createdAt\": \"2025-03-04T10:20:30Z\",\n"
        "  \"enabled\": true,\n"
        "  \"excludePatterns\": [\n"
        "    \".DS_Store\",\n    \"._*\",\n    \"*.lock\",\n    \"*.tmp\",\n    \"*.partial\",\n"
        "    \"Cache.db-wal\",\n    \"Cache.db-shm\"\n"
        "  ],\n"
        "  \"id\": \"0A1B2C3D-0000-4000-8000-00000000BEEF\",\n"
        "  \"internalPath\": \"/home/me/Projects\",\n"
        "  \"lastScanAt\": \"2025-03-04T10:21:40Z\",\n"
        "  \"nvmeDestParent\": \"/Volumes/NVMe/VELM-Lab/Home/Projects\",\n"
        "  \"totalBytesMoved\": 5000000000,\n"
        "  \"totalFilesMoved\": 3,\n"
        "  \"version\": 1\n"
        "}\n");
    std::string err;
    const auto loaded = s.load(&err);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], p);
    EXPECT_EQ(err, "");

    // Written again, the file is replaced, not doubled.
    p.totalFilesMoved = 4;
    ASSERT_TRUE(s.store.write(p));
    EXPECT_EQ(QDir(s.store.directory()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(s.store.loadAll().at(0).totalFilesMoved, 4);
}

TEST(AutoSyncStoreTest, MissingFolderIsCreatedAndEmptyFolderLoadsNothing)
{
    TempHome home;
    const QString folder = home.file(u".velmora/state/auto-sync"_s);
    ASSERT_FALSE(QFileInfo::exists(folder));
    AutoSyncStore store(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(store.loadAll().empty());
    // The shared store follows the home in use.
    EXPECT_EQ(AutoSyncStore::shared().directory(), folder);
    // rmdir removes only an empty folder, so this also shows that building and loading the store
    // left no files behind.
    ASSERT_TRUE(QDir().rmdir(folder));
    EXPECT_TRUE(AutoSyncStore::shared().loadAll().empty());
}

// Each file given to the store alone: whether it loads, and whether the skip line is written.
TEST(AutoSyncStoreTest, FilesThatAreNotWholePoliciesAreSkippedAndKept)
{
    const json good = sampleJson();
    // Loading and logging are separate answers. A name without the exact ".json" suffix is passed
    // over silently (both false), whereas a ".json" file with bad content is not loaded but is
    // logged.
    struct Case {
        const char *what;
        QString name;
        QByteArray bytes;
        bool loads;
        bool logged;
    };
    // The scan and move dates may be missing or null, but one that is present and malformed
    // rejects the whole record: "10:20:30.5Z" in lastScanAt fails although leaving the key out
    // passes. Types are strict too, so 1 is not accepted for true, nor "3" for 3.
    const std::vector<Case> cases {
        { "whole record", u"A.json"_s, JsonEdits::dumped(good), true, false },
        { "upper-case suffix", u"A.JSON"_s, JsonEdits::dumped(good), false, false },
        { "no suffix", u"A"_s, JsonEdits::dumped(good), false, false },
        { "no scan or move dates", u"A.json"_s, JsonEdits::dumped(JsonEdits::without(JsonEdits::without(good, "lastScanAt"), "lastMoveAt")), true, false },
        { "null move date", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "lastMoveAt", nullptr)), true, false },
        { "missing excludePatterns", u"A.json"_s, JsonEdits::dumped(JsonEdits::without(good, "excludePatterns")), false, true },
        { "missing version", u"A.json"_s, JsonEdits::dumped(JsonEdits::without(good, "version")), false, true },
        { "missing createdAt", u"A.json"_s, JsonEdits::dumped(JsonEdits::without(good, "createdAt")), false, true },
        { "fractional seconds", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "createdAt", "2025-03-04T10:20:30.5Z")), false, true },
        { "fractional scan date", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "lastScanAt", "2025-03-04T10:20:30.5Z")), false, true },
        { "enabled as number", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "enabled", 1)), false, true },
        { "counter as text", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "totalFilesMoved", "3")), false, true },
        { "counter with fraction", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "totalBytesMoved", 1.5)), false, true },
        { "pattern not text", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "excludePatterns", json::array({ 1 }))), false, true },
        { "id not a UUID", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "id", "beef")), false, true },
        { "path not text", u"A.json"_s, JsonEdits::dumped(JsonEdits::with(good, "internalPath", json::array())), false, true },
        { "not JSON", u"A.json"_s, "{\"id\": ", false, true },
        { "JSON array", u"A.json"_s, "[]", false, true },
        { "empty file", u"A.json"_s, "", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps earlier files out of the count, which must be exactly 0
        // or 1.
        StoreInHome s;
        ASSERT_TRUE(s.put(c.name, c.bytes));
        std::string err;
        const auto loaded = s.load(&err);
        EXPECT_EQ(loaded.size(), c.loads ? 1u : 0u);
        // rfind with position 0 can match only at the start, so this is a prefix test; the reason
        // after the last colon is left open.
        if (c.logged)
            EXPECT_EQ(err.rfind("AutoSyncStore: skipping unreadable policy " + c.name.toStdString() + ": ", 0), 0u) << err;
        else
            EXPECT_EQ(err, "");
        EXPECT_EQ(FileChecks::contentOf(s.file(c.name)), c.bytes);
    }
}

TEST(AutoSyncStoreTest, PolicyWithoutDatesKeepsThemAbsentWhenWrittenBack)
{
    StoreInHome s;
    ASSERT_TRUE(s.put(kIdText + u".json"_s, JsonEdits::dumped(sampleJson())));
    auto loaded = s.store.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].lastScanAt);
    EXPECT_FALSE(loaded[0].lastMoveAt);
    // A changed field proves that the JSON read below comes from the rewrite and not from the
    // bytes put there at first.
    loaded[0].enabled = false;
    ASSERT_TRUE(s.store.write(loaded[0]));
    const json back = JsonEdits::parse(FileChecks::contentOf(s.file(kIdText + u".json"_s)));
    EXPECT_FALSE(back.contains("lastScanAt"));
    EXPECT_FALSE(back.contains("lastMoveAt"));
    EXPECT_EQ(back["enabled"], false);
}

// Loading takes the id from the record and ignores the file name, while write() derives the name
// from the id. So old-name.json is not replaced, and since loadAll() does not merge equal ids, the
// same policy then loads twice.
TEST(AutoSyncStoreTest, FileNamedApartFromItsIdGetsASecondFileBesideIt)
{
    StoreInHome s;
    ASSERT_TRUE(s.put(u"old-name.json"_s, JsonEdits::dumped(sampleJson())));
    auto loaded = s.store.loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_TRUE(s.store.write(loaded[0]));
    EXPECT_TRUE(QFileInfo::exists(s.file(u"old-name.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(s.file(kIdText + u".json"_s)));
    EXPECT_EQ(s.store.loadAll().size(), 2u);
}

// Things put in a policy file's place are skipped silently and left as they are.
TEST(AutoSyncStoreTest, LinksFifosFoldersAndUnreadableFilesAreSkipped)
{
    StoreInHome s;
    const QString outside = s.home.file(u"elsewhere.json"_s);
    ASSERT_TRUE(TreeFiles::writeFile(outside, JsonEdits::dumped(sampleJson()), 0600));
    // The target is a whole policy, so following the link would raise the count; only being a link
    // can exclude it.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), s.file(u"link.json"_s).toUtf8().constData()), 0);
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(s.file(u"fifo.json"_s).toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(s.file(u"folder.json"_s)));
    ASSERT_TRUE(s.put(u"locked.json"_s, JsonEdits::dumped(sampleJson())));
    ASSERT_EQ(::chmod(s.file(u"locked.json"_s).toUtf8().constData(), 0), 0);
    std::string err;
    const auto loaded = s.load(&err);
    // Root reads a 0000 file all the same; anyone else skips it.
    EXPECT_EQ(loaded.size(), ::geteuid() == 0 ? 1u : 0u);
    // The reader's own notes only: none of them is a policy that failed to decode.
    EXPECT_EQ(err.find("AutoSyncStore"), std::string::npos) << err;
    EXPECT_TRUE(QFileInfo(s.file(u"link.json"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(s.file(u"fifo.json"_s)));
}

TEST(AutoSyncStoreTest, OddPathsRoundTripAndPathsWithoutUtf8AreNotWritten)
{
    StoreInHome s;
    AutoSyncPolicy p = sample();
    p.internalPath = u"/home/me/line\nfeed\t\"$(rm -rf x)\"/-dash \u00e9"_s;
    ASSERT_TRUE(s.store.write(p));
    ASSERT_EQ(s.store.loadAll().size(), 1u);
    EXPECT_EQ(s.store.loadAll()[0].internalPath, p.internalPath);

    AutoSyncPolicy broken = sample();
    // A new id, so the file written above for kId cannot be mistaken for one left by this failed
    // write.
    broken.id = QUuid::createUuid();
    // A lone high surrogate fits in a QString but has no UTF-8 form, so the record cannot be
    // encoded.
    broken.internalPath = QString::fromUtf8("/home/me/") + QChar(0xD800);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.store.write(broken));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("AutoSyncStore: write " + uuidText(broken.id).toStdString() + " failed: ", 0), 0u) << err;
    EXPECT_FALSE(QFileInfo::exists(s.store.fileOf(broken.id)));
}

TEST(AutoSyncStoreTest, FailedWriteKeepsTheOldFileAndDeleteSwallowsErrors)
{
    StoreInHome s;
    const AutoSyncPolicy p = sample();
    ASSERT_TRUE(s.store.write(p));
    const QByteArray before = FileChecks::contentOf(s.store.fileOf(p.id));
    // Root is not held back by folder modes, so the write would succeed and this part would prove
    // nothing.
    if (::geteuid() != 0) {
        // Without write permission on the folder no entry can be created, renamed or removed, yet
        // the existing file can still be read for the comparison.
        ASSERT_EQ(::chmod(s.store.directory().toUtf8().constData(), 0500), 0);
        AutoSyncPolicy changed = p;
        changed.totalFilesMoved = 99;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.store.write(changed));
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("AutoSyncStore: write " + kIdText.toStdString() + " failed: ", 0), 0u);
        EXPECT_EQ(FileChecks::contentOf(s.store.fileOf(p.id)), before);
        s.store.deletePolicy(p.id); // cannot remove: swallowed
        EXPECT_TRUE(QFileInfo::exists(s.store.fileOf(p.id)));
        // Write permission has to return before the next delete, which is expected to succeed.
        ASSERT_EQ(::chmod(s.store.directory().toUtf8().constData(), 0700), 0);
    }
    s.store.deletePolicy(p.id);
    EXPECT_FALSE(QFileInfo::exists(s.store.fileOf(p.id)));
    s.store.deletePolicy(p.id); // nothing there: nothing happens
    s.store.deletePolicy(QUuid::createUuid());
    EXPECT_TRUE(QFileInfo(s.store.directory()).isDir());
}

} // namespace
