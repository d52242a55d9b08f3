// The drive transfer model over job files: decoding field by field, polling only while a
// job is live, reporting a finished job once, one switch per verified copy, and the script's
// refusals through the real service script.
#include "Drives/DriveTransferModel.h"

#include <csignal>

#include <cstdio>

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/RsyncSupport.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Support/HomeProcesses.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit in milliseconds for a single wait. The waits run the event loop and return as soon
// as their condition holds, so a passing run doesn't spend the whole minute.
constexpr int kDriveTransferModelWaitMs = 60000;

// The probe answers through a callback, so the event loop has to run until it arrives. A failed
// ASSERT here leaves just this helper; the caller carries on, which is why the test checks the
// chosen path itself afterwards.
void awaitRsyncProbeForHold()
{
    bool done = false;
    RsyncSupport::refresh([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kDriveTransferModelWaitMs));
}

// Returns a copy, so a test can keep one snapshot and compare it with the store later. A store
// with no record of this kind yields a fresh one, so callers need no check for a missing entry.
BackgroundJob driveTransferJob()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::DriveTransfer);
    return found == jobs.end() ? BackgroundJob::fresh(JobKind::DriveTransfer) : found->second;
}

// The mark lives in the shared store, not in a model, so it tells what the rest of the application
// would see.
bool running()
{
    return BackgroundJobsStore::shared().runningKinds().contains(JobKind::DriveTransfer);
}

// Base for the tests that write the job file by hand. The jobs store is one object for the whole
// process, so what an earlier test left in it has to be cleared or measured before a test starts.
class TransferModelTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // Left over issues would break the checks for exactly one issue with a count of 1, and a
        // left over mark would break the checks that nothing is running.
        BackgroundJobsStore::shared().clearIssues(JobKind::DriveTransfer);
        BackgroundJobsStore::shared().removeRunningKind(JobKind::DriveTransfer);
        // A short interval keeps the polling tests quick: ten reads take roughly a fifth of a
        // second.
        m_model.setPollInterval(std::chrono::milliseconds(20));
        // The totals are not reset, so the tests compare differences. If earlier tests left 3
        // runs, one new report makes it 4 and newRuns() gives 4 - 3 = 1.
        m_runsBefore = driveTransferJob().totalRuns;
        m_bytesBefore = driveTransferJob().bytesHandled;
    }

    // Puts a job file where the model reads it. It can be called again within a test to move the
    // job on to its next state.
    void writeJob(const QByteArray &json)
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora/state"_s)));
        // Replaced whole, as the service writes it: the model's poll may read at any moment.
        const QString path = m_home.file(u".velmora/state/transfer-job.json"_s);
        ASSERT_TRUE(TreeFiles::writeFile(path + u".new"_s, json, 0644));
        // The POSIX rename replaces an existing target in one step, so a reader finds either the
        // old text or the new one. QFile::rename refuses to overwrite, and the second write of a
        // test would fail.
        ASSERT_EQ(::rename(QFile::encodeName(path + u".new"_s).constData(), QFile::encodeName(path).constData()), 0);
    }

    // Starts one read and runs the event loop until the model calls back, so the checks that
    // follow see the outcome of that read.
    void refresh()
    {
        bool done = false;
        m_model.refresh([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kDriveTransferModelWaitMs));
    }

    // Waits until the model has read the file `reads` more times.
    void awaitReads(int reads)
    {
        int seen = 0;
        const QMetaObject::Connection c = QObject::connect(&m_model, &DriveTransferModel::changed, [&seen] { ++seen; });
        // EXPECT rather than ASSERT, so that a timeout still reaches the disconnect below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen >= reads; }, kDriveTransferModelWaitMs));
        // The lambda refers to a local counter. The model goes on polling after this returns, so
        // the connection must not outlive the function.
        QObject::disconnect(c);
    }

    qint64 newRuns() const
    {
        return driveTransferJob().totalRuns - m_runsBefore;
    }

    DriveTransferModel m_model;
    qint64 m_runsBefore = 0;
    qint64 m_bytesBefore = 0;
};

