/*
 * Runs app moves end to end on a real mounted drive and checks what they leave behind: the phase,
 * the manifest on disk, the link, both copies, the log and the ledger. A test plants a manifest
 * with waiting(), may alter it and save it again under the same id, and sets up its fault. Only
 * then does it call relocator(), because the first call builds the relocator, which takes up the
 * manifests it finds. From there the tests wait in the event loop for a phase and compare tree
 * digests taken before the move. The parameterized suites run one body over a table of cases. The
 * log, the manifest store and the rsync choice are shared by the whole process, so slots and hooks
 * put on them must not outlive their test.
 */
#include <ostream>
#include <algorithm>
#include <string>

#include <sys/stat.h>

#include <QFileSystemWatcher>

#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/MovedAppsLedger.h"
#include "AppRelocation/RelocatorLock.h"
#include "AppRelocatorFixture.h"
#include "Platform/PlatformTexts.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

// The two texts a job may carry after it loses its drive while copying. The second is also what
// waiting() plants, so finding it shows a fresh loss only if the job was seen copying first.
const QString kMidMove = u"NVMe disappeared mid-move. Will resume on reconnect."_s;
const QString kDuringCopy = u"NVMe disconnected during copy. Will resume on reconnect."_s;

// A file that cannot be opened and an empty file both give an empty array, so equal results alone
// do not show that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares the link's own target and does not ask whether anything is there, so a dangling link
// passes. The target has to be an absolute path, since symLinkTarget() returns one.
bool isLinkTo(const QString &path, const QString &target)
{
    return QFileInfo(path).isSymLink() && QFile::symLinkTarget(path) == target;
}

// A bundle worth a few progress lines: 24 files of 256 KiB.
FixtureApp::Options sizable()
{
    // That is 6 MiB a bundle. At the 4000 KiB/s of slowRsync() the copy lasts about a second and a
    // half, long enough for progress to be saved on the way.
    return { .fillerFiles = 24, .fillerBytes = 256 * 1024 };
}

