// The drive switch on two real drives: the preflight's reasons, which links are re-pointed
// and how, the records it rewrites, and a commit the service refuses.
#include "Drives/DriveSwitchEngine.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "Drives/DriveTransferModel.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/StateFiles.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Platform/Xattr.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"
#include "SwitchFixture.h"

using namespace Qt::StringLiterals;
using SwitchError = DriveSwitchEngine::SwitchError;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// Upper limit in milliseconds, two minutes, for the waits of these tests and for the run of the
// child process.
constexpr int kDriveSwitchEngineWaitMs = 120000;

// Builds a record as raw JSON, so that a test can write any phase as text. The parent is derived
// from the final path: "/mnt/d/Home/x" gives "/mnt/d/Home". The drive is UUID-OLD throughout, so a
// record that was rewritten shows by its UUID-NEW.
nlohmann::json folderMove(const QString &id, const char *phase, const QString &src, const QString &finalDst)
{
    return {
        { "id", id.toStdString() },
        { "phase", phase },
        { "src", src.toStdString() },
        { "dstParent", QFileInfo(finalDst).path().toStdString() },
        { "finalDst", finalDst.toStdString() },
        { "driveUUID", "UUID-OLD" },
        { "srcSizeKB", 12 },
    };
}

// Like folderMove, but with the keys of an app's record: originalPath is where the link now stands
// and nvmePath is the copy on the drive. An empty copy is allowed and is written as an empty
// string.
nlohmann::json appMove(const QString &id, const char *phase, const QString &original, const QString &copy)
{
    return {
        { "id", id.toStdString() },
        { "phase", phase },
        { "originalPath", original.toStdString() },
        { "nvmePath", copy.toStdString() },
        { "driveUUID", "UUID-OLD" },
    };
}

// Calls symlink directly, so the target is stored exactly as given and need not exist. False also
// when something already stands at the link's path, since symlink does not replace anything.
bool makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Files the record under its own id, so records in one folder need different ids. The id has to be
// present: reading a missing key from a constant JSON object is undefined.
void record(const char *folder, const nlohmann::json &json)
{
    SwitchFixture::writeRecord(QString::fromLatin1(folder), QString::fromStdString(json["id"]), json);
}

class SwitchTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_SWITCH_DRIVES(m_drives);
    }

    // A path in the temporary home, so on neither of the two drives; the links that a move leaves
    // behind are mostly put here.
    QString internal(const QString &relative) const
    {
        return m_home.file(relative);
    }

    // A finished app move: the marked app on the old drive, its link at `link` and its record.
    void movedApp(const QString &name, const QString &id, const QString &link)
    {
        // The mark on the copy equals the id in the record. Call this before copyAcross(), or the
        // new drive has no counterpart and the link is not re-pointed.
        const QString copy = m_drives.oldWorking() + u"/Apps/"_s + name;
        ASSERT_TRUE(SwitchFixture::makeItem(copy, id.toUtf8()));
        ASSERT_TRUE(makeLink(copy, link));
        record("app-moves", appMove(id, "done", link, copy));
    }

    SwitchFixture m_drives;
};

