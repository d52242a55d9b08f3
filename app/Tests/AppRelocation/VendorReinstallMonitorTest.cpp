/*
 * Sets up a moved app on a temporary drive, damages, replaces or runs it, and checks what the
 * reinstall watch records in the app's manifest, announces on the bus and hands to the engine. Two
 * tables drive the link checks and the reinstall checks; the tests after them cover back-off,
 * waiting for a quit, foreign completions, moves in progress, timers and the job record. Most
 * tests follow one path: relocated() builds a healthy app, the test changes the disk or the
 * manifest, a sweep runs, and stored(), kinds() and noticeNames() read the outcome. Time comes
 * from the fixture's now, so a test must advance it by hand. Sweeps finish asynchronously, so
 * results are read after waiting on a callback or a condition.
 */
#include <ostream>
#include <algorithm>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "AppCatalogue/AppBackup.h"
#include "Foundation/BackgroundJobsStore.h"
#include "VendorReinstallMonitorFixture.h"
#include "Platform/MountWatcher.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Relocation/MoveManifest.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;
using namespace VendorReinstallChecks;

namespace
{

// The kinds of entry the watch adds to a manifest's externalModifications. They are spelled out
// here rather than taken from the code under test, so a changed spelling fails the tests.
const QString kMissing = u"symlink_missing"_s;
const QString kRestoredLink = u"symlink_restored"_s;
const QString kBundleMissing = u"nvme_bundle_missing"_s;
const QString kFromBackup = u"bundle_restored_from_backup"_s;
const QString kReplaced = u"symlink_replaced_by_folder"_s;
const QString kOwnIdentifier = u"com.velmora.app"_s;

// ---- The link and the drive copy ----

enum class Setup {
    NotUnderApplications, // the link in ~/Applications is gone
    NotDone, // the move never finished; its link is gone
    LinkMissingDriveUnplugged,
    LinkMissingCopyEmpty,
    LinkMissingCopyIntact,
    LinkPresentCopyOnlyDsStore,
    LinkPresentCopyGoneBackupFails,
    LinkPresentCopyEmptyBackupRestores,
    AllIntact,
};

// One row of the link table: the state to build and what must hold after two sweeps. The lists
// gather over both sweeps, so a kind listed twice was recorded by each sweep, and a kind listed
// once was not repeated by the second.
struct LinkCase {
    const char *name;
    Setup setup;
    QStringList kinds; // after two sweeps
    QStringList notices;
    bool linkAfter; // a link to the drive copy stands at the app's place