// Three moves are planted against a limit of two running jobs, so one of them has to queue. The
// first half checks that nothing happens without the drive, the second that a replug alone starts
// the work.
TEST_F(AppRelocatorFixture, WaitingMovesStayWaitingWhileUnpluggedAndFinishAfterReplugTwoAtATime)
{
    std::vector<AppMoveManifest> moves;
    for (const QString &name : { u"Alpha"_s, u"Beta"_s, u"Gamma"_s })
        moves.push_back(waiting(name, sizable()));
    // Taken while the originals are still real folders. After the move the same path is a link,
    // and a digest read through it would describe the copy instead.
    std::map<QUuid, QByteArray> sources;
    for (const AppMoveManifest &m : moves)
        sources[m.id] = treeDigest(m.originalPath)->toUtf8();
    // The drive goes before the relocator is built, so the jobs are taken up with no drive
    // present.
    ASSERT_TRUE(m_drive.unplug());
    // Slow enough that the saves during the copies are seen.
    slowRsync();
    // What each save of a copying manifest recorded as its fraction.
    std::vector<double> savedFractions;
    // Reads whatever manifests are on disk when a notice arrives. Notices can be merged, so the
    // list is a sample of the saves and not a full record. The watcher is declared after the
    // vector it fills and is therefore destroyed before it.
    QFileSystemWatcher watcher({ AppManifestStore::folder() });
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        for (const AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
            if (m.phase == AppMovePhase::Copying && m.fractionAtLastWrite > 0)
                savedFractions.push_back(m.fractionAtLastWrite);
        }
    });
    // The highest number of running jobs seen at any change of the log.
    int mostAtOnce = 0;
    // Gives the connection an end: the log outlives the test, and destroying this object
    // disconnects the slot that refers to the local counter.
    QObject probe;
    // The test on m_relocator covers lines logged while the relocator is still being constructed,
    // when the pointer is not yet set. Calling relocator() here instead would start building a
    // second one.
    QObject::connect(&MoverLog::shared(), &MoverLog::linesChanged, &probe, [&] {
        if (m_relocator)
            mostAtOnce = std::max(mostAtOnce, m_relocator->activeCount());
    });
    AppRelocator &r = relocator();
    ASSERT_EQ(r.pendingJobs().size(), 3u);
    // Something that must not happen cannot be awaited, so the event loop is given a moment in
    // which a wrongly started job would show.
    QTest::qWait(300);
    for (const AppMoveManifest &m : moves) {
        SCOPED_TRACE(m.displayName.toStdString());
        EXPECT_EQ(phaseOf(m.id), AppMovePhase::WaitingForDrive);
        // The planted text is still there, so taking up the job did not rewrite its reason for
        // waiting.
        EXPECT_EQ(stored(m.id)->lastError, m.lastError);
        EXPECT_EQ(heldJob(m.id)->direction, AppMoveDirection::ToNVMe);
    }
    // Nothing was made at the bare mount point of the pulled drive.
    EXPECT_TRUE(QDir(m_drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(r.hasActiveWork());

    ASSERT_TRUE(m_drive.replug());
    // The jobs may finish in any order. Waiting for them in turn still works, because Done is a
    // lasting phase and awaitPhase() returns at once for a job that has reached it.
    for (const AppMoveManifest &m : moves) {
        SCOPED_TRACE(m.displayName.toStdString());
        ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
        EXPECT_TRUE(isLinkTo(m.originalPath, m.nvmePath));
        EXPECT_FALSE(QFileInfo::exists(m.originalPath + u".relinking"_s));
        EXPECT_EQ(treeDigest(m.nvmePath)->toUtf8(), sources[m.id]);
        // Spotlight was asked to import the copy on the drive.
        EXPECT_TRUE(wasImported(m.nvmePath));
        const std::optional<AppMoveManifest> done = stored(m.id);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->phase, AppMovePhase::Done);
        EXPECT_TRUE(done->completedAt.has_value());
        EXPECT_EQ(done->fractionAtLastWrite, 1.0);
        EXPECT_EQ(done->srcContentHash, done->dstContentHash);
        EXPECT_EQ(done->srcContentHash->toUtf8(), sources[m.id]);
        const QStringList log = logOf(m.id);
        // The path is that of the slowRsync() wrapper, since that is the only candidate. Its
        // --bwlimit does not show in the logged command, because the wrapper adds it itself when
        // run. The -A option is expected only where this rsync supports ACLs.
        const QString command = RsyncSupport::current()->path + u" -aHEX"_s
            + (RsyncSupport::current()->lacksAcls ? u""_s : u" -A"_s) + u" -v --info=progress2 --no-inc-recursive"_s;
        const auto line = std::find_if(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(u"command: "_s + command); });
        ASSERT_NE(line, log.end()) << log.join(u'\n').toStdString();
        // The slash after the source makes rsync copy what is inside the bundle. Without it the
        // copy would land one level too deep, as Alpha.app/Alpha.app.
        EXPECT_TRUE(line->endsWith(u" --inplace "_s + m.originalPath + u"/ "_s + m.nvmePath + u'/')) << line->toStdString();
        EXPECT_FALSE(line->contains(u"--crtime "_s));
        // Each text is looked up by itself, so this checks that the steps were logged but not
        // their order.
        for (const QString &expected : { u"phase: waitingForDrive → copying"_s,
                 u"phase: copying → verifying · Verifying signature + hash…"_s,
                 u"phase: verifying → linking · Replacing original with symlink…"_s,
                 u"info: linking: stage aside "_s + m.originalPath,
                 u"info: linking: symlink "_s + m.originalPath + u" → "_s + m.nvmePath,
                 u"info: linking: symlink created + verified"_s,
                 u"info: linking complete — symlink in place at "_s + m.originalPath,
                 u"phase: linking → done"_s }) {
            EXPECT_TRUE(log.contains(expected)) << expected.toStdString() << "\n" << log.join(u'\n').toStdString();
        }
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(u"info: rsync started (pid "_s); }));
    }
    // Equality checks both sides: the limit was never seen exceeded, and two jobs really did run
    // together.
    EXPECT_EQ(mostAtOnce, AppRelocator::kMaxActiveJobs);
    ASSERT_FALSE(savedFractions.empty());
    // Progress is saved in steps of five percent. A fraction of 0.25 gives 25 and remainder 0,
    // while 0.375 is cut to 37 and leaves 2, which fails. The cast drops anything below one
    // percent, so 0.253 would pass as 25.
    for (const double fraction : savedFractions)
        EXPECT_EQ(static_cast<int>(fraction * 100) % 5, 0) << fraction;
    // The ledger on disk names all three.
    MovedAppsLedger ledger;
    // Loaded afresh from disk, then compared with the list the relocator holds in memory, so a
    // record that was added but not saved would be noticed.
    ledger.load();
    EXPECT_EQ(ledger.moved().size(), 3u);
    EXPECT_EQ(r.moved().size(), 3u);
}

