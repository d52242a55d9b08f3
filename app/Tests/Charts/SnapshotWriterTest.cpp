/*
 * Exercises the writer that appends one line of storage usage per local hour to the history file.
 * Tests set the fixture's clock, then either start the writer and let it tick, or ask for a single
 * recording, and read the file back. They also check what must stay in step with the file: the
 * hour and day keys in the user defaults, the job record and the in-memory history. Time zone,
 * environment, user defaults and heartbeat are shared by the whole process, so they have to be set
 * before a writer is made and put back afterwards.
 */
#include "Charts/SnapshotWriter.h"

#include <ctime>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Charts/HistoryFile.h"
#include "Charts/HistoryFixture.h"
#include "Charts/HistorySnapshot.h"
#include "Platform/InternetDate.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Foundation/HeartbeatManager.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper limit for waits that poll a condition; they return as soon as it holds, so a large
// value costs time only when a test fails.
constexpr int kSnapshotWriterWaitMs = 30000;

QDateTime utc(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

// The line reads back through the strict reader, and the record writes the same bytes.
void expectRoundTrip(const QByteArray &line)
{
    const std::optional<HistorySnapshot> read = HistorySnapshot::fromLine(line.toStdString());
    // ASSERT returns from this helper alone, not from the calling test, but it does keep the next
    // line from reading an empty optional.
    ASSERT_TRUE(read.has_value()) << line.toStdString();
    EXPECT_EQ(read->toLine(), line.toStdString());
}

// Gives each test UTC as local time, no pending saved bytes, no cache folder and an absent drive,
// so that expected lines can be written out exactly. Tests that need something else change it
// after SetUp.
class SnapshotWriterTest : public HistoryTest
{
protected:
    void SetUp() override
    {
        // The C library keeps the zone it last read, so each change of TZ here is followed by
        // tzset().
        m_env.set("TZ", u"UTC"_s);
        ::tzset();
        HeartbeatManager::shared().resetForTesting();
        // No cache folder unless a test makes one, so the measured folders are the test's.
        m_env.set("XDG_CACHE_HOME", m_fixture.home.file(u"no-cache"_s));
        // A drive path that is a folder but no mount: the drive is absent.
        QDir().mkpath(m_fixture.home.file(u"NVMe"_s));
        m_fixture.writeStatus(m_fixture.home.file(u"NVMe"_s));
    }
    void TearDown() override
    {
        // Undoes the slow du of one test. Done here rather than in that test, it also happens when
        // an assertion ends the test early.
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
        m_env.restore();
        ::tzset();
    }
    ScopedEnvironment m_env;
};

TEST_F(SnapshotWriterTest, ALaunchInAnHourAlreadyRecordedWritesNothingUntilTheNextHour)
{
    m_fixture.setNow(utc(1, 14, 20));
    // Stored before the writer starts, as an earlier run would have left it. The clock says 14:20,
    // so the key matches the current hour and the launch must not record.
    UserDefaults::shared().setValue(u"SnapshotWriter.lastWrittenHourKey"_s, u"2026-03-01-14"_s);
    auto writer = m_fixture.makeWriter(50ms);
    m_fixture.startAndSettle(*writer);
    // Leaves time for several ticks at the 50 ms passed above, all within the recorded hour.
    QTest::qWait(300);
    EXPECT_TRUE(m_fixture.lines().isEmpty());
    EXPECT_EQ(writer->lastWrittenHourKey(), u"2026-03-01-14"_s);

    m_fixture.setNow(utc(1, 15, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_fixture.lines().size() == 1; }, kSnapshotWriterWaitMs));
    m_fixture.settle(*writer);
    // Further ticks at 15:01 must not add a second line, so the count is read only after this
    // wait.
    QTest::qWait(300);
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(parsedLine(lines[0])["ts"], "2026-03-01T15:01:00Z");
    EXPECT_EQ(writer->lastWrittenHourKey(), u"2026-03-01-15"_s);
    EXPECT_EQ(UserDefaults::shared().value(u"SnapshotWriter.lastWrittenHourKey"_s), QVariant(u"2026-03-01-15"_s));
    const BackgroundJob job = m_fixture.usageJob();
    EXPECT_EQ(job.totalRuns, 1);
    EXPECT_EQ(job.lastOutcome, JobOutcome::Ok);
    EXPECT_EQ(job.lastSummary, u"Recorded this hour's storage usage."_s);
    expectRoundTrip(lines[0]);
}