// One row of the preflight table. The arrange step runs on a state that would pass, and may change
// the drives, the stored records or the engine's own fields.
struct PreflightCase {
    const char *name;
    std::function<void(SwitchFixture &, DriveSwitchEngine &)> arrange;
    QString reason; // empty: the preflight passes
    // GoogleTest finds this by argument-dependent lookup and prints the name. Without it, a
    // failing case would be shown as the raw bytes of the struct.
    friend void PrintTo(const PreflightCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class PreflightTest : public SwitchTest, public ::testing::WithParamInterface<PreflightCase>
{
};

TEST_P(PreflightTest, GivesTheFirstReason)
{
    // The engine, the marker, one file and its copy together make a switch that passes. Each case
    // then alters that state, so the reason it gets can be traced to its own change.
    DriveSwitchEngine engine = m_drives.engine();
    m_drives.markNewDrive();
    ASSERT_TRUE(SwitchFixture::makeItem(m_drives.oldWorking() + u"/Home/Docs/a.txt"_s));
    ASSERT_TRUE(m_drives.copyAcross());
    GetParam().arrange(m_drives, engine);
    const std::optional<SwitchError> failed = engine.preflight();
    if (GetParam().reason.isEmpty()) {
        EXPECT_EQ(failed, std::nullopt) << failed->sentence().toStdString();
        return;
    }
    // The kind, the bare reason and the user's sentence are checked separately. The sentence is
    // fixed text with the reason in brackets at its end, such as "(the new drive isn't set up)".
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, SwitchError::Kind::PreflightFailed);
    EXPECT_EQ(failed->reason, GetParam().reason);
    EXPECT_EQ(failed->sentence(),
        u"The copy isn't complete enough to switch safely — your current drive is unchanged. ("_s + GetParam().reason
            + u')');
}

// Replaces the marker from the test body with these lines.
void marker(SwitchFixture &d, const QByteArray &lines)
{
    d.markNewDrive(lines);
}

// The rows on the marker fix how its UUID is compared with UUID-NEW. Case matters, so uuid-new is
// refused. The first volume_uuid line decides, even after a blank line. A value that is unknown,
// empty or absent does not block the switch.
const PreflightCase kPreflights[] = {
    { "CompleteCopyPasses", [](SwitchFixture &, DriveSwitchEngine &) {}, {} },
    { "FolderMissing", [](SwitchFixture &d, DriveSwitchEngine &) { QDir(d.newWorking()).removeRecursively(); },
        u"the new drive's folder is missing"_s },
    { "EmptyFolderName", [](SwitchFixture &, DriveSwitchEngine &e) { e.velmName.clear(); },
        u"the new drive's folder is missing"_s },
    { "MarkerMissing", [](SwitchFixture &d, DriveSwitchEngine &) { QFile::remove(d.newWorking() + u"/.tandrel-managed"_s); },
        u"the new drive isn't set up"_s },
    { "OtherUUID", [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "volume_uuid=UUID-ELSE\n"); },
        u"the new drive doesn't match"_s },
    { "UUIDInOtherCase", [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "volume_uuid=uuid-new\n"); },
        u"the new drive doesn't match"_s },
    { "OnlyTheFirstUUIDLineCounts",
        [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "\nvolume_uuid=UUID-NEW\nvolume_uuid=UUID-ELSE\n"); }, {} },
    { "UnknownUUID", [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "volume_uuid=unknown\n"); }, {} },
    { "NoUUIDLine", [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "host=Lab\n"); }, {} },
    { "EmptyUUIDLine", [](SwitchFixture &d, DriveSwitchEngine &) { marker(d, "volume_uuid=\n"); }, {} },
    { "NoUUIDInTheJob",
        [](SwitchFixture &d, DriveSwitchEngine &e) {
            // The marker names a different drive, yet the case passes: without a UUID in the job
            // there is nothing to compare it with. The marker on its own would fail, as the case
            // OtherUUID shows.
            marker(d, "volume_uuid=UUID-ELSE\n");
            e.destVolumeUUID.clear();
        },
        {} },
    { "FolderMoveStillCopying",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // The phase alone decides here: the move is still running, whatever has or has not
            // been copied.
            record("folder-moves", folderMove(u"m1"_s, "copying", u"/home/x"_s, d.oldWorking() + u"/Home/x"_s));
        },
        u"a move is still in progress"_s },
    { "FolderMoveNotCopiedAcross",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // A finished move inside the old working folder needs its counterpart at the same
            // relative place on the new drive. Home/Missing was never made, so there is none.
            record("folder-moves", folderMove(u"m1"_s, "done", u"/home/x"_s, d.oldWorking() + u"/Home/Missing"_s));
        },
        u"something didn't copy across"_s },
    { "FinishedFolderMoveCopied",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // The counterpart of the case before: Home/Docs was made by the test body and copied
            // across, so the same kind of record passes.
            record("folder-moves", folderMove(u"m1"_s, "done", u"/home/x"_s, d.oldWorking() + u"/Home/Docs"_s));
        },
        {} },
    { "FinishedFolderMoveElsewhere",
        [](SwitchFixture &, DriveSwitchEngine &) {
            // The destination lies outside the old working folder, so it is not part of this
            // switch, and its absence is no obstacle.
            record("folder-moves", folderMove(u"m1"_s, "done", u"/home/x"_s, u"/mnt/other/VELM-Lab/Home/Gone"_s));
        },
        {} },
    { "FinishedFolderMoveInASiblingFolder",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // The path starts with the same characters as the old working folder but belongs to
            // its neighbour, whose name ends in "-2". The match has to stop at a slash; a plain
            // prefix test would look for a copy and fail the switch.
            record("folder-moves", folderMove(u"m1"_s, "done", u"/home/x"_s, d.oldWorking() + u"-2/Home/Gone"_s));
        },
        {} },
    { "WaitingFailedAndCancelledMovesDoNotCount",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // None of the three destinations exists on the new drive, so the case would fail if
            // any of these phases were treated as finished or as running.
            record("folder-moves", folderMove(u"m1"_s, "waitingForDrive", u"/home/x"_s, d.oldWorking() + u"/Home/G1"_s));
            record("folder-moves", folderMove(u"m2"_s, "failed", u"/home/y"_s, d.oldWorking() + u"/Home/G2"_s));
            record("folder-moves", folderMove(u"m3"_s, "cancelled", u"/home/z"_s, d.oldWorking() + u"/Home/G3"_s));
        },
        {} },
    { "AppMoveStillLinking",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // Linking comes after the copying, but the move is not done, so it still blocks the
            // switch.
            record("app-moves", appMove(u"a1"_s, "linking", u"/apps/T.app"_s, d.oldWorking() + u"/Apps/T.app"_s));
        },
        u"an app move is still in progress"_s },
    { "AppNotCopiedAcross",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // No T.app was ever made on the old drive, so the copy lacks it; the finished record
            // alone is enough to demand it.
            record("app-moves", appMove(u"a1"_s, "done", u"/apps/T.app"_s, d.oldWorking() + u"/Apps/T.app"_s));
        },
        u"an app didn't copy across"_s },
    { "FolderMovesComeBeforeAppMoves",
        [](SwitchFixture &d, DriveSwitchEngine &) {
            // Both kinds of record would fail, and the app's is written first. The expected reason
            // is the folder's, so the order of the checks decides and not the order of writing.
            record("app-moves", appMove(u"a1"_s, "copying", u"/apps/T.app"_s, d.oldWorking() + u"/Apps/T.app"_s));
            record("folder-moves", folderMove(u"m1"_s, "hashing", u"/home/x"_s, d.oldWorking() + u"/Home/x"_s));
        },
        u"a move is still in progress"_s },
    { "UnparsableRecordsAreSkipped",
        [](SwitchFixture &, DriveSwitchEngine &) {
            // Three files that must not count: cut-off JSON, an array instead of an object, and a
            // well-formed record whose name does not end in .json. They mention the phase
            // "copying", so reading one of them as a record would give the reason "a move is still
            // in progress".
            QDir().mkpath(stateURL(u"folder-moves"_s));
            TreeFiles::writeFile(stateURL(u"folder-moves/broken.json"_s), "{\"phase\": \"copying\"");
            TreeFiles::writeFile(stateURL(u"folder-moves/list.json"_s), "[\"copying\"]");
            TreeFiles::writeFile(stateURL(u"folder-moves/copying.txt"_s), "{\"phase\": \"copying\"}");
        },
        {} },
};

INSTANTIATE_TEST_SUITE_P(Reasons, PreflightTest, ::testing::ValuesIn(kPreflights), CaseName());