TEST_F(AppRelocatorFixture, ALazyUnmountMidCopyWaitsAndTheJobResumesOnTheNextMount)
{
    // The copy is surely under way when the drive goes.
    slowRsync();
    // 24 MiB at 4000 KiB/s takes about six seconds, which leaves room to see the copy begin and
    // pull the drive before it ends.
    const AppMoveManifest m = waiting(u"Large"_s, { .fillerFiles = 24, .fillerBytes = 1024 * 1024 });
    const QString source = *treeDigest(m.originalPath);
    AppRelocator &r = relocator();
    // The filler folder on the drive shows that rsync has started writing. The phase alone could
    // say copying before any file was there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(m.nvmePath + u"/Contents/Resources/filler"_s); }, kWaitMs))
        << logOf(m.id).join(u'\n').toStdString();
    ASSERT_EQ(phaseOf(m.id), AppMovePhase::Copying);
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::WaitingForDrive));
    const QString error = heldJob(m.id)->manifest.lastError.value_or(QString());
    // Either text is right, as the moment at which the loss is noticed is not under the test's
    // control.
    EXPECT_TRUE(error == kMidMove || error == kDuringCopy) << error.toStdString();
    EXPECT_EQ(stored(m.id)->phase, AppMovePhase::WaitingForDrive);
    // The phase and the running work are separate conditions. Waiting for both means no copy is
    // still at work when the mount point is checked for stray files.
    ASSERT_TRUE(awaitIdle());
    // The bundle never left its place, and nothing landed on the internal disk.
    EXPECT_TRUE(QFileInfo(m.originalPath).isDir() && !QFileInfo(m.originalPath).isSymLink());
    EXPECT_TRUE(QDir(m_drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_TRUE(isLinkTo(m.originalPath, m.nvmePath));
    EXPECT_EQ(*treeDigest(m.nvmePath), source);
    EXPECT_EQ(r.moved().size(), 1u);
}

// A drive pulled without an eject stays in the mount table while every read fails: its marker's
// UUID cannot be read, and that is no other drive. The job waits, then finishes on the replug.
TEST_F(AppRelocatorFixture, ADrivePulledWhileStillListedKeepsTheJobWaitingForTheReplug)
{
    AppMoveManifest m = waiting(u"Pulled"_s);
    m.driveUUID = u"AAAA-1111"_s;
    AppManifestStore::shared().save(m);
    ASSERT_TRUE(QDir().mkpath(appsOnDrive()));
    // The marker carries the same UUID as the manifest. The service status names none, since
    // SetUp() writes only the path, so the identity has to come from this file once the drive can
    // be read again.
    ASSERT_TRUE(TreeFiles::writeFile(perMacFolder(m_drive.path()) + u"/.tandrel-managed"_s, "volume_uuid=AAAA-1111\n"));
    ::sync();
    // The sync just before pushes the folder and the marker out to the drive. Otherwise they might
    // still be only in memory when it stops answering, and the replugged drive would come back
    // without them.
    ASSERT_TRUE(m_drive.shutDown());
    relocator();
    ASSERT_TRUE(awaitIdle());
    EXPECT_EQ(phaseOf(m.id), AppMovePhase::WaitingForDrive) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo(m.originalPath).isDir() && !QFileInfo(m.originalPath).isSymLink());
    ASSERT_TRUE(m_drive.unplugAndAwaitNotice(kWaitMs));
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_TRUE(isLinkTo(m.originalPath, m.nvmePath));
}

// ---- Failures ----

enum class Fault { None, OtherDrive, UnreadableDrive, BrokenSignature, ChangedCopy, VanishedCopy, MissingSource, NoRsync };

// One way for a resumed move to end. The two UUIDs set up the identity check, the fault says what
// the test disturbs, and the remaining fields say what must be left.
struct FailureCase {
    const char *name;
    Fault fault;
    std::optional<QString> manifestUUID;
    std::optional<QString> driveUUID; // in the service status
    QString error; // empty: the job finishes
    // False does not claim that a copy is there. For another drive, an unreadable one and no
    // rsync, the test checks separately that the destination was never made.
    bool copyRemoved; // the destination was rolled back

