// The care run on a clock the test moves: a recording service script in the test home, the
// tmutil of the tool table replaced by a recording one, the volume measurement by a seam.
#include <algorithm>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "Charts/HistoryStore.h"
#include "Foundation/SnapshotManager.h"
#include "Charts/SnapshotWriter.h"
#include "Cloud/CloudRoots.h"
#include "Foundation/HeartbeatManager.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "RestorePoints/TimeMachineManager.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/TempHome.h"
#include "TestCareRunner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kSmartCareRunnerWaitMs = 30000;
using Stage = SmartCareRunner::Stage;

const CareStep kFreeUp = CareStep::run(SimpleActionID::FreeUpSpace);
const CareStep kSnapshots = CareStep::run(SimpleActionID::ReclaimSnapshots);
const CareStep kCloud = CareStep::run(SimpleActionID::OptimizeCloud);
const CareStep kDev = CareStep::reclaim(ReclaimCategory::Devcaches);
const CareStep kSys = CareStep::reclaim(ReclaimCategory::Syslog);

QString scanLine(const char *category, qint64 bytes, bool skipped = false)
{
    return u"{\"category\":\"%1\",\"freed_bytes\":%2,\"items\":3%3}"_s.arg(QString::fromLatin1(category))
        .arg(bytes)
        .arg(skipped ? u",\"skipped\":\"delete_disabled\""_s : QString());
}

class CareRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NeighbourCallLog::clear();
        // No script yet: the shared list is emptied by a real refresh, and the calls log stays clean.
        ASSERT_TRUE(refreshSharedCloudRoots());
        QDir().mkpath(m_home.file(u".velmora"_s));
        QDir().mkpath(m_home.file(u"answers"_s));
        // Each command's answer is the file answers/<arguments joined by '-'>; every call is logged.
        writeExecutable(m_home.file(u".velmora/velmora.sh"_s),
            u"#!/bin/bash\n"
            u"printf '%s\\n' \"$*\" >> \"$HOME/script-calls.log\"\n"
            // A command holds while the test keeps a pipe hold-<command> open for it.
            u"[ -p \"$HOME/hold-$1\" ] && read -r _ < \"$HOME/hold-$1\"\n"
            u"answer=\"$HOME/answers/$(IFS=-; printf '%s' \"$*\")\"\n"
            u"echo \"[10:00:00] $1\"\n"
            u"[ -f \"$answer\" ] && cat \"$answer\"\n"
            // The free-space run's summary, when the test gives one, written as the service does.
            u"if [ \"$1\" = free-space ] && [ -f \"$HOME/answers/free-space-summary\" ]; then\n"
            u"  mkdir -p \"$HOME/.velmora/state\"; cp \"$HOME/answers/free-space-summary\" \"$HOME/.velmora/state/last-free-space.txt\"\n"
            u"fi\n"
            u"exit \"$(cat \"$HOME/answers/status\" 2>/dev/null || echo 0)\"\n"_s);
        m_tmutil = m_home.file(u"tools/tmutil"_s);
        writeExecutable(m_tmutil,
            u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"$HOME/tmutil.log\"\n"
            u"exit \"$(cat \"$HOME/answers/tmutil-status\" 2>/dev/null || echo 0)\"\n"_s);
        PlatformTools::setToolPathForTesting(Tool::Tmutil, m_tmutil);
        SnapshotManager::shared().resetForTesting();
        HeartbeatManager::shared().resetForTesting();
        // A large amount asks the heartbeat for an early report: it goes to a port where
        // nothing listens on this machine.
        m_serviceAddress.set("VELMORA_TEST_URL_serviceBaseURL", u"http://127.0.0.1:9"_s);

        QObject::connect(m_runner, &SmartCareRunner::stepLabelChanged, [this] {
            m_labels << m_runner->stepLabel();
            const auto &open = TimeMachineManager::shared().openBatch();
            m_batchesSeen << (open ? open->summary + u' ' + rawValue(open->trigger) : u"none"_s);
        });
    }

    void TearDown() override
    {
        PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
    }

    void answer(const QString &command, const QString &text)
    {
        QFile file(m_home.file(u"answers/"_s + command));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    void measurements(std::initializer_list<qint64> values)
    {
        m_care.measurements(values);
    }

    QStringList logLines(const QString &name) const
    {
        QFile file(m_home.file(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A pipe that holds the script's next run of `command` until releaseCommand().
    QString holdCommand(const QString &command)
    {
        const QString hold = m_home.file(u"hold-"_s + command);
        EXPECT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
        return hold;
    }
    // Lets the waiting run go on; later runs no longer hold.
    static bool releaseCommand(const QString &hold)
    {
        int fd = -1;
        if (!QTest::qWaitFor(
                [&] { return (fd = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
                kSmartCareRunnerWaitMs))
            return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return QFile::remove(hold) && written;
    }

    // Moves the clock on in small steps, letting the children and the pool answer, until `done`.
    bool runUntil(const std::function<bool()> &done)
    {
        return m_care.runUntil(done, kSmartCareRunnerWaitMs);
    }

    // Waits, with the clock standing still, until the scan has answered and the pause began.
    bool reviewPauseBegun()
    {
        return QTest::qWaitFor([&] { return m_clock.pending() > 0; }, kSmartCareRunnerWaitMs);
    }

    TempHome m_home;
    ScopedEnvironment m_serviceAddress;
    QString m_tmutil;
    ManualCareClock m_clock;
    TestCareRunner m_care { m_clock };
    SmartCareRunner *m_runner = &m_care.runner();
    QStringList m_labels;
    QStringList m_batchesSeen;
};

TEST_F(CareRunTest, RunsTheExtendedPlanOnTheClock)
{
    answer(u"reclaim-scan"_s,
        scanLine("devcaches", 2'000'000'000) + u'\n' + scanLine("syslog", 80'000'000) + u'\n' + scanLine("trash", 0));
    answer(u"reclaim-devcaches"_s, scanLine("devcaches", 1'900'000'000));
    answer(u"reclaim-syslog"_s, scanLine("syslog", 70'000'000));
    measurements({ 10'000'000'000, 12'500'000'000 });
    // The free-space run moves files: its own import would follow, were it not suppressed.
    answer(u"free-space-summary"_s, u"files_moved=2\n"_s);
    // A volume whose snapshots hold 4 GB, before and after the thinning alike.
    SnapshotManager::shared().setCapacityReaderForTesting([] {
        return SnapshotManager::VolumeCapacities { 14'000'000'000, 10'000'000'000 };
    });

    m_runner->start({ kFreeUp, kSnapshots });
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    EXPECT_TRUE(m_runner->isBusy());
    EXPECT_EQ(m_runner->stepLabel(), u"Reviewing and optimising the plan\u2026"_s);
    ASSERT_TRUE(reviewPauseBegun());
    EXPECT_EQ(m_runner->steps(), (std::vector<CareStep> { kFreeUp, kDev, kSys, kSnapshots }));

    // A start during the run changes nothing.
    m_runner->start({ kCloud });
    EXPECT_EQ(m_runner->steps(), (std::vector<CareStep> { kFreeUp, kDev, kSys, kSnapshots }));

    m_clock.advance(14900ms);
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    m_clock.advance(100ms);
    EXPECT_EQ(m_runner->stage(), Stage::Running);
    EXPECT_TRUE(m_runner->isBusy());

    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_FALSE(m_runner->isBusy());
    EXPECT_EQ(m_labels,
        (QStringList { u"Reviewing and optimising the plan\u2026"_s,
            u"Tidying large folders and clearing caches\u2026"_s,
            u"Clearing developer and package caches\u2026"_s,
            u"Clearing system and log clutter\u2026"_s,
            u"Reclaiming space from old backups\u2026"_s }));
    // The batch was open for every step and is closed now.
    EXPECT_EQ(m_batchesSeen.mid(1),
        QStringList(4, u"Quillo run "_s + rawValue(RestoreTrigger::SmartCare)));
    EXPECT_FALSE(TimeMachineManager::shared().explicitBatchActive());
    EXPECT_FALSE(TimeMachineManager::shared().openBatch().has_value());

    EXPECT_EQ(logLines(u"script-calls.log"_s),
        (QStringList { u"reclaim-scan"_s, u"free-space"_s, u"reclaim devcaches"_s, u"reclaim syslog"_s }));
    EXPECT_TRUE(logLines(u"tmutil.log"_s).contains(u"thinlocalsnapshots / 100000000000 4"_s));
    EXPECT_EQ(m_care.freeRunner().exitCode(), 0);
    EXPECT_FALSE(m_care.freeRunner().suppressRestorePointImport());
    ASSERT_EQ(m_care.importCalls().size(), 1) << m_care.importCalls().join(u'\n').toStdString();
    EXPECT_TRUE(m_care.importCalls()[0].startsWith(u"smartCare "_s));
    EXPECT_TRUE(m_care.importCalls()[0].endsWith(u" nil"_s));

    EXPECT_EQ(m_runner->stepIndex(), 4);
    EXPECT_EQ(m_runner->freedBytes(), 2'500'000'000);
    EXPECT_EQ(m_runner->creditableFreedBytes(), 1'970'000'000);
    EXPECT_EQ(HeartbeatManager::shared().pendingStorageSavedBytes(), 1'970'000'000);
    // No purgeable snapshots on this system: the figure stands still, nothing is claimed.
    EXPECT_EQ(m_runner->reclaimedBackupBytes(), 0);

    UserDefaults &defaults = UserDefaults::shared();
    const QVariant freed = defaults.value(QString::fromUtf16(SmartCareRunner::kLastRunFreedBytesKey));
    EXPECT_EQ(freed.typeId(), QMetaType::Double);
    EXPECT_EQ(freed.toDouble(), 2.5e9);
    EXPECT_EQ(defaults.value(QString::fromUtf16(SmartCareRunner::kLastRunBackupsBytesKey)).typeId(), QMetaType::Double);
    EXPECT_EQ(defaults.value(QString::fromUtf16(SmartCareRunner::kLastRunAtKey)).typeId(), QMetaType::Double);
    EXPECT_EQ(m_runner->careSummary(),
        u"Quillo freed about 2.5 GB on this Mac.\n"
        u"It cleared caches and rarely-used files, cleared developer caches, cleared system and log clutter, and "
        u"reclaimed space from old local backups.\n"
        u"Your Mac's in good shape. I'll keep it tidy on my own."_s);
    EXPECT_EQ(defaults.value(QString::fromUtf16(SmartCareRunner::kLastSummaryKey)).toString(), m_runner->careSummary());
    EXPECT_EQ(SmartCareRunner::lastRunCoverage(), SmartCareRunner::coverageSentence(m_runner->steps()));
    // The storage history has the run.
    EXPECT_FALSE(m_care.history().snapshots().isEmpty());
}

TEST_F(CareRunTest, FailingStepsStillEndInDoneWithTheBatchClosed)
{
    answer(u"reclaim-scan"_s, scanLine("devcaches", 900'000'000));
    answer(u"reclaim-devcaches"_s, u"{\"error\":\"paused\"}\n"_s);
    answer(u"status"_s, u"1"_s);
    answer(u"tmutil-status"_s, u"1"_s);
    measurements({ 10'000'000'000, 10'000'000'000 });
    m_runner->start({ kSnapshots });
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_EQ(m_runner->steps(), (std::vector<CareStep> { kSnapshots, kDev }));
    EXPECT_EQ(m_runner->creditableFreedBytes(), 0);
    EXPECT_EQ(m_runner->freedBytes(), 0);
    EXPECT_FALSE(TimeMachineManager::shared().explicitBatchActive());
    EXPECT_FALSE(TimeMachineManager::shared().openBatch().has_value());
    EXPECT_TRUE(m_runner->careSummary().startsWith(u"Your Mac was already optimized"_s));
}

TEST_F(CareRunTest, FreedBytesFromTheMeasurementsOrFromTheCommandsWhenOneFails)
{
    struct Case {
        const char *name;
        qint64 before;
        qint64 after;
        qint64 freed;
    };
    const Case cases[] = {
        { "StartFailed", 0, 5'000'000'000, 600'000'000 },
        { "EndFailed", 10'000'000'000, 0, 600'000'000 },
        // Other programs' writes ate the gain: the run says what it deleted.
        { "SpaceShrank", 10'000'000'000, 9'000'000'000, 600'000'000 },
        { "SpaceStoodStill", 10'000'000'000, 10'000'000'000, 600'000'000 },
        { "SpaceGrew", 10'000'000'000, 10'250'000'000, 250'000'000 },
    };
    answer(u"reclaim-scan"_s, scanLine("syslog", 600'000'000));
    answer(u"reclaim-syslog"_s, scanLine("syslog", 600'000'000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        measurements({ c.before, c.after });
        m_runner->start({});
        ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
        EXPECT_EQ(m_runner->freedBytes(), c.freed);
        EXPECT_EQ(m_runner->creditableFreedBytes(), 600'000'000);
        EXPECT_EQ(m_runner->careSummary().section(u'\n', 0, 0), SmartCareRunner::headline(0, c.freed));
        EXPECT_FALSE(m_runner->careSummary().contains(u"about \u2014"_s)) << m_runner->careSummary().toStdString();
    }
}

TEST_F(CareRunTest, SkipMarkedTrashIsDeferredAndNeverCleared)
{
    answer(u"reclaim-scan"_s, scanLine("trash", 3'000'000'000, true));
    measurements({ 1, 1 });
    m_runner->start({ kFreeUp });
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_EQ(m_runner->steps(), (std::vector<CareStep> { kFreeUp }));
    EXPECT_EQ(m_runner->deferredReclaimBytes(), 3'000'000'000);
    EXPECT_EQ(logLines(u"script-calls.log"_s), (QStringList { u"reclaim-scan"_s, u"free-space"_s }));
    EXPECT_TRUE(m_runner->careSummary().endsWith(SmartCareRunner::trashTip(3'000'000'000)));
}

TEST_F(CareRunTest, ANewRunFromDoneKeepsTheOldSummaryUntilItsOwn)
{
    measurements({ 1, 1'000'000'001 });
    m_runner->start({});
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    const QString first = m_runner->careSummary();
    EXPECT_TRUE(first.startsWith(u"Quillo freed about 1 GB"_s)) << first.toStdString();

    measurements({ 1, 1 });
    m_runner->start({});
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    EXPECT_EQ(m_runner->freedBytes(), 0);
    EXPECT_EQ(m_runner->careSummary(), first);
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_TRUE(m_runner->careSummary().startsWith(u"Your Mac was already optimized"_s));
}

TEST_F(CareRunTest, CloudRootsOneAfterAnother)
{
    answer(u"list-cloud-roots"_s, u"Drive\t/home/u/Drive\nBox\t/home/u/Box\n"_s);
    ASSERT_TRUE(refreshSharedCloudRoots());
    ASSERT_EQ(CloudRoots::shared().roots().size(), 2u);
    const QString hold = holdCommand(u"optimize-icloud"_s);
    const auto optimised = [this] { return logLines(u"script-calls.log"_s).filter(u"optimize-icloud"_s); };
    measurements({ 1, 1 });
    m_runner->start({ kCloud });
    ASSERT_TRUE(runUntil([&] { return !optimised().isEmpty(); }));
    EXPECT_EQ(m_runner->stepLabel(), u"Keeping cloud files online-only\u2026"_s);
    EXPECT_TRUE(m_care.optimiser().isRunning());
    for (int i = 0; i < 10; ++i)
        m_clock.advance(400ms);
    EXPECT_EQ(optimised(), QStringList { u"optimize-icloud /home/u/Drive"_s });
    ASSERT_TRUE(releaseCommand(hold));
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_EQ(optimised(), (QStringList { u"optimize-icloud /home/u/Drive"_s, u"optimize-icloud /home/u/Box"_s }));
}

TEST_F(CareRunTest, AFreeUpRunInProgressIsWaitedForAndCounted)
{
    // The user's own run, already going when the care run reaches its free-up step.
    answer(u"free-space-summary"_s, u"bytes_moved=700000000\nbytes_cleaned=5\ncloud_bytes_freed=6\nfiles_moved=5\n"_s);
    const QString hold = holdCommand(u"free-space"_s);
    FreeSpaceRunner &freeRunner = m_care.freeRunner();
    freeRunner.run();
    ASSERT_TRUE(freeRunner.isRunning());
    measurements({ 1, 1 });
    m_runner->start({ kFreeUp, CareStep::run(SimpleActionID::BackUp) });
    ASSERT_TRUE(runUntil([&] { return m_runner->stepLabel() == u"Tidying large folders and clearing caches\u2026"_s; }));
    for (int i = 0; i < 20; ++i)
        m_clock.advance(300ms);
    EXPECT_EQ(m_runner->stepIndex(), 0);
    EXPECT_EQ(m_runner->movedBytes(), 0);
    // No second run was started, and the one in progress is left as it was started: no
    // suppression is set that only the next run would read.
    EXPECT_EQ(logLines(u"script-calls.log"_s).count(u"free-space"_s), 1);
    EXPECT_FALSE(freeRunner.suppressRestorePointImport());
    ASSERT_TRUE(releaseCommand(hold));
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_EQ(m_runner->movedBytes(), 700'000'000);
    // The other action step kept the free-up label.
    EXPECT_EQ(m_runner->stepLabel(), u"Tidying large folders and clearing caches\u2026"_s);
    EXPECT_TRUE(m_runner->careSummary().startsWith(u"Quillo moved about 700 MB to your fast drive."_s));
    // The user's run kept its own restore point, and so does the next one.
    const auto userImports = [this] { return m_care.importCalls().filter(QRegularExpression(u"^freeUpSpace "_s)).size(); };
    EXPECT_EQ(userImports(), 1) << m_care.importCalls().join(u'\n').toStdString();
    freeRunner.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !freeRunner.isRunning(); }, kSmartCareRunnerWaitMs));
    EXPECT_EQ(userImports(), 2) << m_care.importCalls().join(u'\n').toStdString();
}

TEST_F(CareRunTest, AHangingScriptIsStoppedAtItsLimitAndCountsNothing)
{
    // 90 s shortened to 0.9 s; the review pause stays on the test's clock.
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    writeExecutable(m_home.file(u".velmora/velmora.sh"_s),
        u"#!/bin/bash\necho '{\"category\":\"devcaches\",\"freed_bytes\":' ; exec sleep 600\n"_s);
    measurements({ 1, 1 });
    m_runner->start({});
    ASSERT_TRUE(reviewPauseBegun());
    EXPECT_TRUE(m_runner->steps().empty());
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
}

} // namespace