// One job file and what the model should make of it. When `decodes` is false the state must be
// empty, and the raw fields of the row are not compared.
struct JobFileCase {
    const char *name;
    std::optional<QByteArray> file; // none: no job file
    bool decodes;
    QString kind;
    // The phase as the file spells it, kept apart from the parsed `phase`: "cancelling" stays
    // readable here while the parsed value is Idle.
    QString phaseText;
    DriveTransferPhase phase;
    qint64 bytesDone;
    int percent;
    // Expected of both isPolling() and isLive(), which must agree in each row.
    bool polls;
    bool backup;
    // GoogleTest finds this friend through the argument's type and prints the row's name instead
    // of its raw contents.
    friend void PrintTo(const JobFileCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The fixture already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class JobFileTest : public TransferModelTest, public ::testing::WithParamInterface<JobFileCase>
{
};

TEST_P(JobFileTest, DecodesEachFieldOnItsOwnAndPollsOnlyWhileLive)
{
    const JobFileCase &c = GetParam();
    if (c.file)
        writeJob(*c.file);
    refresh();
    // ASSERT, because the lines below dereference the state and must not run on an empty one when
    // a row expected a value.
    ASSERT_EQ(m_model.state().has_value(), c.decodes);
    // Phase, backup flag and polling are checked for undecodable files too: with no state the
    // model must answer Idle, no backup and not polling.
    EXPECT_EQ(m_model.phase(), c.phase);
    EXPECT_EQ(m_model.isBackup(), c.backup);
    EXPECT_EQ(m_model.isPolling(), c.polls);
    EXPECT_EQ(m_model.isLive(), c.polls);
    if (!c.decodes)
        return;
    EXPECT_EQ(m_model.state()->kind, c.kind);
    EXPECT_EQ(m_model.state()->phase, c.phaseText);
    EXPECT_EQ(m_model.state()->bytesDone, c.bytesDone);
    EXPECT_EQ(m_model.state()->percent, c.percent);
    EXPECT_EQ(m_model.state()->sourceRoot, u"/mnt/old"_s);
    // Live rows go one step further: the file is rewritten with a phase the model doesn't know,
    // and no refresh is called, so the model's own timer has to notice.
    if (c.polls) {
        // The file ends the job: the next pass stops polling by itself.
        writeJob(R"({"phase":"cancelling","sourceRoot":"/mnt/old"})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model.isPolling(); }, kDriveTransferModelWaitMs));
        EXPECT_EQ(m_model.phase(), DriveTransferPhase::Idle);
        EXPECT_EQ(m_model.state()->phase, u"cancelling"_s);
    }
}

// A field of the wrong type falls back to its own default and leaves the others alone. A percent
// of 12.5 gives 0, and so does 99999999999, which doesn't fit a 32-bit int; bytesDone given as the
// text "5" gives 0 while percent 7 beside it is kept. A negative bytesDone of -3 passes through
// unchanged. Phase names are matched by case, so "Copying" reads as Idle.
const JobFileCase kJobFiles[] = {
    { "NoFile", std::nullopt, false, {}, {}, DriveTransferPhase::Idle, 0, 0, false, false },
    { "NotAnObject", QByteArray(R"(["copying"])"), false, {}, {}, DriveTransferPhase::Idle, 0, 0, false, false },
    { "NotJson", QByteArray("phase=copying\n"), false, {}, {}, DriveTransferPhase::Idle, 0, 0, false, false },
    { "Copying",
        QByteArray(R"({"kind":"transfer","phase":"copying","sourceRoot":"/mnt/old","bytesDone":5,"percent":40})"),
        true, u"transfer"_s, u"copying"_s, DriveTransferPhase::Copying, 5, 40, true, false },
    { "FractionAndNullKindTakeTheirDefaults",
        QByteArray(R"({"kind":null,"phase":"paused","sourceRoot":"/mnt/old","bytesDone":5,"percent":12.5})"),
        true, u"transfer"_s, u"paused"_s, DriveTransferPhase::Paused, 5, 0, true, false },
    { "TextNumberAndNumberText",
        QByteArray(R"({"kind":"backup","phase":"waitingForDrive","sourceRoot":"/mnt/old","bytesDone":"5","percent":7,"rate":3})"),
        true, u"backup"_s, u"waitingForDrive"_s, DriveTransferPhase::WaitingForDrive, 0, 7, true, true },
    { "EmptyKindAndPhase", QByteArray(R"({"kind":"","phase":"","sourceRoot":"/mnt/old"})"), true, u"transfer"_s,
        u"idle"_s, DriveTransferPhase::Idle, 0, 0, false, false },
    { "UnknownPhase", QByteArray(R"({"phase":"cancelling","sourceRoot":"/mnt/old","percent":99})"), true,
        u"transfer"_s, u"cancelling"_s, DriveTransferPhase::Idle, 0, 99, false, false },
    { "PhaseInAnotherCase", QByteArray(R"({"phase":"Copying","sourceRoot":"/mnt/old"})"), true, u"transfer"_s,
        u"Copying"_s, DriveTransferPhase::Idle, 0, 0, false, false },
    { "NegativeAndHugeNumbers",
        QByteArray(R"({"phase":"verifying","sourceRoot":"/mnt/old","bytesDone":-3,"percent":99999999999})"), true,
        u"transfer"_s, u"verifying"_s, DriveTransferPhase::Verifying, -3, 0, true, false },
    { "Done", QByteArray(R"({"phase":"done","sourceRoot":"/mnt/old","updatedAt":"2026-01-05T10:00:00Z"})"), true,
        u"transfer"_s, u"done"_s, DriveTransferPhase::Done, 0, 0, false, false },
};

INSTANTIATE_TEST_SUITE_P(Files, JobFileTest, ::testing::ValuesIn(kJobFiles), CaseName());

// A job that has ended, and what a report of it should leave in the store. A row expects a new
// run, an issue, or neither.
struct FinishedCase {
    const char *name;
    QByteArray job; // with %1 for updatedAt
    qint64 runs; // new runs per distinct updatedAt
    QString issue; // the issue each distinct updatedAt adds, empty: none
    friend void PrintTo(const FinishedCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class FinishedJobTest : public TransferModelTest, public ::testing::WithParamInterface<FinishedCase>
{
};

// `updatedAt` tells one finished job from the next. The same file is read three times and then
// rewritten with a later time, so a report per read and a report per job give different counts.
TEST_P(FinishedJobTest, IsReportedOncePerUpdate)
{
    const FinishedCase &c = GetParam();
    // No start() is called here, so the mark is set by hand; otherwise the check that a report
    // clears it would prove nothing.
    BackgroundJobsStore::shared().insertRunningKind(JobKind::DriveTransfer);
    // Fills the time into the row's %1 and writes the result, so two writes differ in nothing but
    // `updatedAt`.
    const auto write = [&](const char *updatedAt) {
        writeJob(QString::fromUtf8(c.job).arg(QString::fromLatin1(updatedAt)).toUtf8());
    };
    write("2026-01-05T10:00:00Z");
    refresh();
    // The second and third read meet an `updatedAt` that was already reported and must add
    // nothing.
    refresh();
    refresh();
    EXPECT_EQ(newRuns(), c.runs);
    const BackgroundJob once = driveTransferJob();
    if (c.issue.isEmpty()) {
        EXPECT_TRUE(once.issues.isEmpty());
    } else {
        ASSERT_EQ(once.issues.size(), 1);
        EXPECT_EQ(once.issues.first().message, c.issue);
        // Still 1 after three reads of the same failure.
        EXPECT_EQ(once.issues.first().count, 1);
    }
    if (c.runs > 0) {
        EXPECT_EQ(once.lastSummary, u"Backed everything up to the other drive."_s);
        // 4096 is the bytesTotal of the backup row. It is measured against the baseline because
        // earlier tests may have added bytes of their own.
        EXPECT_EQ(once.bytesHandled - m_bytesBefore, 4096);
    }
    // A transfer's "done" is the switch's to report: it leaves the mark alone.
    EXPECT_EQ(running(), c.runs == 0 && c.issue.isEmpty());

    // One hour later counts as another job, though the rest of the file is the same. The backup
    // row then stands at 2 * 1 = 2 new runs, the others at 2 * 0 = 0.
    write("2026-01-05T11:00:00Z");
    refresh();
    EXPECT_EQ(newRuns(), 2 * c.runs);
    // The same sentence again raises the count of the existing issue, so the first issue goes from
    // 1 to 2.
    if (!c.issue.isEmpty())
        EXPECT_EQ(driveTransferJob().issues.first().count, 2);
}

// An empty lastError is replaced by a general sentence, so a failure is not reported without text.
// The last row expects no run and no issue, and the running mark has to survive it.
const FinishedCase kFinished[] = {
    { "Backup", R"({"kind":"backup","phase":"done","bytesTotal":4096,"updatedAt":"%1"})", 1, {} },
    { "FailedWithItsSentence",
        R"({"phase":"failed","lastError":"The destination drive ran out of space.","updatedAt":"%1"})", 0,
        u"The destination drive ran out of space."_s },
    { "FailedWithoutASentence", R"({"phase":"failed","lastError":"","updatedAt":"%1"})", 0,
        u"The transfer didn't finish."_s },
    { "TransferDone", R"({"kind":"transfer","phase":"done","updatedAt":"%1"})", 0, {} },
};

INSTANTIATE_TEST_SUITE_P(Jobs, FinishedJobTest, ::testing::ValuesIn(kFinished), CaseName());

// A copy that cannot be switched: the switch starts once, fails, and the job goes on being
// read without a second attempt.
TEST_F(TransferModelTest, ACopiedTransferSwitchesOnceAndAFailedSwitchIsNotRetried)
{
    // The destination folder doesn't exist, so the switch has to stop at its check of the copy,
    // before anything is changed.
    writeJob(R"({"kind":"transfer","phase":"copied","sourceRoot":"/mnt/old","destRoot":"/mnt/gone","velmName":"VELM-Lab"})");
    // Collects the messages in the order they were shown. `changed` also comes with ordinary
    // reads, so a message equal to the last one is not added again.
    std::vector<QString> lines;
    QObject::connect(&m_model, &DriveTransferModel::changed, [&] {
        if (m_model.switchMessage() && (lines.empty() || lines.back() != *m_model.switchMessage()))
            lines.push_back(*m_model.switchMessage());
    });
    int ended = 0;
    // Counts attempts that came to an end. It is connected before the first refresh because that
    // refresh is what sets the switch going.
    QObject::connect(&m_model, &DriveTransferModel::switchEnded, [&ended] { ++ended; });
    refresh();
    EXPECT_TRUE(m_model.isSwitching());
    EXPECT_EQ(m_model.switchMessage(), u"Checking the copy…"_s);
    EXPECT_TRUE(running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, kDriveTransferModelWaitMs));
    const QString sentence =
        u"The copy isn't complete enough to switch safely — your current drive is unchanged. (the new drive's folder is missing)"_s;
    EXPECT_EQ(m_model.switchError(), sentence);
    EXPECT_FALSE(m_model.isSwitching());
    // The failed switch has to clear the mark it set, even though the file still says "copied".
    EXPECT_FALSE(running());
    EXPECT_EQ(lines, std::vector<QString> { u"Checking the copy…"_s });

    // Still copied: polling goes on, every second in the application, and nothing switches again.
    awaitReads(10);
    EXPECT_TRUE(m_model.isPolling());
    // Ten further reads of a file that still says "copied" would have started the switch again if
    // the model did not remember its attempt.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(m_model.isSwitching());
    EXPECT_EQ(m_model.switchError(), sentence);
    ASSERT_EQ(driveTransferJob().issues.size(), 1);
    EXPECT_EQ(driveTransferJob().issues.first().message, sentence);
    // The failure was recorded once, not once per read.
    EXPECT_EQ(driveTransferJob().issues.first().count, 1);
    // A backup's verified copy is never switched.
    writeJob(R"({"kind":"backup","phase":"copied","sourceRoot":"/mnt/old"})");
    // A new model is needed: the first one has already used its attempt and would not switch
    // whatever the file said.
    DriveTransferModel other;
    bool done = false;
    other.refresh([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kDriveTransferModelWaitMs));
    EXPECT_FALSE(other.isSwitching());
    // No message at all, not even the one for checking the copy, so the switch was not begun.
    EXPECT_EQ(other.switchMessage(), std::nullopt);
}

// The script's refusals come back as its sentences, and leave nothing marked as running.
struct RefusalCase {
    const char *name;
    bool consent;
    // Whether the destination folder is created before the start.
    bool destinationExists;
    // The script's sentence without the white space around it; the test trims the output before
    // comparing.
    QString output;
    friend void PrintTo(const RefusalCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class RefusedStartTest : public TransferModelTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// Goes from start() through the real script and back. The mark must be there while the script runs
// and gone once its refusal has arrived.
TEST_P(RefusedStartTest, ReturnsTheScriptsSentenceAndClearsTheRunningMark)
{
    const RefusalCase &c = GetParam();
    ScopedEnvironment environment;
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    ASSERT_TRUE(m_script.installForApplication(environment));
    const QString drive = m_home.file(u"old"_s);
    ScriptHarness::markWorkingFolder(drive);
    // Names the old folder as the drive in use. The path is quoted because a temporary home may
    // contain characters that a shell would split on.
    m_script.writeConfig(u"NVMe=\""_s + drive + u"\"\n"_s);
    const QString destination = m_home.file(u"new"_s);
    if (c.destinationExists)
        ASSERT_TRUE(QDir().mkpath(destination));
    // Empty until the callback runs, which keeps "no answer yet" apart from an answer with no
    // text.
    std::optional<QString> output;
    m_model.start(TransferMode::Transfer, destination, c.consent, [&output](const QString &text) { output = text; });
    // Checked with no wait after start(), so the mark has to be set at once and not when the
    // script answers.
    EXPECT_TRUE(running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.has_value(); }, kDriveTransferModelWaitMs));
    EXPECT_EQ(output->trimmed(), c.output);
    EXPECT_FALSE(running());
    EXPECT_FALSE(m_model.isPolling());
    // A refused start must not leave a job file, which a later read would take for a transfer.
    EXPECT_FALSE(QFile::exists(m_home.file(u".velmora/state/transfer-job.json"_s)));
}

// The first and last row use the same existing folder and differ in consent alone, so their
// different sentences show that the script asks for consent before it judges the destination.
const RefusalCase kRefusals[] = {
    { "ConsentFalse", false, true, u"Start was not confirmed."_s },
    { "DestinationMissing", true, false, u"The destination drive isn't available."_s },
    // A folder of the internal disk is no drive to move to.
    { "BlockedDestination", true, true, u"The destination can't be used right now."_s },
};

INSTANTIATE_TEST_SUITE_P(Starts, RefusedStartTest, ::testing::ValuesIn(kRefusals), CaseName());

} // namespace

namespace
{

// The phases the real service script writes, and whether a new folder move waits for them.
class TransferHoldTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_source);
        VELMORA_REQUIRE_DRIVE(m_dest);
        // The application takes the computer name from this variable and the script takes it from
        // the faked tool. They are set to the same name because both sides work with the folder
        // VELM-Lab.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
        const QString working = ScriptHarness::markWorkingFolder(m_source.path());
        ASSERT_TRUE(QDir().mkpath(working + u"/Caches"_s));
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"Music"_s)));
        // Six files of 1 MiB are 6,291,456 bytes. At the test's limit of about 1 MB/s that is some
        // six seconds of copying, enough to look at the job and pause it.
        for (int i = 0; i < 6; ++i) {
            QByteArray data(1024 * 1024, '\0');
            // The bytes depend on the file's number, so no two files are equal: file 0 begins 0,
            // 17, 34 and file 1 begins 1, 18, 35.
            for (int j = 0; j < data.size(); ++j)
                data[j] = char((j * 17 + i) & 0xff);
            ASSERT_TRUE(TreeFiles::writeFile(working + u"/Caches/blob%1.bin"_s.arg(i), data));
        }
        m_script.writeConfig(u"NVMe=\""_s + m_source.path() + u"\"\n"_s);
        // The folder that moveIsHeld() asks to move.
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Music/song.mp3"_s), "la\n"));
    }

    // The script's processes can outlive the test body. TearDown also runs after a failed ASSERT,
    // so a half finished copy is stopped in that case too.
    void TearDown() override
    {
        for (const char *name : { "transfer.pid", "transfer-rsync.pid" }) {
            // A pid file the script left behind may name another test's process by now.
            const int pid = m_script.readFile(m_script.statePath(QString::fromLatin1(name))).trimmed().toInt();
            HomeProcesses::signal(pid, SIGKILL, m_script.home());
        }
    }

    // Reads the job file itself instead of asking a model, so it tells what the script last wrote,
    // whatever a poll has seen. "none" stands for a file that is missing or doesn't decode.
    std::string phase() const
    {
        const std::optional<DriveTransferJobState> job = DriveTransferJobState::readJobFile();
        return job ? job->phase.toStdString() : std::string("none");
    }

    bool awaitPhase(const std::string &wanted) const
    {
        return QTest::qWaitFor([&] { return phase() == wanted; }, 240000);
    }

    // Whether a user's move is held now: a held one is recorded as failed with the hold text.
    bool moveIsHeld()
    {
        // Has to come before enqueue(), where the mover decides whether the move is held.
        DriveTransferModel::holdFolderMovesWhileLive();
        LocalFolderMover mover;
        // Paused, so that a move which is not held doesn't start copying. The Music folder must
        // still be there for the next call.
        mover.setPaused(true);
        const std::optional<QUuid> id = mover.enqueue(m_home.file(u"Music"_s), m_source.path() + u"/VELM-Lab/Home"_s,
            MoveConflictPolicy::Merge, true, MoveTriggerSource::UserMove);
        if (!id)
            return false;
        // A copy of the manifest, because the job it belongs to is forgotten on the next line.
        const MoveManifest manifest = mover.job(*id)->manifest;
        mover.forgetJob(*id);
        // The record on disk is removed as well, so a mover created by a later call doesn't meet
        // this move again.
        QFile::remove(ManifestStore::folder() + u'/' + uuidText(*id) + u".json"_s);
        // The text is compared along with the phase: a move that failed for another reason doesn't
        // count as held.
        return manifest.phase == MovePhase::Failed
            && manifest.lastError == u"A drive transfer is in progress. This move was held — try again once it finishes."_s;
    }

    ScopedEnvironment m_environment;
    DriveFixture m_source;
    DriveFixture m_dest;
};

