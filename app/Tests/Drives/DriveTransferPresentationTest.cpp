// The drive transfer window's rules, without a window: stages, titles, texts and the start gate.
#include "Drives/DriveTransferPresentation.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace DriveTransferPresentation;
using Phase = DriveTransferPhase;

// Found by argument lookup, so failures name the rows.
namespace DriveTransferPresentation
{
// The tone is an enum and is printed as its number, between the symbol and the text.
void PrintTo(const InfoRow &row, std::ostream *os)
{
    *os << row.symbol.toStdString() << " (" << int(row.tone) << ") " << row.text.toStdString();
}
} // namespace DriveTransferPresentation

namespace
{

// The stage depends on the parsed phase and on whether a switch is running. The phase is given as
// text, so the parsing is covered along the way.
TEST(DriveTransferPresentationTest, StageFollowsTheModel)
{
    struct Case {
        const char *name;
        bool isSwitching;
        QString phase;
        Stage expected;
    };
    // A failed job goes back to the picker, not to the finished stage. Unknown and empty phases
    // land there too. A running switch outweighs the phase: "done" alone gives Finished, but
    // Progress while switching.
    const Case cases[] = {
        { "Idle", false, u"idle"_s, Stage::Picker },
        { "Preflighting", false, u"preflighting"_s, Stage::Progress },
        { "Copying", false, u"copying"_s, Stage::Progress },
        { "Verifying", false, u"verifying"_s, Stage::Progress },
        { "Copied", false, u"copied"_s, Stage::Progress },
        { "Switching", false, u"switching"_s, Stage::Progress },
        { "Paused", false, u"paused"_s, Stage::Progress },
        { "WaitingForDrive", false, u"waitingForDrive"_s, Stage::Progress },
        { "Done", false, u"done"_s, Stage::Finished },
        { "Failed", false, u"failed"_s, Stage::Picker },
        { "UnknownPhase", false, u"cancelling"_s, Stage::Picker },
        { "EmptyPhase", false, QString(), Stage::Picker },
        { "SwitchingOverDone", true, u"done"_s, Stage::Progress },
        { "SwitchingOverIdle", true, u"idle"_s, Stage::Progress },
    };
    // The trace adds the row's name to a failure, since the comparisons share one line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriveTransferJobState job;
        job.phase = c.phase;
        EXPECT_EQ(stage(c.isSwitching, job.parsedPhase()), c.expected);
    }
}

TEST(DriveTransferPresentationTest, PhaseTitles)
{
    struct Case {
        bool isSwitching;
        Phase phase;
        TransferMode mode;
        QString expected;
    };
    // The first row shows that a switch outweighs both phase and mode: without it, Copying with
    // Backup reads "Backing up…". Copying appears once per mode because its title depends on the
    // mode. Idle and Done have no title of their own and get "Working…".
    const Case cases[] = {
        { true, Phase::Copying, TransferMode::Backup, u"Switching to the new drive…"_s },
        { false, Phase::Preflighting, TransferMode::Transfer, u"Getting ready…"_s },
        { false, Phase::Copying, TransferMode::Backup, u"Backing up…"_s },
        { false, Phase::Copying, TransferMode::Transfer, u"Copying to the new drive…"_s },
        { false, Phase::Verifying, TransferMode::Transfer, u"Checking the copy…"_s },
        { false, Phase::Copied, TransferMode::Transfer, u"Copy verified — switching over…"_s },
        { false, Phase::Switching, TransferMode::Backup, u"Switching to the new drive…"_s },
        { false, Phase::Failed, TransferMode::Transfer, u"Couldn't finish"_s },
        { false, Phase::Paused, TransferMode::Transfer, u"Paused"_s },
        { false, Phase::WaitingForDrive, TransferMode::Backup, u"Waiting for the drive…"_s },
        { false, Phase::Idle, TransferMode::Transfer, u"Working…"_s },
        { false, Phase::Done, TransferMode::Backup, u"Working…"_s },
    };
    for (const Case &c : cases) {
        // The rows have no names, so the phase's own text marks a failure.
        SCOPED_TRACE(rawValue(c.phase).toStdString());
        EXPECT_EQ(phaseTitle(c.isSwitching, c.phase, c.mode), c.expected);
    }
}