    // GoogleTest finds this by argument lookup and prints the row's name on a failure, instead of
    // the raw bytes of the struct.
    friend void PrintTo(const LinkCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Two rows traced: with the link gone and the copy intact, the first sweep puts the link back and
// records it, and the second finds nothing to do, so one entry remains. With the link gone and the
// copy empty, nothing can be repaired, so both sweeps record the missing link and both give notice
// of damage.
const LinkCase kLinkCases[] = {
    { "NotUnderApplications", Setup::NotUnderApplications, {}, {}, false },
    { "NotDone", Setup::NotDone, {}, {}, false },
    { "LinkMissingDriveUnplugged", Setup::LinkMissingDriveUnplugged, { kMissing, kMissing }, {}, false },
    { "LinkMissingCopyEmpty", Setup::LinkMissingCopyEmpty, { kMissing, kMissing }, { kAppDamaged, kAppDamaged },
        false },
    { "LinkMissingCopyIntact", Setup::LinkMissingCopyIntact, { kRestoredLink }, {}, true },
    { "LinkPresentCopyOnlyDsStore", Setup::LinkPresentCopyOnlyDsStore, { kBundleMissing }, { kAppDamaged }, true },
    { "LinkPresentCopyGoneBackupFails", Setup::LinkPresentCopyGoneBackupFails, { kBundleMissing }, { kAppDamaged },
        true },
    { "LinkPresentCopyEmptyBackupRestores", Setup::LinkPresentCopyEmptyBackupRestores, { kFromBackup },
        { kAppRestored }, true },
    { "AllIntact", Setup::AllIntact, {}, {}, true },
};

class LinkCheckTest : public VendorReinstallMonitorFixture, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinkCheckTest, TwoSweepsRecordAndTellAsTheDriveCopyAllows)
{
    const LinkCase &c = GetParam();
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    // Leaves the bundle's folder standing with nothing in it. That is a different state from a
    // copy that is gone altogether, which the backup-fails case builds by removing the folder
    // without making it again.
    const auto emptyCopy = [&] {
        ASSERT_TRUE(QDir(m.nvmePath).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m.nvmePath));
    };
    switch (c.setup) {
    // Removes the link and points the manifest at ~/Applications, where no link was ever made. The
    // sweep sees a finished move with a missing link and an intact copy, so only the place outside
    // /Applications can explain why nothing is recorded.
    case Setup::NotUnderApplications: {
        QFile::remove(m.originalPath);
        const QString user = m_home.file(u"Applications"_s);
        ASSERT_TRUE(QDir().mkpath(user));
        m.originalPath = user + u"/Viewer.app"_s;
        AppManifestStore::shared().save(m);
        break;
    }
    // Any phase short of Done will do here. With the link gone as well, a sweep that ignored the
    // phase would restore it, and the row expects no link.
    case Setup::NotDone:
        QFile::remove(m.originalPath);
        m.phase = AppMovePhase::Linking;
        AppManifestStore::shared().save(m);
        break;
    // With the drive away the copy can't be examined, so the missing link is recorded but no
    // damage is announced. Compare the next case, where the drive is there and the copy is seen to
    // be empty.
    case Setup::LinkMissingDriveUnplugged:
        QFile::remove(m.originalPath);
        ASSERT_TRUE(m_drive.unplug());
        break;
    case Setup::LinkMissingCopyEmpty:
        QFile::remove(m.originalPath);
        emptyCopy();
        break;
    case Setup::LinkMissingCopyIntact:
        QFile::remove(m.originalPath);
        break;
    // A folder holding nothing but .DS_Store must count as an empty copy. If that file passed for
    // content, the sweep would find a link with something behind it and stay silent.
    case Setup::LinkPresentCopyOnlyDsStore:
        emptyCopy();
        ASSERT_TRUE(TreeFiles::writeFile(m.nvmePath + u"/.DS_Store"_s, "Bud1"));
        break;
    // The manifest names a backup that was never written, so restoring from it must fail. The app
    // then ends up recorded and announced like one without a backup.
    case Setup::LinkPresentCopyGoneBackupFails:
        ASSERT_TRUE(QDir(m.nvmePath).removeRecursively());
        m.selfUpdaterBackupPath = perMacFolder(m_drive.path()) + u"/AppBackups/missing.zip"_s;
        AppManifestStore::shared().save(m);
        break;
    // The order matters: the archive has to be made while the bundle is still whole, and its path
    // saved in the manifest, before the copy is emptied. The sweep can then find the backup
    // through the manifest alone.
    case Setup::LinkPresentCopyEmptyBackupRestores: {
        const std::optional<QString> zip = AppBackup::backup(m.nvmePath, m.id);
        ASSERT_TRUE(zip);
        m.selfUpdaterBackupPath = *zip;
        AppManifestStore::shared().save(m);
        emptyCopy();
        break;
    }
    case Setup::AllIntact:
        break;
    }
    ASSERT_TRUE(sweep());
    // Moves the clock between the sweeps, so the check of lastSweepAt() below can tell the second
    // sweep from the first.
    now = now.addSecs(600);
    ASSERT_TRUE(sweep());
    if (c.setup == Setup::NotUnderApplications || c.setup == Setup::NotDone) {
        // Stricter than comparing kinds(), which gives an empty list both for no record and for an
        // empty one. For these two setups the field must never have been set.
        EXPECT_FALSE(stored(m.id).externalModifications.has_value());
    } else {
        EXPECT_EQ(kinds(m.id), c.kinds);
    }
    EXPECT_EQ(noticeNames(), c.notices);
    for (const auto &[name, info] : notices) {
        SCOPED_TRACE(name.toStdString());
        // The same thread each time, so a second notice replaces the first.
        const QString event = name == kAppDamaged ? u"damaged"_s : u"restored"_s;
        EXPECT_EQ(info.value(u"threadID"_s).toString(), u"apps.relocator."_s + event + u'.' + kViewerID);
        EXPECT_EQ(info.value(u"manifestID"_s).value<QUuid>(), m.id);
        EXPECT_EQ(info.value(u"title"_s).toString(),
            name == kAppDamaged ? u"Viewer may be damaged"_s : u"Viewer was restored"_s);
    }
    // Both halves are needed: a real folder at the place fails the first, a link to somewhere else
    // fails the second. The target needn't hold a working app, so the rows with a damaged copy
    // still expect true.
    EXPECT_EQ(QFileInfo(m.originalPath).isSymLink() && QFile::symLinkTarget(m.originalPath) == m.nvmePath, c.linkAfter);
    if (c.setup == Setup::LinkPresentCopyEmptyBackupRestores) {
        EXPECT_TRUE(QFileInfo::exists(m.nvmePath + u"/Contents/Info.plist"_s));
    }
    EXPECT_EQ(m_monitor.lastSweepAt(), now);
    EXPECT_FALSE(m_monitor.isSweeping());
}

INSTANTIATE_TEST_SUITE_P(Cases,
    LinkCheckTest,
    ::testing::ValuesIn(kLinkCases),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// ---- A reinstalled app ----

struct ReinstallCase {
    const char *name;
    QString identifier; // empty: the bundle has none
    // Goes into the manifest, not into the bundle, and decides whom the notice names. No value and
    // the value None are separate rows because both must read as "An installer".
    std::optional<UpdateFramework> framework;
    QStringList newKeys; // usage descriptions the new copy adds
    QStringList kinds;
    QStringList notices;
    QString bodyStart;
    QString keysText; // of the review notice
    bool queued;

    friend void PrintTo(const ReinstallCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Deliberately not in alphabetical order, so the expected texts below also prove that the watch
// sorts the keys before it lists them.
const QStringList kFiveKeys { u"NSCameraUsageDescription"_s, u"NSMicrophoneUsageDescription"_s,
    u"NSContactsUsageDescription"_s, u"NSCalendarsUsageDescription"_s, u"NSPhotoLibraryUsageDescription"_s };

// The review text names at most three new keys: five sort to Calendars, Camera, Contacts,
// Microphone and PhotoLibrary, shown as the first three "and 2 more", while three are listed in
// full with no tail. The last four rows are held back from the queue, for new permissions, a
// missing identifier or a refusal by the classifier.
const ReinstallCase kReinstallCases[] = {
    { "AnInstallerWithoutFramework", kViewerID, std::nullopt, {}, { kReplaced },
        { kReinstallDetected }, u"An installer put Viewer back on your boot disk."_s, {}, true },
    { "AFrameworkOfKindNone", kViewerID, UpdateFramework::None, {}, { kReplaced },
        { kReinstallDetected }, u"An installer put Viewer back"_s, {}, true },
    { "HomebrewCask", kViewerID, UpdateFramework::BrewCask, {}, { kReplaced }, { kReinstallDetected },
        u"Homebrew Cask put Viewer back on your boot disk. Velmora will move it to NVMe again."_s, {}, true },
    { "FiveNewPermissions", kViewerID, std::nullopt, kFiveKeys,
        { kReplaced, u"rerelocate_needs_entitlement_review"_s }, { kReinstallDetected, kNeedsEntitlementReview },
        u"An installer"_s,
        u"NSCalendarsUsageDescription, NSCameraUsageDescription, NSContactsUsageDescription and 2 more"_s, false },
    { "ThreeNewPermissions", kViewerID, std::nullopt, kFiveKeys.mid(0, 3),
        { kReplaced, u"rerelocate_needs_entitlement_review"_s }, { kReinstallDetected, kNeedsEntitlementReview },
        u"An installer"_s, u"NSCameraUsageDescription, NSContactsUsageDescription, NSMicrophoneUsageDescription"_s,
        false },
    { "NoBundleIdentifier", QString(), std::nullopt, {}, { kReplaced }, { kReinstallDetected }, u"An installer"_s, {},
        false },
    { "RefusedByTheClassifier", kOwnIdentifier, std::nullopt, {}, { kReplaced, u"rerelocate_blocked_tier4"_s },
        { kReinstallDetected }, u"An installer"_s, {}, false },
};

class ReinstallTest : public VendorReinstallMonitorFixture, public ::testing::WithParamInterface<ReinstallCase>
{
protected:
    void SetUp() override
    {
        VendorReinstallMonitorFixture::SetUp();
        // The identifier the classifier refuses is this application's own: any copy of it that
        // runs elsewhere on the machine (another test's, another build's) would make the watch
        // wait for that copy to quit instead. Here the watch sees no process at all.
        if (GetParam().identifier == kOwnIdentifier) {
            ASSERT_TRUE(m_noProcesses.isValid());
            RunningApps::setProcRootForTesting(m_noProcesses.path());
        }
    }
    void TearDown() override
    {
        // The process root is set through a static call, so it would outlast this fixture and
        // blind later tests in the same run to real processes. It is reset for every row, whether
        // or not SetUp changed it.
        RunningApps::setProcRootForTesting({});
        VendorReinstallMonitorFixture::TearDown();
    }

    // Stays empty and stands in for /proc, so a lookup of running apps finds no process entries.
    QTemporaryDir m_noProcesses;
};

TEST_P(ReinstallTest, ARealBundleAtTheLinksPlaceIsAnnouncedOnceAndQueuedUnlessHeldBack)
{
    const ReinstallCase &c = GetParam();
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = c.identifier });
    m.updateFramework = c.framework;
    // The permission the app already had when it was moved. The new copy carries it too, so it
    // must not count as added; only the row's newKeys may.
    m.tccEntitlements = std::vector<TCCEntitlement> { { u"NSBluetoothAlwaysUsageDescription"_s, u"Bluetooth"_s,
        TCCEntitlement::Source::InfoPlistUsageDescription } };
    AppManifestStore::shared().save(m);
    // The vendor's installer replaces the link by a fresh bundle.
    ASSERT_TRUE(QFile::remove(m.originalPath));
    QVariantMap extra { { u"NSBluetoothAlwaysUsageDescription"_s, u"old"_s } };
    for (const QString &key : c.newKeys)
        extra.insert(key, u"new"_s);
    const FixtureApp fresh(PlatformPaths::applicationsFolder(),
        { .name = u"Viewer"_s, .identifier = c.identifier, .shortVersion = u"2.0"_s, .extraInfo = extra });
    ASSERT_TRUE(fresh.isValid());
    m_monitor.start();
    // A time for the last sweep shows that the sweep begun by start() has ended. The move it may
    // have queued runs in the engine after that, hence the second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor.lastSweepAt().has_value(); }, kWaitMs));
    ASSERT_TRUE(awaitEngineIdle());
    // Any mount on the machine sweeps again; such a sweep may only repeat what the first did.
    const auto startsWith = [](const QStringList &list, const QStringList &first) {
        // For an expected { kReplaced }, the list { kReplaced, kReplaced } passes, as a repeat by
        // an extra sweep, but { kReplaced, kMissing } fails because the extra entry is none of the
        // expected ones.
        if (list.mid(0, first.size()) != first)
            return false;
        return std::all_of(list.begin() + first.size(), list.end(), [&](const QString &s) { return first.contains(s); });
    };
    EXPECT_TRUE(startsWith(kinds(m.id), c.kinds)) << kinds(m.id).join(u' ').toStdString();
    EXPECT_TRUE(startsWith(noticeNames(), c.notices)) << noticeNames().join(u' ').toStdString();
    ASSERT_FALSE(notices.empty());
    // Without a bundle identifier the notice's thread is named after the manifest's id, so notices
    // about two such apps stay apart.
    const QString x = c.identifier.isEmpty() ? uuidText(m.id) : c.identifier;
    const QVariantMap &detected = notices.front().second;
    EXPECT_EQ(detected.value(u"title"_s).toString(), u"Viewer was reinstalled"_s);
    EXPECT_TRUE(detected.value(u"body"_s).toString().startsWith(c.bodyStart)) << detected.value(u"body"_s).toString().toStdString();
    EXPECT_EQ(detected.value(u"threadID"_s).toString(), u"apps.relocator.reinstall."_s + x);
    if (!c.keysText.isEmpty()) {
        ASSERT_GE(notices.size(), 2u);
        const QVariantMap &review = notices[1].second;
        EXPECT_EQ(review.value(u"threadID"_s).toString(), u"apps.relocator.entitlement."_s + x);
        EXPECT_EQ(review.value(u"body"_s).toString(),
            u"The new install requests permissions it didn't ask for before ("_s + c.keysText
                + u"). Open Velmora to review and approve."_s);
        QStringList added = c.newKeys;
        added.sort();
        EXPECT_EQ(review.value(u"addedKeys"_s).toStringList(), added);
        ASSERT_EQ(m_monitor.pendingEntitlementReviewCount(), 1);
        const auto &entry = m_monitor.pendingEntitlementReview().at(c.identifier);
        // The entry holds whole sets, not the difference: the old set is Bluetooth alone, and the
        // requested one is the new keys plus Bluetooth, so 6 for the row with five new keys.
        EXPECT_EQ(entry.previousKeys, QStringList { u"NSBluetoothAlwaysUsageDescription"_s });
        EXPECT_EQ(entry.requestedKeys.size(), c.newKeys.size() + 1);
    }
    if (c.queued) {
        ASSERT_GE(queued.size(), 1u);
        EXPECT_EQ(queued.front().destDir, appsOnDrive());
        EXPECT_TRUE(queued.front().overrideAccepted);
        EXPECT_EQ(queued.front().entry.path, m.originalPath);
        // The stale drive copy went so the engine's pre-check lets the move through.
        EXPECT_FALSE(QFileInfo::exists(m.nvmePath));
    } else {
        EXPECT_TRUE(queued.empty());
        EXPECT_TRUE(m_monitor.inFlightRerelocs().empty());
    }
    // The fixture's runner records a job without moving anything, so the new bundle still stands
    // in /Applications here. The checks below that nothing repeats hold only for apps that were
    // held back.
    if (c.queued)
        return;
    // Held back: a later sweep announces nothing again and queues nothing.
    notices.clear();
    const QStringList before = kinds(m.id);
    now = now.addSecs(30);
    ASSERT_TRUE(sweep());
    ASSERT_TRUE(awaitEngineIdle());
    EXPECT_TRUE(noticeNames().isEmpty()) << noticeNames().join(u' ').toStdString();
    EXPECT_TRUE(queued.empty());
    if (c.identifier == kOwnIdentifier) {
        // Refused again: each sweep tries once more, without a back-off. A sweep that a mount
        // elsewhere on the machine started may hold this app's preparation, and then ours ends
        // at once while that one records the refusal a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return kinds(m.id).size() > before.size(); }, kWaitMs))
            << kinds(m.id).join(u' ').toStdString();
        const QStringList after = kinds(m.id);
        EXPECT_EQ(after.mid(0, before.size()), before);
        for (const QString &kind : after.mid(before.size()))
            EXPECT_EQ(kind, u"rerelocate_blocked_tier4"_s);
    } else {
        EXPECT_EQ(kinds(m.id), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ReinstallTest,
    ::testing::ValuesIn(kReinstallCases),
    [](const ::testing::TestParamInfo<ReinstallCase> &info) { return std::string(info.param.name); });

// ---- Back-off, quitting, completions ----

TEST_F(VendorReinstallMonitorFixture, FailedAttemptsWaitLongerEachTimeAndASuccessResets)
{
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    ASSERT_TRUE(QFile::remove(m.originalPath));
    ASSERT_TRUE(FixtureApp(PlatformPaths::applicationsFolder(), u"Viewer"_s, kViewerID).isValid());
    // Must be set before start(), whose first sweep already queues attempt 0.
    failJobs = true;
    m_monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor.lastSweepAt().has_value(); }, kWaitMs));
    // Waits in seconds after each failure in a row: 10 minutes, 1 hour, 6 hours, then 24 hours.
    // The fifth value repeats the fourth to show that the wait stops growing.
    const qint64 expected[] = { 600, 3'600, 21'600, 86'400, 86'400 };
    for (std::size_t attempt = 0; attempt < std::size(expected); ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt > 0) {
            // Still backing off a second before the wait ends: nothing is queued.
            const std::size_t queuedBefore = queued.size();
            // The due time is read back from the manifest, where the back-off is kept. One second
            // early must queue nothing, and the exact due time must queue, so the limit itself
            // counts as due.
            now = stored(m.id).nextReRelocateAttemptAt->addSecs(-1);
            ASSERT_TRUE(sweep());
            EXPECT_EQ(queued.size(), queuedBefore);
            now = *stored(m.id).nextReRelocateAttemptAt;
            ASSERT_TRUE(sweep());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored(m.id).consecutiveReRelocateFailures == qint64(attempt + 1); }, kWaitMs));
        // The engine has closed the job (its notice comes just before), so the next attempt is a new job.
        ASSERT_TRUE(awaitEngineIdle());
        const AppMoveManifest after = stored(m.id);
        // The clock stands still while the job fails, so the due time is exact: the first failure
        // gives now + 600, and the second, made at that moment, gives 3600 seconds more.
        EXPECT_EQ(after.nextReRelocateAttemptAt, now.addSecs(expected[attempt]));
        EXPECT_EQ(queued.size(), attempt + 1);
        EXPECT_EQ(kinds(m.id).last(), u"rerelocate_failed"_s);
    }
    failJobs = false;
    // Even a job that would now succeed has to wait out the last back-off, so the clock goes to
    // the due time first.
    now = *stored(m.id).nextReRelocateAttemptAt;
    ASSERT_TRUE(sweep());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(m.id).consecutiveReRelocateFailures == 0; }, kWaitMs));
    const AppMoveManifest reset = stored(m.id);
    EXPECT_FALSE(reset.nextReRelocateAttemptAt.has_value());
    // The newest unresolved entry is marked reapplied.
    ASSERT_TRUE(reset.externalModifications);
    EXPECT_EQ(reset.externalModifications->back().actionTaken, u"reapplied"_s);
    // Only the one announcement for the whole sequence.
    EXPECT_EQ(noticeNames(), QStringList { kReinstallDetected });
    EXPECT_TRUE(m_monitor.inFlightRerelocs().empty());
}