// Which links move over: marked app links and the links of finished folder moves, only into
// a copy that exists on the new drive.
TEST_F(SwitchTest, RepointsOnlyTheLinksThatLeadIntoACopyOfTheOldWorkingFolder)
{
    m_drives.markNewDrive();
    const QString old = m_drives.oldWorking();
    // A marked app and its link.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Apps/Tool.app/Contents/Info.plist"_s));
    // The mark goes on the app folder itself and not on the file inside it, because the folder is
    // what the link leads to.
    ASSERT_TRUE(bool(Xattr::set(old + u"/Apps/Tool.app"_s, u"com.velmora.relocated"_s, "app-1")));
    const QString appLink = internal(u"Applications/Tool.app"_s);
    ASSERT_TRUE(makeLink(old + u"/Apps/Tool.app"_s, appLink));
    record("app-moves", appMove(u"app-1"_s, "done", appLink, old + u"/Apps/Tool.app"_s));
    // An app whose item carries no mark, one outside the working folder, one in a sibling folder
    // and one whose copy is missing on the new drive.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Apps/Plain.app"_s));
    // This app has a record, a link and later a copy, so the missing mark is the one thing that
    // can keep its link where it is.
    ASSERT_TRUE(makeLink(old + u"/Apps/Plain.app"_s, internal(u"Applications/Plain.app"_s)));
    record("app-moves", appMove(u"app-2"_s, "done", internal(u"Applications/Plain.app"_s), old + u"/Apps/Plain.app"_s));
    ASSERT_TRUE(SwitchFixture::makeItem(m_drives.oldDrive.path() + u"/Elsewhere.app"_s, "app-3"));
    ASSERT_TRUE(makeLink(m_drives.oldDrive.path() + u"/Elsewhere.app"_s, internal(u"Applications/Elsewhere.app"_s)));
    record("app-moves", appMove(u"app-3"_s, "done", internal(u"Applications/Elsewhere.app"_s), {}));
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"-2/Apps/Sibling.app"_s, "app-4"));
    // The sibling folder is filled on the new drive as well. A missing copy can therefore not be
    // the reason why this link stays; what remains is the boundary of the working folder.
    ASSERT_TRUE(SwitchFixture::makeItem(m_drives.newWorking() + u"-2/Apps/Sibling.app"_s, "app-4"));
    ASSERT_TRUE(makeLink(old + u"-2/Apps/Sibling.app"_s, internal(u"Applications/Sibling.app"_s)));
    record("app-moves", appMove(u"app-4"_s, "done", internal(u"Applications/Sibling.app"_s), {}));
    // A finished folder move with per-file links (one with an odd name), and a relative link
    // into its copy; an unmarked link into another move's copy is not this move's.
    const QString docs = internal(u"Documents"_s);
    // A plain name, one in a subfolder with a space, one with both kinds of quotes and a line
    // break, and one that starts with a dash. Names like these break code that splits lines or
    // hands a path to a command as an option.
    const QStringList names { u"a.txt"_s, u"sub/b c.txt"_s, u"it's \"odd\"\nname.txt"_s, u"-dash.txt"_s };
    for (const QString &name : names) {
        ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Home/Documents/"_s + name));
        ASSERT_TRUE(makeLink(old + u"/Home/Documents/"_s + name, docs + u'/' + name));
    }
    // The link stands in Documents but leads into the copy of Music. Lying in the folder of a
    // finished move is not enough: the target must lie in that move's own copy.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Home/Music/song.mp3"_s));
    ASSERT_TRUE(makeLink(old + u"/Home/Music/song.mp3"_s, docs + u"/song.mp3"_s));
    // An ordinary file among the links, which has to come through the switch with its content
    // unchanged.
    ASSERT_TRUE(TreeFiles::writeFile(docs + u"/new-local.txt"_s, "kept\n"));
    record("folder-moves", folderMove(u"move-1"_s, "done", docs, old + u"/Home/Documents"_s));
    // Unfinished or relative records are not walked.
    ASSERT_TRUE(makeLink(old + u"/Home/Music/song.mp3"_s, internal(u"Music/song.mp3"_s)));
    // This record has a link and a copy, but its phase is failed, so the link in Music must stay.
    // The record after it is finished, but its source is a relative path and names no definite
    // folder.
    record("folder-moves", folderMove(u"move-2"_s, "failed", internal(u"Music"_s), old + u"/Home/Music"_s));
    record("folder-moves", folderMove(u"move-3"_s, "done", u"Music"_s, old + u"/Home/Music"_s));
    // What has been made so far gets its counterpart on the new drive here. Anything made on the
    // old drive after this line counts as not copied.
    ASSERT_TRUE(m_drives.copyAcross());
    // Only now, so that the new drive lacks it.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Apps/Late.app"_s, "app-5"));
    ASSERT_TRUE(makeLink(old + u"/Apps/Late.app"_s, internal(u"Applications/Late.app"_s)));
    record("app-moves", appMove(u"app-5"_s, "done", internal(u"Applications/Late.app"_s), {}));

    const DriveSwitchEngine engine = m_drives.engine();
    const std::vector<DriveSwitchEngine::Repoint> found = engine.collectRepoints();
    std::vector<QString> links;
    // The new target is checked against mapped() while the links still lead to the old drive; once
    // they are re-pointed, linkTarget would already give the new path.
    for (const DriveSwitchEngine::Repoint &r : found) {
        links.push_back(r.link);
        EXPECT_EQ(r.newTarget, *engine.mapped(SwitchFixture::linkTarget(r.link)));
    }
    // Both lists are sorted, so the test does not depend on the order in which links are found.
    // Five are expected: one app link and four file links.
    std::sort(links.begin(), links.end());
    std::vector<QString> expected { appLink };
    for (const QString &name : names)
        expected.push_back(docs + u'/' + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);

    // A poller that follows the app link all along never finds it missing.
    std::atomic_bool stop { false };
    // stat follows the link, so a miss means that the link was gone or led nowhere at that moment.
    // Deleting a link and then making it anew would leave such a gap; replacing it in one step
    // does not.
    std::atomic_int missing { 0 };
    std::atomic_int looks { 0 };
    std::thread poller([&] {
        const QByteArray path = QFile::encodeName(appLink);
        while (!stop) {
            struct stat facts {};
            if (::stat(path.constData(), &facts) != 0)
                ++missing;
            ++looks;
        }
    });
    // Waits until the poller has looked more than 100 times, so it is certainly running when the
    // first link is changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks > 100; }, kDriveSwitchEngineWaitMs));
    for (const DriveSwitchEngine::Repoint &r : found) {
        EXPECT_FALSE(DriveSwitchEngine::isProtected(r));
        EXPECT_EQ(engine.repoint(r), std::nullopt);
    }
    stop = true;
    // Joined before the count is read, so no late look can be missed.
    poller.join();
    EXPECT_EQ(missing, 0);

    const QString fresh = m_drives.newWorking();
    EXPECT_EQ(SwitchFixture::linkTarget(appLink), fresh + u"/Apps/Tool.app"_s);
    // The mark is read through the link, so it now comes from the copy on the new drive and has to
    // be the record's id there too.
    EXPECT_EQ(SwitchFixture::markOf(appLink), "app-1");
    for (const QString &name : names) {
        EXPECT_EQ(SwitchFixture::linkTarget(docs + u'/' + name), fresh + u"/Home/Documents/"_s + name);
        EXPECT_EQ(contentOf(docs + u'/' + name), contentOf(old + u"/Home/Documents/"_s + name));
        // Folder moves set no mark, and none is made up.
        EXPECT_EQ(SwitchFixture::markOf(docs + u'/' + name), QByteArray());
    }
    // From here on come the links that must not have moved, one for each rule: another move's
    // copy, a failed move, no mark, outside the working folder, a sibling folder and a missing
    // copy.
    EXPECT_EQ(SwitchFixture::linkTarget(docs + u"/song.mp3"_s), old + u"/Home/Music/song.mp3"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(internal(u"Music/song.mp3"_s)), old + u"/Home/Music/song.mp3"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(internal(u"Applications/Plain.app"_s)), old + u"/Apps/Plain.app"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(internal(u"Applications/Elsewhere.app"_s)),
        m_drives.oldDrive.path() + u"/Elsewhere.app"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(internal(u"Applications/Sibling.app"_s)), old + u"-2/Apps/Sibling.app"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(internal(u"Applications/Late.app"_s)), old + u"/Apps/Late.app"_s);
    EXPECT_EQ(contentOf(docs + u"/new-local.txt"_s), "kept\n");
    // No temporary link is left beside any of them.
    EXPECT_TRUE(QDir(docs).entryList({ u".vl-relink-*"_s }, QDir::System | QDir::Hidden).isEmpty());
}