TEST_F(SnapshotWriterTest, TheFirstLaunchMakesTheFolderTheFileAndTheRepairMarker)
{
    // SetUp put the status file in this folder, so removing it also takes away the drive path.
    QDir(m_fixture.home.file(u".velmora"_s)).removeRecursively();
    ASSERT_FALSE(QFileInfo::exists(m_fixture.home.file(u".velmora"_s)));
    // These 500 bytes are pending and the value below is the total already reported. The line must
    // hold their sum, 12'000'000'500.
    HeartbeatManager::shared().recordStorageSaved(500);
    UserDefaults::shared().setValue(u"vl.heartbeat.lifetimeStorageSavedBytes"_s, qlonglong(12'000'000'000));
    auto writer = m_fixture.makeWriter();
    m_fixture.startAndSettle(*writer);
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 1);
    // The state folder and the history file are created for their owner alone.
    EXPECT_EQ(FileChecks::modeOf(m_fixture.home.file(u".velmora/state"_s)), 0700);
    EXPECT_EQ(FileChecks::modeOf(m_fixture.historyPath()), 0600);
    EXPECT_TRUE(QFileInfo(HistoryFile::repairMarkerPath()).isFile());
    const nlohmann::json line = parsedLine(lines[0]);
    EXPECT_EQ(line["cumulative_saved_bytes"], 12'000'000'500);
    // No status file now: the default path, where nothing is mounted on a test machine.
    EXPECT_EQ(line["nvme_free_gb"], 0);
    EXPECT_GT(line["internal_total_gb"].get<qint64>(), 0);
    EXPECT_EQ(m_fixture.history.snapshots().size(), 1);
    expectRoundTrip(lines[0]);
    EXPECT_TRUE(writer->isStarted());
    // A second start does nothing.
    writer->start();
    EXPECT_FALSE(writer->isRecording());
}

TEST_F(SnapshotWriterTest, ALineHasAllSevenKeysInTheCanonicalForm)
{
    // The 10 bytes beyond 2 MiB must not raise the size: dirs_mb holds whole megabytes and shows
    // 2.
    makeFile(m_fixture.home.file(u"Downloads/a.bin"_s), 2 * 1024 * 1024 + 10);
    // Text is not accepted as a number, even when it reads like one, so the line starts with 0
    // saved bytes instead of 12.
    UserDefaults::shared().setValue(u"vl.heartbeat.lifetimeStorageSavedBytes"_s, u"12"_s);
    auto writer = m_fixture.makeWriter();
    const SnapshotWriter::Recording recording = m_fixture.record(*writer, false);
    ASSERT_EQ(recording.outcome, SnapshotWriter::Recording::Outcome::Written) << recording.error.toStdString();
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], recording.line);
    // Keys come in alphabetical order, without spaces, and with the slash escaped. Only the start
    // and the end are compared, since the internal disk's figures between them differ from machine
    // to machine.
    EXPECT_TRUE(
        lines[0].startsWith("{\"cumulative_saved_bytes\":0,\"dirs_mb\":{\"~\\/Downloads\":2},\"internal_free_gb\":"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(",\"nvme_free_gb\":0,\"nvme_total_gb\":0,\"ts\":\"2026-03-01T14:20:00Z\"}"))
        << lines[0].toStdString();
    expectRoundTrip(lines[0]);
}

// The bytes freed so far: the heartbeat's reported total, when it is a number, plus those
// not yet reported.
TEST_F(SnapshotWriterTest, SavedBytesAreTheReportedTotalPlusThePending)
{
    // The 3 pending bytes count in every case, and the reported value is added only if it is a
    // usable number. 5.9 is cut to 5, giving 8, while text, a boolean, a missing value or 1e30 add
    // nothing and leave 3.
    struct Case {
        const char *name;
        std::optional<QVariant> reported;
        qint64 expected;
    };
    const Case cases[] {
        { "Missing", std::nullopt, 3 },
        { "Whole", QVariant(qlonglong(9'000'000'000'000)), 9'000'000'000'003 },
        { "Fraction", QVariant(5.9), 8 },
        { "Text", QVariant(u"12"_s), 3 },
        { "Boolean", QVariant(true), 3 },
        { "FarTooBig", QVariant(1e30), 3 },
    };
    HeartbeatManager::shared().recordStorageSaved(3);
    auto writer = m_fixture.makeWriter();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reported)
            UserDefaults::shared().setValue(u"vl.heartbeat.lifetimeStorageSavedBytes"_s, *c.reported);
        else
            UserDefaults::shared().remove(u"vl.heartbeat.lifetimeStorageSavedBytes"_s);
        // Forced, because the clock stands still and an unforced second recording would find its
        // hour taken. The pending 3 bytes are not used up by a recording, so each case sees them
        // again.
        const SnapshotWriter::Recording recording = m_fixture.record(*writer, true);
        ASSERT_EQ(recording.outcome, SnapshotWriter::Recording::Outcome::Written);
        EXPECT_EQ(parsedLine(recording.line)["cumulative_saved_bytes"], c.expected);
    }
}