    // GoogleTest finds this by argument lookup and prints the case's name in its messages instead
    // of the raw bytes of the struct.
    friend void PrintTo(const FailureCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A manifest without a UUID skips the identity check, so the first case finishes although the
// status names a drive. In the unreadable case the drive is mounted, but neither the status nor a
// marker gives a UUID, so the job fails as "unknown" rather than waiting. The text for a changed
// copy is only a beginning, because the digests follow it.
const FailureCase kFailureCases[] = {
    { "NoManifestUUIDPassesBothChecks", Fault::None, std::nullopt, u"BBBB-2222"_s, {}, false },
    { "SameDrive", Fault::None, u"AAAA-1111"_s, u"AAAA-1111"_s, {}, false },
    { "AnotherDriveAtResume", Fault::OtherDrive, u"AAAA-1111"_s, u"BBBB-2222"_s,
        u"Destination drive UUID mismatch (manifest=AAAA-1111, current=BBBB-2222). Refusing to resume."_s, false },
    { "AnUnreadableDriveAtResume", Fault::UnreadableDrive, u"AAAA-1111"_s, std::nullopt,
        u"Destination drive UUID mismatch (manifest=AAAA-1111, current=unknown). Refusing to resume."_s, false },
    { "TheCopysSignatureFails", Fault::BrokenSignature, std::nullopt, std::nullopt,
        u"Code-signature verification failed on the copy. Rolled back the destination; original preserved."_s, true },
    { "TheCopyChangedAfterTheCheck", Fault::ChangedCopy, std::nullopt, std::nullopt, u"Content hash mismatch ("_s,
        true },
    { "TheCopyVanished", Fault::VanishedCopy, std::nullopt, std::nullopt,
        u"Could not hash one or both sides for integrity check."_s, true },
    { "RsyncFailsWithTheDrivePresent", Fault::MissingSource, std::nullopt, std::nullopt,
        u"rsync exited with code 23. Original preserved."_s, false },
    { "NoRsync", Fault::NoRsync, std::nullopt, std::nullopt, PlatformTexts::appRelocationRsyncRequiredText(), false },
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's own.
class RelocatorFailureTest : public AppRelocatorFixture, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(RelocatorFailureTest, EachFailureEndsTheJobWithItsTextAndKeepsTheOriginal)
{
    const FailureCase &c = GetParam();
    // Replaces the status written by SetUp(), and has to come before relocator() so that the
    // resume already sees this UUID.
    writeStatus(c.driveUUID);
    AppMoveManifest m = waiting(u"Viewer"_s);
    m.driveUUID = c.manifestUUID;
    AppManifestStore::shared().save(m);
    const QString source = *treeDigest(m.originalPath);
    switch (c.fault) {
    case Fault::ChangedCopy:
        codesignRuns({}, "echo changed >> \"$DEST/Contents/Resources/late\"");
        break;
    case Fault::VanishedCopy:
        codesignRuns({}, "rm -rf \"$DEST\"");
        break;
    case Fault::BrokenSignature:
        // The original verifies; its copy, changed after the copy, no longer does.
        codesignRuns("case \"$DEST\" in '" + QFile::encodeName(appsOnDrive()) + "'/*) echo changed >> \"$DEST/Contents/Info.plist\" ;; esac");
        break;
    case Fault::MissingSource:
        // Rsync reports code 23 for a source it cannot find. As the drive is present, the job has
        // to fail here and not go back to waiting.
        ASSERT_TRUE(QDir(m.originalPath).removeRecursively());
        break;
    case Fault::NoRsync:
        // No program is ever written at this path, and it is the only candidate, so the search for
        // rsync finds nothing.
        RsyncSupport::setSystemCandidatesForTesting(QStringList { m_scripts.filePath(u"no-rsync"_s) });
        RsyncSupport::resetForTesting();
        break;
    default:
        break;
    }
    relocator();
    const AppMovePhase end = c.error.isEmpty() ? AppMovePhase::Done : AppMovePhase::Failed;
    ASSERT_TRUE(awaitPhase(m.id, end)) << logOf(m.id).join(u'\n').toStdString();
    ASSERT_TRUE(awaitIdle());
    const std::optional<AppMoveManifest> after = stored(m.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->phase, end);
    if (c.error.isEmpty()) {
        EXPECT_TRUE(isLinkTo(m.originalPath, m.nvmePath));
        return;
    }
    ASSERT_TRUE(after->lastError);
    if (c.fault == Fault::ChangedCopy) {
        // The message shows the first 12 characters of each digest. That of the changed copy is
        // not known beforehand, so only the part up to "vs" and the ending are compared.
        EXPECT_TRUE(after->lastError->startsWith(c.error + source.left(12) + u" vs "_s)) << after->lastError->toStdString();
        EXPECT_TRUE(after->lastError->endsWith(u"). Rolled back destination; original preserved."_s));
        EXPECT_EQ(after->srcContentHash, source);
        EXPECT_NE(after->dstContentHash, source);
    } else {
        EXPECT_EQ(*after->lastError, c.error);
    }
    EXPECT_TRUE(logOf(m.id).last().contains(u"→ failed · ERROR: "_s + *after->lastError) || logOf(m.id).join(u'\n').contains(u"→ failed · ERROR: "_s))
        << logOf(m.id).join(u'\n').toStdString();
    // In the one case left out, the test itself deleted the original.
    if (c.fault != Fault::MissingSource) {
        EXPECT_TRUE(QFileInfo(m.originalPath).isDir() && !QFileInfo(m.originalPath).isSymLink());
        EXPECT_EQ(*treeDigest(m.originalPath), source);
    }
    if (c.copyRemoved) {
        EXPECT_FALSE(QFileInfo::exists(m.nvmePath));
    }
    // These jobs are refused before any copying, so there is nothing to roll back and the
    // destination must not have appeared at all.
    if (c.fault == Fault::OtherDrive || c.fault == Fault::UnreadableDrive || c.fault == Fault::NoRsync) {
        EXPECT_FALSE(QFileInfo::exists(m.nvmePath));
    }
    EXPECT_TRUE(relocator().moved().empty());
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases,
    RelocatorFailureTest,
    ::testing::ValuesIn(kFailureCases),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// ---- What the relocator does not drive ----

enum class Planted {
    EmptyDrivePath,
    DrivePathOutsideThisMacsFolder,
    DrivePathIsThisMacsFolder,
    NulInDrivePath,
    RelativeOriginal,
    OutsideApplications,
    DotDotOriginal,
    NulInOriginal,
    EngineCopying,
    Writing,
    Done,
    Failed,
    Cancelled
};

struct LeftCase {
    const char *name;
    Planted planted;
    bool held; // in pendingJobs, untouched

    friend void PrintTo(const LeftCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Finished phases stay listed as jobs but are not run again. Manifests with an unfit path, or in a
// phase that is neither waiting nor finished, are not listed at all.
const LeftCase kLeftCases[] = {
    { "EmptyDrivePath", Planted::EmptyDrivePath, false },
    { "DrivePathOutsideThisMacsFolder", Planted::DrivePathOutsideThisMacsFolder, false },
    { "DrivePathIsThisMacsFolder", Planted::DrivePathIsThisMacsFolder, false },
    { "NulInDrivePath", Planted::NulInDrivePath, false },
    { "RelativeOriginal", Planted::RelativeOriginal, false },
    { "OutsideApplications", Planted::OutsideApplications, false },
    { "DotDotOriginal", Planted::DotDotOriginal, false },
    { "NulInOriginal", Planted::NulInOriginal, false },
    { "EngineCopying", Planted::EngineCopying, false },
    { "Writing", Planted::Writing, false },
    { "Done", Planted::Done, true },
    { "Failed", Planted::Failed, true },
    { "Cancelled", Planted::Cancelled, true },
};

class RelocatorLeavesAloneTest : public AppRelocatorFixture, public ::testing::WithParamInterface<LeftCase>
{
};

TEST_P(RelocatorLeavesAloneTest, ManifestsItMustNotDriveAreNeverCopied)
{
    const LeftCase &c = GetParam();
    // Starts from a manifest that would be carried out, and each case then alters one thing. If
    // the move is left alone, that one thing is the reason.
    AppMoveManifest m = waiting(u"Viewer"_s);
    switch (c.planted) {
    case Planted::EmptyDrivePath:
        m.nvmePath.clear();
        break;
    case Planted::DrivePathOutsideThisMacsFolder:
        // A folder of the user's that rsync would write the bundle's files into.
        m.nvmePath = m_home.file(u"Documents"_s);
        // The folder has to exist, or its absence could be what stops the copy.
        ASSERT_TRUE(QDir().mkpath(m.nvmePath));
        break;
    case Planted::DrivePathIsThisMacsFolder:
        m.nvmePath = perMacFolder(m_drive.path());
        break;
    case Planted::NulInDrivePath:
        // The system would see only the part before the NUL: the Apps folder itself.
        m.nvmePath = appsOnDrive() + QChar(0) + u"/Viewer.app"_s;
        break;
    case Planted::RelativeOriginal:
        m.originalPath = u"Applications/Viewer.app"_s;
        break;
    case Planted::OutsideApplications: {
        const QString elsewhere = m_home.file(u"Elsewhere"_s);
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        // The bundle moves along with the path in the manifest, so what is refused is its place
        // and not an app that cannot be found.
        ASSERT_TRUE(QFile::rename(m.originalPath, elsewhere + u"/Viewer.app"_s));
        m.originalPath = elsewhere + u"/Viewer.app"_s;
        break;
    }
    case Planted::DotDotOriginal:
        // As text this begins with the applications folder, yet /Applications/../Viewer.app means
        // /Viewer.app, so comparing prefixes would let it through.
        m.originalPath = PlatformPaths::applicationsFolder() + u"/../Viewer.app"_s;
        break;
    case Planted::NulInOriginal:
        // A C string would end at the NUL and name the applications folder itself.
        m.originalPath = PlatformPaths::applicationsFolder() + u'/' + QChar(0) + u"Viewer.app"_s;
        break;
    case Planted::EngineCopying:
        m.phase = AppMovePhase::Copying;
        break;
    case Planted::Writing:
        m.phase = AppMovePhase::Writing;
        break;
    case Planted::Done:
        m.phase = AppMovePhase::Done;
        break;
    case Planted::Failed:
        m.phase = AppMovePhase::Failed;
        break;
    case Planted::Cancelled:
        m.phase = AppMovePhase::Cancelled;
        break;
    }
    AppManifestStore::shared().save(m);
    // Read back from disk instead of encoding m, so that both sides of the later comparison have
    // been through the same save and load.
    const QByteArray before = *stored(m.id)->encode();
    AppRelocator &r = relocator();
    // A mount adopts again.
    r.resumeFromManifests();
    QTest::qWait(500);
    EXPECT_EQ(heldJob(m.id) != nullptr, c.held);
    if (c.held) {
        EXPECT_EQ(heldJob(m.id)->manifest.phase, m.phase);
    }
    EXPECT_EQ(*stored(m.id)->encode(), before);
    EXPECT_FALSE(QFileInfo::exists(appsOnDrive() + u"/Viewer.app"_s));
    // No bundle's files were written into a folder it was never meant to be.
    for (const QString &folder : { appsOnDrive(), perMacFolder(m_drive.path()), m_home.file(u"Documents"_s) }) {
        // Since rsync copies the inside of a bundle, a wrong destination would show a Contents
        // folder directly within it.
        EXPECT_FALSE(QFileInfo::exists(folder + u"/Contents"_s)) << folder.toStdString();
    }
    // Done, failed and cancelled jobs may be listed, but they do not count as unfinished.
    EXPECT_FALSE(r.hasUnfinishedJobs());
}

INSTANTIATE_TEST_SUITE_P(Cases,
    RelocatorLeavesAloneTest,
    ::testing::ValuesIn(kLeftCases),
    [](const ::testing::TestParamInfo<LeftCase> &info) { return std::string(info.param.name); });

TEST_F(AppRelocatorFixture, NothingAdvancesWhileTheRelocatorLockIsHeld)
{
    const AppMoveManifest m = waiting(u"Viewer"_s);
    // Has to be held before the relocator is built, or the job could start before the lock stands
    // in its way.
    ASSERT_TRUE(RelocatorLock::shared().acquire(5));
    relocator();
    QTest::qWait(1500);
    EXPECT_EQ(phaseOf(m.id), AppMovePhase::WaitingForDrive);
    EXPECT_FALSE(QFileInfo::exists(m.nvmePath));
    RelocatorLock::shared().release();
    // Nothing tells the relocator about the release, so the job finishes only if it keeps trying
    // for the lock by itself.
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
}

// ---- The link step ----

TEST_F(AppRelocatorFixture, ALeftoverStagingGoesAndASecondMoveOfOnePlaceKeepsOneLedgerRecord)
{
    const AppMoveManifest m = waiting(u"Viewer"_s);
    // The staging place has the original's path plus ".relinking". It is planted with a folder
    // inside, so clearing it has to remove a whole tree.
    ASSERT_TRUE(QDir().mkpath(m.originalPath + u".relinking/Contents"_s));
    // A clean ledger that already names this place, from an earlier move.
    MovedAppsLedger earlier;
    earlier.load();
    earlier.moved().push_back({ m.bundleID, m.originalPath, u"/old/place/Viewer.app"_s, u"Viewer"_s, 1,
        QDateTime::currentDateTimeUtc().addDays(-3) });
    earlier.moved().push_back({ std::nullopt, u"/Applications/Other.app"_s, u"/old/Other.app"_s, u"Other"_s, 2,
        QDateTime::currentDateTimeUtc().addDays(-3) });
    earlier.save();
    relocator();
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m.originalPath + u".relinking"_s));
    MovedAppsLedger ledger;
    ledger.load();
    // Two records and not three: the earlier one for this place gave way to the new one at the
    // end, and the one for the other app was kept.
    ASSERT_EQ(ledger.moved().size(), 2u);
    const auto &record = ledger.moved().back();
    EXPECT_EQ(record.originalPath, m.originalPath);
    EXPECT_EQ(record.nvmePath, m.nvmePath);
    // waiting() records a size of 64 KB, which the ledger holds as 65536 bytes.
    EXPECT_EQ(record.sizeBytes, 64 * 1024);
    EXPECT_EQ(record.bundleID, m.bundleID);
    EXPECT_EQ(ledger.moved().front().originalPath, u"/Applications/Other.app"_s);
}

TEST_F(AppRelocatorFixture, AMoveBackPutsTheCopyInPlaceOfTheLinkAndKeepsTheDriveCopy)
{
    AppMoveManifest m = waiting(u"Viewer"_s);
    // The app lives on the drive behind its link; the move back waited for the drive.
    ASSERT_TRUE(EngineFiles::moveItem(m.originalPath, m.nvmePath));
    // The manifest is the same as for a move to the drive. With a link at the original path, the
    // job is taken up as a move back.
    ASSERT_TRUE(QFile::link(m.nvmePath, m.originalPath));
    const QString drive = *treeDigest(m.nvmePath);
    MovedAppsLedger earlier;
    earlier.load();
    earlier.moved().push_back({ m.bundleID, m.originalPath, m.nvmePath, u"Viewer"_s, 1, QDateTime::currentDateTimeUtc() });
    earlier.save();
    relocator();
    ASSERT_EQ(heldJob(m.id)->direction, AppMoveDirection::FromNVMe);
    // A finished move back deletes its manifest, so the wait is for it to leave the disk. The job
    // itself stays in memory as Done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(m.id).has_value(); }, kWaitMs)) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_EQ(phaseOf(m.id), AppMovePhase::Done);
    EXPECT_TRUE(QFileInfo(m.originalPath).isDir() && !QFileInfo(m.originalPath).isSymLink());
    EXPECT_EQ(*treeDigest(m.originalPath), drive);
    EXPECT_FALSE(QFileInfo::exists(m.originalPath + u".restoring"_s));
    EXPECT_EQ(*treeDigest(m.nvmePath), drive);
    // Spotlight was asked to import the restored bundle.
    EXPECT_TRUE(wasImported(m.originalPath));
    MovedAppsLedger ledger;
    ledger.load();
    EXPECT_TRUE(ledger.moved().empty());
    EXPECT_TRUE(logOf(m.id).contains(u"phase: waitingForDrive → copying"_s));
}

TEST_F(AppRelocatorFixture, AMoveBackThatFindsAReinstalledAppKeepsBoth)
{
    AppMoveManifest m = waiting(u"Viewer"_s);
    ASSERT_TRUE(EngineFiles::moveItem(m.originalPath, m.nvmePath));
    ASSERT_TRUE(QFile::link(m.nvmePath, m.originalPath));
    // While the copy is checked, the vendor's installer puts a fresh bundle in place of the link.
    const QByteArray o = QFile::encodeName(m.originalPath);
    // The swap runs before the real check, while the link is still expected in place. If the
    // script ran again, rm -f would fail on the folder and the chain would stop, leaving the fresh
    // bundle alone.
    codesignRuns("rm -f '" + o + "' && mkdir -p '" + o + "/Contents' && echo fresh > '" + o + "/Contents/Info.plist'");
    relocator();
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Failed)) << logOf(m.id).join(u'\n').toStdString();
    const QString restoring = m.originalPath + u".restoring"_s;
    EXPECT_EQ(heldJob(m.id)->manifest.lastError,
        u"Linking step failed: Something other than the link is at %1; it and the restored copy at %2 were left in place."_s
            .arg(m.originalPath, restoring));
    EXPECT_TRUE(QFileInfo::exists(m.originalPath + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(QFileInfo(restoring).isDir());
    EXPECT_TRUE(QFileInfo(m.nvmePath).isDir());
    const QStringList log = logOf(m.id);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(u"rsync!: LINK FAILED: Velmora code=3 — "_s); }))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(stored(m.id)->phase, AppMovePhase::Failed);
}

// ---- Link-step failures ----

enum class LinkFault { ReadsBackElsewhere, ReadsBackElsewhereNothingStaged, RestoringCopyGone };

struct LinkFailureCase {
    const char *name;
    LinkFault fault;
    int code; // of domain "Velmora"