// A folder moved as a whole leaves one link: it moves over too.
TEST_F(SwitchTest, RepointsTheLinkOfAWholeFolder)
{
    m_drives.markNewDrive();
    const QString old = m_drives.oldWorking();
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Home/Pictures/p.jpg"_s));
    // Here the record's source is itself the link, not a folder with links inside, so there is
    // nothing to walk through and one result is expected.
    const QString link = internal(u"Pictures"_s);
    ASSERT_TRUE(makeLink(old + u"/Home/Pictures"_s, link));
    record("folder-moves", folderMove(u"move-1"_s, "done", link, old + u"/Home/Pictures"_s));
    ASSERT_TRUE(m_drives.copyAcross());
    const std::vector<DriveSwitchEngine::Repoint> found = m_drives.engine().collectRepoints();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (DriveSwitchEngine::Repoint { link, m_drives.newWorking() + u"/Home/Pictures"_s, u"move-1"_s, false }));
    // A fresh engine is made for the call, which works because the result of collectRepoints()
    // carries the link and its target with it.
    EXPECT_EQ(m_drives.engine().repoint(found[0]), std::nullopt);
    EXPECT_EQ(SwitchFixture::linkTarget(link), m_drives.newWorking() + u"/Home/Pictures"_s);
    EXPECT_EQ(contentOf(link + u"/p.jpg"_s), contentOf(old + u"/Home/Pictures/p.jpg"_s));
}

TEST_F(SwitchTest, RecordsAreRewrittenOnlyWhereAPathMoved)
{
    const QString old = m_drives.oldWorking();
    const QString fresh = m_drives.newWorking();
    nlohmann::json inside = folderMove(u"in"_s, "done", u"/home/x"_s, old + u"/Home/x"_s);
    // Values the switch has no business with: a date, a fraction, a flag and a null. They must be
    // in the file afterwards exactly as they are here.
    inside["cleanupStartedAt"] = "2026-01-05T10:00:00Z";
    inside["fractionDone"] = 0.5;
    inside["replaceSourceWithSymlink"] = true;
    inside["lastError"] = nullptr;
    record("folder-moves", inside);
    // The move is not finished, yet its record is rewritten below. Unlike the links, which are
    // re-pointed for finished moves, records follow the path they name, whatever the phase.
    record("folder-moves", folderMove(u"waiting"_s, "waitingForDrive", u"/home/w"_s, old + u"/Home/w"_s));
    record("folder-moves", folderMove(u"outside"_s, "done", u"/home/o"_s, u"/mnt/other/VELM-Lab/Home/o"_s));
    record("folder-moves", folderMove(u"sibling"_s, "done", u"/home/s"_s, old + u"-mini/Home/s"_s));
    // Already on the new drive with the new UUID, so there is nothing to change and the file must
    // not be written again.
    nlohmann::json already = folderMove(u"already"_s, "done", u"/home/a"_s, fresh + u"/Home/a"_s);
    already["driveUUID"] = "UUID-NEW";
    record("folder-moves", already);
    record("app-moves", appMove(u"app"_s, "done", u"/apps/T.app"_s, old + u"/Apps/T.app"_s));
    QDir().mkpath(stateURL(u"app-moves"_s));
    const QString broken = stateURL(u"app-moves/broken.json"_s);
    // Cut-off JSON that does contain the old path. Replacing text blindly would alter it; the test
    // expects the same bytes afterwards.
    const QByteArray brokenText = "{\"nvmePath\": \"" + old.toUtf8() + "/Apps/B.app\"";
    ASSERT_TRUE(TreeFiles::writeFile(broken, brokenText));

    // The inode is noted along with the text, because a file replaced by an identical one would
    // have the same text but another inode.
    struct stat before[3] {};
    const QString untouched[3] = { SwitchFixture::recordPath(u"folder-moves"_s, u"outside"_s),
        SwitchFixture::recordPath(u"folder-moves"_s, u"sibling"_s),
        SwitchFixture::recordPath(u"folder-moves"_s, u"already"_s) };
    QByteArray untouchedText[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::stat(QFile::encodeName(untouched[i]).constData(), &before[i]), 0);
        untouchedText[i] = contentOf(untouched[i]);
    }

    m_drives.engine().rewriteRecords();

    // Starts from the record as written and changes three values: for Home/x, the parent becomes
    // Home on the new drive, the final path Home/x there, and the UUID the new one. Comparing the
    // whole text shows that nothing else was touched.
    nlohmann::json expected = inside;
    expected["dstParent"] = (fresh + u"/Home"_s).toStdString();
    expected["finalDst"] = (fresh + u"/Home/x"_s).toStdString();
    expected["driveUUID"] = "UUID-NEW";
    // Pretty-printed with sorted keys; every value it did not map is kept as it was.
    EXPECT_EQ(contentOf(SwitchFixture::recordPath(u"folder-moves"_s, u"in"_s)), QByteArray::fromStdString(expected.dump(2) + '\n'));
    const nlohmann::json waiting = SwitchFixture::readRecord(u"folder-moves"_s, u"waiting"_s);
    EXPECT_EQ(waiting["finalDst"], (fresh + u"/Home/w"_s).toStdString());
    EXPECT_EQ(waiting["driveUUID"], "UUID-NEW");
    // The source is a path in the user's home and not on the drive, so it stays, as does
    // originalPath in the app's record below.
    EXPECT_EQ(waiting["src"], "/home/w");
    const nlohmann::json app = SwitchFixture::readRecord(u"app-moves"_s, u"app"_s);
    EXPECT_EQ(app["nvmePath"], (fresh + u"/Apps/T.app"_s).toStdString());
    EXPECT_EQ(app["originalPath"], "/apps/T.app");
    EXPECT_EQ(app["driveUUID"], "UUID-NEW");
    // The rewritten file must still be readable and writable by its owner alone.
    EXPECT_EQ(modeOf(SwitchFixture::recordPath(u"app-moves"_s, u"app"_s)), 0600);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(untouched[i].toStdString());
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(untouched[i]).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before[i].st_ino);
        EXPECT_EQ(contentOf(untouched[i]), untouchedText[i]);
    }
    EXPECT_EQ(contentOf(broken), brokenText);

    // A second pass finds nothing left to change.
    struct stat first {};
    ::stat(QFile::encodeName(SwitchFixture::recordPath(u"folder-moves"_s, u"in"_s)).constData(), &first);
    // Run again, the records already name the new drive. An unchanged inode shows that the file
    // was not replaced a second time.
    m_drives.engine().rewriteRecords();
    struct stat second {};
    ::stat(QFile::encodeName(SwitchFixture::recordPath(u"folder-moves"_s, u"in"_s)).constData(), &second);
    EXPECT_EQ(first.st_ino, second.st_ino);
}

