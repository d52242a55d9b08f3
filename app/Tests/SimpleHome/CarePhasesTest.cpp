// The care button's phase machine over a real care runner and status model on a hand-moved
// clock: the phases of a run, the four seconds a finished run holds before its summary becomes
// the care note, a run restarted inside them, the tap, and the turning lights that never jump
// when their speed changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Platform/UserDefaults.h"
#include "SimpleHome/CareMotion.h"
#include "SimpleHome/CarePhaseMachine.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/QtPrinters.h"
#include "TestHomeScreen.h"
#include "TestHomeStatus.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr int kPhasesWaitMs = 30000;
using Phase = HomeScreen::CarePhase;
using Stage = SmartCareRunner::Stage;
using Opening = HomeScreen::SheetOpening;

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return "idle";
    case Phase::Reviewing:
        return "reviewing";
    case Phase::Running:
        return "running";
    case Phase::Done:
        return "done";
    }
    return "?";
}

// Two angles as the eye sees them: equal modulo a full turn.
double turnDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

class CarePhasesTest : public CareScreenFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(refreshSharedCloudRoots());
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        // Every command of the service answers with nothing, at once unless the test holds it
        // with a pipe hold-<command>; calls are noted.
        writeExecutable(m_home.file(u".velmora/velmora.sh"_s),
            u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"$HOME/script-calls.log\"\n"
            u"[ -p \"$HOME/hold-$1\" ] && read -r _ < \"$HOME/hold-$1\"\nexit 0\n"_s);
        m_care.measurements({ 1, 1, 1, 1, 1, 1, 1, 1 });
        makeScreen(services());
        QObject::connect(m_screen.get(), &HomeScreen::carePhaseChanged, [this](Phase phase) {
            m_phases << QString::fromLatin1(phaseName(phase));
        });
        QObject::connect(m_screen.get(), &HomeScreen::careSheetRequested, [this](Opening opening) {
            m_sheets << (opening == Opening::Follow ? u"follow"_s : u"confirm"_s);
        });
        QObject::connect(&m_care.runner(), &SmartCareRunner::stageChanged, [this] {
            if (m_care.runner().stage() == Stage::Done)
                m_doneAt = m_clock.now();
        });
    }

    bool runUntil(Stage stage)
    {
        return m_care.runUntil([&] { return m_care.runner().stage() == stage; });
    }

    // Moves the clock to `offset` after the run finished.
    void advanceToAfterDone(std::chrono::milliseconds offset)
    {
        const qint64 step = m_clock.now().msecsTo(m_doneAt) + offset.count();
        ASSERT_GE(step, 0);
        m_clock.advance(std::chrono::milliseconds(step));
    }

    CarePhaseMachine &machine()
    {
        return m_screen->carePhases();
    }

    QString scriptCalls() const
    {
        QFile calls(m_home.file(u"script-calls.log"_s));
        return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
    }

    // The script's next run of `command` waits until release().
    QString hold(const QString &command)
    {
        const QString pipe = m_home.file(u"hold-"_s + command);
        EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        return pipe;
    }
    static bool release(const QString &pipe)
    {
        int fd = -1;
        // Without a reader the open fails at once: wait for the script's read.
        if (!QTest::qWaitFor(
                [&] { return (fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
                kPhasesWaitMs))
            return false;
        const bool written = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        QFile::remove(pipe);
        return written;
    }

    QStringList m_phases;
    QStringList m_sheets;
    QDateTime m_doneAt;
};

TEST_F(CarePhasesTest, ARunGoesThroughItsPhasesAndSettlesFourSecondsAfterItEndsWithItsSummaryAsTheNote)
{
    loadPlan();
    m_screen->setCareNote(u"Your last clean-up was yesterday."_s);
    // A fresh answer from launchd: the finished run must make the next refresh ask again.
    const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-1);
    m_status.setLastServiceLoadedCheck(asked);
    const int generation = m_screen->phaseGeneration();

    machine().tap();
    EXPECT_EQ(m_care.runner().stage(), Stage::Reviewing);
    EXPECT_EQ(m_phases, QStringList { u"reviewing"_s });
    EXPECT_EQ(m_screen->careNote(), std::nullopt);
    ASSERT_TRUE(runUntil(Stage::Done));
    EXPECT_EQ(m_phases, (QStringList { u"reviewing"_s, u"running"_s, u"done"_s }));
    EXPECT_EQ(m_screen->phaseGeneration(), generation + 3);
    EXPECT_TRUE(m_sheets.isEmpty()) << "a tap that starts a run opens nothing";
    const QString summary = m_care.runner().careSummary();
    ASSERT_FALSE(summary.isEmpty());
    const std::optional<QDateTime> modelBefore = m_model.lastAt();

    // The status model asks launchd again and the home model refreshes, forced.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_status.lastServiceLoadedCheck() > asked; }, kPhasesWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_model.lastAt() != modelBefore; }, kPhasesWaitMs));

    advanceToAfterDone(3999ms);
    EXPECT_EQ(m_screen->carePhase(), Phase::Done);
    EXPECT_EQ(m_screen->careNote(), std::nullopt);
    advanceToAfterDone(4000ms);
    EXPECT_EQ(m_screen->carePhase(), Phase::Idle);
    EXPECT_EQ(m_screen->careNote(), summary);
    EXPECT_EQ(m_phases, (QStringList { u"reviewing"_s, u"running"_s, u"done"_s, u"idle"_s }));
    // The settle itself is no stage change.
    EXPECT_EQ(m_screen->phaseGeneration(), generation + 3);
}

