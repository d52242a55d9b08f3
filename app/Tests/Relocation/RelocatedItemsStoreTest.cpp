/*
 * Checks how relocated folders are found and judged: the text that sums up a scan, the drive path
 * read from the status file, the expected layout, and the verdict on a copy. The first cases work
 * on plain values and a temporary home, the later ones on a mounted drive. A scan started through
 * the store is asynchronous, so a change on disk is followed by a refresh and a wait before the
 * list is read. Records given straight to scan() are judged at once, without being written to
 * disk.
 */
#include "Relocation/RelocatedItemsStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "MoverTestTrees.h"
#include "RelocatedFixture.h"
#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;

namespace
{

using namespace MoverTests;

TEST(ScanDiagnosticTest, SummaryLines)
{
    struct Case {
        const char *name;
        ScanDiagnostic diagnostic;
        QString expected;
    };
    ScanDiagnostic example;
    example.nvmeMounted = true;
    example.nvmePath = u"/d"_s;
    example.perMacFolderPath = u"/d/VELM-Lab"_s;
    example.perMacFolderExists = true;
    example.layoutsFound = { u"Home"_s, u"Other"_s };
    // The summary adds the active entries of the manifests to those of the walk: 4 + 1 gives the 5
    // active expected below. The one orphan comes from the walk alone.
    example.manifestActive = 4;
    example.dirsWalked = 37;
    example.walkActive = 1;
    example.walkOrphaned = 1;
    example.elapsedSeconds = 0.43;
    ScanDiagnostic bare = example;
    bare.layoutsFound.clear();
    bare.manifestActive = bare.walkActive = bare.walkOrphaned = bare.dirsWalked = 0;
    bare.timedOut = true;
    // The time is rounded to one decimal and not cut: 5.06 is expected as 5.1, and 0.43 above as
    // 0.4.
    bare.elapsedSeconds = 5.06;
    // perMacFolderExists is left at its default, so the text names the absent folder and gives no
    // counts, although the drive is mounted.
    ScanDiagnostic unpaired;
    unpaired.nvmeMounted = true;
    unpaired.nvmePath = u"/d"_s;
    unpaired.perMacFolderPath = u"/d/VELM-Lab"_s;
    // Only the path is set. An unmounted drive is reported under the path it was looked for at,
    // and an empty diagnostic under the default path.
    ScanDiagnostic elsewhere;
    elsewhere.nvmePath = u"/mnt/fast"_s;
    const Case cases[] = {
        { "Empty", {}, u"NVMe drive not mounted at /Volumes/NVMe."_s },
        { "NotMounted", elsewhere, u"NVMe drive not mounted at /mnt/fast."_s },
        { "NoPerMacFolder",
            unpaired,
            u"NVMe mounted at /d, but /d/VELM-Lab doesn't exist on it. The discovery walk needs that folder — re-pair "
            "the drive via the wizard."_s },
        { "Example", example, u"Scanned in 0.4s · 37 NVMe dirs walked (found: Home, Other) · 5 active, 1 orphaned"_s },
        { "NothingAndTimedOut",
            bare,
            u"Scanned in 5.1s · 0 NVMe dirs walked (none of Home/System/Other/Relocated present) · 0 active, 0 "
            "orphaned · timed out — re-scan to continue"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.diagnostic.summary(), c.expected);
    }
}

TEST(DrivePathFromStatusTest, AnythingButANonEmptyPathMeansTheDefault)
{
    TempHome home;
    const QString status = home.file(u".velmora/state/status.json"_s);
    struct Case {
        const char *name;
        std::optional<QByteArray> content;
        QString expected;
    };
    // The binary case gives its length of 3 because the bytes hold a NUL, which would otherwise
    // end the string early. The last case has a space in its path, which must come through whole.
    const Case cases[] = {
        { "NoFile", std::nullopt, u"/Volumes/NVMe"_s },
        { "NotAnObject", "[\"/mnt/x\"]", u"/Volumes/NVMe"_s },
        { "Binary", QByteArray("\xff\x00\x01", 3), u"/Volumes/NVMe"_s },
        { "EmptyText", R"({"nvme_path":""})", u"/Volumes/NVMe"_s },
        { "Number", R"({"nvme_path":7})", u"/Volumes/NVMe"_s },
        { "Path", R"({"nvme_path":"/mnt/fast drive"})", u"/mnt/fast drive"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case is removed, so that a case without content meets no file
        // at all, wherever it stands in the table.
        QFile::remove(status);
        if (c.content)
            ASSERT_TRUE(writeText(status, *c.content));
        EXPECT_EQ(RelocatedItemsStore::nvmePathFromStatus(), c.expected);
    }
}

class RelocatedStoreTest : public RelocatedFixture
{
};

TEST_F(RelocatedStoreTest, TheExpectedPlaceFollowsTheDriveLayout)
{
    struct Case {
        const char *name;
        QString source;
        QString expected;
    };
    // The result is the folder that should hold the copy, not the copy itself: Documents gives
    // Home, and Library/Mail/V10 gives Home/Library/Mail. A system prefix counts only as a whole
    // path component, so /usrdata lands under Other and not under System/usr.
    const Case cases[] = {
        { "HomeChild", h(u"Documents"_s), f(u"Home"_s) },
        { "DeepInHome", h(u"Library/Mail/V10"_s), f(u"Home/Library/Mail"_s) },
        { "SystemLibrary", u"/Library/Audio"_s, f(u"System/Library"_s) },
        { "UsrLocal", u"/usr/local/x"_s, f(u"System/usr/local"_s) },
        { "PrefixIsAWholeComponent", u"/usrdata/x"_s, f(u"Other/usrdata"_s) },
        { "TopLevel", u"/x"_s, f(u"Other"_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelocatedItemsStore::expectedDriveParent(c.source), c.expected);
    }
    // A copy elsewhere while the drive is away: no layout can be worked out, so it is intact.
    MoveManifest away = manifestOf(h(u"Stuff"_s), home.file(u"elsewhere"_s), MovePhase::Done);
    ASSERT_TRUE(writeText(away.finalDst + u"/a"_s, "a"));
    // With the drive mounted, a folder of the home is expected under Home on the drive. This copy
    // exists but lies elsewhere, so only its place is at fault.
    EXPECT_EQ(RelocatedItemsStore::integrity(away), Integrity::LayoutMismatch);
    ASSERT_TRUE(drive.unplug());
    EXPECT_EQ(RelocatedItemsStore::expectedDriveParent(h(u"Documents"_s)), std::nullopt);
    EXPECT_EQ(RelocatedItemsStore::integrity(away), Integrity::Intact);
}

TEST_F(RelocatedStoreTest, ARealMoveIsIntactAndTheVerdictFollowsTheCopy)
{
    ASSERT_TRUE(MoverTestTrees::writeVariedTree(source));
    LocalFolderMover mover;
    // The expected copy path below follows from this call: the mover puts the source's own name
    // under the given parent, here Home/Music.
    const std::optional<QUuid> id =
        mover.enqueue(source, f(u"Home"_s), MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(awaitPhase(mover, *id, MovePhase::Done)) << mover.job(*id)->manifest.lastError->toStdString();
    const QString copy = f(u"Home/Music"_s);

    AutoSyncManager autoSync(&mover, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(&mover, autoSync);
    ASSERT_TRUE(awaitScan(store));
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0].id(), *id);
    EXPECT_EQ(store.items()[0].integrity, Integrity::Intact);
    EXPECT_EQ(store.items()[0].manifest.finalDst, copy);
    const ScanDiagnostic &diagnostic = store.lastScanDiagnostic();
    EXPECT_EQ(diagnostic.manifestCount, 1);
    EXPECT_EQ(diagnostic.manifestActive, 1);
    // The elapsed time differs from run to run and is matched as a pattern. The total of 1 active
    // is already reached by the manifest entry, so the walk must not count the same folder a
    // second time.
    static const QRegularExpression kSummary(
        u"^Scanned in [0-9]+\\.[0-9]s · 2 NVMe dirs walked \\(found: Home\\) · 1 active, 0 orphaned$"_s);
    EXPECT_TRUE(kSummary.match(diagnostic.summary()).hasMatch()) << diagnostic.summary().toStdString();

    struct Step {
        const char *name;
        std::function<void()> change;
        std::optional<Integrity> expected; // none: not listed
    };
    // The real copy is parked here by the first step and taken up again by the last one, which
    // leaves its usual path free for the steps between.
    const QString aside = f(u"aside"_s);
    // The steps share one disk state and must run in this order. A copy holding nothing but
    // .DS_Store is empty, and adding .hidden to it makes it intact. A plain file in the folder's
    // place is listed as missing, while a path with nothing at it drops the item from the list
    // although its record is still there.
    const Step steps[] = {
        { "OnlyDsStore",
            [&] {
                ASSERT_TRUE(QDir().rename(copy, aside));
                ASSERT_TRUE(writeText(copy + u"/.DS_Store"_s, "x"));
            },
            Integrity::Empty },
        { "AHiddenFileIsContent", [&] { ASSERT_TRUE(writeText(copy + u"/.hidden"_s, "x")); }, Integrity::Intact },
        { "APlainFile",
            [&] {
                ASSERT_TRUE(QDir(copy).removeRecursively());
                ASSERT_TRUE(writeText(copy, "not a folder"));
            },
            Integrity::Missing },
        { "Deleted", [&] { ASSERT_TRUE(QFile::remove(copy)); }, std::nullopt },
        { "OffTheLayout",
            [&] {
                // The record is changed together with the copy, because the scan takes the copy's
                // place from the manifest on disk. The files are whole again here, so the verdict
                // comes from the folder they lie in.
                MoveManifest moved = *ManifestStore::load(*id);
                moved.finalDst = f(u"Elsewhere/Music"_s);
                moved.dstParent = f(u"Elsewhere"_s);
                ASSERT_TRUE(QDir().mkpath(moved.dstParent));
                ASSERT_TRUE(QDir().rename(aside, moved.finalDst));
                putOnDisk(moved);
            },
            Integrity::LayoutMismatch },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_TRUE(awaitScan(store));
        const std::optional<RelocatedItem> item = itemAt(store, source);
        // Presence is compared first, so that a listed item is sure to have an expected verdict to
        // read below.
        ASSERT_EQ(item.has_value(), step.expected.has_value());
        if (item)
            EXPECT_EQ(item->integrity, *step.expected);
    }

    // Unplugged, the mount-point folder left behind: nothing is listed.
    ASSERT_TRUE(drive.unplug());
    ASSERT_TRUE(awaitScan(store));
    EXPECT_TRUE(store.items().empty());
    EXPECT_FALSE(store.lastScanDiagnostic().nvmeMounted);
    EXPECT_EQ(store.lastScanDiagnostic().summary(), u"NVMe drive not mounted at "_s + drive.path() + u'.');
}

TEST_F(RelocatedStoreTest, NestedRepeatedAndOtherMovesAreLeftOut)
{
    const QString projects = h(u"Projects"_s);
    const QString app = h(u"Projects/app"_s);
    ASSERT_TRUE(QDir().mkpath(projects));
    // Makes a done record and the copy it points to. The record is not written to disk, since the
    // cases hand their records to scan() themselves.
    const auto made = [&](const QString &src, const QString &relative) {
        MoveManifest m = manifestOf(src, QFileInfo(f(relative)).path(), MovePhase::Done);
        m.finalDst = f(relative);
        EXPECT_TRUE(writeText(m.finalDst + u"/kept.txt"_s, "k"));
        return m;
    };
    MoveManifest outer = made(projects, u"Home/Projects"_s);
    MoveManifest inner = made(app, u"Home/Projects/app"_s);
    ASSERT_TRUE(QDir().mkpath(app));
    // Shares its source with the outer record but has a copy of its own, so the two differ only in
    // which copy should be listed.
    MoveManifest newer = made(projects, u"Home/ProjectsCopy"_s);

    struct Case {
        const char *name;
        std::vector<MoveManifest> candidates;
        std::function<void()> before;
        int active;
        std::vector<QUuid> listed;
    };
    // Records are taken in the order given: with newer before outer, newer is kept and outer
    // dropped as a repeat. The last case moves the outer copy away, and the inner copy goes with
    // it because it lies inside. It has to stay last, since the cases before it need that copy in
    // place.
    const Case cases[] = {
        { "OnlyTheOuterFolder", { outer, inner }, [] {}, 1, { outer.id } },
        { "TheFirstOfTwoRecordsOfOneFolder", { newer, outer }, [] {}, 1, { newer.id } },
        { "NestingIsDecidedBeforeTheCopyIsLookedAt",
            { outer, inner },
            [&] {
                ASSERT_TRUE(QDir().mkpath(f(u"Other"_s)));
                ASSERT_TRUE(QDir().rename(outer.finalDst, f(u"Other/aside"_s)));
            },
            0,
            {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const RelocatedItemsStore::ScanResult result = RelocatedItemsStore::scan(c.candidates);
        // The count covers the records handed in, dropped ones included: two candidates give 2
        // here even when only one is active.
        EXPECT_EQ(result.diagnostic.manifestCount, int(c.candidates.size()));
        EXPECT_EQ(result.diagnostic.manifestActive, c.active);
        std::vector<QUuid> listed;
        for (const RelocatedItem &item : result.items) {
            // The result can also hold items found by the walk, whose ids belong to no candidate.
            // They are passed over, so that only the records are compared.
            if (std::any_of(
                    c.candidates.begin(), c.candidates.end(), [&](const MoveManifest &m) { return m.id == item.id(); }))
                listed.push_back(item.id());
        }
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(RelocatedStoreTest, OnlyDoneLinkedUserMovesAreCandidatesAndOddFilesAreSkipped)
{
    LocalFolderMover mover;
    AutoSyncManager autoSync(&mover, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(&mover, autoSync);
    struct Case {
        const char *name;
        std::function<void(MoveManifest &)> edit;
        bool listed;
    };
    // The first case is the valid record, and each other case changes a single field of it, so a
    // different outcome can only come from that field.
    const Case cases[] = {
        { "DoneLinkedUserMove", [](MoveManifest &) {}, true },
        { "SourceRemoved", [](MoveManifest &m) { m.replaceSourceWithSymlink = false; }, false },
        { "AutoSync", [](MoveManifest &m) { m.triggerSource = MoveTriggerSource::AutoSync; }, false },
        { "CollabSync", [](MoveManifest &m) { m.triggerSource = MoveTriggerSource::CollabSync; }, false },
        { "NotDone", [](MoveManifest &m) { m.phase = MovePhase::Failed; }, false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder name, because the links and copies of earlier cases stay on
        // disk and are still found by the walk.
        const QString name = u"Folder"_s + QString::number(++n);
        MoveManifest m = manifestOf(h(name), f(u"Home"_s), MovePhase::Done);
        // The edit comes before the record is written, so the scan reads the changed version.
        c.edit(m);
        ASSERT_TRUE(writeText(m.finalDst + u"/kept.txt"_s, "k"));
        ASSERT_TRUE(TreeFiles::makeLink(m.finalDst, m.src));
        putOnDisk(m);
        // Bytes that are not JSON and JSON that is not an object lie next to the real record. The
        // scan has to pass over both and still find it.
        ASSERT_TRUE(writeText(ManifestStore::folder() + u"/garbage.json"_s, QByteArray("\x00\xff{", 3)));
        ASSERT_TRUE(writeText(ManifestStore::folder() + u"/array.json"_s, "[1,2]"));
        ASSERT_TRUE(awaitScan(store));
        const std::optional<RelocatedItem> item = itemAt(store, m.src);
        // The walk still finds a linked copy; only a manifest entry keeps the record's id.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->id() == m.id, c.listed);
        // Without this the records of earlier cases would take part in the scans of later ones.
        QFile::remove(ManifestStore::url(m.id));
    }
}

TEST_F(RelocatedStoreTest, ASecondRefreshDuringAScanStartsNothing)
{
    // Neither the manager nor the store gets a mover here: a scan needs none.
    AutoSyncManager autoSync(nullptr, AutoSyncStore::shared(), {});
    RelocatedItemsStore store(nullptr, autoSync);
    QSignalSpy published(&store, &RelocatedItemsStore::itemsChanged);
    EXPECT_FALSE(store.isRefreshing());
    store.refresh();
    // The flag is already up when refresh() returns, which is what lets a second call see the
    // running scan.
    EXPECT_TRUE(store.isRefreshing());
    store.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isRefreshing(); }, kWaitMs));
    // The extra 100 ms give a second scan, had one been queued, time to publish. Without the wait
    // the count could be read as 1 too early.
    QTest::qWait(100);
    EXPECT_EQ(published.count(), 1);
}

} // namespace