// The whole run against the real service, which has no copied job: the links and records
// move over, and the refused commit is the switch's failure with the service's own words.
TEST_F(SwitchTest, ARefusedCommitFailsTheSwitchWithTheServicesReason)
{
    ScopedEnvironment environment;
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    ASSERT_TRUE(m_script.installForApplication(environment));
    // Kept in a variable so that the last line can compare the file with it: an unchanged
    // configuration shows that the service has not gone over to the new drive.
    const QString config = u"NVMe=\""_s + m_drives.oldDrive.path() + u"\"\n"_s;
    m_script.writeConfig(config);
    m_drives.markNewDrive();
    const QString appLink = internal(u"Applications/Tool.app"_s);
    movedApp(u"Tool.app"_s, u"app-1"_s, appLink);
    ASSERT_TRUE(m_drives.copyAcross());

    DriveTransferModel model;
    std::vector<QString> lines;
    // A line is added at every signal that finds a message set. The exact list below therefore
    // fixes the order of the steps and also catches a message announced twice.
    QObject::connect(&model, &DriveTransferModel::changed, [&] {
        if (model.switchMessage())
            lines.push_back(*model.switchMessage());
    });
    // Two layers with different meanings: the outer one is filled when the callback has run, the
    // inner one holds the error, if any. A single optional could not tell success from an answer
    // still to come.
    std::optional<std::optional<SwitchError>> result;
    // The engine is a temporary that ends with this statement, while the result is awaited
    // afterwards, so the run cannot rely on that object staying alive.
    m_drives.engine().run(model, [&result](std::optional<SwitchError> failed) { result = failed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kDriveSwitchEngineWaitMs));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, (SwitchError { SwitchError::Kind::SwitchFailed, u"Transfer is not ready to finalise."_s }));
    EXPECT_EQ((*result)->sentence(),
        u"Couldn't finish switching to the new drive. Your old drive still has everything. (Transfer is not ready to finalise.)"_s);
    EXPECT_EQ(lines,
        (std::vector<QString> { u"Checking the copy…"_s, u"Finding what to move over…"_s,
            u"Updating links to the new drive…"_s, u"Updating records…"_s, u"Switching over…"_s }));
    // The refusal comes in the last step, so the links and records have already moved and are not
    // moved back. The old drive keeps its files, as the sentence tells the user.
    EXPECT_EQ(SwitchFixture::linkTarget(appLink), m_drives.newWorking() + u"/Apps/Tool.app"_s);
    EXPECT_EQ(SwitchFixture::readRecord(u"app-moves"_s, u"app-1"_s)["driveUUID"], "UUID-NEW");
    EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s), config);
}