TEST(DriveTransferPresentationTest, TimeLeft)
{
    // The form changes at 60 and at 3600 seconds. From an hour on the seconds are dropped, not
    // rounded: 7439 is 2 hours, 3 minutes and 59 seconds and still reads "2h 3m". Hours are not
    // turned into days, so 90061 gives "25h 1m".
    const std::pair<qint64, QString> cases[] = {
        { 0, u"0s"_s },
        { 45, u"45s"_s },
        { 59, u"59s"_s },
        { 60, u"1m 0s"_s },
        { 125, u"2m 5s"_s },
        { 3599, u"59m 59s"_s },
        { 3600, u"1h 0m"_s },
        { 7380, u"2h 3m"_s },
        { 7439, u"2h 3m"_s },
        { 90061, u"25h 1m"_s },
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(timeLeft(seconds), expected) << seconds;
}

// Builds a drive whose path follows from its name, which is what the selection looks up. The
// default sizes read as 2 GB free of 4 GB.
Drive drive(const QString &name, const QString &location, bool current, qint64 freeMb = 2048, qint64 totalMb = 4096)
{
    Drive d;
    d.name = name;
    d.path = u"/mnt/"_s + name;
    d.filesystem = u"ext4"_s;
    d.location = location;
    d.is_current = current;
    d.free_mb = freeMb;
    d.total_mb = totalMb;
    return d;
}

TEST(DriveTransferPresentationTest, CandidatesLeaveOutTheCurrentAndInternalDrives)
{
    // "Internal" is matched exactly: the lower case spelling stays in the list, and so does a
    // drive with no location. The names are deliberately not in alphabetical order, so sorting
    // would show.
    const QList<Drive> all { drive(u"Current"_s, u"External"_s, true),
        drive(u"Zeta"_s, u"External"_s, false),
        drive(u"Disk"_s, u"Internal"_s, false),
        drive(u"Alpha"_s, u"Disk Image"_s, false),
        drive(u"Lower"_s, u"internal"_s, false),
        drive(u"Blank"_s, QString(), false) };
    QStringList names;
    for (const Drive &d : candidates(all))
        names.append(d.name);
    EXPECT_EQ(names, (QStringList { u"Zeta"_s, u"Alpha"_s, u"Lower"_s, u"Blank"_s })) << "the service's order";
    // With nothing but the current and an internal drive the list is empty.
    EXPECT_TRUE(
        candidates({ drive(u"Current"_s, u"External"_s, true), drive(u"Disk"_s, u"Internal"_s, false) }).isEmpty());

    // The selection is looked up in the whole list.
    EXPECT_EQ(selectedDrive(all, u"/mnt/Disk"_s)->name, u"Disk"_s);
    // A path that is no longer listed gives no drive, just as having no selection does.
    EXPECT_FALSE(selectedDrive(all, u"/mnt/Gone"_s));
    EXPECT_FALSE(selectedDrive(all, std::nullopt));
}

TEST(DriveTransferPresentationTest, SizeTexts)
{
    struct Case {
        const char *name;
        qint64 freeMb;
        qint64 totalMb;
        QString expected;
    };
    // Megabytes are divided by 1024 and the rest is cut off: 1023 gives 0, 2047 gives 1, and
    // 953869 / 1024 = 931.5 gives 931.
    const Case rows[] = {
        { "JustUnderOneGigabyteIsZero", 1023, 1024, u"0 GB free of 1 GB · ext4"_s },
        { "Truncated", 2047, 953869, u"1 GB free of 931 GB · ext4"_s },
        { "Empty", 0, 0, u"0 GB free of 0 GB · ext4"_s },
    };
    for (const Case &c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driveLine(drive(u"X"_s, u"External"_s, false, c.freeMb, c.totalMb)), c.expected);
    }
    Drive odd = drive(u"X"_s, u"External"_s, false);
    // The file system name comes from outside, so it may hold anything. Filling the line with one
    // arg() after another could replace this %1 with a later value; the text must come through as
    // it is.
    odd.filesystem = u"%1 <b>x</b>"_s;
    EXPECT_EQ(driveLine(odd), u"2 GB free of 4 GB · %1 <b>x</b>"_s);

    // Listed bytes read as Inspect writes them; both or neither.
    struct ByteCase {
        const char *name;
        std::optional<qint64> free;
        std::optional<qint64> total;
        QString expected;
    };
    // Byte counts use decimal units, so 3,140,000,000 reads 3.14 GB. They are used when both are
    // there and the total isn't zero; otherwise the line falls back to the megabyte fields, 2048
    // and 4096, and reads 2 GB of 4 GB. Zero free bytes with a real total is a full drive, not a
    // missing value.
    const ByteCase measured[] = {
        { "Bytes", 3'140'000'000, 4'140'000'000, u"3.14 GB free of 4.14 GB · ext4"_s },
        { "Small", 52'700'000, 57'400'000, u"52.7 MB free of 57.4 MB · ext4"_s },
        { "Full", 0, 57'400'000, u"Zero KB free of 57.4 MB · ext4"_s },
        { "NoTotal", 3'140'000'000, std::nullopt, u"2 GB free of 4 GB · ext4"_s },
        { "ZeroTotal", 0, 0, u"2 GB free of 4 GB · ext4"_s },
    };
    for (const ByteCase &c : measured) {
        SCOPED_TRACE(c.name);
        Drive d = drive(u"X"_s, u"External"_s, false);
        d.free_bytes = c.free;
        d.total_bytes = c.total;
        EXPECT_EQ(driveLine(d), c.expected);
    }

    // Here a gigabyte is 1,000,000,000 bytes and the result is rounded to the nearest one, unlike
    // the cut off megabyte sizes: 499999999 gives 0 and 500000001 gives 1. The last value is 2^53
    // + 1, the first whole number a double can't hold exactly.
    const std::pair<qint64, QString> bytes[] = {
        { 0, u"0"_s },
        { 499999999, u"0"_s },
        { 500000001, u"1"_s },
        { 1499999999, u"1"_s },
        { 1500000001, u"2"_s },
        { 734003200, u"1"_s },
        { 9007199254740993, u"9007199"_s },
    };
    for (const auto &[value, expected] : bytes)
        EXPECT_EQ(gigabytes(value), expected) << value;
    // Both numbers are rounded on their own, 1.5 to 2 and 10 to 10, and the unit is written once.
    EXPECT_EQ(copiedText(1500000001, 10000000000), u"2 / 10 GB"_s);
    EXPECT_EQ(percentText(42), u"42%"_s);
}

// The sizes are chosen so that rounding shows in the detail rows: 2.6 GB is written as 3 GB and
// 64.4 GB as 64 GB.
TransferCheck checkOf(const QString &verdict, QStringList reasons = {}, QStringList warnings = {})
{
    TransferCheck c;
    c.verdict = verdict;
    c.reasons = std::move(reasons);
    c.warnings = std::move(warnings);
    c.sourceBytes = 2600000000;
    c.freeBytes = 64400000000;
    return c;
}

// The default speeds are the ones that appear in the expected slow drive texts, so changing them
// means changing those texts.
Benchmark benchOf(const QString &verdict, qint64 write = 30, qint64 read = 90)
{
    Benchmark b;
    b.verdict = verdict;
    b.write_mbps = write;
    b.read_mbps = read;
    return b;
}

// Two separate answers are checked for each row: whether the button can be pressed, and what a
// press would do.
TEST(DriveTransferPresentationTest, StartButtonGateAndPress)
{
    struct Case {
        const char *name;
        bool hasDrive;
        std::optional<TransferCheck> check;
        std::optional<Benchmark> benchmark;
        bool isStarting;
        bool isChecking;
        bool enabled;
        StartAction action;
    };
    // The action is worked out from the check and the benchmark alone, so a row with no drive is
    // disabled and still answers Start; the gate is what stops it. Without a check the button can
    // be enabled, but a press does nothing. A poor benchmark doesn't disable the button, it asks
    // for confirmation, and so does a "warn" verdict. An unknown verdict counts as "ok".
    const Case cases[] = {
        { "NoDrive", false, checkOf(u"ok"_s), std::nullopt, false, false, false, StartAction::Start },
        { "Blocked", true, checkOf(u"block"_s), std::nullopt, false, false, false, StartAction::Start },
        { "Starting", true, checkOf(u"ok"_s), std::nullopt, true, false, false, StartAction::Start },
        { "Checking", true, std::nullopt, std::nullopt, false, true, false, StartAction::Nothing },
        { "NoRecordDoesNothing", true, std::nullopt, benchOf(u"ok"_s), false, false, true, StartAction::Nothing },
        { "OkWithoutBenchmark", true, checkOf(u"ok"_s), std::nullopt, false, false, true, StartAction::Start },
        { "OkWithOkBenchmark", true, checkOf(u"ok"_s), benchOf(u"ok"_s), false, false, true, StartAction::Start },
        { "OkButSlow", true, checkOf(u"ok"_s), benchOf(u"warn"_s), false, false, true, StartAction::Confirm },
        { "OkButTooSlow", true, checkOf(u"ok"_s), benchOf(u"block"_s), false, false, true, StartAction::Confirm },
        { "Warn", true, checkOf(u"warn"_s), benchOf(u"ok"_s), false, false, true, StartAction::Confirm },
        { "UnknownVerdictIsOk", true, checkOf(u"maybe"_s), std::nullopt, false, false, true, StartAction::Start },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startEnabled(c.hasDrive, c.check, c.isStarting, c.isChecking), c.enabled);
        EXPECT_EQ(startAction(c.check, c.benchmark), c.action);
    }
}