TEST_F(VendorReinstallMonitorFixture, ARunningReinstallWaitsForItsAppToQuit)
{
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    ASSERT_TRUE(QFile::remove(m.originalPath));
    const FixtureApp fresh(PlatformPaths::applicationsFolder(), u"Viewer"_s, kViewerID);
    ASSERT_TRUE(fresh.isValid());
    QProcess app;
    // The app must be running before the watch starts. Otherwise the first sweep would find
    // nothing to wait for and queue the move at once.
    app.start(fresh.executablePath(), {});
    ASSERT_TRUE(fresh.waitUntilStarted());
    m_monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor.waitingOnQuitCount() == 1; }, kWaitMs));
    ASSERT_EQ(m_monitor.waitingOnQuit().count(kViewerID), 1u);
    EXPECT_EQ(m_monitor.waitingOnQuit().at(kViewerID).manifestID, m.id);
    EXPECT_TRUE(queued.empty());
    // Sweeps skip it meanwhile.
    ASSERT_TRUE(sweep());
    EXPECT_EQ(kinds(m.id), QStringList { kReplaced });
    EXPECT_TRUE(queued.empty());
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(kWaitMs));
    // No sweep is asked for after the quit: the end of the process itself must lead to the queued
    // move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.size() == 1; }, kWaitMs));
    EXPECT_EQ(m_monitor.waitingOnQuitCount(), 0);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().entry.path, m.originalPath);
}