// A link in a folder nobody may change, even root: the one privileged line fails on it, the
// switch says so and the service is never asked to commit.
// Many links re-pointed side by side: every one, or, when one cannot be changed, every one
// before it, with that one told and no temporary name left in any folder.
TEST_F(SwitchTest, RepointsManyLinksSideBySideAsInOrder)
{
    const QString old = m_drives.oldWorking();
    const QString fresh = m_drives.newWorking();
    // A single file on each side is enough, as the subject is the links and not what they lead to.
    // All of them share this target, and no copying across is needed.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Home/f"_s));
    ASSERT_TRUE(SwitchFixture::makeItem(fresh + u"/Home/f"_s));
    // Three folders of 150 links in a row; the middle one lives on a drive of ours, where it
    // can be made immutable.
    const QStringList folders { internal(u"A"_s), m_drives.oldDrive.path() + u"/Frozen"_s, internal(u"B"_s) };
    // Filled folder by folder, so the index tells where a link stands: 0 to 149 in A, 150 to 299
    // in Frozen, 300 to 449 in B. The checks at the end depend on this order.
    std::vector<DriveSwitchEngine::Repoint> repoints;
    for (const QString &folder : folders) {
        for (int i = 0; i < 150; ++i) {
            const QString link = folder + u"/n"_s + QString::number(i);
            ASSERT_TRUE(makeLink(old + u"/Home/f"_s, link));
            repoints.push_back({ link, fresh + u"/Home/f"_s, u"move-1"_s, false });
        }
    }
    const auto leftovers = [&] {
        qsizetype found = 0;
        for (const QString &folder : folders)
            found += QDir(folder).entryList({ u".vl-relink-*"_s }, QDir::System | QDir::Hidden).size();
        return found;
    };
    const DriveSwitchEngine engine = m_drives.engine();
    // Back onto the old drive afterwards, the same way.
    std::vector<DriveSwitchEngine::Repoint> back = repoints;
    // The same links with the old target. Running this list after the first one returns every link
    // to its starting point, so the failing pass below begins from a known state.
    for (DriveSwitchEngine::Repoint &r : back)
        r.newTarget = old + u"/Home/f"_s;
    EXPECT_EQ(engine.repointAll(repoints), std::nullopt);
    for (const DriveSwitchEngine::Repoint &r : repoints)
        EXPECT_EQ(SwitchFixture::linkTarget(r.link), fresh + u"/Home/f"_s) << r.link.toStdString();
    EXPECT_EQ(engine.repointAll(back), std::nullopt);
    EXPECT_EQ(leftovers(), 0);

    QProcess chattr;
    // With the immutable flag on the folder, no entry can be made, renamed or removed in it, not
    // even by root. Setting it needs privileges and a file system that supports it; otherwise the
    // rest of the test is skipped.
    chattr.start(u"chattr"_s, { u"+i"_s, folders[1] });
    if (!chattr.waitForFinished(30000) || chattr.exitCode() != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Set up straight after freezing, so the flag is taken off on every way out, a failed
    // assertion included. While it is on, the folder could not be cleared away.
    const auto thaw = qScopeGuard([&] { QProcess::execute(u"chattr"_s, { u"-i"_s, folders[1] }); });
    // The reported link is n0 in Frozen, index 150, the first in order that cannot be changed. The
    // answer must be this one, whichever of the links handled side by side fails earliest in time.
    EXPECT_EQ(engine.repointAll(repoints),
        (SwitchError { SwitchError::Kind::SwitchFailed, u"couldn't prepare a link at n0"_s }));
    // Index 149 must be on the new drive and index 150 still on the old one: the links before the
    // failure are finished even though the work does not run strictly one after another.
    for (std::size_t i = 0; i < repoints.size(); ++i) {
        const QString target = SwitchFixture::linkTarget(repoints[i].link);
        if (i < 150)
            EXPECT_EQ(target, fresh + u"/Home/f"_s) << repoints[i].link.toStdString();
        else if (i < 300)
            EXPECT_EQ(target, old + u"/Home/f"_s) << repoints[i].link.toStdString();
        else // beyond the failure a link may have moved over already: either leads to a copy
            EXPECT_TRUE(target == old + u"/Home/f"_s || target == fresh + u"/Home/f"_s) << target.toStdString();
    }
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(SwitchTest, AProtectedLinkThatCannotBeChangedFailsBeforeTheCommit)
{
    ScopedEnvironment environment;
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    ASSERT_TRUE(m_script.installForApplication(environment));
    m_script.writeConfig(u"NVMe=\""_s + m_drives.oldDrive.path() + u"\"\n"_s);
    m_drives.markNewDrive();
    const QString old = m_drives.oldWorking();
    // Both copies and links are valid, so the one difference between the two apps is the folder in
    // which the link stands.
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Apps/Tool.app"_s, "app-1"));
    ASSERT_TRUE(SwitchFixture::makeItem(old + u"/Apps/Other.app"_s, "app-2"));
    // The folder lives on a drive of ours, where it can be made immutable.
    const QString frozen = m_drives.oldDrive.path() + u"/Frozen"_s;
    const QString first = frozen + u"/Tool.app"_s;
    ASSERT_TRUE(makeLink(old + u"/Apps/Tool.app"_s, first));
    const QString second = internal(u"Applications/Other.app"_s);
    ASSERT_TRUE(makeLink(old + u"/Apps/Other.app"_s, second));
    // The records name links in different places, one on the drive's Frozen folder and one in the
    // temporary home, so the run has to handle a protected and a writable link.
    record("app-moves", appMove(u"app-1"_s, "done", first, old + u"/Apps/Tool.app"_s));
    record("app-moves", appMove(u"app-2"_s, "done", second, old + u"/Apps/Other.app"_s));
    ASSERT_TRUE(m_drives.copyAcross());
    QProcess chattr;
    // Frozen only after the link is made and the copy taken, since nothing can be added to the
    // folder from here on.
    chattr.start(u"chattr"_s, { u"+i"_s, frozen });
    if (!chattr.waitForFinished(30000) || chattr.exitCode() != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const auto thaw = qScopeGuard([&] { QProcess::execute(u"chattr"_s, { u"-i"_s, frozen }); });
    PrivilegedSession::shared().setRunner(
        std::make_unique<PkexecRunner>(m_script.writeExecutable(u"bin/pkexec"_s, u"#!/bin/sh\nexec \"$@\"\n"_s)));
    // The session is shared by the whole process, so the runner is taken out again at the end, or
    // later tests would go through this script.
    const auto restore = qScopeGuard([] { PrivilegedSession::shared().setRunner(nullptr); });

    DriveTransferModel model;
    std::optional<std::optional<SwitchError>> result;
    m_drives.engine().run(model, [&result](std::optional<SwitchError> failed) { result = failed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kDriveSwitchEngineWaitMs));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, (SwitchError { SwitchError::Kind::SwitchFailed, u"couldn't update protected app links"_s }));
    // The last message is still the request for permission: the run ended there and never came to
    // the steps for writable links and records.
    EXPECT_EQ(model.switchMessage(), u"Asking for permission to update app links…"_s);
    EXPECT_EQ(SwitchFixture::linkTarget(first), old + u"/Apps/Tool.app"_s);
    // The writable link comes after the protected ones: it was never reached.
    EXPECT_EQ(SwitchFixture::linkTarget(second), old + u"/Apps/Other.app"_s);
    EXPECT_EQ(SwitchFixture::readRecord(u"app-moves"_s, u"app-2"_s)["driveUUID"], "UUID-OLD");
    // Nothing was committed: the service still names the old drive.
    EXPECT_EQ(m_script.readFile(m_script.velmoraDir() + u"/velmora.conf"_s),
        u"NVMe=\""_s + m_drives.oldDrive.path() + u"\"\n"_s);
}

} // namespace

namespace
{

// Administrator lines of a child running as the test user, run as root by this process: the
// child's pkexec writes its arguments into one FIFO and prints what the command writes to
// the other, as the real one prints the command's output.
class RootRelay
{
public:
    // The folder is opened to others because a temporary folder admits only its owner. Modes are
    // set a second time with chmod since mkfifo applies the umask: with 022, the requested 0622
    // would become 0600, and the child could not write its request. The thread starts only if both
    // pipes are ready.
    RootRelay()
        : m_folder(u"/tmp/velmora-relay-XXXXXX"_s)
    {
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
        m_in = QFile::encodeName(m_folder.filePath(u"in"_s));
        m_out = QFile::encodeName(m_folder.filePath(u"out"_s));
        m_ready = ::mkfifo(m_in.constData(), 0622) == 0 && ::mkfifo(m_out.constData(), 0644) == 0
            && ::chmod(m_in.constData(), 0622) == 0 && ::chmod(m_out.constData(), 0644) == 0;
        if (m_ready)
            m_thread = std::thread([this] { serve(); });
    }
    // The thread uses the members, so it has to end before they are destroyed. While it waits for
    // a request, it notices the stop within about 100 ms.
    ~RootRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool isReady() const
    {
        return m_ready;
    }
    // Counts the commands that have run to their end, which lets a test prove how many
    // administrator lines were needed.
    int served() const
    {
        return m_served;
    }
    // The text of the child's script. Every argument is followed by a zero byte, the one byte an
    // argument cannot contain, so line breaks and quotes pass unharmed. The script then prints
    // what comes back until the writing side closes; its exit status is that of cat, not of the
    // command.
    QString pkexec() const
    {
        return u"#!/bin/sh\nprintf '%s\\0' \"$@\" > '"_s + QFile::decodeName(m_in) + u"'\nexec cat '"_s
            + QFile::decodeName(m_out) + u"'\n"_s;
    }

private:
    // Handles one request per round: collect the arguments, run the command with its output going
    // to the second pipe, wait for its end, then open the first pipe anew.
    void serve()
    {
        while (!m_stop) {
            // Non-blocking, so that opening succeeds while nobody is writing yet. A blocking open
            // would hold the thread here, where it could not see the request to stop.
            const int in = ::open(m_in.constData(), O_RDONLY | O_NONBLOCK);
            if (in < 0)
                return;
            QByteArray request;
            bool ended = false;
            while (!m_stop && !ended) {
                // Waits in steps of 100 ms, so the stop flag is looked at regularly even if no
                // request ever comes.
                pollfd wait { in, POLLIN, 0 };
                if (::poll(&wait, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                // A read of zero bytes means that no writer is connected. Before the first byte
                // this is merely waiting, with a short sleep to avoid a busy loop; after it, the
                // writer has closed the pipe and the request is complete.
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n > 0)
                    request.append(buffer, int(n));
                else if (n == 0 && !request.isEmpty())
                    ended = true;
                else if (n == 0)
                    ::usleep(10000);
            }
            ::close(in);
            if (!ended)
                return;
            // The zero byte after the last argument yields one empty piece too many: "a", zero,
            // "b", zero splits into "a", "b" and an empty one. Just that piece is dropped, so an
            // argument that is really empty survives.
            QList<QByteArray> args = request.split('\0');
            if (!args.isEmpty() && args.back().isEmpty())
                args.pop_back();
            // The pointers lead into the byte arrays of args, which must stay unchanged until the
            // command is started. execv needs the null pointer at the end. The list is built
            // before the fork, because the child of a process with several threads should not
            // allocate memory.
            std::vector<char *> argv;
            for (QByteArray &arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            // Opening for writing blocks until the child's cat has opened the other end, so no
            // output is lost.
            const int out = ::open(m_out.constData(), O_WRONLY);
            const pid_t child = ::fork();
            if (child == 0) {
                ::dup2(out, 1);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ::close(out);
            // The parent's end is closed before the wait: cat sees the end of its input only when
            // no writer is left, so the last one has to be the command itself.
            int status = 0;
            ::waitpid(child, &status, 0);
            ++m_served;
        }
    }

    // The thread is declared last and uses the members above it; it is started in the
    // constructor's body, when they are all set up.
    QTemporaryDir m_folder;
    QByteArray m_in;
    QByteArray m_out;
    bool m_ready = false;
    std::atomic_bool m_stop { false };
    std::atomic_int m_served { 0 };
    std::thread m_thread;
};

// Run as the unprivileged user, whom root would hide: links in a folder only root may change
// are re-pointed through one administrator line, odd names and all; a declined prompt changes
// nothing.
TEST(ProtectedLinksTest, AreRepointedWithAdministratorRights)
{
    // The test runs in two processes. The parent prepares drives, links and the relay, then starts
    // this same test as the test user, who takes the branch below. The paths reach the child
    // through variables like this one.
    const QString protectedFolder = qEnvironmentVariable("VELMORA_TEST_PROTECTED");
    // An apostrophe with double quotes, a space with a dollar sign, and a line break. Put unquoted
    // or badly quoted into one command line, these would be split, expanded or cut short.
    const QStringList names { u"Team's \"Tool\".app"_s, u"Two words $HOME.app"_s, u"Line\nfeed.app"_s };
    if (TestUser::isChild()) {
        const QString old = qEnvironmentVariable("VELMORA_TEST_OLD") + u"/VELM-Lab"_s;
        const QString fresh = qEnvironmentVariable("VELMORA_TEST_NEW") + u"/VELM-Lab"_s;
        int i = 0;
        for (const QString &name : names) {
            // Written by the child, whose own state folder the engine reads. The ids app-0 to
            // app-2 follow the order of the names and come back as marks below.
            SwitchFixture::writeRecord(u"app-moves"_s, u"app-%1"_s.arg(i),
                appMove(u"app-%1"_s.arg(i), "done", protectedFolder + u'/' + name, old + u"/Apps/"_s + name));
            ++i;
        }
        // Put together by hand from the variables, as the child has no SwitchFixture of its own.
        DriveSwitchEngine engine {
            .sourceRoot = qEnvironmentVariable("VELMORA_TEST_OLD"),
            .destRoot = qEnvironmentVariable("VELMORA_TEST_NEW"),
            .velmName = u"VELM-Lab"_s,
            .destVolumeUUID = u"UUID-NEW"_s,
            .scriptPath = {},
            .relocatedAttribute = u"com.velmora.relocated"_s,
        };
        ASSERT_EQ(engine.preflight(), std::nullopt);
        const std::vector<DriveSwitchEngine::Repoint> found = engine.collectRepoints();
        ASSERT_EQ(found.size(), names.size());
        // The links stand in a folder owned by another user, so they must be recognised as
        // protected; the path in the child's own home on the line after is the opposite case.
        for (const DriveSwitchEngine::Repoint &r : found)
            EXPECT_TRUE(DriveSwitchEngine::isProtected(r)) << r.link.toStdString();
        EXPECT_EQ(DriveSwitchEngine::isProtected({ QDir::homePath() + u"/x"_s, {}, {}, false }), false);

        // The declined prompt comes first, while the links still lead to the old drive. Only in
        // this order can the check afterwards show that a refusal changed nothing.
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_CANCEL")));
        EXPECT_EQ(engine.repointWithAdministratorRights(found),
            (SwitchError { SwitchError::Kind::PermissionDenied, {} }));
        EXPECT_EQ(SwitchError({ SwitchError::Kind::PermissionDenied, {} }).sentence(),
            u"Permission was needed to update some app links and wasn't granted. Your current drive is unchanged."_s);
        for (const QString &name : names)
            EXPECT_EQ(SwitchFixture::linkTarget(protectedFolder + u'/' + name), old + u"/Apps/"_s + name);

        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_ROOT")));
        EXPECT_EQ(engine.repointWithAdministratorRights(found), std::nullopt);
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(SwitchFixture::linkTarget(protectedFolder + u'/' + name), fresh + u"/Apps/"_s + name);
            // The copies came over with the mark "stale". Reading app-0 to app-2 through the links
            // shows that the administrator's command sets the mark along with the link.
            EXPECT_EQ(SwitchFixture::markOf(protectedFolder + u'/' + name), "app-" + QByteArray::number(names.indexOf(name)));
        }
        PrivilegedSession::shared().setRunner(nullptr);
        return;
    }
    // From here on it is the parent, which needs root to make the folder that the child may not
    // change and to run the relayed command.
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    // The process id keeps the drives of test runs going on at the same time apart.
    const QString prefix = u"/tmp/velmora-switch-"_s + QString::number(::getpid());
    SwitchFixture drives(prefix);
    VELMORA_REQUIRE_SWITCH_DRIVES(drives);
    drives.markNewDrive();
    // Owned by this process and opened to 0755 on the next line: the child can then read the links
    // but not replace them, which is what makes them protected.
    QTemporaryDir folder(u"/tmp/velmora-protected-XXXXXX"_s);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    for (const QString &name : names) {
        ASSERT_TRUE(SwitchFixture::makeItem(drives.oldWorking() + u"/Apps/"_s + name + u"/Contents/Info.plist"_s));
        // The mark a real app move leaves; the new drive's copy has another value until re-marked.
        ASSERT_TRUE(bool(Xattr::set(drives.oldWorking() + u"/Apps/"_s + name, u"com.velmora.relocated"_s, "stale")));
        ASSERT_TRUE(makeLink(drives.oldWorking() + u"/Apps/"_s + name, folder.path() + u'/' + name));
    }
    ASSERT_TRUE(drives.copyAcross());
    RootRelay relay;
    ASSERT_TRUE(relay.isReady());
    QTemporaryDir programs(u"/tmp/velmora-runners-XXXXXX"_s);
    ::chmod(QFile::encodeName(programs.path()).constData(), 0755);
    const QString root = programs.filePath(u"pkexec-root"_s);
    const QString cancel = programs.filePath(u"pkexec-cancel"_s);
    // Two programs in place of pkexec: this one passes the command to the relay, while the other
    // prints a dismissal and ends with status 126, without running anything.
    ASSERT_TRUE(TreeFiles::writeFile(root, relay.pkexec().toUtf8(), 0755));
    ASSERT_TRUE(TreeFiles::writeFile(cancel,
        "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n", 0755));
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_PROTECTED"_s, folder.path());
    extra.insert(u"VELMORA_TEST_OLD"_s, drives.oldDrive.path());
    extra.insert(u"VELMORA_TEST_NEW"_s, drives.newDrive.path());
    extra.insert(u"VELMORA_TEST_ROOT"_s, root);
    extra.insert(u"VELMORA_TEST_CANCEL"_s, cancel);
    const TestUser::Outcome out = user.runCurrentTest(home, extra, kDriveSwitchEngineWaitMs);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
    // A skipped test also ends with status 0, so the exit code alone could hide that the child
    // checked nothing.
    EXPECT_FALSE(out.output.contains("[  SKIPPED ]")) << out.output.toStdString();
    // One administrator line for all three links.
    EXPECT_EQ(relay.served(), 1);
}

} // namespace

namespace
{

// A real manifest object, saved through the store, where folderMove() writes plain JSON. The start
// lies an hour back (3600 seconds) and equals the time of the last update.
MoveManifest journalled(const QString &src, const QString &finalDst, MovePhase phase)
{
    MoveManifest m;
    m.id = QUuid::createUuid();
    m.src = src;
    m.dstParent = QFileInfo(finalDst).path();
    m.finalDst = finalDst;
    m.driveUUID = u"UUID-OLD"_s;
    m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    m.updatedAt = m.startedAt;
    m.phase = phase;
    m.replaceSourceWithSymlink = true;
    return m;
}

// The mover keeps its jobs in memory: once the records move over, a reload gives its idle
// jobs the new drive's paths, so that neither a later save nor a resume names the old one.
TEST_F(SwitchTest, AfterTheRecordsMoveTheMoversJobsNameTheNewDrive)
{
    const QString old = m_drives.oldWorking();
    const QString fresh = m_drives.newWorking();
    // One finished and one waiting move, so the reload is checked for two different phases.
    const MoveManifest done = journalled(internal(u"Documents"_s), old + u"/Home/Documents"_s, MovePhase::Done);
    const MoveManifest waiting = journalled(internal(u"Music"_s), old + u"/Home/Music"_s, MovePhase::WaitingForDrive);
    ASSERT_TRUE(ManifestStore::shared().save(done));
    ASSERT_TRUE(ManifestStore::shared().save(waiting));
    LocalFolderMover mover;
    // Paused so that the waiting job stays idle while its record is rewritten underneath the
    // mover.
    mover.setPaused(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(done.id) && mover.job(waiting.id); }, kDriveSwitchEngineWaitMs));
    // Shows that the mover really holds the old path first; without this, the checks at the end
    // could pass although the reload did nothing.
    EXPECT_EQ(mover.job(done.id)->manifest.finalDst, done.finalDst);

    m_drives.engine().rewriteRecords();
    bool reloaded = false;
    // Connected before the reload is asked for, so the signal cannot be missed even if it comes at
    // once.
    QObject::connect(&mover, &LocalFolderMover::manifestsReloaded, [&reloaded] { reloaded = true; });
    mover.reloadManifests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded; }, kDriveSwitchEngineWaitMs));
    // Both jobs are compared in memory and then with the file loaded again, since a later save
    // writes what the mover holds.
    for (const QUuid &id : { done.id, waiting.id }) {
        const MoveManifest held = mover.job(id)->manifest;
        EXPECT_TRUE(held.finalDst.startsWith(fresh + u"/Home/"_s)) << held.finalDst.toStdString();
        EXPECT_EQ(held.dstParent, fresh + u"/Home"_s);
        EXPECT_EQ(held.driveUUID, u"UUID-NEW"_s);
        EXPECT_EQ(ManifestStore::load(id)->finalDst, held.finalDst);
    }
}

} // namespace