// Line counts before and after one recording. The new line counts towards the limit of 720, so 719
// lines grow to 720, while 720 lines stay at 720 and lose their oldest.
struct TrimCase {
    const char *name;
    int before;
    int after;
};

class TrimTest : public SnapshotWriterTest, public ::testing::WithParamInterface<TrimCase>
{
};

TEST_P(TrimTest, KeepsTheNewest720Lines)
{
    QByteArray text;
    // The number n marks each old line's position, which shows later which ones were dropped.
    // These lines lack most keys of a real snapshot, and trimming must keep them all the same.
    for (int i = 0; i < GetParam().before; ++i)
        text += "{\"ts\":\"2025-01-01T00:00:00Z\",\"n\":" + QByteArray::number(i) + "}\n";
    m_fixture.writeHistory(text);
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, true).outcome, SnapshotWriter::Recording::Outcome::Written);
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), GetParam().after);
    // One line is added and the oldest go first, so the first line left has n = before + 1 -
    // after. For 5 lines that is 5 + 1 - 6 = 0, for 720 it is 1, and for 5000 it is 4281.
    const int firstKept = GetParam().before + 1 - GetParam().after;
    if (firstKept < GetParam().before) {
        EXPECT_EQ(parsedLine(lines[0])["n"], firstKept);
    }
    EXPECT_EQ(parsedLine(lines.last())["ts"], "2026-03-01T14:20:00Z");
    // Trimming must not loosen the permissions of the history file.
    EXPECT_EQ(FileChecks::modeOf(m_fixture.historyPath()), 0600);
}

INSTANTIATE_TEST_SUITE_P(SnapshotWriterTest,
    TrimTest,
    ::testing::Values(TrimCase { "Below", 5, 6 },
        TrimCase { "JustBelow", 719, 720 },
        TrimCase { "Full", 720, 720 },
        TrimCase { "RaisedScriptLimit", 5000, 720 }),
    [](const ::testing::TestParamInfo<TrimCase> &info) { return std::string(info.param.name); });

// The drive path's folder is left behind when the drive goes: it is no drive.
TEST_F(SnapshotWriterTest, AnUnmountedDriveGivesZeroAndTheLineIsStillWritten)
{
    // A file in the folder makes sure that it is the missing mount, not an empty folder, that
    // decides the result.
    makeFile(m_fixture.home.file(u"NVMe/left-behind.bin"_s), 4096);
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    const nlohmann::json line = parsedLine(m_fixture.lines().value(0));
    EXPECT_EQ(line["nvme_free_gb"], 0);
    EXPECT_EQ(line["nvme_total_gb"], 0);
    EXPECT_GT(line["internal_total_gb"].get<qint64>(), 0);
}