TEST_F(VendorReinstallMonitorFixture, CompletionsOfOtherJobsAndMistypedNoticesChangeNothing)
{
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    ASSERT_TRUE(QFile::remove(m.originalPath));
    ASSERT_TRUE(FixtureApp(PlatformPaths::applicationsFolder(), u"Viewer"_s, kViewerID).isValid());
    // The engine's job never ends on its own here: the runner holds it.
    std::function<void(std::optional<QString>)> held;
    // This test uses its own engine and watch, because the fixture's runner ends each job at once
    // and would leave nothing in flight to disturb.
    AppRelocatorEngine engine([&](const EngineJob &job, std::function<void(std::optional<QString>)> done) {
        queued.push_back(job);
        held = std::move(done);
    });
    engine.setLockTimeoutSeconds(5);
    VendorReinstallMonitor monitor(engine);
    monitor.setClock([this] { return now; });
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.inFlightRerelocs().size() == 1; }, kWaitMs));
    const QUuid job = monitor.inFlightRerelocs().begin()->first;
    // The encoded manifest is compared as a whole, so a change to any stored field shows, not just
    // to the failure count.
    const QByteArray before = *stored(m.id).encode();
    // Each notice reports a failure or leaves the result out, and each has one flaw: an unknown
    // id, the right id as text instead of a QUuid, success as a string, and no success at all. If
    // one were accepted, the manifest would gain a failed attempt or the job would leave the
    // in-flight list.
    const QVariantMap posts[] = {
        { { u"manifestID"_s, QVariant::fromValue(QUuid::createUuid()) }, { u"success"_s, false } },
        { { u"manifestID"_s, uuidText(job) }, { u"success"_s, false } },
        { { u"manifestID"_s, QVariant::fromValue(job) }, { u"success"_s, u"false"_s } },
        { { u"manifestID"_s, QVariant::fromValue(job) } },
    };
    for (const QVariantMap &info : posts)
        AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove, {}, info);
    QCoreApplication::processEvents();
    EXPECT_EQ(*stored(m.id).encode(), before);
    EXPECT_EQ(monitor.inFlightRerelocs().size(), 1u);
    // stop() forgets the job; its end then changes nothing either.
    monitor.stop();
    EXPECT_TRUE(monitor.inFlightRerelocs().empty());
    // This notice is well formed and carries the real job's id, so the only reason to ignore it is
    // that stop() has dropped the job.
    AppBus::shared().post(
        AppRelocatorEngine::kDidCompleteMove, {}, { { u"manifestID"_s, QVariant::fromValue(job) }, { u"success"_s, false } });
    QCoreApplication::processEvents();
    EXPECT_EQ(*stored(m.id).encode(), before);
    // The engine's job ends only now (it may still have been waiting for the lock).
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    // Lets the engine close its job before the local engine and watch are destroyed at the end of
    // the test.
    held(std::nullopt);
}

