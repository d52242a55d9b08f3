// The transfer job against callers that race: two starts at once to two drives, a second
// supervisor beside a running one, two loop ticks at once, and the job files' lock held by
// a live or a dead process, with flock and with the lock that names its holder; pid files that
// name another process by the time they are read.
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include "Service/ScriptFiles.h"
#include "Service/ScriptGate.h"
#include "Support/ScriptHarness.h"
#include "Support/DriveFixture.h"
#include "Support/HomeProcesses.h"
#include "Support/SignalChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Pids of the processes of the home's service (HOME in their environment) whose command line
// mentions `needle`: other tests run the same script at the same time.
QList<int> processesOf(const QString &home, const QString &needle)
{
    QList<int> pids;
    const QByteArray wanted = QFile::encodeName(needle);
    const QByteArray homeVariable = "HOME=" + QFile::encodeName(home) + '\0';
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        QFile environ(u"/proc/"_s + entry + u"/environ"_s);
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QByteArray env = '\0' + environ.readAll();
        if (cmdline.readAll().replace('\0', ' ').contains(wanted) && env.contains('\0' + homeVariable))
            pids << pid;
    }
    return pids;
}

class TransferRaceTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_DRIVE(m_source);
        VELMORA_REQUIRE_DRIVE(m_destA);
        VELMORA_REQUIRE_DRIVE(m_destB);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.setEnv(u"VL_XFER_CANCEL_WAIT"_s, u"0.2"_s);
        const QString working = ScriptHarness::markWorkingFolder(m_source.path());
        for (int i = 0; i < 8; ++i)
            ScriptFiles::write(working + u"/Caches/blob%1.bin"_s.arg(i), 512 * 1024);
        m_script.writeConfig(u"NVMe=\""_s + m_source.path() + u"\"\n"_s);
    }
    void TearDown() override
    {
        for (int pid : processesOf(m_home.path(), {}))
            ::kill(pid, SIGKILL);
    }
    std::string phase() const
    {
        const auto j = nlohmann::json::parse(
            m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
        return j.is_object() ? j.value("phase", std::string()) : std::string();
    }
    // Whether `done` holds within the time.
    template <class F> static bool eventually(F done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QThread::msleep(50);
        }
        return done();
    }

    DriveFixture m_source;
    DriveFixture m_destA;
    DriveFixture m_destB;
};

TEST_F(TransferRaceTest, TwoStartsAtOnceStartOneTransferAndLeaveTheOtherDriveAlone)
{
    // Each start measures the working folder while it decides: both do it at the same moment
    // unless one already holds the job.
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s);
    QProcess a;
    QProcess b;
    m_script.start(a, { u"transfer-start"_s, u"backup"_s, m_destA.path(), u"1"_s });
    m_script.start(b, { u"transfer-start"_s, u"backup"_s, m_destB.path(), u"1"_s });
    ASSERT_TRUE(gate.waitHeld(1));
    // A second start that is not held back by the first would arrive here within this bound.
    gate.waitHeld(2, 3000);
    gate.release();
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    const QString outA = QString::fromUtf8(a.readAll());
    const QString outB = QString::fromUtf8(b.readAll());

    const int started = (outA == u"Transfer started.\n"_s) + (outB == u"Transfer started.\n"_s);
    ASSERT_EQ(started, 1) << outA.toStdString() << outB.toStdString();
    const bool aWon = outA == u"Transfer started.\n"_s;
    EXPECT_EQ(aWon ? outB : outA, u"A transfer is already in progress.\n"_s);
    const QString loser = (aWon ? m_destB : m_destA).path();
    EXPECT_FALSE(QFileInfo::exists(loser + u"/VELM-Lab"_s)) << "a stray folder on the drive that was not chosen";
    ASSERT_TRUE(eventually([&] { return phase() == "done"; }, 60000)) << phase();
    const QString winner = (aWon ? m_destA : m_destB).path();
    EXPECT_TRUE(QFileInfo::exists(winner + u"/VELM-Lab/Caches/blob7.bin"_s));
}

// Where the system has flock, and where the locks name their holders instead.
struct LockKind {
    const char *name;
    bool flock;
    friend void PrintTo(const LockKind &k, std::ostream *os)
    {
        *os << k.name;
    }
};

const LockKind kLockKinds[] = { { "Flock", true }, { "HolderLink", false } };