namespace
{

// The system's own pkexec, where polkit runs to answer it; elsewhere the test says why it skips.
TEST_F(SwitchTest, TheSystemsPkexecRepointsProtectedLinksWherePolkitRuns)
{
    // A harmless command tried first. A timeout, a crash or any status other than 0 leads to a
    // skip that quotes the output, so a machine without polkit does not count as a failure.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(PlatformTools::path(Tool::Pkexec), { u"/bin/true"_s });
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "pkexec cannot run here without a polkit authority: "
                     << QString::fromUtf8(probe.readAll()).trimmed().toStdString();
    m_drives.markNewDrive();
    // The apostrophe and the space test the quoting on the way through the real program as well.
    const QString link = internal(u"Applications/Team's Tool.app"_s);
    movedApp(u"Team's Tool.app"_s, u"app-1"_s, link);
    ASSERT_TRUE(m_drives.copyAcross());
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(PlatformTools::path(Tool::Pkexec)));
    const auto restore = qScopeGuard([] { PrivilegedSession::shared().setRunner(nullptr); });
    // The link stands in the temporary home, and the collected list goes straight to the
    // privileged path without asking isProtected(). The test therefore needs no folder that is
    // closed to its own user.
    EXPECT_EQ(m_drives.engine().repointWithAdministratorRights(m_drives.engine().collectRepoints()), std::nullopt);
    EXPECT_EQ(SwitchFixture::linkTarget(link), m_drives.newWorking() + u"/Apps/Team's Tool.app"_s);
    EXPECT_EQ(SwitchFixture::markOf(link), "app-1");
}

} // namespace