TEST_F(VendorReinstallMonitorFixture, AnAppTheEngineIsMovingIsLeftAloneUntilTheMoveEnds)
{
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    std::function<void(std::optional<QString>)> held;
    AppRelocatorEngine engine([&](const EngineJob &, std::function<void(std::optional<QString>)> done) {
        held = std::move(done);
    });
    engine.setLockTimeoutSeconds(5);
    VendorReinstallMonitor monitor(engine);
    monitor.setClock([this] { return now; });
    // The engine moves the app again; between its steps nothing stands at the app's place.
    AppEntry entry;
    entry.id = kViewerID;
    entry.path = m.originalPath;
    entry.name = u"Viewer"_s;
    entry.bundleID = kViewerID;
    engine.enqueue(entry, appsOnDrive(), {}, true);
    // Once the runner has handed over its callback, the engine is in the middle of the move. The
    // link may be removed only then, or the test would not show the gap between two steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    ASSERT_TRUE(QFile::remove(m.originalPath));
    bool swept = false;
    monitor.sweep([&] { swept = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return swept; }, kWaitMs));
    EXPECT_FALSE(stored(m.id).externalModifications.has_value());
    EXPECT_FALSE(QFileInfo(m.originalPath).isSymLink());
    // Ends the job as a failure. The runner moved nothing, so the drive copy is still whole and
    // the next sweep can restore the link to it.
    held(u"stopped"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, kWaitMs));
    // Without this reset the wait below would return at once on the first sweep's result.
    swept = false;
    monitor.sweep([&] { swept = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return swept; }, kWaitMs));
    EXPECT_EQ(kinds(m.id), QStringList { kRestoredLink });
}