class SupervisorLockTest : public TransferRaceTest, public ::testing::WithParamInterface<LockKind>
{
protected:
    void SetUp() override
    {
        TransferRaceTest::SetUp();
        if (!GetParam().flock)
            m_script.setEnv(u"VL_FLOCK"_s, QString());
        // A copy slowed to about 100 kB/s, far from done while the test acts.
        m_script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=100 \"$@\"\n"_s);
        m_script.setEnv(u"RSYNC"_s, m_home.file(u"bin/rsync"_s));
    }
    // A supervisor's command substitutions show its command line for a moment too.
    QList<int> supervisors() const
    {
        return processesOf(m_home.path(), u"__xfer-supervise"_s);
    }
    // Whether one supervisor runs, and the pid file names it.
    bool oneSupervisorNamed() const
    {
        const QList<int> running = supervisors();
        return running.size() == 1 && pidFile() == running.first();
    }
    int pidFile() const
    {
        return m_script.readFile(m_script.statePath(u"transfer.pid"_s)).trimmed().toInt();
    }
    bool startCopy()
    {
        const auto start = m_script.run({ u"transfer-start"_s, u"transfer"_s, m_destA.path(), u"1"_s }, 180000);
        return start.output == u"Transfer started.\n"_s
            && eventually([&] { return !processesOf(m_home.path(), u"--bwlimit=100"_s).isEmpty(); });
    }
};

TEST_P(SupervisorLockTest, ASecondSupervisorExitsAtOnceAndCancelStopsEveryCopy)
{
    ASSERT_TRUE(startCopy());
    ASSERT_TRUE(eventually([&] { return oneSupervisorNamed(); }));
    const int first = pidFile();

    // A second supervisor for the same job, as a tick beside a live copy would start.
    const auto second = m_script.eval(u"load_cfg; _xfer_launch_supervisor; echo launched"_s, 180000);
    ASSERT_TRUE(second.output.contains(u"launched"_s));
    // The pid the launch wrote goes back to the supervisor that runs the copy.
    EXPECT_TRUE(eventually([&] { return oneSupervisorNamed() && pidFile() == first; }, 10000))
        << supervisors().size() << " " << pidFile() << " " << first;

    const auto cancel = m_script.run({ u"transfer-cancel"_s }, 180000);
    EXPECT_EQ(cancel.output, u"Transfer cancelled.\n"_s);
    EXPECT_TRUE(eventually([&] { return processesOf(m_home.path(), m_destA.path() + u"/VELM-Lab"_s).isEmpty(); }))
        << "a copy into the cancelled destination still runs";
    EXPECT_TRUE(eventually([&] { return supervisors().isEmpty(); }));
    EXPECT_EQ(phase(), "failed");
}

TEST_P(SupervisorLockTest, TwoTicksAtOnceResumeAKilledSupervisorOnce)
{
    ASSERT_TRUE(startCopy());
    ASSERT_TRUE(eventually([&] { return oneSupervisorNamed(); }));
    const int first = pidFile();
    for (int pid : processesOf(m_home.path(), {}))
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return ::kill(first, 0) != 0; }));

    QProcess a;
    QProcess b;
    const QStringList tick { u"-c"_s, u"source \"$1\" && load_cfg && _xfer_loop_tick"_s, u"tick"_s,
        ScriptHarness::scriptPath() };
    for (QProcess *p : { &a, &b }) {
        p->setProcessEnvironment(m_script.environment());
        p->start(u"/bin/bash"_s, tick);
    }
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    const auto job = nlohmann::json::parse(
        m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(), nullptr, false);
    EXPECT_EQ(job.value("resumeCount", -1), 1);
    EXPECT_EQ(job.value("phase", std::string()), "copying");
    ASSERT_TRUE(eventually([&] { return oneSupervisorNamed(); })) << supervisors().size() << " " << pidFile();
    const int resumed = pidFile();
    EXPECT_NE(resumed, first);
    // A third tick finds the copy alive, whatever the pid file says, once the resumed supervisor
    // holds its lock: it takes it after its start-up, which a quiet machine's tick can overtake.
    ASSERT_TRUE(eventually([&] {
        return m_script.eval(u"load_cfg; _xfer_supervisor_holder"_s, 30000).output.trimmed()
            == QString::number(resumed);
    })) << "the resumed supervisor never held its lock";
    ::unlink(QFile::encodeName(m_script.statePath(u"transfer.pid"_s)).constData());
    m_script.eval(u"load_cfg; _xfer_loop_tick"_s, 120000);
    EXPECT_EQ(nlohmann::json::parse(m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).toStdString(),
                  nullptr, false)
                  .value("resumeCount", -1),
        1);
    EXPECT_TRUE(::kill(resumed, 0) == 0 && eventually([&] { return supervisors() == QList<int> { resumed }; }));
}