TEST_F(CarePhasesTest, ARunRestartedWithinTheFourSecondsNeverFlashesIdle)
{
    loadPlan();
    machine().tap();
    ASSERT_TRUE(runUntil(Stage::Done));
    m_phases.clear();
    advanceToAfterDone(1000ms);
    machine().tap();
    EXPECT_EQ(m_care.runner().stage(), Stage::Reviewing);
    // Past the first run's settle, the second still reviewing.
    advanceToAfterDone(4500ms);
    EXPECT_EQ(m_screen->carePhase(), Phase::Reviewing);
    ASSERT_TRUE(runUntil(Stage::Running));
    EXPECT_EQ(m_phases, (QStringList { u"reviewing"_s, u"running"_s }));
    ASSERT_TRUE(runUntil(Stage::Done));
    advanceToAfterDone(4000ms);
    EXPECT_EQ(m_phases, (QStringList { u"reviewing"_s, u"running"_s, u"done"_s, u"idle"_s }));
}

TEST_F(CarePhasesTest, ATapWithoutAPlanOrDuringARunOpensTheSheetAndStartsNothing)
{
    machine().tap();
    EXPECT_EQ(m_sheets, QStringList { u"follow"_s });
    EXPECT_EQ(m_care.runner().stage(), Stage::Idle);

    loadPlan();
    machine().tap();
    ASSERT_EQ(m_care.runner().stage(), Stage::Reviewing);
    machine().tap();
    EXPECT_EQ(m_sheets, (QStringList { u"follow"_s, u"follow"_s }));
    ASSERT_TRUE(runUntil(Stage::Running));
    machine().tap();
    EXPECT_EQ(m_sheets, (QStringList { u"follow"_s, u"follow"_s, u"follow"_s }));
    ASSERT_TRUE(runUntil(Stage::Done));
    EXPECT_EQ(scriptCalls().count(u"reclaim-scan"_s), 1) << "one run for all those taps";
}