TEST_F(VendorReinstallMonitorFixture, AStaleCopyOutsideTheManagedFolderIsLeftAndLogged)
{
    AppMoveManifest m = relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    // A drive path outside this Mac's folder: a record changed by hand, say.
    const QString outside = m_drive.path() + u"/Elsewhere/Viewer.app"_s;
    ASSERT_TRUE(FixtureApp(m_drive.path() + u"/Elsewhere"_s, u"Viewer"_s, kViewerID).isValid());
    m.nvmePath = outside;
    AppManifestStore::shared().save(m);
    ASSERT_TRUE(QFile::remove(m.originalPath));
    ASSERT_TRUE(FixtureApp(PlatformPaths::applicationsFolder(), u"Viewer"_s, kViewerID).isValid());
    // Has to exist before the sweep, since the refusal is logged while the sweep prepares the
    // move.
    SystemLog::Capture log;
    ASSERT_TRUE(sweep());
    ASSERT_TRUE(awaitEngineIdle());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(log.contains(u"VendorReinstallMonitor: failed to remove stale NVMe copy at "_s + outside
        + u": REFUSED unsafe NVMe delete (not under a managed root) — re-relocate will likely fail pre-flight"_s))
        << log.lines().join(u'\n').toStdString();
    // Failing to clear away the stale copy is logged but doesn't hold the move back; it is still
    // handed to the engine.
    EXPECT_EQ(queued.size(), 1u);
}

