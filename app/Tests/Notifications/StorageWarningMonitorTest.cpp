// The low-disk monitor: thresholds, states, notices on a recording server, job records, the
// relocation run, and the whole road on a real ext4 volume filled with fallocate.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Notifications/NotificationsFixture.h"
#include "Notifications/StorageWarningMonitor.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

using State = StorageWarningMonitor::WarnState;
using Thresholds = StorageWarningMonitor::StorageThresholds;
// A decimal gigabyte, not 2^30 bytes. The expected states and message texts in these tests count
// in this unit.
constexpr qint64 kGB = 1000000000;

// Makes a reading without touching a disk. The free value fills both the third and the fourth
// field, so a result cannot depend on which of them the monitor looks at.
VolumeMeasurement measured(qint64 totalBytes, qint64 freeBytes)
{
    return { u"/"_s, totalBytes, freeBytes, freeBytes, QDateTime::currentDateTimeUtc() };
}

// A configuration text and what it parses to, in the order low, critical, emergency, automatic
// actions.
struct ThresholdCase {
    const char *name;
    QString text;
    Thresholds expected;

    friend void PrintTo(const ThresholdCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The defaults are 40, 15, 5 and off, and a line that does not parse leaves its value alone. The
// whole value must be a number: "60GB" and "9 # nine" are refused, not cut short. One above the
// largest 64-bit integer is refused as well. Automatic actions accept 1 or "true" in capitals too,
// but not "yes". A carriage return before the line feed spoils the lines, so the defaults remain.
const ThresholdCase kThresholdCases[] = {
    { "Empty", QString(), { 40, 15, 5, false } },
    { "DoubleQuoted", u"LOW_SPACE_WARN_GB=\"60\"\n"_s, { 60, 15, 5, false } },
    { "SingleQuoted", u"LOW_SPACE_WARN_GB='60'\n"_s, { 60, 15, 5, false } },
    { "BlankBeforeTheEqualsSign", u"LOW_SPACE_WARN_GB =60\n"_s, { 40, 15, 5, false } },
    { "CommentedOut", u"#LOW_SPACE_WARN_GB=60\n"_s, { 40, 15, 5, false } },
    { "Exported", u"export LOW_SPACE_WARN_GB=60\n"_s, { 40, 15, 5, false } },
    { "IndentedWithTabs", u"\t  LOW_SPACE_CRITICAL_GB=9  \t\n"_s, { 40, 9, 5, false } },
    { "SignsAllowed", u"LOW_SPACE_WARN_GB=+7\nLOW_SPACE_EMERGENCY_GB=-2\n"_s, { 7, 15, -2, false } },
    { "UnitOrCommentKeepsTheValue", u"LOW_SPACE_WARN_GB=60GB\nLOW_SPACE_CRITICAL_GB=9 # nine\n"_s, { 40, 15, 5, false } },
    { "TooBigForSixtyFourBits", u"LOW_SPACE_WARN_GB=9223372036854775808\n"_s, { 40, 15, 5, false } },
    { "LargestSixtyFourBitValue", u"LOW_SPACE_WARN_GB=9223372036854775807\n"_s, { 9223372036854775807LL, 15, 5, false } },
    { "EmptyValue", u"LOW_SPACE_WARN_GB=\n"_s, { 40, 15, 5, false } },
    { "LaterLineWins", u"LOW_SPACE_WARN_GB=50\nLOW_SPACE_WARN_GB=70\n"_s, { 70, 15, 5, false } },
    { "AutoActionsTrueInCapitals", u"ENABLE_AUTO_ACTIONS=TRUE\n"_s, { 40, 15, 5, true } },
    { "AutoActionsOne", u"ENABLE_AUTO_ACTIONS=\"1\"\n"_s, { 40, 15, 5, true } },
    { "AutoActionsYesIsOff", u"ENABLE_AUTO_ACTIONS=yes\n"_s, { 40, 15, 5, false } },
    { "AutoActionsLastWins", u"ENABLE_AUTO_ACTIONS=1\nENABLE_AUTO_ACTIONS=0\n"_s, { 40, 15, 5, false } },
    { "CrlfLinesGiveTheDefaults", u"LOW_SPACE_WARN_GB=60\r\nLOW_SPACE_CRITICAL_GB=9\r\nENABLE_AUTO_ACTIONS=1\r\n"_s,
        { 40, 15, 5, false } },
    { "NoEqualsSign", u"LOW_SPACE_WARN_GB 60\n"_s, { 40, 15, 5, false } },
};

// Parsing is a static function of the text, so these cases need neither the home nor the bus of
// the notification fixture.
class ThresholdTest : public ::testing::TestWithParam<ThresholdCase>
{
};

TEST_P(ThresholdTest, ParsesAsTheServiceFileSays)
{
    EXPECT_EQ(StorageWarningMonitor::parseThresholds(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Monitor, ThresholdTest, ::testing::ValuesIn(kThresholdCases), CaseName());

// A floor is the larger of the configured value and a share of the disk: 10% for low, 5% for
// critical, 2% for emergency. On 500 GB that gives 50, 25 and 10. Reaching a floor counts as being
// below it, and free space is cut to whole gigabytes, so 50.999999999 GB is still low.
TEST(StorageWarningMonitorClassify, FloorsGrowWithTheDisk)
{
    struct Case {
        const char *name;
        qint64 total;
        qint64 free;
        Thresholds thresholds;
        State expected;
    };
    // On 500 GB and 1000 GB the disk shares exceed the configured defaults, so these cases test
    // the growing floors and not the settings.
    const Thresholds defaults;
    // The last case shows that the worst state is tested first: 45 GB free is above the low floor
    // of 40 but under the critical floor of 50, and critical is the answer.
    const Case cases[] = {
        { "Disk500Free60", 500 * kGB, 60 * kGB, defaults, State::Ok },
        { "Disk500Free50", 500 * kGB, 50 * kGB + 999999999, defaults, State::Low },
        { "Disk500Free25", 500 * kGB, 25 * kGB, defaults, State::Critical },
        { "Disk500Free10", 500 * kGB, 10 * kGB, defaults, State::Emergency },
        { "Disk1000Free100", 1000 * kGB, 100 * kGB, defaults, State::Low },
        { "Disk1000Free51", 1000 * kGB, 51 * kGB, defaults, State::Low },
        { "Disk1000Free50", 1000 * kGB, 50 * kGB, defaults, State::Critical },
        { "Disk1000Free21", 1000 * kGB, 21 * kGB, defaults, State::Critical },
        { "Disk1000Free20", 1000 * kGB, 20 * kGB, defaults, State::Emergency },
        { "Disk1000Free101", 1000 * kGB, 101 * kGB, defaults, State::Ok },
        // Below 1 GB the floors are 0 and 0 GB are free: only the configured values could matter.
        { "SmallDiskCountsAsOneGB", 900000000, 800000000, { 0, -1, -2, false }, State::Emergency },
        { "ZeroTotal", 0, 0, { -3, -2, -1, false }, State::Emergency },
        { "CriticalAboveLowHidesLow", 100 * kGB, 45 * kGB, { 40, 50, 5, false }, State::Critical },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StorageWarningMonitor::classify(measured(c.total, c.free), c.thresholds), c.expected);
    }
}

// A monitor of the test's own over the fixture's drain, with a job store and defaults in the home.
class MonitorTest : public NotificationsTest
{
protected:
    void SetUp() override
    {
        NotificationsTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the code
        // below would go on with a drain that was not made.
        if (IsSkipped())
            return;
        BackgroundJobsStore::Options jobOptions;
        jobOptions.jobsPath = state(u"background-jobs.ndjson"_s);
        jobOptions.issuesPath = state(u"background-issues.ndjson"_s);
        jobOptions.loadAtStart = false;
        m_jobs = std::make_unique<BackgroundJobsStore>(jobOptions);
        m_defaults = std::make_unique<UserDefaults>(m_home.file(u"defaults.json"_s));
        // Most tests hand made readings to evaluate, so this path matters little to them. Those
        // that measure for real build another monitor with their own path.
        makeMonitor(u"/"_s);
        // Relocation runs write their arguments here.
        writeService(u"echo \"$@\" >>\"$HOME/relocations\"; exit 0"_s);
    }

    // The monitor gets plain pointers to the drain, the job store and the defaults, which must all
    // exist by now. Calling this again replaces the monitor and keeps the other three, with the
    // state stored in them.
    void makeMonitor(const QString &path)
    {
        StorageWarningMonitor::Options o;
        o.measuredPath = path;
        o.velmoraFolder = m_home.file(u".velmora"_s);
        o.drain = m_drain.get();
        o.jobs = m_jobs.get();
        o.defaults = m_defaults.get();
        m_monitor = std::make_unique<StorageWarningMonitor>(o);
    }

    // Replaces the whole configuration. A failed assertion here leaves this helper but not the
    // test that called it.
    void writeConfig(const QString &text)
    {
        QFile file(m_home.file(u".velmora/velmora.conf"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Puts a small bash script where the monitor looks for the service, so a test chooses the
    // output and the exit status of a relocation.
    void writeService(const QString &body)
    {
        const QString path = m_home.file(u".velmora/velmora.sh"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/bash\n" + body.toUtf8() + "\n");
        // Closing flushes the buffered text, so the script is complete on disk before anything can
        // run it.
        file.close();
        // A newly created file has no execute bit, and without it the script could not be started
        // directly.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // One entry per run, since the script from SetUp appends a line with its arguments. Before the
    // first run the file is missing, which reads as an empty list.
    QStringList relocations() const
    {
        return QString::fromUtf8(readFile(m_home.file(u"relocations"_s))).split(u'\n', Qt::SkipEmptyParts);
    }

    // Messages of the storage watch job alone, in the order the store holds them. The job list is
    // indexed by the value of its kind.
    QStringList issues() const
    {
        QStringList list;
        // A job kept by value: a loop over a temporary list's member would outlive that list.
        const BackgroundJob job = m_jobs->allJobs()[int(JobKind::StorageWatch)];
        for (const BackgroundIssue &issue : job.issues)
            list << issue.message;
        return list;
    }

    std::unique_ptr<BackgroundJobsStore> m_jobs;
    std::unique_ptr<UserDefaults> m_defaults;
    // Declared last so that it is destroyed first, while the objects it points to are still alive.
    std::unique_ptr<StorageWarningMonitor> m_monitor;
};

TEST_F(MonitorTest, EachChangeGivesOneNoticeAndOkDismissesIt)
{
    writeConfig(u"ENABLE_AUTO_ACTIONS=1\n"_s);
    SystemLog::Capture log;
    const qint64 total = 500 * kGB;
    struct Step {
        qint64 free;
        State state;
        int shown;
    };
    // The free values sit on the floors for 500 GB, and the last number is the running total of
    // notices. 48 GB stays low and adds none. Rising from 10 to 20 GB is an improvement but still
    // a change of state, so it adds one. The return to ok adds none.
    const Step steps[] = {
        { 60 * kGB, State::Ok, 0 },
        { 50 * kGB, State::Low, 1 },
        { 48 * kGB, State::Low, 1 },
        { 25 * kGB, State::Critical, 2 },
        { 10 * kGB, State::Emergency, 3 },
        { 20 * kGB, State::Critical, 4 },
        { 70 * kGB, State::Ok, 4 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.free / kGB);
        m_monitor->evaluate(measured(total, step.free));
        EXPECT_EQ(m_monitor->warnState(), step.state);
        // The state is stored on a change. The first reading is ok, which is also the starting
        // state, so at 60 GB nothing has been written yet.
        EXPECT_EQ(m_defaults->value(u"velmora.storage.warnState"_s).toString(),
            step.free == 60 * kGB ? QString() : StorageWarningMonitor::rawValue(step.state));
        ASSERT_TRUE(settle());
        EXPECT_EQ(m_server.shown.size(), step.shown);
    }
    // Three of the changes start a relocation: to critical, to emergency and back to critical. The
    // script runs in its own process, so its lines have to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relocations().size() == 3; }, 10000));
    EXPECT_EQ(relocations(), QStringList(3, u"relocate-now"_s));
    // Waited for separately, because the script writes its line before it exits and the log entry
    // follows the exit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().filter(u"auto-relocate completed (exit 0)"_s).size() == 3; }, 10000));

    const QString suffixLow = u"Open Velmora to clean up or relocate data to NVMe."_s;
    EXPECT_EQ(m_server.shown[0].summary, u"Storage running low — internal SSD"_s);
    // 50 of 500 GB is 10%. The later notices follow the same sum, with 25 GB giving 5% and 10 GB
    // giving 2%.
    EXPECT_EQ(m_server.shown[0].body, u"Only 50 GB left of 500 GB (10% free). "_s + suffixLow);
    EXPECT_EQ(m_server.shown[0].urgency(), 1);
    EXPECT_EQ(m_server.shown[1].summary, u"Storage CRITICAL — internal SSD almost full"_s);
    EXPECT_EQ(m_server.shown[1].body, u"Only 25 GB left of 500 GB (5% free). Velmora is reclaiming space now."_s);
    EXPECT_EQ(m_server.shown[1].urgency(), 2);
    EXPECT_EQ(m_server.shown[1].hints.value(u"sound-name"_s).toString(), u"dialog-warning"_s);
    EXPECT_EQ(m_server.shown[2].summary, u"STORAGE EMERGENCY — apps may fail"_s);
    EXPECT_EQ(m_server.shown[2].body,
        u"Only 10 GB left of 500 GB (2% free). macOS and apps need space to function. Auto-relocate is running; free "
        "more manually if needed."_s);
    // One slot: every notice replaces the one before, and ok closes it.
    for (qsizetype i = 1; i < m_server.shown.size(); ++i)
        EXPECT_EQ(m_server.shown[i].replacesId, m_server.shown[0].id);
    EXPECT_TRUE(m_server.open().isEmpty());
    // A single close is enough for four notices, because they shared one id.
    EXPECT_EQ(m_server.closed, QList<uint> { m_server.shown[0].id });
    // Going back to ok also clears the issues that the worse states had added to the job.
    EXPECT_TRUE(issues().isEmpty());
    EXPECT_EQ(m_jobs->allJobs()[int(JobKind::StorageWatch)].lastOutcome, JobOutcome::Ok);
    EXPECT_EQ(m_jobs->allJobs()[int(JobKind::StorageWatch)].lastSummary, u"Checked free space — all good (70 GB free)."_s);
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] transition ok → low (free=50 GB, pct=10%)"_s));
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] transition critical → ok (free=70 GB, pct=14%)"_s));
}

TEST_F(MonitorTest, IssuesAndSummariesNameTheFreeSpace)
{
    // The window mode is set in the shared defaults, not in m_defaults where the monitor keeps its
    // state, and the wording of the low-space issue depends on it.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    m_monitor->evaluate(measured(500 * kGB, 50 * kGB));
    EXPECT_EQ(m_jobs->allJobs()[int(JobKind::StorageWatch)].lastOutcome, JobOutcome::Partial);
    EXPECT_EQ(m_jobs->allJobs()[int(JobKind::StorageWatch)].lastSummary, u"Free space is running low (50 GB free)."_s);
    m_monitor->evaluate(measured(500 * kGB, 25 * kGB));
    m_monitor->evaluate(measured(500 * kGB, 10 * kGB));
    // Without an ok reading in between the issues pile up, one for each change, oldest first.
    EXPECT_EQ(issues(),
        (QStringList {
            u"Your startup disk is running low on space (50 GB free). Try Free Up Space, or move some files to your fast drive to make room."_s,
            u"Your startup disk is very low on space (25 GB free). Velmora is moving files to your fast drive to make room."_s,
            u"Your startup disk is critically low on space (10 GB free). Velmora is freeing room now — close large apps if you can."_s,
        }));
}

// The simple window has no Free Up Space: its low-space issue sends the user to what it shows.
TEST_F(MonitorTest, TheLowSpaceIssueNamesWhatTheSimpleWindowShows)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s));
    m_monitor->evaluate(measured(500 * kGB, 50 * kGB));
    // The same reading as in the advanced mode gives the same first sentence. The advice after it
    // is what the mode changes.
    EXPECT_EQ(issues(),
        QStringList { u"Your startup disk is running low on space (50 GB free). Run Quillo on the Home tab, or move some files to your fast drive to make room."_s });
}

TEST_F(MonitorTest, RelocationRunsOnlyWithAutoActionsAndNoPause)
{
    // The log line is the text after the monitor's tag, and runs tells whether the script must
    // have been called.
    struct Case {
        const char *name;
        QString config;
        bool paused;
        QString logLine;
        bool runs;
    };
    const Case cases[] = {
        { "NoConfig", QString(), false, u"auto-relocate skipped — ENABLE_AUTO_ACTIONS=0"_s, false },
        { "AutoActionsOff", u"ENABLE_AUTO_ACTIONS=0\n"_s, false, u"auto-relocate skipped — ENABLE_AUTO_ACTIONS=0"_s, false },
        { "Paused", u"ENABLE_AUTO_ACTIONS=1\n"_s, true, u"auto-relocate skipped — manager is paused"_s, false },
        { "On", u"ENABLE_AUTO_ACTIONS=true\n"_s, false, u"auto-relocate completed (exit 0)"_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home and one monitor, so the files of the previous case are removed
        // first. The first case depends on it, as it needs the configuration to be missing.
        QFile::remove(m_home.file(u"relocations"_s));
        QFile::remove(m_home.file(u".velmora/velmora.conf"_s));
        if (!c.config.isEmpty())
            writeConfig(c.config);
        const QString paused = state(u"paused"_s);
        QFile::remove(paused);
        // The existence of the file is what pauses the manager, so it is created empty.
        if (c.paused) {
            QFile file(paused);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        SystemLog::Capture log;
        // Brings the monitor back to ok, since the case before left it in emergency. Without this
        // step the next reading would be no change, and neither a notice nor a relocation would
        // follow.
        m_monitor->evaluate(measured(500 * kGB, 60 * kGB));
        const qsizetype before = m_server.shown.size();
        // 5 GB lies under the emergency floor of 10 GB for this disk.
        m_monitor->evaluate(measured(500 * kGB, 5 * kGB));
        // The notice and the issue come either way.
        ASSERT_TRUE(settle());
        EXPECT_EQ(m_server.shown.size(), before + 1);
        EXPECT_FALSE(issues().isEmpty());
        // For the case that runs, this line appears after the script has ended, so the count of
        // relocations below is final.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(u"[StorageWarningMonitor] "_s + c.logLine); }, 10000))
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(relocations().size(), c.runs ? 1 : 0);
    }
}

TEST_F(MonitorTest, AFailedRelocationLogsItsStatusAndTheStartOfItsOutput)
{
    writeConfig(u"ENABLE_AUTO_ACTIONS=1\n"_s);
    // Prints 300 times the letter x: the format consumes one number from the range for each x and
    // prints nothing of it. This replaces the script written by SetUp.
    writeService(u"printf 'x%.0s' {1..300}; exit 3"_s);
    SystemLog::Capture log;
    // Connected before the reading, so the signal cannot be missed.
    QSignalSpy finished(m_monitor.get(), &StorageWarningMonitor::relocationFinished);
    m_monitor->evaluate(measured(500 * kGB, 20 * kGB));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] auto-relocate exited code=3: "_s + QString(200, u'x')));
    // Together with the line above this fixes the cut at exactly 200 characters: 200 are logged,
    // and 201 in a row appear nowhere.
    EXPECT_FALSE(log.contains(QString(201, u'x')));
}

TEST_F(MonitorTest, ARestartInAnUnchangedStateDeliversNothing)
{
    // Every reading of the home's volume is critical, none emergency.
    writeConfig(u"LOW_SPACE_CRITICAL_GB=9000000000\nLOW_SPACE_EMERGENCY_GB=-1\n"_s);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(QFile::encodeName(m_home.path()).constData(), &st), 0);
    // The configured -1 cannot switch emergency off, because a fiftieth of the volume is a floor
    // as well. On a 500 GB volume with 10 GB free or less the state would be emergency, and the
    // test could not hold.
    if (qint64(st.f_bavail) * qint64(st.f_frsize) / kGB <= qint64(st.f_blocks) * qint64(st.f_frsize) / kGB / 50)
        GTEST_SKIP() << "the test volume is nearly full";
    makeMonitor(m_home.path());
    // Stored before monitoring starts, as an earlier run would have left it. Starting reads it
    // back.
    m_defaults->setValue(u"velmora.storage.warnState"_s, u"critical"_s);
    SystemLog::Capture log;
    QSignalSpy checked(m_monitor.get(), &StorageWarningMonitor::checked);
    m_monitor->startMonitoring();
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] restored persisted warnState=critical from UserDefaults"_s));
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] storage warning monitor started (30 s poll)"_s));
    // The limit is shorter than the 30 second poll, so this also requires a first check soon after
    // the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checked.isEmpty(); }, 10000));
    ASSERT_TRUE(m_monitor->lastMeasurement());
    EXPECT_EQ(m_monitor->warnState(), State::Critical);
    ASSERT_TRUE(settle());
    // The real reading is critical and so is the restored state. No change means no notice, even
    // though this monitor has shown nothing yet.
    EXPECT_TRUE(m_server.shown.isEmpty());
    m_monitor->stopMonitoring();
    EXPECT_TRUE(log.contains(u"[StorageWarningMonitor] storage warning monitor stopped (warnState=critical persisted)"_s));
}

TEST_F(MonitorTest, AFailedMeasurementChangesNothing)
{
    // The folder does not exist, so measuring it fails. Readings passed to evaluate still work,
    // which gives the test a known state to begin from.
    makeMonitor(m_home.file(u"no/such/volume"_s));
    m_monitor->evaluate(measured(500 * kGB, 50 * kGB));
    ASSERT_TRUE(settle());
    // A copy of the whole job list, so the comparison below would notice a new run, summary or
    // issue recorded by the failed check.
    const auto before = m_jobs->allJobs();
    QSignalSpy checked(m_monitor.get(), &StorageWarningMonitor::checked);
    m_monitor->measureAndEvaluate();
    // The signal comes after a failed measurement too, which makes it a sure sign that the attempt
    // is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checked.isEmpty(); }, 10000));
    EXPECT_EQ(m_monitor->warnState(), State::Low);
    // Still the made reading of 50 GB, as a failure does not overwrite the last good one.
    EXPECT_EQ(m_monitor->lastMeasurement()->freeBytes, 50 * kGB);
    EXPECT_EQ(m_jobs->allJobs(), before);
    EXPECT_FALSE(m_monitor->isEvaluating());
}

// The whole road through velmora-tool, one check per run as a relaunch would: a real ext4
// volume filled and emptied with fallocate goes ok → low → critical → ok.
TEST_F(MonitorTest, AFillingVolumeWarnsRelocatesAndClears)
{
    DriveFixture::Options options;
    // 6144 MiB is about 6.4 decimal GB. The file system takes a part for itself, so the test asks
    // below for at least 5.
    options.sizeMiB = 6144;
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(QFile::encodeName(drive.path()).constData(), &st), 0);
    const qint64 total = qint64(st.f_blocks) * qint64(st.f_frsize);
    ASSERT_GE(total / kGB, 5) << "the volume is smaller than asked";
    // On so small a volume 10% is less than one whole gigabyte, so these configured values decide.
    // An emergency would need less than 1 GB free, which the test does not reach.
    writeConfig(u"LOW_SPACE_WARN_GB=3\nLOW_SPACE_CRITICAL_GB=2\nLOW_SPACE_EMERGENCY_GB=0\nENABLE_AUTO_ACTIONS=1\n"_s);
    // Uses the blocks open to ordinary users, which leaves out those that ext4 reserves for root.
    const auto freeBytes = [&] {
        struct statvfs now {};
        ::statvfs(QFile::encodeName(drive.path()).constData(), &now);
        return qint64(now.f_bavail) * qint64(now.f_frsize);
    };
    int fills = 0;
    // Allocates the difference between the present free space and the target. With 6 GB free and a
    // target of 3.5 GB the new file takes 2.5 GB, and fallocate reserves it without writing data.
    const auto fillTo = [&](qint64 target) {
        const qint64 size = freeBytes() - target;
        ASSERT_GT(size, 0);
        const QString file = drive.path() + u"/fill-%1"_s.arg(++fills);
        ASSERT_EQ(QProcess::execute(u"fallocate"_s, { u"-l"_s, QString::number(size), file }), 0);
    };
    // Runs one check in a new process and returns the state it prints. Nothing is kept in memory
    // between runs, so what one run knows of the last comes from files in the home.
    const auto check = [&]() -> QString {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"storage-watch"_s, u"--once"_s, u"--path"_s, drive.path() });
        // The test's own loop answers the tool's calls to the server.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(check(), u"ok"_s);
    // 3.5 GB counts as 3 whole gigabytes, which reaches the low floor and stays above the critical
    // 2. The half keeps small file system overhead from tipping the result.
    fillTo(3 * kGB + kGB / 2);
    EXPECT_EQ(check(), u"low"_s);
    ASSERT_EQ(m_server.shown.size(), 1);
    EXPECT_EQ(m_server.shown[0].summary, u"Storage running low — internal SSD"_s);
    // 1.5 GB counts as 1, at or under the critical floor of 2 but above the emergency floor of 0.
    fillTo(1 * kGB + kGB / 2);
    EXPECT_EQ(check(), u"critical"_s);
    ASSERT_EQ(m_server.shown.size(), 2);
    EXPECT_EQ(m_server.shown[1].summary, u"Storage CRITICAL — internal SSD almost full"_s);
    // Another process, the same slot: the delivered record carried the id over.
    EXPECT_EQ(m_server.shown[1].replacesId, m_server.shown[0].id);
    // Read without waiting, so the tool must not exit before the relocation it started has
    // finished.
    EXPECT_EQ(relocations(), QStringList { u"relocate-now"_s });
    for (int i = 1; i <= fills; ++i)
        ASSERT_TRUE(QFile::remove(drive.path() + u"/fill-%1"_s.arg(i)));
    ::sync();
    EXPECT_EQ(check(), u"ok"_s);
    // The closing run is a different process from the two that showed the notices, and it still
    // has to find their shared id.
    EXPECT_EQ(m_server.closed, QList<uint> { m_server.shown[0].id });
    EXPECT_TRUE(m_server.open().isEmpty());
    // Four checks gave two notices: the first and last runs were ok and showed none.
    EXPECT_EQ(m_server.shown.size(), 2);
}

} // namespace