TEST_F(CarePhasesTest, TheLightsKeepTheirAngleAcrossEveryPhaseAndHoverChange)
{
    loadPlan();
    // At each stage change the angles just before the machine re-bases (this test's first
    // observer runs before the screen's) and just after (its second runs after); the clock
    // stands still meanwhile.
    struct Look {
        double orb = 0;
        double badge = 0;
    };
    const auto look = [this](const QDateTime &at) {
        return Look { machine().orbAngleAt(at), machine().badgeAngleAt(at) };
    };
    QList<std::pair<Look, Look>> changes;
    m_screen.reset();
    m_phases.clear();
    Look before;
    QObject::connect(&m_care.runner(), &SmartCareRunner::stageChanged, [&] { before = look(m_clock.now()); });
    makeScreen(services());
    QObject::connect(&m_care.runner(), &SmartCareRunner::stageChanged, [&] {
        changes.append({ before, look(m_clock.now()) });
    });
    const auto expectSame = [](const Look &a, const Look &b) {
        EXPECT_LT(turnDistance(a.orb, b.orb), 1e-6);
        EXPECT_LT(turnDistance(a.badge, b.badge), 1e-6);
    };

    m_clock.advance(1234ms);
    Look atHover = look(m_clock.now());
    m_screen->setOrbHovered(true);
    expectSame(atHover, look(m_clock.now()));
    const double hoveredFrom = machine().orbAngleAt(m_clock.now());
    m_clock.advance(1000ms);
    EXPECT_NEAR(machine().orbAngleAt(m_clock.now()) - hoveredFrom, 135, 1e-6);

    const QString held = hold(u"free-space"_s);
    machine().tap();
    ASSERT_TRUE(runUntil(Stage::Running));
    // The run stays at its free-up step while the pointer comes and goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scriptCalls().contains(u"free-space"_s); }, kPhasesWaitMs));
    // Hover on and off while running: 420 degrees a second throughout, with no jump.
    for (int flip = 0; flip < 6; ++flip) {
        SCOPED_TRACE(flip);
        atHover = look(m_clock.now());
        m_screen->setOrbHovered(flip % 2 == 1);
        expectSame(atHover, look(m_clock.now()));
        const double at = machine().orbAngleAt(m_clock.now());
        m_clock.advance(250ms);
        EXPECT_NEAR(machine().orbAngleAt(m_clock.now()) - at, 105, 1e-6);
    }
    EXPECT_EQ(m_screen->carePhase(), Phase::Running);
    ASSERT_TRUE(release(held));
    ASSERT_TRUE(runUntil(Stage::Done));
    ASSERT_EQ(changes.size(), 3);
    for (const auto &[a, b] : changes)
        expectSame(a, b);

    // The settle re-bases too: the angles at its moment, read before and after it.
    const QDateTime settleAt = m_doneAt.addMSecs(CareMotion::kSettleMs);
    const Look beforeSettle = look(settleAt);
    advanceToAfterDone(4000ms);
    ASSERT_EQ(m_screen->carePhase(), Phase::Idle);
    expectSame(beforeSettle, look(settleAt));
}

TEST_F(CarePhasesTest, TheLastCleanUpLineReadsTheServicesStatusTheCareRunsRecordAndTheAllTimeSavings)
{
    EXPECT_EQ(m_screen->lastCleanupLine(), std::nullopt) << "no status yet";
    // The service cleaned up two hours ago, a minute after the care run stored its record.
    const QDateTime stamp = m_clock.now().addSecs(-7200);
    UserDefaults &defaults = UserDefaults::shared();
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunAtKey), double(stamp.toSecsSinceEpoch() - 60));
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunFreedBytesKey), 1.2e9);
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastRunCoverageKey), u"Cleared the Trash."_s);
    defaults.setValue(u"vl.heartbeat.lifetimeStorageSavedBytes"_s, qlonglong(5'000'000'000));
    seedHomeStatus(m_home,
        m_status,
        R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":false,
            "marker_ok":false,"nvme_free_gb":null,"nvme_total_gb":null,"last_event":null,"internal_free_gb":100,
            "internal_total_gb":500,"idle_secs":0,"quiet_hours":false,"paused":false,
            "auto_enabled":true,"last_run":")"
            + stamp.toString(u"yyyy-MM-dd HH:mm"_s).toUtf8()
            + R"x( (reclaim)","low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,
            "quiet_hours_blocked":"","rule_count":0,"app_cache_path_count":0})x");
    EXPECT_EQ(m_screen->lastCleanupLine(),
        u"Your last clean-up was 2 hr. ago \u2014 it freed about 1.2 GB.\nCleared the Trash.\nYour Mac's in good shape "
        u"\u2014 "
        "about 5 GB reclaimed all-time. I'll keep it tidy on my own."_s);
}