TEST_F(VendorReinstallMonitorFixture, StartingTwiceMakesOneTimerAndOneWatchAndSweepsAtOnce)
{
    const auto timers = [this] {
        // The sweep timer is the one of the sweep interval; others belong to the helpers it uses.
        const qint64 interval = TestHooks::scaled(std::chrono::milliseconds(VendorReinstallMonitor::kSweepInterval)).count();
        int count = 0;
        for (const QTimer *timer : m_monitor.findChildren<QTimer *>()) {
            if (timer->interval() == interval && timer->isActive() && !timer->isSingleShot())
                ++count;
        }
        return count;
    };
    m_monitor.start();
    m_monitor.start();
    EXPECT_TRUE(m_monitor.isRunning());
    EXPECT_EQ(timers(), 1);
    EXPECT_EQ(m_monitor.findChildren<MountWatcher *>().size(), 1);
    // The first sweep comes at once, not a whole interval later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor.lastSweepAt().has_value(); }, kWaitMs));
    // A mount sweeps again.
    const QDateTime first = now;
    // The sweep after the mount must carry a later time than the first one, or the comparison with
    // first below could never become true.
    now = now.addSecs(5);
    // The watcher must read the table between the two: an unplug and replug it reads as one
    // table leave the same mount points and announce nothing.
    ASSERT_TRUE(m_drive.unplugAndAwaitNotice(kWaitMs));
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_monitor.lastSweepAt() > first; }, kWaitMs));
    m_monitor.stop();
    EXPECT_FALSE(m_monitor.isRunning());
    EXPECT_EQ(timers(), 0);
    // stop() must remove the watcher object itself, not merely silence it, so that a later start()
    // again makes exactly one.
    EXPECT_TRUE(m_monitor.findChildren<MountWatcher *>().isEmpty());
}