INSTANTIATE_TEST_SUITE_P(Locks, SupervisorLockTest, ::testing::ValuesIn(kLockKinds), CaseName());

// The service resumes a copy and is unloaded at once: the unload's group kill comes before the
// new supervisor has made its own session, which a slow start of setsid stretches here.
TEST_F(TransferRaceTest, ASupervisorLaunchedJustBeforeAGroupKillSurvivesIt)
{
    m_script.writeExecutable(u"bin/rsync"_s, u"#!/bin/bash\nexec /usr/bin/rsync --bwlimit=100 \"$@\"\n"_s);
    m_script.setEnv(u"RSYNC"_s, m_home.file(u"bin/rsync"_s));
    const auto start = m_script.run({ u"transfer-start"_s, u"transfer"_s, m_destA.path(), u"1"_s }, 180000);
    ASSERT_EQ(start.output, u"Transfer started.\n"_s);
    ASSERT_TRUE(eventually([&] { return !processesOf(m_home.path(), u"--bwlimit=100"_s).isEmpty(); }));
    for (int pid : processesOf(m_home.path(), {}))
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return processesOf(m_home.path(), {}).isEmpty(); }));
    const int first = m_script.readFile(m_script.statePath(u"transfer.pid"_s)).trimmed().toInt();

    m_script.fakeTool(u"SETSID"_s, u"sleep 1\nexec setsid \"$@\""_s);
    QProcess service;
    service.setProcessEnvironment(m_script.environment());
    // The shell leads its own group, as the service does under launchctl, and ends it the way an unload does.
    service.start(u"setsid"_s,
        { u"/bin/bash"_s, u"-c"_s, u"source \"$1\" && load_cfg && _xfer_launch_supervisor && kill -TERM 0"_s,
            u"service"_s, ScriptHarness::scriptPath() });
    ASSERT_TRUE(service.waitForFinished(120000));
    const auto named = [&] {
        const QList<int> running = processesOf(m_home.path(), u"__xfer-supervise"_s);
        const int pid = m_script.readFile(m_script.statePath(u"transfer.pid"_s)).trimmed().toInt();
        return running.size() == 1 && running.first() == pid && pid != first;
    };
    EXPECT_TRUE(eventually(named, 30000)) << "the supervisor went with the group it was started from";
    EXPECT_TRUE(eventually([&] { return !processesOf(m_home.path(), u"--bwlimit=100"_s).isEmpty(); }))
        << "the resumed copy does not run";
}

// Without flock, the job files' lock is a link naming its holder: a dead holder's lock is
// taken at once, a live holder's never, however long it is held (this waits past the
// ten seconds after which a lock was once taken over whoever held it).
TEST_F(ScriptTest, TheJobLockIsTakenFromADeadHolderAndNeverFromALiveOne)
{
    m_script.setEnv(u"VL_FLOCK"_s, QString());
    m_script.writeConfig(u"NVMe=/nonexistent\n"_s);
    const QString lock = m_script.statePath(u".transfer-job.lock"_s);
    QDir().mkpath(m_script.statePath(QString()));

    QProcess dead;
    dead.start(u"/bin/true"_s, {});
    ASSERT_TRUE(dead.waitForStarted());
    const qint64 deadPid = dead.processId();
    ASSERT_TRUE(dead.waitForFinished());
    ASSERT_EQ(::symlink(QByteArray::number(deadPid).constData(), QFile::encodeName(lock).constData()), 0);
    const auto taken = m_script.eval(u"_kv_set phase copying; echo set"_s, 30000);
    EXPECT_EQ(taken.output, u"set\n"_s);
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).contains(u"\"phase\": \"copying\""_s));
    EXPECT_FALSE(QFileInfo(lock).isSymLink()) << "the lock is released after use";

    QProcess holder;
    holder.start(u"/bin/sleep"_s, { u"120"_s });
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_EQ(::symlink(QByteArray::number(holder.processId()).constData(), QFile::encodeName(lock).constData()), 0);
    QProcess writer;
    writer.setProcessEnvironment(m_script.environment());
    writer.start(u"/bin/bash"_s,
        { u"-c"_s, u"source \"$1\" && _kv_set phase paused"_s, u"writer"_s, ScriptHarness::scriptPath() });
    EXPECT_FALSE(writer.waitForFinished(11000)) << "the live holder's lock was taken";
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).contains(u"\"phase\": \"copying\""_s));
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(writer.waitForFinished(30000));
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"transfer-job.json"_s)).contains(u"\"phase\": \"paused\""_s));
}