TEST(CareMotionTest, SpeedsByPhaseAndHover)
{
    struct Case {
        Phase phase;
        bool hovered;
        double orb;
        double badge;
    };
    const Case cases[] = {
        { Phase::Idle, false, 42, 40 },
        { Phase::Idle, true, 135, 40 },
        { Phase::Reviewing, false, 42, 400 },
        { Phase::Reviewing, true, 135, 400 },
        { Phase::Running, false, 420, 120 },
        { Phase::Running, true, 420, 120 },
        { Phase::Done, false, 42, 400 },
        { Phase::Done, true, 135, 400 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(phaseName(c.phase)) + (c.hovered ? " hovered" : ""));
        EXPECT_EQ(CareMotion::orbSpeed(c.phase, c.hovered), c.orb);
        EXPECT_EQ(CareMotion::badgeSpeed(c.phase), c.badge);
    }
}

TEST(CareMotionTest, ARebaseKeepsTheAngleAndOnlyTheSpeedChanges)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    struct Case {
        const char *name;
        double angle;
        double seconds;
        double outgoing;
        double incoming;
        double storedAfter;
        // The angle half a second after the re-base, at the incoming speed.
        double halfSecondLater;
    };
    const Case cases[] = {
        { "idle to reviewing at 100 degrees", 100, 0, 40, 400, 100, 300 },
        { "running 3 s from 0", 0, 3, 120, 400, 0, 200 },
        { "idle 10 s from 350", 350, 10, 40, 400, 30, 230 },
        { "hover on", 10, 2, 42, 135, 94, 161.5 },
        { "many turns", 0, 100, 420, 42, 240, 261 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime at = start.addMSecs(qint64(c.seconds * 1000));
        const double stored = CareMotion::rebased(c.angle, start, c.outgoing, at);
        EXPECT_NEAR(stored, c.storedAfter, 1e-9);
        EXPECT_LT(turnDistance(CareMotion::angleAt(stored, at, c.incoming, at),
                      CareMotion::angleAt(c.angle, start, c.outgoing, at)),
            1e-9);
        EXPECT_NEAR(CareMotion::angleAt(stored, at, c.incoming, at.addMSecs(500)), c.halfSecondLater, 1e-9);
    }
}

TEST(CareMotionTest, ThePulseAndTheBreathStayInRangeAndRepeat)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    for (int ms = 0; ms < 6000; ms += 70) {
        const QDateTime t = start.addMSecs(ms);
        for (Phase phase : { Phase::Idle, Phase::Running }) {
            const double p = CareMotion::pulse(phase, t);
            EXPECT_GE(p, 0);
            EXPECT_LE(p, 1);
        }
        // The running pulse repeats every 0.28 s, the resting one every 2.8 s.
        EXPECT_NEAR(CareMotion::pulse(Phase::Running, t), CareMotion::pulse(Phase::Running, t.addMSecs(280)), 1e-6);
        EXPECT_NEAR(CareMotion::pulse(Phase::Idle, t), CareMotion::pulse(Phase::Idle, t.addMSecs(2800)), 1e-6);
    }
    EXPECT_NEAR(CareMotion::breath(0), 0, 1e-9);
    EXPECT_NEAR(CareMotion::breath(1.8), 1, 1e-9);
    EXPECT_NEAR(CareMotion::breath(3.6), 0, 1e-9);
    EXPECT_NEAR(CareMotion::breath(0.9), 0.5, 1e-6);
    EXPECT_NEAR(CareMotion::breath(0.9), CareMotion::breath(2.7), 1e-9);
    EXPECT_LT(CareMotion::breath(0.3), 0.3 / 1.8) << "eased in";
}

} // namespace