    friend void PrintTo(const LinkFailureCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Code 2 means the link did not read back as expected, and code 1 that the restored copy beside
// the original was gone. The first two cases differ only in whether a bundle had been staged,
// which decides if there is anything to put back.
const LinkFailureCase kLinkFailureCases[] = {
    { "TheLinkReadsBackElsewhereAndTheStagedBundleReturns", LinkFault::ReadsBackElsewhere, 2 },
    { "TheLinkReadsBackElsewhereWithNothingStagedAndStays", LinkFault::ReadsBackElsewhereNothingStaged, 2 },
    { "AMoveBackWithoutItsRestoringCopyTouchesNothing", LinkFault::RestoringCopyGone, 1 },
};

class RelocatorLinkFailureTest : public AppRelocatorFixture, public ::testing::WithParamInterface<LinkFailureCase>
{
protected:
    void TearDown() override
    {
        // The hook is static and would go on redirecting links in later tests of this process.
        AppRelocator::setLinkMadeHookForTesting({});
        AppRelocatorFixture::TearDown();
    }
};

TEST_P(RelocatorLinkFailureTest, TheJobFailsWithTheStepsErrorAndTheLedgerStaysAsItWas)
{
    const LinkFailureCase &c = GetParam();
    AppMoveManifest m = waiting(u"Viewer"_s);
    const QString o = m.originalPath;
    const QString n = m.nvmePath;
    const QString restoring = o + u".restoring"_s;
    const QString elsewhere = m_home.file(u"Elsewhere/Viewer.app"_s);
    const bool back = c.fault == LinkFault::RestoringCopyGone;
    if (back) {
        // The app lives on the drive behind its link; the move back waited for the drive.
        ASSERT_TRUE(EngineFiles::moveItem(o, n));
        ASSERT_TRUE(QFile::link(n, o));
    }
    // Read from wherever the real bundle is, which for a move back is the drive.
    const QString source = *treeDigest(back ? n : o);
    MovedAppsLedger earlier;
    earlier.load();
    // The record names the same original but another drive path, so success in either direction
    // would change it: a move to the drive replaces it, a move back removes it.
    earlier.moved().push_back({ m.bundleID, o, u"/old/place/Viewer.app"_s, u"Viewer"_s, 1,
        QDateTime::currentDateTimeUtc().addDays(-3) });
    earlier.save();
    const QByteArray ledgerBefore = fileBytes(MovedAppsLedger::path());

    // What goes away once the copy is verified, before the link step runs (the queue starts the
    // step right after the phase line is logged).
    const QString goneAtLinking = back ? restoring
        : c.fault == LinkFault::ReadsBackElsewhereNothingStaged ? o
                                                                : QString();
    bool removed = false;
    QObject probe;
    QObject::connect(&MoverLog::shared(), &MoverLog::linesChanged, &probe, [&] {
        const MoverLogLine &last = MoverLog::shared().lines().back();
        if (!removed && !goneAtLinking.isEmpty() && last.jobID == m.id && last.text.startsWith(u"verifying → linking"_s))
            removed = EngineFiles::removeItem(goneAtLinking).ok();
    });
    if (!back) {
        // Between making the link and reading it back, something points it elsewhere.
        AppRelocator::setLinkMadeHookForTesting([elsewhere](const QString &link) {
            QFile::remove(link);
            QFile::link(elsewhere, link);
        });
    }

    AppRelocator &r = relocator();
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Failed)) << logOf(m.id).join(u'\n').toStdString();
    ASSERT_TRUE(awaitIdle());
    // Shows that the disturbance took place in the cases that need it. Otherwise the job might
    // have failed for some other reason.
    EXPECT_EQ(removed, !goneAtLinking.isEmpty());
    const QString description = back
        ? u"Restore sidecar missing at %1. Cannot complete restore."_s.arg(restoring)
        : u"Symlink verification failed (points at %1, expected %2)."_s.arg(elsewhere, n);
    const QString error = u"Linking step failed: "_s + description + u'.';
    EXPECT_EQ(heldJob(m.id)->manifest.lastError, error);
    const std::optional<AppMoveManifest> after = stored(m.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->phase, AppMovePhase::Failed);
    EXPECT_EQ(after->lastError, error);
    const QStringList log = logOf(m.id);
    EXPECT_TRUE(log.contains(u"rsync!: LINK FAILED: Velmora code=%1 — "_s.arg(c.code) + description)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(u"phase: linking → failed · ERROR: "_s + error)) << log.join(u'\n').toStdString();
    const bool rolledBack = log.contains(u"info: linking: rollback — restored original bundle to "_s + o);