TEST_F(SnapshotWriterTest, WithNoStatusFileTheDefaultDrivePathIsMeasured)
{
    // SetUp wrote this file. The zeros below hold only while nothing is mounted at the default
    // path.
    QFile::remove(m_fixture.home.file(u".velmora/state/status.json"_s));
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    const nlohmann::json line = parsedLine(m_fixture.lines().value(0));
    EXPECT_EQ(line["nvme_free_gb"], 0);
    EXPECT_EQ(line["nvme_total_gb"], 0);
}

TEST_F(SnapshotWriterTest, FolderSizesAreMeasuredOnTheDaysFirstLineAndCarriedThroughTheDay)
{
    makeFile(m_fixture.home.file(u"Downloads/a.bin"_s), 3 * 1024 * 1024);
    makeFile(m_fixture.home.file(u"Pictures/p.bin"_s), 1024 * 1024);
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    EXPECT_EQ(UserDefaults::shared().value(u"SnapshotWriter.lastDirDayKey"_s), QVariant(u"2026-03-01"_s));

    // Added after the day's first line, so the 15:05 line must still show 3 for Downloads. The
    // first line of 2 March measures again and shows 3 + 5 = 8.
    makeFile(m_fixture.home.file(u"Downloads/b.bin"_s), 5 * 1024 * 1024);
    m_fixture.setNow(utc(1, 15, 5));
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    m_fixture.setNow(utc(2, 0, 5));
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);

    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 3);
    const nlohmann::json first = parsedLine(lines[0])["dirs_mb"];
    EXPECT_EQ(first, (nlohmann::json { { "~/Downloads", 3 }, { "~/Pictures", 1 } }));
    EXPECT_EQ(parsedLine(lines[1])["dirs_mb"], first);
    EXPECT_EQ(parsedLine(lines[2])["dirs_mb"], (nlohmann::json { { "~/Downloads", 8 }, { "~/Pictures", 1 } }));
    EXPECT_EQ(UserDefaults::shared().value(u"SnapshotWriter.lastDirDayKey"_s), QVariant(u"2026-03-02"_s));
    for (const QByteArray &line : lines)
        expectRoundTrip(line);
}

// After a relaunch the same day, the launch's own line carries the sizes of the file's
// newest line: the store is reloaded before the first tick.
TEST_F(SnapshotWriterTest, ARelaunchTheSameDayCarriesTheSizesOfTheFilesNewestLine)
{
    makeFile(m_fixture.home.file(u"Downloads/a.bin"_s), 3 * 1024 * 1024);
    {
        // The inner scope destroys the first writer before the second is made, as a real relaunch
        // would.
        auto first = m_fixture.makeWriter();
        m_fixture.startAndSettle(*first);
    }
    ASSERT_EQ(m_fixture.lines().size(), 1);
    makeFile(m_fixture.home.file(u"Downloads/b.bin"_s), 4 * 1024 * 1024);
    m_fixture.setNow(utc(1, 15, 5));
    // A new store with nothing loaded, so the carried sizes can come only from the file. Downloads
    // holds 7 MiB by now, but the line must repeat the 3 measured earlier that day.
    HistoryStore relaunched;
    SnapshotWriter::Options options;
    options.clock = [this] {
        return m_fixture.now;
    };
    options.history = &relaunched;
    options.jobs = m_fixture.jobs.get();
    SnapshotWriter second(options);
    m_fixture.startAndSettle(second);
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(parsedLine(lines[1])["dirs_mb"], (nlohmann::json { { "~/Downloads", 3 } }));
}