struct StalePidCase {
    const char *name;
    const char *file; // the state file that names the process
    bool supervisor; // its command line is a supervisor's
    bool thisHome; // it started with this HOME
    bool signalled;
    friend void PrintTo(const StalePidCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const StalePidCase kStalePidCases[] = {
    { "PidFileNamingAnyOtherProcess", "transfer.pid", false, true, false },
    { "PidFileNamingAnotherHomesSupervisor", "transfer.pid", true, false, false },
    { "PidFileNamingThisHomesSupervisor", "transfer.pid", true, true, true },
    { "LockNamingAnyOtherProcess", "transfer-supervisor.lock", false, true, false },
    { "LockNamingAnotherHomesSupervisor", "transfer-supervisor.lock", true, false, false },
    { "LockNamingThisHomesSupervisor", "transfer-supervisor.lock", true, true, true },
};

using StalePidFileTest = ScriptCaseTest<StalePidCase>;

// A supervisor that ended without removing its pid file (killed, or the machine went down) leaves
// a pid that the system gives to another process later: a pause or a cancel signals that one only
// while it is a supervisor of this home.
TEST_P(StalePidFileTest, OnlyThisHomesSupervisorIsSignalled)
{
    const StalePidCase &c = GetParam();
    QProcessEnvironment environment = m_script.environment();
    if (!c.thisHome)
        environment.insert(u"HOME"_s, m_home.file(u"other home"_s));
    QProcess named;
    named.setProcessEnvironment(environment);
    QStringList arguments { u"-e"_s, SignalChecks::termBlocker() };
    if (c.supervisor)
        arguments << u"--"_s << u"__xfer-supervise"_s;
    named.start(u"/usr/bin/perl"_s, arguments);
    ASSERT_TRUE(named.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return named.readAllStandardOutput().contains("ready"); }, 30000));
    const auto stop = qScopeGuard([&] {
        named.kill();
        named.waitForFinished();
    });
    QDir().mkpath(m_script.statePath(QString()));
    ASSERT_TRUE(TreeFiles::writeFile(
        m_script.statePath(QString::fromLatin1(c.file)), QByteArray::number(named.processId()) + '\n'));
    const auto signalled = m_script.eval(u"_xfer_signal_supervisor; echo signalled"_s, 30000);
    EXPECT_EQ(signalled.output, u"signalled\n"_s) << signalled.output.toStdString();
    EXPECT_EQ(SignalChecks::termPending(named.processId()), c.signalled);
}

INSTANTIATE_TEST_SUITE_P(Transfer, StalePidFileTest, ::testing::ValuesIn(kStalePidCases), CaseName());

// A supervisor told to stop before its copy started never signals a process through the copy's
// pid file, which an earlier supervisor may have left; its own copy it does.
TEST_F(ScriptTest, TheSupervisorsStopSignalsOnlyItsOwnCopy)
{
    QProcess stranger;
    stranger.setProcessEnvironment(m_script.environment());
    stranger.start(u"/usr/bin/perl"_s, { u"-e"_s, SignalChecks::termBlocker() });
    ASSERT_TRUE(stranger.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stranger.readAllStandardOutput().contains("ready"); }, 30000));
    const auto stop = qScopeGuard([&] {
        stranger.kill();
        stranger.waitForFinished();
    });
    QDir().mkpath(m_script.statePath(QString()));
    ASSERT_TRUE(TreeFiles::writeFile(
        m_script.statePath(u"transfer-rsync.pid"_s), QByteArray::number(stranger.processId()) + '\n'));
    m_script.setEnv(u"BLOCKER"_s, SignalChecks::termBlocker());
    m_script.setEnv(u"READY_FILE"_s, m_home.file(u"copy-ready"_s));
    const auto stopped = m_script.eval(uR"sh(( _xfer_on_term ) || echo "status $?"
echo "stranger left alone"
/usr/bin/perl -e "$BLOCKER" >/dev/null &
rpid=$!
while [ ! -e "$READY_FILE" ]; do sleep 0.05; done
echo "$rpid"
_xfer_on_term)sh"_s,
        60000);
    const QStringList lines = stopped.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << stopped.output.toStdString();
    EXPECT_EQ(lines.at(0), u"stranger left alone"_s);
    EXPECT_FALSE(SignalChecks::termPending(stranger.processId())) << "the copy's pid file named another process";
    bool numeric = false;
    const qint64 copy = lines.at(1).toLongLong(&numeric);
    ASSERT_TRUE(numeric) << stopped.output.toStdString();
    EXPECT_TRUE(SignalChecks::termPending(copy)) << "its own copy was not asked to stop";
    HomeProcesses::signal(copy, SIGKILL, m_home.path());
}

} // namespace