    switch (c.fault) {
    case LinkFault::ReadsBackElsewhere:
        // The wrong link went and the bundle is back in its place, whole.
        EXPECT_TRUE(rolledBack);
        EXPECT_TRUE(QFileInfo(o).isDir() && !QFileInfo(o).isSymLink());
        EXPECT_EQ(*treeDigest(o), source);
        EXPECT_FALSE(QFileInfo::exists(o + u".relinking"_s));
        EXPECT_EQ(*treeDigest(n), source);
        break;
    case LinkFault::ReadsBackElsewhereNothingStaged:
        // Nothing was staged, so nothing is rolled back and the link made stays.
        EXPECT_FALSE(rolledBack);
        EXPECT_TRUE(log.contains(u"info: linking: original was already absent (no staging needed)"_s));
        EXPECT_TRUE(isLinkTo(o, elsewhere));
        EXPECT_EQ(*treeDigest(n), source);
        break;
    case LinkFault::RestoringCopyGone:
        // The link, the drive copy and the ledger are as they were.
        EXPECT_FALSE(rolledBack);
        EXPECT_TRUE(isLinkTo(o, n));
        EXPECT_EQ(*treeDigest(n), source);
        EXPECT_FALSE(QFileInfo::exists(restoring));
        break;
    }
    ASSERT_EQ(r.moved().size(), 1u);
    EXPECT_EQ(r.moved().front().nvmePath, u"/old/place/Viewer.app"_s);
    EXPECT_EQ(fileBytes(MovedAppsLedger::path()), ledgerBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    RelocatorLinkFailureTest,
    ::testing::ValuesIn(kLinkFailureCases),
    [](const ::testing::TestParamInfo<LinkFailureCase> &info) { return std::string(info.param.name); });

// ---- Names that are not UTF-8 ----

struct OddNameCase {
    const char *name;
    QByteArray rsyncOptions; // before the relocator's own
    bool rawBytesInOutput;   // rsync prints the name's bytes as they are, not escaped

