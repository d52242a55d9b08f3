/*
 * Exercises how a restore point's config snapshot is chosen, capped and written. Cases plant
 * settings, move records and forbidden files below the home's .velmora folder, then have
 * TimeMachineManager copy what qualifies into a temporary folder. The returned RestorePointConfig
 * is compared with expected lists and with the files that really arrived, so a wrong report and a
 * stray copy both fail. Separate tests pin down the space cap, the path exclusions and the size
 * count. The closing test goes through the shared manager, where completing a batch writes the
 * snapshot to a plugged drive.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/Formatters.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Compared word for word with the reported reason, including the typographic apostrophe in
// "point’s".
const QString kOverBudget = u"Skipped to stay within this restore point’s space limit."_s;

class ConfigSnapshotTest : public RestorePointsFixture
{
protected:
    QString velmora(const QString &relative) const
    {
        return home.file(u".velmora/"_s + relative);
    }

    bool put(const QString &relative, const QByteArray &bytes)
    {
        return MoverTests::writeText(velmora(relative), bytes, 0600);
    }

    // No source of a snapshot left, nor anything the cases plant.
    void clearSources()
    {
        // These paths cover what the table cases plant, so each case starts from an empty state.
        // Missing entries are fine, since the result of the plain remove is not checked.
        for (const QString &relative : { u"velmora.conf"_s, u"velmora.sh"_s, u"secrets"_s, u"sizes"_s,
                 u"state/folder-moves"_s, u"state/app-moves"_s, u"state/offloads"_s, u"state/auto-sync"_s,
                 u"state/autosync-failures.json"_s, u"state/sealed.enc"_s }) {
            const QString path = velmora(relative);
            // isDir() follows links, so the second test matters: a link to a folder must be
            // removed as a link, not have its target emptied.
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                ASSERT_TRUE(QDir(path).removeRecursively());
            else
                QFile::remove(path);
        }
    }

    // The budget limits the sum of the copies, while maxFile limits a single file whatever budget
    // is left. The cases here vary the budget and keep the default file limit.
    RestorePointConfig snapshot(qint64 budget, qint64 maxFile = TimeMachineManager::kConfigMaxFileBytes)
    {
        return TimeMachineManager::snapshotConfig(budget, maxFile, m_out.path());
    }

    // Keeps the order of the report, so comparing with an expected list also checks the order in
    // which sources were taken.
    std::vector<QString> copied(const RestorePointConfig &config) const
    {
        std::vector<QString> paths;
        for (const CapturedConfigFile &file : config.copiedFiles)
            paths.push_back(file.relativePath);
        return paths;
    }

    QTemporaryDir m_out;
};

// The cap is two percent of the available bytes, held between 5 and 25 GiB. 600 GiB gives 12 GiB;
// 100 GiB would give 2 and is raised to 5; 2,000,000,000,000 bytes would give 40,000,000,000,
// which is above 25 GiB and is cut to it. An unknown amount gets a fixed 15 GiB.
TEST_F(ConfigSnapshotTest, SpaceCapFromTheDrivesAvailableBytes)
{
    struct Case {
        const char *name;
        std::optional<qint64> available;
        qint64 cap;
    };
    constexpr qint64 GiB = 1LL << 30;
    const Case cases[] {
        { "Unmeasured", std::nullopt, 15 * GiB },
        { "RaisedToTheMinimum", 100 * GiB, 5 * GiB },
        { "TwoPercent", 600 * GiB, 12 * GiB },
        { "HeldAtTheMaximum", 2'000'000'000'000, 25 * GiB },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeMachineManager::spaceCap(c.available), c.cap);
    }
}

TEST_F(ConfigSnapshotTest, WhatTheSnapshotTakes)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        qint64 budget;
        // Copies are named relative to the snapshot folder, whereas skipped files and locations
        // carry the absolute path of the source.
        std::vector<QString> copied;
        std::vector<SkippedConfigFile> skipped;
        std::vector<QString> locations;
    };
    const QString conf = velmora(u"velmora.conf"_s);
    const QString moves = velmora(u"state/folder-moves"_s);
    const QString apps = velmora(u"state/app-moves"_s);
    const QString failures = velmora(u"state/autosync-failures.json"_s);
    // The expected reason is built with the shared formatter, so it follows however that renders
    // the size. The file that uses it exceeds the default file limit but fits its budget of
    // 100,000,000, so the budget cannot be what rejects it.
    const QString big = Formatters::sharedByteCountFormatter().string(9'000'000);
    const std::vector<Case> cases {
        { "NothingThere", [] {}, 1'000'000, {}, {}, {} },
        { "EverySource",
            [&] {
                put(u"velmora.conf"_s, "NVMe=/x\n");
                // b.json is planted before a.json but expected after it: records are taken by name
                // within a folder, and the folders in a fixed order. The settings file comes first
                // and the failures file last; neither is listed as a location, because locations
                // are folders.
                put(u"state/folder-moves/b.json"_s, "{}");
                put(u"state/folder-moves/a.json"_s, "{}");
                put(u"state/app-moves/c.json"_s, "{}");
                put(u"state/offloads/d.json"_s, "{}");
                put(u"state/auto-sync/e.json"_s, "{}");
                put(u"state/autosync-failures.json"_s, "[]");
            },
            1'000'000,
            { u"velmora/velmora.conf"_s, u"state/folder-moves/a.json"_s, u"state/folder-moves/b.json"_s,
                u"state/app-moves/c.json"_s, u"state/offloads/d.json"_s, u"state/auto-sync/e.json"_s,
                u"state/autosync-failures.json"_s },
            {},
            { moves, apps, velmora(u"state/offloads"_s), velmora(u"state/auto-sync"_s) } },
        { "NoBudgetLeft",
            [&] {
                put(u"velmora.conf"_s, "NVMe=/x\n");
                // With a budget of 0 the two single files are reported as skipped, but this record
                // is not: its folder is merely listed as a location.
                put(u"state/folder-moves/a.json"_s, "{}");
                put(u"state/autosync-failures.json"_s, "[1]");
            },
            0, {}, { { conf, kOverBudget }, { failures, kOverBudget } }, { moves } },
        { "AnEmptySettingsFileFitsNoBudget", [&] { put(u"velmora.conf"_s, ""); }, 0, { u"velmora/velmora.conf"_s },
            {}, {} },
        { "TooLarge",
            [&] { put(u"state/folder-moves/huge.json"_s, QByteArray(9'000'000, ' ')); },
            100'000'000, {},
            { { moves + u"/huge.json"_s, u"Too large to include in a restore point ("_s + big + u")."_s } },
            { moves } },
        { "BudgetFillsThenASmallerFileFits",
            [&] {
                // The first file leaves 4000 of 10,000 bytes, so 2.json with 6000 is skipped.
                // 3.json still fits and leaves 1000, then 4.json takes 500. One file that does not
                // fit must not end the walk.
                put(u"state/folder-moves/1.json"_s, QByteArray(6000, ' '));
                put(u"state/folder-moves/2.json"_s, QByteArray(6000, ' '));
                put(u"state/folder-moves/3.json"_s, QByteArray(3000, ' '));
                put(u"state/app-moves/4.json"_s, QByteArray(500, ' '));
            },
            10'000,
            { u"state/folder-moves/1.json"_s, u"state/folder-moves/3.json"_s, u"state/app-moves/4.json"_s },
            { { moves + u"/2.json"_s, kOverBudget } }, { moves, apps } },
        { "ABudgetReachedStopsTheFolders",
            [&] {
                // A file exactly as large as the budget is still copied. Nothing is left after it,
                // so the remaining records are neither copied nor reported, yet both folders stay
                // in the locations.
                put(u"state/folder-moves/1.json"_s, QByteArray(10'000, ' '));
                put(u"state/folder-moves/2.json"_s, QByteArray(10, ' '));
                put(u"state/app-moves/3.json"_s, QByteArray(10, ' '));
            },
            10'000, { u"state/folder-moves/1.json"_s }, {}, { moves, apps } },
        { "OtherEntriesLeaveNoTrace",
            [&] {
                // A different suffix, a folder named like a record and an upper-case suffix are
                // passed over without a skip entry. The suffix match is therefore case-sensitive,
                // and the walk does not descend into sub.json.
                put(u"state/folder-moves/notes.txt"_s, "x");
                put(u"state/folder-moves/sub.json/inner.json"_s, "{}");
                put(u"state/folder-moves/A.JSON"_s, "{}");
            },
            1'000'000, {}, {}, { moves } },
        // Kept off the drive whatever a records folder holds: the status file and its variants,
        // and links that would carry the vault, its pepper, a sealed file or the script.
        { "SecretsSealedFilesAndTheScriptStayHome",
            [&] {
                put(u"secrets/vault.enc"_s, "sealed");
                put(u"secrets/.pepper"_s, "pepper");
                put(u"state/sealed.enc"_s, "sealed");
                put(u"velmora.sh"_s, "#!/bin/bash\n");
                put(u"state/folder-moves/status.json"_s, "{}");
                put(u"state/folder-moves/status.json.tmp.json"_s, "{}");
                QDir().mkpath(velmora(u"state/app-moves"_s));
                QDir().mkpath(velmora(u"state/offloads"_s));
                TreeFiles::makeLink(velmora(u"secrets/vault.enc"_s), velmora(u"state/folder-moves/vault.json"_s));
                // A relative target resolves from the folder holding the link, so this climbs from
                // state/app-moves to .velmora and reaches the pepper. The neighbouring links use
                // absolute targets, which covers both forms.
                TreeFiles::makeLink(u"../../secrets/.pepper"_s, velmora(u"state/app-moves/pepper.json"_s));
                TreeFiles::makeLink(velmora(u"state/sealed.enc"_s), velmora(u"state/offloads/sealed.json"_s));
                // The settings file itself is a link here, so its accepted name alone must not get
                // the script copied.
                TreeFiles::makeLink(velmora(u"velmora.sh"_s), conf);
                // Opening a FIFO for reading blocks until a writer appears, so the snapshot has to
                // turn it down by type before reading; otherwise this case would hang.
                QDir().mkpath(velmora(u"state/auto-sync"_s));
                ::mkfifo(QFile::encodeName(velmora(u"state/auto-sync/fifo.json"_s)).constData(), 0600);
            },
            1'000'000, {}, {},
            { moves, apps, velmora(u"state/offloads"_s), velmora(u"state/auto-sync"_s) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearSources();
        // The output folder is shared by the whole loop. Copies left by an earlier case would show
        // up in the listing at the end of this one.
        ASSERT_TRUE(QDir(m_out.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_out.path()));
        c.arrange();
        const RestorePointConfig config = snapshot(c.budget);
        EXPECT_EQ(copied(config), c.copied);
        EXPECT_EQ(config.skipped, c.skipped);
        std::vector<QString> locations;
        for (const RecordedConfigLocation &location : config.recordedLocations) {
            locations.push_back(location.path);
            EXPECT_EQ(location.group, u"Velmora records"_s);
            EXPECT_EQ(location.sizeBytes, TimeMachineManager::itemSize(location.path));
        }
        EXPECT_EQ(locations, c.locations);
        QStringList expectedFiles;
        for (const CapturedConfigFile &file : config.copiedFiles) {
            expectedFiles << file.relativePath;
            // The sources are still in place, so each copy can be compared byte for byte with its
            // original.
            EXPECT_EQ(readAll(m_out.path() + u'/' + file.relativePath), readAll(file.originalPath));
            EXPECT_EQ(file.sizeBytes, QFileInfo(file.originalPath).size());
            EXPECT_EQ(file.group, file.relativePath == u"velmora/velmora.conf"_s ? u"Velmora settings"_s
                                                                                 : u"Velmora records"_s);
        }
        // The report follows the order of capture, while the folder listing is compared in sorted
        // order.
        expectedFiles.sort();
        // Nothing else reached the snapshot folder.
        EXPECT_EQ(filesBelow(m_out.path()), expectedFiles);
    }
}

// The test creates none of these files; the verdict is about the path. The ".." steps must be
// resolved first, since state/x/../../secrets is secrets itself. The last cases guard against
// matching too much: secrets-old merely shares a prefix with secrets, and my-status.json does not
// begin with the status file's name.
TEST_F(ConfigSnapshotTest, ExcludedPaths)
{
    const QString v = home.file(u".velmora"_s);
    const std::pair<QString, bool> cases[] {
        { v + u"/secrets/vault.enc"_s, true },
        { v + u"/secrets/.pepper"_s, true },
        { v + u"/secrets"_s, true },
        { v + u"/state/x/../../secrets/a.json"_s, true },
        { v + u"/state/config.enc"_s, true },
        { v + u"/velmora.log"_s, true },
        { v + u"/velmora.sh"_s, true },
        { v + u"/state/status.json"_s, true },
        { v + u"/state/status.json.tmp"_s, true },
        { v + u"/velmora.conf"_s, false },
        { v + u"/state/folder-moves/a.json"_s, false },
        { v + u"/secrets-old/a.json"_s, false },
        { v + u"/state/my-status.json"_s, false },
    };
    for (const auto &[path, excluded] : cases)
        EXPECT_EQ(TimeMachineManager::isExcludedFromSnapshot(path), excluded) << path.toStdString();
}

// The folder counts 100 + 23 = 123 bytes, so hidden files in subfolders are included and the link
// adds nothing; following it would give 223. A missing path counts as 0 rather than as an error.
TEST_F(ConfigSnapshotTest, ItemSizes)
{
    ASSERT_TRUE(put(u"sizes/a"_s, QByteArray(100, 'a')));
    ASSERT_TRUE(put(u"sizes/deep/.b"_s, QByteArray(23, 'b')));
    ASSERT_TRUE(TreeFiles::makeLink(velmora(u"sizes/a"_s), velmora(u"sizes/link"_s)));
    EXPECT_EQ(TimeMachineManager::itemSize(velmora(u"sizes"_s)), 123);
    EXPECT_EQ(TimeMachineManager::itemSize(velmora(u"sizes/a"_s)), 100);
    EXPECT_EQ(TimeMachineManager::itemSize(velmora(u"missing"_s)), 0);
}

// Completing a batch snapshots for it, on the drive, when recording is on and the drive is there.
TEST_F(ConfigSnapshotTest, CompletingABatchSnapshotsIt)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();
    // Recording an item opens a batch by itself, so no open batch afterwards means recording was
    // refused, and a null id is returned. The id is read before the batch is completed, while it
    // can still be reached through openBatch(). The wait lets the snapshot finish before the
    // caller looks at the drive.
    const auto completeOne = [&]() -> QUuid {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = home.file(u"Music"_s);
        item.relocatedPath = perMac() + u"/Moved/Music"_s;
        QDir().mkpath(item.relocatedPath);
        manager.recordItem(item, RestoreTrigger::Tier);
        if (!manager.openBatch())
            return {};
        const QUuid id = manager.openBatch()->id;
        manager.completeActivePoint();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isSettling(); }, kWaitMs));
        return id;
    };
    const auto configFolder = [&](const QUuid &id) {
        return pointsFolder() + u'/' + uuidText(id) + u".config"_s;
    };

    // Every source missing: the folder, no manifest.
    clearSources();
    const QUuid bare = completeOne();
    ASSERT_FALSE(bare.isNull());
    EXPECT_TRUE(QFileInfo(configFolder(bare)).isDir());
    EXPECT_TRUE(filesBelow(configFolder(bare)).isEmpty());

    ASSERT_TRUE(put(u"velmora.conf"_s, "NVMe=/x\n"));
    ASSERT_TRUE(put(u"state/folder-moves/a.json"_s, R"({"phase":"done"})"));
    const QUuid full = completeOne();
    // The listing is sorted and includes the manifest. The manager's own list below holds just the
    // copied files, with the settings first.
    EXPECT_EQ(filesBelow(configFolder(full)),
        (QStringList { u"config-manifest.json"_s, u"state/folder-moves/a.json"_s, u"velmora/velmora.conf"_s }));
    ASSERT_TRUE(manager.configs().contains(full));
    EXPECT_EQ(copied(manager.configs().at(full)),
        (std::vector<QString> { u"velmora/velmora.conf"_s, u"state/folder-moves/a.json"_s }));
    // A snapshot that copied nothing leaves its empty folder but no entry in configs().
    EXPECT_FALSE(manager.configs().contains(bare));

    // Recording off: no point, no folder.
    manager.setEnabled(false);
    EXPECT_TRUE(completeOne().isNull());
    manager.setEnabled(true);
    // The snapshot of a point made while the drive is gone writes nothing anywhere.
    RestorePoint point = makePoint(0);
    // Recording was switched on again above, so the missing drive is the one thing left that can
    // stop this snapshot.
    ASSERT_TRUE(drive->unplug());
    bool done = false;
    // The callback must run even though nothing can be written; a caller waiting for it would
    // otherwise never go on.
    manager.captureConfig(point, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    EXPECT_TRUE(QDir(drive->path()).isEmpty());
}

} // namespace