TEST(DriveTransferPresentationTest, ContinueMessage)
{
    // The 30 is the default write speed of benchOf().
    const QString slow = u"This drive is slow (30 MB/s write). The copy may take a while."_s;
    struct Case {
        const char *name;
        TransferCheck check;
        std::optional<Benchmark> benchmark;
        QString expected;
    };
    // Reasons come first, then warnings, then the slow line, joined by line breaks with none at
    // the end. The slow line is the same for "warn" and "block" and is left out for an "ok" or
    // missing benchmark. With nothing to say the message is empty. Quotes and tags are passed on
    // unchanged.
    const Case cases[] = {
        { "NothingToSay", checkOf(u"warn"_s), benchOf(u"ok"_s), QString() },
        { "NothingWithoutBenchmark", checkOf(u"warn"_s), std::nullopt, QString() },
        { "SlowLineOnly", checkOf(u"ok"_s), benchOf(u"warn"_s), slow },
        { "ReasonsWarningsThenSlow",
            checkOf(u"warn"_s, { u"R1"_s, u"R2"_s }, { u"W1"_s }),
            benchOf(u"block"_s),
            u"R1\nR2\nW1\n"_s + slow },
        { "WarningsOnly", checkOf(u"warn"_s, {}, { u"W1 \"q\" <i>"_s }), benchOf(u"ok"_s), u"W1 \"q\" <i>"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(continueMessage(c.check, c.benchmark), c.expected);
    }
}

TEST(DriveTransferPresentationTest, DetailRows)
{
    using Tone = DriveSelectorModel::Tone;
    // Closes the list in each row below. Its figures come from checkOf(), rounded to whole
    // gigabytes.
    const InfoRow space { u"internaldrive"_s, Tone::Secondary, u"Needs about 3 GB · 64 GB free on this drive"_s };
    struct Case {
        const char *name;
        TransferCheck check;
        std::optional<Benchmark> benchmark;
        QList<InfoRow> expected;
    };
    // The verdict comes first, then reasons and warnings, then the speed if it was measured, then
    // the space. Reasons and warnings take the symbol and colour of their verdict line here. A
    // slow benchmark changes the symbol and tone of the speed row but leaves the verdict "looks
    // good".
    const Case cases[] = {
        { "BlockedWithReasonsAndNoSpeed",
            checkOf(u"block"_s, { u"R1"_s, u"R2"_s }),
            std::nullopt,
            { { u"xmark.octagon.fill"_s, Tone::Red, u"This drive can't be used."_s },
                { u"xmark.octagon.fill"_s, Tone::Red, u"R1"_s },
                { u"xmark.octagon.fill"_s, Tone::Red, u"R2"_s },
                space } },
        { "WarnWithWarning",
            checkOf(u"warn"_s, {}, { u"W1"_s }),
            benchOf(u"ok"_s, 300, 900),
            { { u"exclamationmark.triangle.fill"_s, Tone::Orange, u"This drive can be used, with cautions."_s },
                { u"exclamationmark.triangle.fill"_s, Tone::Orange, u"W1"_s },
                { u"speedometer"_s, Tone::Secondary, u"Speed: 300 MB/s write · 900 MB/s read"_s },
                space } },
        { "GoodButSlow",
            checkOf(u"ok"_s),
            benchOf(u"warn"_s),
            { { u"checkmark.seal.fill"_s, Tone::Green, u"This drive looks good."_s },
                { u"tortoise.fill"_s, Tone::Orange, u"Speed: 30 MB/s write · 90 MB/s read"_s },
                space } },
        { "UnknownVerdictLooksGood",
            checkOf(u"maybe"_s),
            std::nullopt,
            { { u"checkmark.seal.fill"_s, Tone::Green, u"This drive looks good."_s }, space } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkRows(c.check, c.benchmark), c.expected);
    }
}

TEST(DriveTransferPresentationTest, ProgressRowsAndButtons)
{
    using Tone = DriveSelectorModel::Tone;
    // Carries an error text in the rows where the job has something to say, including Copying,
    // which must still show no problem.
    DriveTransferJobState job;
    job.lastError = u"The copy was interrupted — it will retry automatically."_s;
    // Left at its defaults, so its error text is empty.
    DriveTransferJobState silent;
    struct Case {
        const char *name;
        std::optional<QString> switchError;
        Phase phase;
        std::optional<DriveTransferJobState> job;
        std::optional<InfoRow> expected;
    };
    // A switch error with text comes first, even over a job that has a text of its own; an empty
    // one is passed over. A failed job without text shows no row, while waiting for the drive
    // always has one here: the job's text, or a general sentence when there is no job.
    const Case cases[] = {
        { "SwitchError",
            u"Couldn't switch."_s,
            Phase::Copied,
            job,
            InfoRow { u"exclamationmark.triangle.fill"_s, Tone::Orange, u"Couldn't switch."_s } },
        { "FailedJob",
            std::nullopt,
            Phase::Failed,
            job,
            InfoRow { u"exclamationmark.triangle.fill"_s, Tone::Orange, job.lastError } },
        { "FailedJobWithoutText", std::nullopt, Phase::Failed, silent, std::nullopt },
        { "WaitingWithTheJobsText",
            std::nullopt,
            Phase::WaitingForDrive,
            job,
            InfoRow { u"bolt.horizontal.circle"_s, Tone::Orange, job.lastError } },
        { "WaitingWithoutAJob",
            std::nullopt,
            Phase::WaitingForDrive,
            std::nullopt,
            InfoRow { u"bolt.horizontal.circle"_s, Tone::Orange, u"Waiting for the drive to reconnect."_s } },
        { "EmptySwitchErrorThenWaiting",
            QString(),
            Phase::WaitingForDrive,
            std::nullopt,
            InfoRow { u"bolt.horizontal.circle"_s, Tone::Orange, u"Waiting for the drive to reconnect."_s } },
        { "Copying", std::nullopt, Phase::Copying, job, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problemRow(c.switchError, c.phase, c.job), c.expected);
    }

    // The expected buttons for a phase. `statistics` is the answer when there are statistics to
    // show.
    struct Buttons {
        Phase phase;
        bool isSwitching;
        bool pause, resume, cancel, statistics;
    };
    // Waiting for the drive can be paused like copying, but shows no statistics. Verifying can be
    // cancelled and not paused. Once the switch is under way no button is left, whether the phase
    // says so or the flag does, as in the last row.
    const Buttons buttons[] = {
        { Phase::Copying, false, true, false, true, true },
        { Phase::WaitingForDrive, false, true, false, true, false },
        { Phase::Paused, false, false, true, true, false },
        { Phase::Verifying, false, false, false, true, true },
        { Phase::Switching, false, false, false, false, false },
        { Phase::Copied, true, false, false, false, false },
    };
    for (const Buttons &b : buttons) {
        SCOPED_TRACE(rawValue(b.phase).toStdString());
        EXPECT_EQ(showsPause(b.phase), b.pause);
        EXPECT_EQ(showsResume(b.phase), b.resume);
        EXPECT_EQ(showsCancel(b.phase, b.isSwitching), b.cancel);
        EXPECT_EQ(showsStatistics(b.phase, true), b.statistics);
        // Without statistics to show, the phase makes no difference.
        EXPECT_FALSE(showsStatistics(b.phase, false));
    }
}

TEST(DriveTransferPresentationTest, StartAnswersAndRevealPath)
{
    // The phrase is looked for anywhere in the answer and in either case: the second answer has a
    // log line before it and no line break after it.
    for (const QString &answer : { u"Transfer started.\n"_s, u"[12:00] backup ... \nTRANSFER STARTED"_s })
        EXPECT_TRUE(startAccepted(answer)) << answer.toStdString();
    // Mentioning a transfer is not enough, and an empty answer, as from a script that said
    // nothing, is a refusal.
    for (const QString &answer :
        { u"A transfer is already in progress.\n"_s, u"Start was not confirmed."_s, QString() })
        EXPECT_FALSE(startAccepted(answer)) << answer.toStdString();
    // The script's sentence is shown without the line breaks and spaces around it.
    EXPECT_EQ(startErrorText(u"\n  The destination can't be used right now.\n\n"_s),
        u"The destination can't be used right now."_s);

    DriveTransferJobState job;
    job.destRoot = u"/mnt/B 1"_s;
    job.velmName = u"VELM-Lab"_s;
    // The folder is the destination root joined with the folder name. The space in the root stays
    // as it is, with no quoting or escaping.
    EXPECT_EQ(revealPath(job), u"/mnt/B 1/VELM-Lab"_s);
    DriveTransferJobState noRoot = job;
    noRoot.destRoot.clear();
    DriveTransferJobState noName = job;
    noName.velmName.clear();
    // With either part missing there is no path at all, so half a path such as the bare drive root
    // is not offered.
    EXPECT_EQ(revealPath(noRoot), QString());
    EXPECT_EQ(revealPath(noName), QString());
    EXPECT_EQ(revealPath(std::nullopt), QString());
}

} // namespace