TEST_F(VendorReinstallMonitorFixture, ASweepAskedForDuringASweepIsDropped)
{
    relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    int sweeps = 0;
    // The signal serves as a count of finished sweeps. The callbacks can't, because a dropped
    // request calls its own as well.
    QObject::connect(&m_monitor, &VendorReinstallMonitor::lastSweepAtChanged, &m_observer, [&] { ++sweeps; });
    bool first = false;
    bool second = false;
    m_monitor.sweep([&] { first = true; });
    ASSERT_TRUE(m_monitor.isSweeping());
    m_monitor.sweep([&] { second = true; });
    // Dropped at once, with no catch-up later.
    EXPECT_TRUE(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kWaitMs));
    // Gives a sweep wrongly kept for later time to run and raise the count to 2.
    QTest::qWait(200);
    EXPECT_EQ(sweeps, 1);
}

TEST_F(VendorReinstallMonitorFixture, ASweepNotesItselfButKeepsTheRecordOfTheUsersLastAppJob)
{
    relocated({ .name = u"Viewer"_s, .identifier = kViewerID });
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    const QString note = u"Checked for reinstalled apps that need relocating again."_s;
    // Returns a copy taken afresh from the store at each call, so a value saved earlier, such as
    // runs below, doesn't change with the store.
    const auto record = [&jobs] { return jobs.allJobs()[int(JobKind::AppsRelocator)]; };
    // Its own earlier note is brought up to date.
    jobs.noteStatus(JobKind::AppsRelocator, JobOutcome::Partial, note);
    ASSERT_TRUE(sweep());
    EXPECT_EQ(record().lastSummary, note);
    EXPECT_EQ(record().lastOutcome, JobOutcome::Ok);

    const QString uninstalled = u"Uninstalled “Viewer” and cleaned up its leftover files (moved to Trash)."_s;
    // The summary now belongs to a job of the user's. The next sweep must leave both the text and
    // the run count alone, though it reports under the same job kind.
    jobs.recordRun(JobKind::AppsRelocator, JobOutcome::Ok, uninstalled, 1, 0);
    const qint64 runs = record().totalRuns;
    now = now.addSecs(300);
    ASSERT_TRUE(sweep());
    EXPECT_EQ(record().lastSummary, uninstalled);
    EXPECT_EQ(record().totalRuns, runs);
}

} // namespace
