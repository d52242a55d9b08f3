// The verifier's repairs: the discard of unfinished app moves on real trees (never a user's file),
// its summary, the dispatch per row, "Fix all" and the toasts.
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/Trash.h"
#include "Space/VerifyFixtures.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TreeFiles.h"

using namespace VerifyFixtures;

namespace
{

// lstat looks at the link itself, so a link whose target is gone still counts; QFileInfo::exists
// follows the link and would say false.
bool isLink(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

// The target need not exist, which lets a case plant a dangling link. An entry already at `at`
// makes symlink fail, and the result is false.
bool makeLink(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Each test gets a fresh home with a drive folder, an Applications folder and a healthy status
// file. Tests then spoil one part of it, through files or through m_scripted, and watch the model
// react.
class VerifyRepairsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scripted.report = healthyReport();
        m_drive = m_home.file(u"drive"_s);
        m_apps = m_home.file(u"Applications"_s);
        QDir().mkpath(m_drive + u"/VELM-test"_s);
        QDir().mkpath(m_apps);
        // The file has to be in place before the refresh, and the refresh done before the model
        // gets the status, so that the model starts out knowing m_drive as the drive.
        ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive)));
        ASSERT_TRUE(refreshed(m_status));
        m_model.setStatusModel(&m_status);
    }
    // Calls the action directly, without the look at the row's state that run() takes: it can
    // repair a row that was never swept. The outer optional says whether an answer came, the inner
    // one whether that answer holds a toast. A wait that runs out fails the test and returns
    // nullopt, the same value as "no toast".
    std::optional<QString> perform(const QString &action, const QString &row)
    {
        std::optional<std::optional<QString>> toast;
        m_model.perform(action, row, [&toast](const std::optional<QString> &t) { toast = t; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return toast.has_value(); }, kWaitMs));
        return toast.value_or(std::nullopt);
    }
    // Goes through run(), which leaves a fine row alone and files any toast under the row's id, so
    // results are read from the model afterwards.
    bool runRow(const QString &action, const QString &row)
    {
        bool done = false;
        m_model.run(Model::action(action), row, [&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }
    bool fixAll()
    {
        bool done = false;
        m_model.fixAll([&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }
    // Loads the records from disk again on each call, so it shows what the discard really saved;
    // nullopt means that no readable record has this id.
    static std::optional<AppMoveManifest> stored(const QUuid &id)
    {
        for (const auto &m : AppManifestStore::shared().loadAll()) {
            if (m.id == id)
                return m;
        }
        return std::nullopt;
    }

    // The order of these members matters. The home comes first, so it exists before the others are
    // made and goes after them. m_scripted stands before m_model because the model's initializer
    // calls sources(), whose closures point into m_scripted; m_status also outlives the model that
    // holds its address.
    TempHome m_home;
    QString m_drive;
    QString m_apps;
    StatusModel m_status;
    Scripted m_scripted;
    Model m_model { m_scripted.sources() };
};

TEST_F(VerifyRepairsTest, DiscardSummaryTexts)
{
    struct Case {
        // Counts in the order of the tally: cleaned, promoted, broken, unresolved. Zero counts
        // drop out of the text and each noun follows its own count: { 2, 1, 0, 1 } gives "cleaned
        // 2 leftovers, kept 1 as moved", with the unresolved one in brackets. When only the last
        // count is set, it gets a sentence of its own.
        int c, p, b, u;
        QString text;
    };
    const QList<Case> cases {
        { 0, 0, 0, 0, u"Nothing to discard."_s },
        { 0, 0, 0, 1, u"1 item couldn't be auto-cleaned. Use Resume."_s },
        { 0, 0, 0, 3, u"3 items couldn't be auto-cleaned. Use Resume."_s },
        { 1, 0, 0, 0, u"Discard complete: cleaned 1 leftover."_s },
        { 0, 1, 0, 0, u"Discard complete: kept 1 as moved."_s },
        { 0, 0, 2, 0, u"Discard complete: removed 2 broken records."_s },
        { 2, 1, 0, 1, u"Discard complete: cleaned 2 leftovers, kept 1 as moved. (1 couldn't be auto-cleaned — use Resume.)"_s },
        { 1, 2, 1, 0, u"Discard complete: cleaned 1 leftover, kept 2 as moved, removed 1 broken record."_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Model::discardSummaryText(c.c, c.p, c.b, c.u), c.text);
}

// Each case lays out one record's tree, discards, and checks the tally, the paths left and the record.
TEST_F(VerifyRepairsTest, DiscardCleansOnlyWhatAMoveLeftBehind)
{
    // Deleted: the record is gone. Kept: it is still there with its phase unchanged. Promoted: it
    // is now Done and has a completion time.
    enum class After { Deleted, Kept, Promoted };
    struct Case {
        const char *name;
        // Run by the loop after the old tree is wiped, not when the table is built. It returns the
        // saved record, whose id and phase are compared after the discard.
        std::function<AppMoveManifest()> layOut;
        Model::DiscardTally tally;
        QStringList present;
        QStringList absent;
        After record;
        // Left empty, no log line is checked for the case.
        QString log;
    };
    const QString app = m_apps + u"/Tool.app"_s;
    const QString copy = m_drive + u"/VELM-test/Tool.app"_s;
    const QString userFile = m_home.file(u"Documents/keep.txt"_s);
    const QList<Case> cases {
        { "source still a folder, drive copy complete",
            [&] {
                // The original is still a real folder, so even a complete drive copy is spare and
                // may go.
                bundle(app, true);
                bundle(copy, true);
                return record(app, copy, AppMovePhase::Copying);
            },
            { 1, 0, 0, 0 }, { app + u"/Contents/Info.plist"_s }, { copy }, After::Deleted,
            u"VerifyConfiguration: removed partial NVMe copy at "_s + copy + u'.' },
        { "source gone, drive copy partial",
            [&] {
                // Nothing is left at the source, but a copy without Info.plist is no usable app
                // either, so it counts as a leftover.
                bundle(copy, false);
                return record(app, copy, AppMovePhase::Failed);
            },
            { 1, 0, 0, 0 }, {}, { copy }, After::Deleted,
            u"VerifyConfiguration: removed partial NVMe copy at "_s + copy + u'.' },
        { "nothing anywhere", [&] { return record(app, copy, AppMovePhase::Cancelled); }, { 1, 0, 0, 0 }, {}, {},
            After::Deleted, {} },
        { "link to the copy, copy complete",
            [&] {
                // Link and copy are both as a finished move leaves them; only the phase lags
                // behind. The record moves on to Done and no file is touched.
                bundle(copy, true);
                makeLink(copy, app);
                return record(app, copy, AppMovePhase::Linking);
            },
            { 0, 1, 0, 0 }, { app, copy + u"/Contents/Info.plist"_s }, {}, After::Promoted,
            u"VerifyConfiguration: promoted Fixture to .done (NVMe copy intact, symlink wired)."_s },
        { "link to the copy, copy partial",
            [&] {
                // The link leads to a copy that can't serve as the app, so link and copy both go.
                // The tally counts the record, not the paths: one broken, though two things were
                // removed.
                bundle(copy, false);
                makeLink(copy, app);
                return record(app, copy, AppMovePhase::Linking);
            },
            { 0, 0, 1, 0 }, {}, { app, copy }, After::Deleted,
            u"VerifyConfiguration: removed dangling symlink at "_s + app + u'.' },
        { "link to a user folder, no copy: the link goes, the folder stays",
            [&] {
                // The link must be removed as a link. Following it would delete the folder that
                // holds keep.txt, which is why that file is in the list of paths that stay.
                SpaceStubs::writeBytes(userFile, "mine");
                makeLink(QFileInfo(userFile).path(), app);
                return record(app, copy, AppMovePhase::Linking);
            },
            { 0, 0, 1, 0 }, { userFile }, { app }, After::Deleted,
            u"VerifyConfiguration: removed dangling symlink at "_s + app + u'.' },
        { "link elsewhere, copy complete",
            [&] {
                // Other.app is never created: that the link names a path other than the recorded
                // one is enough to leave everything as it is, the complete copy included.
                bundle(copy, true);
                makeLink(m_home.file(u"Other.app"_s), app);
                return record(app, copy, AppMovePhase::Linking);
            },
            { 0, 0, 0, 1 }, { copy + u"/Contents/Info.plist"_s }, {}, After::Kept,
            u"VerifyConfiguration: leaving Fixture alone — symlink points at "_s + m_home.file(u"Other.app"_s)
                + u" not the recorded nvmePath "_s + copy + u'.' },
        { "source gone, copy complete: the only copy stays",
            [&] {
                // Differs from the partial case above only in Info.plist, and that turns the
                // result from cleaned to unresolved: deleting here would lose the app.
                bundle(copy, true);
                return record(app, copy, AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { copy + u"/Contents/Info.plist"_s }, {}, After::Kept,
            u"VerifyConfiguration: leaving Fixture alone — the NVMe copy at "_s + copy + u" is its only copy."_s },
        { "record naming the drive root",
            [&] {
                // The recorded path is the drive itself, so removing "the copy" would empty the
                // whole drive; user.dat stands for what would be lost.
                SpaceStubs::writeBytes(m_drive + u"/VELM-test/user.dat"_s, "data");
                return record(app, m_drive, AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { m_drive + u"/VELM-test/user.dat"_s }, {}, After::Kept, {} },
        { "record naming the home folder",
            [&] {
                SpaceStubs::writeBytes(userFile, "mine");
                return record(app, m_home.path(), AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { userFile }, {}, After::Kept, {} },
        { "record climbing out of the drive",
            [&] {
                // As text this path begins with the drive, yet it resolves to Escape.app beside it
                // in the home. A plain prefix check would let it through.
                bundle(m_home.file(u"Escape.app"_s), false);
                return record(app, m_drive + u"/../Escape.app"_s, AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { m_home.file(u"Escape.app/Contents/partial.bin"_s) }, {}, After::Kept, {} },
        { "drive folder that is a link out of the drive",
            [&] {
                // No ".." here: the path looks as if it lies on the drive and leaves it only
                // through the VELM-link folder, so links in the parent folders have to be resolved
                // too.
                bundle(m_home.file(u"Elsewhere/Out.app"_s), false);
                makeLink(m_home.file(u"Elsewhere"_s), m_drive + u"/VELM-link"_s);
                return record(app, m_drive + u"/VELM-link/Out.app"_s, AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { m_home.file(u"Elsewhere/Out.app/Contents/partial.bin"_s) }, {}, After::Kept, {} },
        { "a plain file at the source is not ours",
            [&] {
                // The drive has no copy, as in the "nothing anywhere" case, but a file where a
                // bundle or link is expected makes the record unresolved instead of cleaned.
                SpaceStubs::writeBytes(app, "user file");
                return record(app, copy, AppMovePhase::Copying);
            },
            { 0, 0, 0, 1 }, { app }, {}, After::Kept, {} },
        { "a finished record is not looked at",
            [&] {
                // The same partial copy would be removed for an unfinished record; Done keeps it
                // out of the discard, and the tally stays at zero.
                bundle(copy, false);
                return record(app, copy, AppMovePhase::Done);
            },
            { 0, 0, 0, 0 }, { copy + u"/Contents/partial.bin"_s }, {}, After::Kept, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the same paths, so records, apps and drive are wiped each time; a link
        // or copy left by one case would change the verdict on the next.
        QDir(AppManifestStore::folder()).removeRecursively();
        QDir(m_apps).removeRecursively();
        // Takes away the link itself, not the folder it points to.
        QFile::remove(m_drive + u"/VELM-link"_s);
        QDir(m_drive).removeRecursively();
        QDir().mkpath(m_drive + u"/VELM-test"_s);
        QDir().mkpath(m_apps);
        // A record file that can't be parsed sits beside the real one in each case. It must
        // neither stop the discard nor show in the tally, and it has to be on disk afterwards.
        const QString junk = AppManifestStore::url(QUuid::createUuid());
        SpaceStubs::writeBytes(junk, "{ broken");
        const AppMoveManifest before = c.layOut();

        // Opened after the layout, so that the lines it holds come from the discard.
        SystemLog::Capture log;
        EXPECT_EQ(m_model.discardUnfinishedMoves(), c.tally);
        // exists() follows links and is false for a dangling one, so isLink() is asked as well. In
        // the list of absent paths the same pair catches a link that stayed behind after its
        // target was removed.
        for (const QString &path : c.present)
            EXPECT_TRUE(QFileInfo::exists(path) || isLink(path)) << path.toStdString();
        for (const QString &path : c.absent)
            EXPECT_FALSE(QFileInfo::exists(path) || isLink(path)) << path.toStdString();
        EXPECT_TRUE(QFile::exists(junk));
        const auto after = stored(before.id);
        switch (c.record) {
        case After::Deleted: EXPECT_FALSE(after.has_value()); break;
        case After::Kept:
            // ASSERT, since the next line reads the optional; a failure here ends the whole test,
            // and the remaining cases don't run.
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->phase, before.phase);
            break;
        case After::Promoted:
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->phase, AppMovePhase::Done);
            EXPECT_TRUE(after->completedAt.has_value());
            break;
        }
        if (!c.log.isEmpty())
            EXPECT_TRUE(log.contains(c.log)) << log.lines().join(u'\n').toStdString();
    }
}

// A failed move of one app and a finished move of another app of the same name share the
// drive place: the failed one's leftover is the other's only copy, and it stays. A real
// leftover goes to the Trash, where it can still be found.
TEST_F(VerifyRepairsTest, DiscardKeepsACopyAnotherRecordOrLinkReliesOn)
{
    const QString copy = m_drive + u"/VELM-test/Foo.app"_s;
    const QString system = m_home.file(u"System/Applications/Foo.app"_s);
    const QString user = m_apps + u"/Foo.app"_s;
    bundle(system, true);
    bundle(copy, true);
    ASSERT_TRUE(makeLink(copy, user));
    // Taken alone, this record matches the first case of the table above: source whole, copy
    // spare. What saves the copy is the Done record and the link in Applications that lead to it.
    const AppMoveManifest failed = record(system, copy, AppMovePhase::Failed);
    const AppMoveManifest done = record(user, copy, AppMovePhase::Done);
    // A linking record of a third app whose link points at a copy that another failed record names.
    const QString other = m_drive + u"/VELM-test/Bar.app"_s;
    bundle(other, true);
    ASSERT_TRUE(makeLink(other, m_apps + u"/Bar.app"_s));
    const AppMoveManifest linking = record(m_apps + u"/Bar.app"_s, other, AppMovePhase::Linking, u"Bar"_s);
    bundle(m_home.file(u"System/Applications/Bar.app"_s), true);
    // Here the other user of the copy is itself unfinished: the linking record has yet to be
    // promoted when the discard starts, and its link must protect the copy all the same.
    const AppMoveManifest stale = record(m_home.file(u"System/Applications/Bar.app"_s), other, AppMovePhase::Failed, u"Bar"_s);
    // And a true leftover, which goes to the Trash.
    const QString leftover = m_drive + u"/VELM-test/Baz.app"_s;
    bundle(m_apps + u"/Baz.app"_s, true);
    bundle(leftover, true);
    const AppMoveManifest partial = record(m_apps + u"/Baz.app"_s, leftover, AppMovePhase::Copying, u"Baz"_s);

    const Model::DiscardTally tally = m_model.discardUnfinishedMoves();
    // Three cleaned are the failed Foo, the stale Bar and the partial Baz; the one promoted is the
    // linking Bar. The Done record of Foo isn't counted.
    EXPECT_EQ(tally, (Model::DiscardTally { 3, 1, 0, 0 }));
    EXPECT_TRUE(QFile::exists(copy + u"/Contents/Info.plist"_s)) << "another app's only copy was removed";
    EXPECT_TRUE(isLink(user));
    // Read through the link, so it shows that the app still opens from its place in Applications.
    EXPECT_TRUE(QFile::exists(user + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(QFile::exists(system + u"/Contents/Info.plist"_s));
    // The record goes although its copy stays: "cleaned" here means that the failed move is
    // settled, not that files were removed.
    EXPECT_FALSE(stored(failed.id));
    ASSERT_TRUE(stored(done.id));
    EXPECT_EQ(stored(done.id)->phase, AppMovePhase::Done);
    EXPECT_TRUE(QFile::exists(other + u"/Contents/Info.plist"_s));
    ASSERT_TRUE(stored(linking.id));
    EXPECT_EQ(stored(linking.id)->phase, AppMovePhase::Done);
    EXPECT_FALSE(stored(stale.id));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    // The trash keeps its items under "files", so the whole bundle is looked for there by its own
    // name.
    EXPECT_TRUE(QFile::exists(Trash::homeTrashFolder() + u"/files/Baz.app/Contents/Info.plist"_s))
        << "the leftover was deleted, not put in the Trash";
    EXPECT_FALSE(stored(partial.id));
}

// A move stopped at its register step (the link in place, the original set aside, the whole
// copy on the drive), then the drive pulled: an unreadable copy is not an incomplete one, so
// the link and the record stay for Resume.
TEST_F(VerifyRepairsTest, DiscardWithTheDriveUnpluggedLeavesTheMoveForResume)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // SetUp named a plain folder as the drive. The status is rewritten to name the fixture's
    // drive, and since the model already holds m_status, a refresh is enough.
    ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(drive.path())));
    ASSERT_TRUE(refreshed(m_status));
    const QString copy = drive.path() + u"/VELM-test/Apps/Tool.app"_s;
    const QString app = m_apps + u"/Tool.app"_s;
    bundle(copy, true);
    ASSERT_TRUE(makeLink(copy, app));
    bundle(m_home.file(u".velmora/quarantine/apps/com.example.tool.2026-01-01T00-00-00Z"_s), true);
    const AppMoveManifest linking = record(app, copy, AppMovePhase::Linking, u"Tool"_s);
    ::sync();
    // The sync before this writes the copy out to the drive; without it, data still in memory
    // could be lost on unplugging and the copy might not be whole after the replug.
    ASSERT_TRUE(drive.unplug());

    SystemLog::Capture log;
    // With the drive gone, Info.plist can't be found, just as with a partial copy, which the table
    // above tallies as { 0, 0, 1, 0 } with the link removed. Here the answer must be unresolved,
    // or a good move would lose its link.
    EXPECT_EQ(m_model.discardUnfinishedMoves(), (Model::DiscardTally { 0, 0, 0, 1 }));
    // The link dangles now, so a check that follows it would report it missing even though it is
    // there.
    EXPECT_TRUE(isLink(app)) << "the link to the unplugged drive was removed";
    ASSERT_TRUE(stored(linking.id));
    EXPECT_EQ(stored(linking.id)->phase, AppMovePhase::Linking);
    EXPECT_TRUE(log.contains(u"VerifyConfiguration: leaving Tool alone — the NVMe copy at "_s + copy
        + u" can't be read; reconnect the drive and use Resume."_s))
        << log.lines().join(u'\n').toStdString();

    ASSERT_TRUE(drive.replug());
    EXPECT_TRUE(QFile::exists(copy + u"/Contents/Info.plist"_s));
    // Back: the same discard finds the move whole and keeps it as moved.
    EXPECT_EQ(m_model.discardUnfinishedMoves(), (Model::DiscardTally { 0, 1, 0, 0 }));
}

TEST_F(VerifyRepairsTest, DiscardThroughTheRowLogsTheTallyAndToastsTheSummary)
{
    const QString copy = m_drive + u"/VELM-test/Tool.app"_s;
    bundle(copy, true);
    makeLink(copy, m_apps + u"/Tool.app"_s);
    record(m_apps + u"/Tool.app"_s, copy, AppMovePhase::Linking);
    SystemLog::Capture log;
    EXPECT_EQ(perform(u"discard"_s, u"appRelocator"_s), u"Discard complete: kept 1 as moved."_s);
    EXPECT_TRUE(log.contains(u"VerifyConfiguration: discard summary — cleaned=0 promoted=1 brokenCleaned=0 unresolved=0"_s));
    // The first discard set the record to Done, so the second finds nothing unfinished.
    EXPECT_EQ(perform(u"discard"_s, u"appRelocator"_s), u"Nothing to discard."_s);
}

TEST_F(VerifyRepairsTest, DispatchByRow)
{
    struct Case {
        const char *name;
        QString action;
        QString row;
        std::optional<QString> toast;
        // How often each scripted source has to be called; the zeros matter as much as the ones,
        // for they show that no other repair ran.
        int audits, fetches, recoveries;
    };
    // Only the resume case uses this number, which is why its toast speaks of 2 moves.
    m_scripted.resumed = 2;
    const QList<Case> cases {
        { "refresh", u"refresh"_s, u"updateProfile"_s, u"Refreshed."_s, 0, 1, 0 },
        { "repair service", u"repair"_s, u"backgroundSvc"_s, std::nullopt, 1, 0, 0 },
        { "repair scripts", u"repair"_s, u"selfHealScripts"_s, std::nullopt, 1, 0, 0 },
        { "redeploy", u"redeploy"_s, u"appConfig"_s, std::nullopt, 1, 0, 0 },
        { "reapply", u"reapply"_s, u"schedules"_s, std::nullopt, 1, 0, 0 },
        { "resume", u"resume"_s, u"appRelocator"_s, u"Recovery resumed 2 moves."_s, 0, 0, 1 },
        { "unknown word on the move row", u"explode"_s, u"appRelocator"_s, std::nullopt, 0, 0, 0 },
        { "launch at login", u"repair"_s, u"launchAtLogin"_s, std::nullopt, 0, 0, 0 },
        { "unknown row", u"repair"_s, u"nope"_s, std::nullopt, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One Scripted serves the whole table, so its counters start again at zero for each case.
        m_scripted.audits = m_scripted.fetches = m_scripted.recoveries = 0;
        EXPECT_EQ(perform(c.action, c.row), c.toast);
        EXPECT_EQ(m_scripted.audits, c.audits);
        EXPECT_EQ(m_scripted.fetches, c.fetches);
        EXPECT_EQ(m_scripted.recoveries, c.recoveries);
    }
    // Set after the loop, because it would turn the "refresh" case's toast into an error. The
    // fetch copies it into lastError, and the toast carries it after the colon.
    m_scripted.errorAfterFetch = u"no route"_s;
    EXPECT_EQ(perform(u"refresh"_s, u"updateProfile"_s), u"Couldn't reach the update server: no route"_s);
}

TEST_F(VerifyRepairsTest, ResumeTexts)
{
    // A count below zero reads like zero, and only exactly 1 takes the singular "move".
    const QList<std::pair<int, QString>> cases { { 0, u"Nothing to resume."_s }, { -1, u"Nothing to resume."_s },
        { 1, u"Recovery resumed 1 move."_s }, { 3, u"Recovery resumed 3 moves."_s } };
    for (const auto &[resumed, text] : cases) {
        m_scripted.resumed = resumed;
        EXPECT_EQ(perform(u"resume"_s, u"appRelocator"_s), text);
    }
}

TEST_F(VerifyRepairsTest, RecreatePostsTheNoticeAndReChecksFreshStatus)
{
    // The recreate action is offered when the marker is missing, so the healthy status from SetUp
    // is replaced before the sweep.
    ASSERT_TRUE(SpaceStubs::writeBytes(
        m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive, { { u"marker_ok"_s, false } })));
    ASSERT_TRUE(refreshed(m_status));
    ASSERT_TRUE(sweep(m_model));
    ASSERT_EQ(row(m_model, u"nvmeFolder"_s).actions, QList { Model::action(u"recreate"_s) });

    int notices = 0;
    QObject context;
    AppBus::shared().observe(u"velmora.refresh-status"_s, &context, [&notices](const BusNotification &) { ++notices; });
    // The service has re-made the folder by now.
    ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive)));
    // The repaired status is on disk, but m_status was not refreshed by the test. The Ok expected
    // below can therefore only come from a fresh read made during the run itself.
    ASSERT_TRUE(runRow(u"recreate"_s, u"nvmeFolder"_s));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(row(m_model, u"nvmeFolder"_s), Model::CheckStatus::ok(u"Velmora folder is in place and marked."_s));
    EXPECT_FALSE(m_model.actionToastByRow().contains(u"nvmeFolder"_s));
    EXPECT_FALSE(m_model.isRunning());
}

TEST_F(VerifyRepairsTest, ARowThatIsFineIsNotRepaired)
{
    ASSERT_TRUE(sweep(m_model));
    const auto before = m_model.checks();
    // The scripted default has a version and no error, so the row is Ok after the sweep. The run
    // must still call its callback, or this wait would time out, but it fetches nothing and leaves
    // no toast.
    ASSERT_TRUE(runRow(u"refresh"_s, u"updateProfile"_s));
    EXPECT_EQ(m_scripted.fetches, 0);
    EXPECT_EQ(m_model.checks(), before);
    EXPECT_TRUE(m_model.actionToastByRow().isEmpty());
}

TEST_F(VerifyRepairsTest, AFailedRefreshToastsAndTheRowCouldNotBeChecked)
{
    // Without a manifest version the row needs attention, and only such a row is repaired by
    // run().
    m_scripted.version = std::nullopt;
    ASSERT_TRUE(sweep(m_model));
    const auto lastRun = m_model.lastRunAt();
    m_scripted.errorAfterFetch = u"refused"_s;
    ASSERT_TRUE(runRow(u"refresh"_s, u"updateProfile"_s));
    EXPECT_EQ(m_model.actionToastByRow().value(u"updateProfile"_s), u"Couldn't reach the update server: refused"_s);
    // The row and the toast word the same error differently: a full stop before "refused" here, a
    // colon in the toast.
    EXPECT_EQ(row(m_model, u"updateProfile"_s),
        Model::CheckStatus::couldNotCheck(u"Couldn't reach the update server. refused"_s));
    // Repairing one row re-checks only that row, so the time of the last full run must not move.
    EXPECT_EQ(m_model.lastRunAt(), lastRun);
}

TEST_F(VerifyRepairsTest, FixAllResumesAndNeverDiscards)
{
    const QString copy = m_drive + u"/VELM-test/Tool.app"_s;
    bundle(copy, false);
    // Source gone, copy partial, phase Failed: the discard would clean exactly this layout. That
    // record and file both survive shows that "Fix all" took the resume path.
    const auto unfinished = record(m_apps + u"/Gone.app"_s, copy, AppMovePhase::Failed);
    ASSERT_TRUE(sweep(m_model));
    ASSERT_EQ(row(m_model, u"appRelocator"_s).kind, Kind::NeedsAttention);
    ASSERT_TRUE(fixAll());
    EXPECT_EQ(m_scripted.recoveries, 1);
    EXPECT_TRUE(stored(unfinished.id).has_value());
    EXPECT_TRUE(QFile::exists(copy + u"/Contents/partial.bin"_s));
    // The scripted recovery reports 0 moves by default, hence this text even though one record is
    // unfinished.
    EXPECT_EQ(m_model.actionToastByRow().value(u"appRelocator"_s), u"Nothing to resume."_s);
}

TEST_F(VerifyRepairsTest, FixAllSkipsRowsWithoutActions)
{
    // An available update needs the user's attention but gives the row no action, so there is
    // nothing for "Fix all" to run on it.
    m_scripted.updateAvailable = true;
    ASSERT_TRUE(sweep(m_model));
    const auto before = m_model.checks();
    const auto firstRun = m_model.lastRunAt();
    ASSERT_EQ(row(m_model, u"updateProfile"_s).kind, Kind::NeedsAttention);
    // Waits until the clock has passed the first run's time; two runs within one tick would carry
    // equal times and fail the strict comparison below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > *firstRun; }, kWaitMs));
    ASSERT_TRUE(fixAll());
    EXPECT_EQ(m_model.checks(), before);
    EXPECT_EQ(m_scripted.fetches, 0);
    ASSERT_TRUE(m_model.lastRunAt().has_value());
    EXPECT_GT(*m_model.lastRunAt(), *firstRun);
}

TEST_F(VerifyRepairsTest, ALaterToastOutlivesTheEarlierTimer)
{
    m_scripted.version = std::nullopt;
    ASSERT_TRUE(sweep(m_model));
    m_scripted.errorAfterFetch = u"first"_s;
    m_scripted.version = std::nullopt;
    ASSERT_TRUE(runRow(u"refresh"_s, u"updateProfile"_s));
    // The first fetch left its error in lastError. Unless it is cleared, the sweep would again
    // find that the row could not be checked, and run() would not repair it.
    m_scripted.lastError.reset();
    m_scripted.errorAfterFetch = u"second"_s;
    // The row could not be checked after the first try; put it back to needing attention.
    ASSERT_TRUE(sweep(m_model));
    ASSERT_EQ(row(m_model, u"updateProfile"_s).kind, Kind::NeedsAttention);
    ASSERT_TRUE(runRow(u"refresh"_s, u"updateProfile"_s));
    const QString second = u"Couldn't reach the update server: second"_s;
    ASSERT_EQ(m_model.actionToastByRow().value(u"updateProfile"_s), second);
    // Plays the first toast's timer firing late. Expiry names the text it was set for, so "first"
    // must not take down "second"; only the matching text in the next call does.
    m_model.expireToast(u"updateProfile"_s, u"Couldn't reach the update server: first"_s);
    EXPECT_EQ(m_model.actionToastByRow().value(u"updateProfile"_s), second);
    m_model.expireToast(u"updateProfile"_s, second);
    EXPECT_FALSE(m_model.actionToastByRow().contains(u"updateProfile"_s));
}

TEST_F(VerifyRepairsTest, AToastGoesByItself)
{
    ScopedEnvironment fast;
    // Has to be set before the run that shows the toast, since the toast's timer starts there; at
    // 0.001 a wait of one second shrinks to a millisecond.
    fast.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    m_scripted.version = std::nullopt;
    ASSERT_TRUE(sweep(m_model));
    // The sweep saw no version and marked the row for attention; the version appears before the
    // refresh, so the re-check ends in Ok.
    m_scripted.version = u"1.0"_s;
    ASSERT_TRUE(runRow(u"refresh"_s, u"updateProfile"_s));
    EXPECT_EQ(row(m_model, u"updateProfile"_s).kind, Kind::Ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_model.actionToastByRow().contains(u"updateProfile"_s); }, kWaitMs));
}

} // namespace