// Takes one transfer from copying through paused to cancelled, then a backup to its end. At each
// stop the running mark, the shared model and a trial folder move have to agree.
TEST_F(TransferHoldTest, CopyingAndPausedHoldMovesIdleDoneAndFailedDoNot)
{
    // This fixture doesn't clear the store in its SetUp, so a mark from an earlier test is removed
    // here.
    BackgroundJobsStore::shared().removeRunningKind(JobKind::DriveTransfer);
    ScopedEnvironment environment;
    ASSERT_TRUE(m_script.installForApplication(environment));
    // The probe finds only an rsync slowed to about 1 MB/s, so the copy is still running when
    // it is looked at; the model hands it to the script.
    const QString slow =
        m_script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=1000 \"$@\"\n"_s);
    RsyncSupport::resetForTesting();
    RsyncSupport::setSystemCandidatesForTesting(QStringList { slow });
    // Runs on every way out, a failed ASSERT included, so later tests don't inherit the slowed
    // rsync.
    const auto restore = qScopeGuard([] {
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        RsyncSupport::resetForTesting();
    });
    awaitRsyncProbeForHold();
    // With any other rsync the copy could be over before the checks for a live one, so the test
    // stops here instead.
    ASSERT_EQ(RsyncSupport::current()->path, slow);
    DriveTransferModel model;
    model.setPollInterval(std::chrono::milliseconds(50));
    // Starts a job with consent given and returns the script's whole output. A lambda that returns
    // a value can't use ASSERT, so a timeout is noted and yields an empty string, which then fails
    // the caller's check.
    const auto call = [&](TransferMode mode) {
        std::optional<QString> output;
        model.start(mode, m_dest.path(), true, [&output](const QString &text) { output = text; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return output.has_value(); }, kDriveTransferModelWaitMs));
        return output.value_or(QString());
    };
    // Takes the command as a member pointer, so pause and cancel share one wait for their
    // callback.
    const auto await = [&](void (DriveTransferModel::*command)(std::function<void()>)) {
        bool done = false;
        (model.*command)([&done] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kDriveTransferModelWaitMs));
    };
    // The shared model is a different object from the local one that gives the commands. Its
    // answers must follow the job all the same, because they are checked without refreshing it
    // here.
    EXPECT_FALSE(DriveTransferModel::shared().isLive());
    EXPECT_FALSE(moveIsHeld());

    EXPECT_TRUE(call(TransferMode::Transfer).endsWith(u"Transfer started.\n"_s));
    ASSERT_EQ(phase(), "copying");
    EXPECT_TRUE(running());
    EXPECT_TRUE(model.isPolling());
    EXPECT_TRUE(DriveTransferModel::shared().isLive());
    EXPECT_TRUE(moveIsHeld());

    // A paused job is still unfinished, so the mark and the hold must both stay.
    await(&DriveTransferModel::pause);
    ASSERT_EQ(phase(), "paused");
    EXPECT_TRUE(running());
    EXPECT_TRUE(DriveTransferModel::shared().isLive());
    EXPECT_TRUE(moveIsHeld());

    // Cancelling is recorded as a failure, and that ends the hold.
    await(&DriveTransferModel::cancel);
    ASSERT_EQ(phase(), "failed");
    EXPECT_FALSE(running());
    EXPECT_FALSE(DriveTransferModel::shared().isLive());
    EXPECT_FALSE(moveIsHeld());
    ASSERT_FALSE(driveTransferJob().issues.isEmpty());
    // Earlier tests may have left issues in the store, so the newest one is looked at and not the
    // first.
    EXPECT_EQ(driveTransferJob().issues.last().message, u"Transfer cancelled. Your current drive is unchanged."_s);

    // A backup runs to its end by itself; the poll reports it and the mark goes.
    EXPECT_TRUE(call(TransferMode::Backup).endsWith(u"Transfer started.\n"_s));
    EXPECT_TRUE(running());
    // The backup goes through the same slowed rsync, hence the limit of four minutes. On a timeout
    // the phase in the file is printed, which shows where the job stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() == DriveTransferPhase::Done; }, 240000)) << phase();
    EXPECT_FALSE(running());
    EXPECT_FALSE(model.isPolling());
    EXPECT_EQ(driveTransferJob().lastSummary, u"Backed everything up to the other drive."_s);
    EXPECT_FALSE(DriveTransferModel::shared().isLive());
    EXPECT_FALSE(moveIsHeld());
}

} // namespace