    friend void PrintTo(const OddNameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const OddNameCase kOddNameCases[] = {
    // Under LC_ALL=C rsync escapes the bytes of the name.
    { "EscapedByRsync", {}, false },
    // Told to print eight-bit names as they are, its output is not UTF-8 and is dropped.
    { "PrintedRawByRsync", "--8-bit-output", true },
};

class RelocatorOddNameTest : public AppRelocatorFixture, public ::testing::WithParamInterface<OddNameCase>
{
};

TEST_P(RelocatorOddNameTest, AFileNameThatIsNotUtf8IsCopiedVerifiedAndLinked)
{
    const OddNameCase &c = GetParam();
    // "café.txt" in Latin-1, beside enough files for a few progress lines.
    const QByteArray odd = "Contents/Resources/caf\xe9.txt";
    const QByteArray content = "not UTF-8 in its name\n";
    // The file is added before signing, so it belongs to the signed bundle and to the digest taken
    // below.
    const AppMoveManifest m = waiting(u"Odd"_s, sizable(), true, [&](const QString &bundle) {
        ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(bundle) + '/' + odd, content));
    });
    ASSERT_TRUE(QFileInfo(m.originalPath).isDir());
    const QString source = *treeDigest(m.originalPath);
    // Output that is not UTF-8 is dropped a read at a time, and a loaded machine lets rsync's
    // lines pile up into one read: here each line comes in a read of its own, so the raw name
    // takes only its own line with it.
    rsyncLineByLineWith(c.rsyncOptions);
    relocator();
    ASSERT_TRUE(awaitPhase(m.id, AppMovePhase::Done)) << logOf(m.id).join(u'\n').toStdString();
    EXPECT_TRUE(isLinkTo(m.originalPath, m.nvmePath));
    EXPECT_EQ(*treeDigest(m.nvmePath), source);
    EXPECT_EQ(stored(m.id)->dstContentHash, source);
    // The file kept its name byte for byte.
    const QByteArray copied = QFile::encodeName(m.nvmePath) + '/' + odd;
    struct stat st {
    };
    // Asks the system with the raw bytes, as a QString path could not name this file.
    ASSERT_EQ(::lstat(copied.constData(), &st), 0);
    EXPECT_EQ(st.st_size, content.size());

    const QStringList log = logOf(m.id);
    // No line was cut into garbage: no replacement characters, and the files' lines are there.
    for (const QString &line : log) {
        EXPECT_FALSE(line.contains(QChar::ReplacementCharacter)) << line.toStdString();
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(u"rsync: Contents/Resources/"_s); }))
        << log.join(u'\n').toStdString();
    // Rsync writes an escaped byte as \# and three octal digits: 0xE9 is 233, or 3*64 + 5*8 + 1,
    // hence \#351. With raw output that line is dropped, so the escaped form must be absent.
    const bool escapedLine = log.contains(u"rsync: Contents/Resources/caf\\#351.txt"_s);
    EXPECT_EQ(escapedLine, !c.rawBytesInOutput) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(u"phase: linking → done"_s));
}

INSTANTIATE_TEST_SUITE_P(Cases,
    RelocatorOddNameTest,
    ::testing::ValuesIn(kOddNameCases),
    [](const ::testing::TestParamInfo<OddNameCase> &info) { return std::string(info.param.name); });

} // namespace