// Each key names the folder measured here; folders this platform has no home for are left out.
TEST_F(SnapshotWriterTest, FolderKeysNameTheFoldersMeasuredOnThisPlatform)
{
    // SetUp points the cache folder at a place that does not exist. With the variable gone, the
    // cache is ~/.cache in the test's home.
    m_env.unset("XDG_CACHE_HOME");
    // All nine folders exist with 1 MiB each, so a key missing from the line means the folder is
    // not measured, not that it is empty. The two Library folders and Movies must be left out.
    for (const QString &folder : { u"Downloads"_s,
             u"Documents"_s,
             u"Desktop"_s,
             u".cache"_s,
             u"Videos"_s,
             u"Pictures"_s,
             u"Library/Containers"_s,
             u"Library/Developer/Xcode/DerivedData"_s,
             u"Movies"_s })
        makeFile(m_fixture.home.file(folder + u"/f.bin"_s), 1024 * 1024);
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    nlohmann::json dirs = parsedLine(m_fixture.lines().value(0))["dirs_mb"];
    std::vector<std::string> keys;
    for (auto it = dirs.begin(); it != dirs.end(); ++it)
        keys.push_back(it.key());
    // nlohmann::json keeps object keys sorted, so the order here is alphabetical, not that of
    // creation.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "~/.cache", "~/Desktop", "~/Documents", "~/Downloads", "~/Pictures", "~/Videos" }));
    EXPECT_EQ(dirs["~/Videos"], 1);
}

TEST_F(SnapshotWriterTest, AForcedLineInAnHourAlreadyRecordedAndTheNextHourStillRecords)
{
    auto writer = m_fixture.makeWriter();
    m_fixture.setNow(utc(1, 14, 0));
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    m_fixture.setNow(utc(1, 14, 50));
    // The hour counts, not the time passed: 14:50 falls in the same hour as 14:00, so an unforced
    // call writes nothing, and neither does the tick after it.
    EXPECT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::AlreadyRecorded);
    writer->tick();
    EXPECT_FALSE(writer->isRecording());
    EXPECT_EQ(m_fixture.record(*writer, true).outcome, SnapshotWriter::Recording::Outcome::Written);
    EXPECT_EQ(writer->lastWrittenHourKey(), u"2026-03-01-14"_s);
    m_fixture.setNow(utc(1, 15, 0));
    writer->tick();
    // The tick starts its recording before it returns, so this can be checked without waiting.
    EXPECT_TRUE(writer->isRecording());
    m_fixture.settle(*writer);
    QList<QByteArray> times;
    for (const QByteArray &line : m_fixture.lines())
        times << QByteArray::fromStdString(parsedLine(line)["ts"].get<std::string>());
    EXPECT_EQ(times, (QList<QByteArray> { "2026-03-01T14:00:00Z", "2026-03-01T14:50:00Z", "2026-03-01T15:00:00Z" }));
    // Three lines, three runs: the refused call and the idle tick at 14:50 do not count as runs.
    EXPECT_EQ(m_fixture.usageJob().succeeded, 3);
}

// When clocks go back, both real hours have one local hour, so one line.
TEST_F(SnapshotWriterTest, TheRepeatedHourWhenClocksGoBackGetsOneLine)
{
    m_env.set("TZ", u"Europe/Berlin"_s);
    ::tzset();
    auto writer = m_fixture.makeWriter();
    // 02:30 summer time, 02:30 winter time, 03:30 winter time.
    const QDateTime summer(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
    for (const QDateTime &at : { summer, summer.addSecs(3600), summer.addSecs(7200) }) {
        m_fixture.setNow(at);
        writer->tick();
        // Each recording must finish before the clock moves on, or the next tick would come while
        // the writer is busy and be dropped.
        m_fixture.settle(*writer);
    }
    EXPECT_EQ(SnapshotWriter::hourKey(summer), u"2026-10-25-02"_s);
    EXPECT_EQ(SnapshotWriter::hourKey(summer.addSecs(3600)), u"2026-10-25-02"_s);
    QList<QByteArray> times;
    for (const QByteArray &line : m_fixture.lines())
        times << QByteArray::fromStdString(parsedLine(line)["ts"].get<std::string>());
    // 01:30 UTC is missing: it is 02:30 local time again, an hour that already has its line. 02:30
    // UTC is 03:30 local time and gets a new one.
    EXPECT_EQ(times, (QList<QByteArray> { "2026-10-25T00:30:00Z", "2026-10-25T02:30:00Z" }));
    // The day key is local too: 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(SnapshotWriter::dayKey(QDateTime(QDate(2026, 10, 24), QTime(23, 30), Qt::UTC)), u"2026-10-25"_s);
}

TEST_F(SnapshotWriterTest, AHistoryPathThatIsAFolderFailsTheAppendAndChangesNothingElse)
{
    // A folder cannot be opened for appending by any user, so the write fails even when the tests
    // run as root.
    ASSERT_TRUE(QDir().mkpath(m_fixture.historyPath()));
    UserDefaults::shared().setValue(u"SnapshotWriter.lastWrittenHourKey"_s, u"2026-03-01-13"_s);
    SystemLog::Capture log;
    auto writer = m_fixture.makeWriter();
    // This writer is never started, so the stored key is loaded by hand. That gives the failed
    // recording a key of 13 which it must leave alone, both in the writer and in the user
    // defaults.
    writer->loadLastWrittenHourKey();
    const SnapshotWriter::Recording recording = m_fixture.record(*writer, false);
    EXPECT_EQ(recording.outcome, SnapshotWriter::Recording::Outcome::Failed);
    EXPECT_TRUE(log.contains(u"[SnapshotWriter] write failed: "_s)) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(writer->lastWrittenHourKey(), u"2026-03-01-13"_s);
    EXPECT_EQ(UserDefaults::shared().value(u"SnapshotWriter.lastWrittenHourKey"_s), QVariant(u"2026-03-01-13"_s));
    EXPECT_TRUE(QFileInfo(m_fixture.historyPath()).isDir());
    const BackgroundJob job = m_fixture.usageJob();
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(job.lastOutcome, JobOutcome::Failed);
    EXPECT_EQ(job.lastSummary, u"Couldn't record this hour's storage usage."_s);
    EXPECT_TRUE(m_fixture.history.snapshots().isEmpty());
}

// As an unprivileged user whose state folder is not writable: every tick fails, each
// failure is a failed run, and the hour stays unrecorded so the next tick tries again.
TEST(SnapshotWriterUserTest, AnAppendThatFailsIsRecordedAtEveryTickAndKeepsTheHourKey)
{
    // The test runs twice. The parent prepares a home and runs this same test again as the other
    // user, and that child takes this branch and makes the checks.
    if (TestUser::isChild()) {
        HistoryStore history;
        BackgroundJobsStore::Options options = BackgroundJobsStore::Options::standard();
        // Kept outside the state folder, where this user cannot create files.
        options.jobsPath = QDir::homePath() + u"/jobs.ndjson"_s;
        options.loadAtStart = false;
        BackgroundJobsStore jobs(options);
        SnapshotWriter::Options writerOptions;
        writerOptions.history = &history;
        writerOptions.jobs = &jobs;
        writerOptions.tickInterval = 100ms;
        // Declared after the history and the jobs it points to, so it is destroyed before them.
        SnapshotWriter writer(writerOptions);
        writer.start();
        const auto failures = [&] {
            const auto found = jobs.jobs().find(JobKind::UsageHistory);
            // The job has no entry until its first run is recorded, and that counts as zero
            // failures.
            return found == jobs.jobs().end() ? 0 : found->second.failed;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures() >= 3; }, kSnapshotWriterWaitMs));
        const BackgroundJob job = jobs.jobs().at(JobKind::UsageHistory);
        EXPECT_EQ(job.succeeded, 0);
        EXPECT_EQ(job.lastSummary, u"Couldn't record this hour's storage usage."_s);
        EXPECT_EQ(writer.lastWrittenHourKey(), std::nullopt);
        EXPECT_FALSE(UserDefaults::shared().contains(u"SnapshotWriter.lastWrittenHourKey"_s));
        EXPECT_FALSE(QFileInfo::exists(HistoryStore::filePath()));
        // Waits for the recording in progress before the writer, the jobs and the history go out
        // of scope.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !writer.isRecording(); }, kSnapshotWriterWaitMs));
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    // The state folder belongs to root and is closed to the user.
    const QString state = home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    // Only the outer folder is handed to the user. The state folder inside keeps its owner, and
    // mode 0755 below lets others enter and read it but not create files there.
    ASSERT_EQ(::chown(QFile::encodeName(home.file(u".velmora"_s)).constData(), user.uid(), user.gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0755), 0);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // The child's failed assertions reach the parent only through its exit code, so its output is
    // printed with it.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// A slow du holds the recording: ticks meanwhile add nothing, a forced recording waits its
// turn and lands once after, and no line is lost or mixed with another.
TEST_F(SnapshotWriterTest, OneRecordingAtATimeWithASlowDu)
{
    makeFile(m_fixture.home.file(u"Downloads/a.bin"_s), 1024 * 1024);
    const QString gate = m_fixture.home.file(u"du-may-finish"_s);
    const QString slowDu = m_fixture.home.file(u"slow-du"_s);
    QFile script(slowDu);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Waits until the gate file exists, then becomes the real du with the same arguments. The test
    // thus decides when the measuring ends, and the sizes are still genuine.
    script.write("#!/bin/sh\nwhile [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done\nexec du \"$@\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PlatformTools::setToolPathForTesting(Tool::Du, slowDu);

    auto writer = m_fixture.makeWriter();
    QFuture<SnapshotWriter::Recording> first = writer->recordSnapshot(false);
    EXPECT_TRUE(writer->isRecording());
    for (int i = 0; i < 5; ++i) {
        writer->tick();
        QTest::qWait(20);
    }
    // result() blocks, and the gate is still shut, so Busy has to come back at once. A call that
    // waited for du would hang the test here.
    EXPECT_EQ(writer->recordSnapshot(false).result().outcome, SnapshotWriter::Recording::Outcome::Busy);
    // The first recording keeps 14:20, the time at which it began, and the forced one gets 14:45.
    // The two lines can therefore be told apart although du finishes after the change.
    m_fixture.setNow(utc(1, 14, 45));
    QFuture<SnapshotWriter::Recording> forced = writer->recordSnapshot(true);
    QTest::qWait(200);
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(forced.isFinished());
    EXPECT_TRUE(m_fixture.lines().isEmpty());

    // Opening for writing creates the gate file, which is all the script looks for.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && forced.isFinished(); }, kSnapshotWriterWaitMs));
    EXPECT_EQ(first.result().outcome, SnapshotWriter::Recording::Outcome::Written);
    EXPECT_EQ(forced.result().outcome, SnapshotWriter::Recording::Outcome::Written);
    const QList<QByteArray> lines = m_fixture.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(parsedLine(lines[0])["ts"], "2026-03-01T14:20:00Z");
    EXPECT_EQ(parsedLine(lines[1])["ts"], "2026-03-01T14:45:00Z");
    // The forced line came the same day: it carries the sizes the first one measured.
    EXPECT_EQ(parsedLine(lines[1])["dirs_mb"], parsedLine(lines[0])["dirs_mb"]);
    EXPECT_EQ(parsedLine(lines[0])["dirs_mb"]["~/Downloads"], 1);
    for (const QByteArray &line : lines)
        expectRoundTrip(line);
    EXPECT_EQ(m_fixture.history.snapshots().size(), 2);
}

TEST_F(SnapshotWriterTest, HourAndDayKeysAreZeroPaddedLocalTime)
{
    EXPECT_EQ(SnapshotWriter::hourKey(QDateTime(QDate(2026, 3, 1), QTime(4, 59, 59), Qt::UTC)), u"2026-03-01-04"_s);
    // A year below 1000 is padded to four digits, so keys keep one width.
    EXPECT_EQ(SnapshotWriter::dayKey(QDateTime(QDate(999, 1, 2), QTime(0, 0), Qt::UTC)), u"0999-01-02"_s);
    m_env.set("TZ", u"America/New_York"_s);
    ::tzset();
    // New York is five hours behind UTC in winter, so 04:59:59 on 1 March is 23:59:59 on 28
    // February. The same instant gave hour 04 of the next day under UTC.
    EXPECT_EQ(SnapshotWriter::hourKey(QDateTime(QDate(2026, 3, 1), QTime(4, 59, 59), Qt::UTC)), u"2026-02-28-23"_s);
}

} // namespace
