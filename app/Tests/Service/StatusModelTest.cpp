// StatusModel against the real script, a recording launchctl and real files.
#include "Service/StatusModel.h"

#include <atomic>
#include <sys/statvfs.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Platform/PlatformPaths.h"
#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// A complete status record used as a template. Tests change it by replacing exact text, so the key
// order, the two-space indent and the @DRIVE@ mark matter. The file says 1 GB free beside
// 1500000000 bytes; a corrected figure of 2 can therefore be told from the file's own.
const char kStatusFile[] = R"({
  "timestamp": "2026-01-02T03:04:05Z",
  "version": 1,
  "nvme_path": "@DRIVE@",
  "mounted": false,
  "marker_ok": false,
  "nvme_free_gb": null,
  "nvme_total_gb": null,
  "nvme_free_bytes": 0,
  "nvme_total_bytes": 0,
  "internal_free_gb": 1,
  "internal_total_gb": 9,
  "internal_free_bytes": 1500000000,
  "internal_total_bytes": 9000000000,
  "idle_secs": 0,
  "quiet_hours": true,
  "paused": false,
  "auto_enabled": false,
  "last_run": null,
  "last_event": "",
  "low_space_warn_gb": 40,
  "low_space_critical_gb": 15,
  "auto_relocate_hour": 3,
  "quiet_hours_blocked": "9-19",
  "quiet_mode": "schedule",
  "quiet_reason": "scheduled window 9-19",
  "smart_idle_minutes": 5,
  "smart_min_battery": 30,
  "smart_respect_meetings": true,
  "on_battery": false,
  "battery_pct": 100,
  "meeting_active": false,
  "rule_count": 0,
  "app_cache_path_count": 0
}
)";

// A bundle of our own whose launchctl records every call and answers as the test says.
class FakeLaunchctlBundle
{
public:
    // Lays out a bundle with nothing but a launchctl script and points the bundle path at it, so
    // the model runs this script in place of the system tool. The former path is saved in the
    // initialiser, before it is overwritten.
    FakeLaunchctlBundle()
        : m_previous(PlatformPaths::bundlePath())
    {
        const QString tools = m_dir.path() + u"/Contents/Resources/tools"_s;
        QDir().mkpath(tools);
        QFile tool(tools + u"/launchctl"_s);
        tool.open(QIODevice::WriteOnly);
        // Each call appends its arguments as one line to the log and then answers from the
        // environment. By default "list" exits with 113, which the model takes as not loaded, and
        // "load", "unload" and "kickstart" exit with 0 and print nothing. Other subcommands fall
        // through to the final exit 1.
        tool.write(
            "#!/bin/bash\n"
            "echo \"$*\" >>\"$FAKE_LAUNCHCTL_LOG\"\n"
            "case \"$1\" in\n"
            "list) exit \"${FAKE_LIST_STATUS:-113}\" ;;\n"
            "load) printf '%s' \"${FAKE_LOAD_OUTPUT:-}\"; [ -n \"${FAKE_LOAD_WAIT:-}\" ] && sleep \"$FAKE_LOAD_WAIT\"; "
            "exit \"${FAKE_LOAD_STATUS:-0}\" ;;\n"
            "unload) printf '%s' \"${FAKE_UNLOAD_OUTPUT:-}\"; exit \"${FAKE_UNLOAD_STATUS:-0}\" ;;\n"
            "kickstart) printf '%s' \"${FAKE_KICK_OUTPUT:-}\"; exit \"${FAKE_KICK_STATUS:-0}\" ;;\n"
            "esac\nexit 1\n");
        // Closing writes out the buffered text, and the script must be complete and executable
        // before a test starts it.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_log = m_dir.path() + u"/launchctl.log"_s;
        set("FAKE_LAUNCHCTL_LOG", m_log);
        PlatformPaths::setBundlePath(m_dir.path());
    }
    // The settings are process-wide, so they are undone here or the next test would inherit this
    // one's answers. The variables are removed, not put back to an earlier value. The body runs
    // before the members are destroyed, so the bundle path is restored before its temporary folder
    // is deleted.
    ~FakeLaunchctlBundle()
    {
        PlatformPaths::setBundlePath(m_previous);
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
    }
    // Takes effect for processes started after the call, since a child gets a copy of the
    // environment. The name is remembered for the destructor; setting the same one twice does no
    // harm, as the second unset finds nothing.
    void set(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set << name;
    }
    // Gives the calls in the order they were made. The log first appears with the first call, so a
    // file that cannot be opened reads as no calls; check the size before taking an element unless
    // a call is certain.
    QStringList calls() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The pattern is anchored and ends in a blank, so only the subcommand itself counts and not a
    // later argument that contains the word.
    qsizetype listCalls() const
    {
        return calls().filter(QRegularExpression(u"^list "_s)).size();
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    QString m_log;
    QList<QByteArray> m_set;
};

// Shared helpers that put files in the test's home and turn the model's callbacks into blocking
// calls. On its own it leaves launchctl alone; StatusModelTest adds the recording one.
class ModelTest : public ScriptTest
{
protected:
    // Replaces the whole file, so no part of a longer earlier record is left behind the new text.
    void writeStatus(const QString &text)
    {
        QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
        QFile file(m_script.statePath(u"status.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // The default drive path does not exist, so no measurement of a real volume can change the
    // drive figures of the record.
    void writeGoodStatus(const QString &drive = u"/nonexistent/drive"_s)
    {
        writeStatus(QString::fromLatin1(kStatusFile).replace(u"@DRIVE@"_s, drive));
    }
    // A script in the installed place that prints its arguments, one a line.
    void installEchoScript(const QString &body = u"for a in \"$@\"; do echo \"[$a]\"; done"_s)
    {
        m_script.writeExecutable(u".velmora/velmora.sh"_s, u"#!/bin/bash\n"_s + body + u'\n');
    }
    void installRealScript()
    {
        QDir().mkpath(m_script.velmoraDir());
        // QFile::copy refuses to overwrite, so a script that is already installed has to be
        // removed first.
        QFile::remove(m_script.velmoraDir() + u"/velmora.sh"_s);
        ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), m_script.velmoraDir() + u"/velmora.sh"_s));
    }
    // Waits by running the event loop, which the model needs to deliver its result to this thread.
    // A plain sleep would block the very callback it waits for.
    void refresh(StatusModel &model)
    {
        bool done = false;
        model.refresh([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 20000));
    }
    // Returns the output exactly as the callback receives it, untrimmed; actionOutput() holds the
    // trimmed form. After a timeout the test is marked as failed and an empty string comes back.
    QString command(StatusModel &model, const QString &text)
    {
        bool done = false;
        QString output;
        model.runServiceCommand(text, [&](const QString &out) {
            output = out;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 70000));
        return output;
    }
};

// The bundle is a member, so it is in place before the test body creates a model. Tests set their
// answers before the first refresh or action, because a list answer is cached.
class StatusModelTest : public ModelTest
{
protected:
    FakeLaunchctlBundle m_launchctl;
};

TEST_F(StatusModelTest, NoFileAndNoAgentLeaveNothingToShow)
{
    StatusModel model;
    refresh(model);
    EXPECT_FALSE(model.status().has_value());
    EXPECT_FALSE(model.lastError().has_value());
    EXPECT_FALSE(model.serviceInstalled());
    EXPECT_FALSE(model.serviceLoaded());
    installEchoScript();
    // An invalid time drops the cached answer, so the next refresh asks launchd again and does not
    // rely on the one from a moment ago.
    model.setLastServiceLoadedCheck({});
    refresh(model);
    EXPECT_TRUE(model.serviceInstalled());
}

TEST_F(StatusModelTest, UndecodableFileSetsTheErrorAndKeepsTheLastRecordWhileLoaded)
{
    // Status 0 from "list" means loaded. This is what makes the model hold on to its last good
    // record below; the next test has the same kind of file without it.
    m_launchctl.set("FAKE_LIST_STATUS", u"0"_s);
    StatusModel model;
    writeGoodStatus();
    refresh(model);
    ASSERT_TRUE(model.status().has_value());
    EXPECT_TRUE(model.serviceLoaded());
    const ServiceStatus good = *model.status();

    QString older = QString::fromLatin1(kStatusFile);
    // Takes the comma along with the key, so the text stays valid JSON and only the field is
    // missing. The error must then name that field, which a syntax error could not do.
    older.replace(u",\n  \"rule_count\": 0"_s, QString());
    writeStatus(older);
    refresh(model);
    ASSERT_TRUE(model.lastError().has_value());
    EXPECT_TRUE(model.lastError()->contains(u"rule_count"_s)) << model.lastError()->toStdString();
    ASSERT_TRUE(model.status().has_value());
    EXPECT_EQ(*model.status(), good);

    // A missing file leaves the error alone; a good one clears it.
    QFile::remove(m_script.statePath(u"status.json"_s));
    refresh(model);
    EXPECT_TRUE(model.lastError().has_value());
    EXPECT_TRUE(model.status().has_value());
    writeGoodStatus();
    refresh(model);
    EXPECT_FALSE(model.lastError().has_value());
}

TEST_F(StatusModelTest, UndecodableFileWithoutAgentShowsNoStatus)
{
    StatusModel model;
    writeGoodStatus();
    refresh(model);
    ASSERT_TRUE(model.status().has_value());
    // Valid JSON, but the timestamp is a number and the other fields are absent. With the agent
    // not loaded nobody will write a better file, so the earlier record must go.
    writeStatus(u"{\"timestamp\": 5}"_s);
    refresh(model);
    EXPECT_FALSE(model.status().has_value());
    EXPECT_TRUE(model.lastError().has_value());
}

TEST_F(StatusModelTest, CapacityIsCorrectedByTheApplicationsOwnMeasurement)
{
    // Atomic because the model calls the measuring function from another thread while the counters
    // belong to this one.
    std::atomic<int> measuredOnMain { 0 };
    std::atomic<int> measured { 0 };
    QThread *mainThread = QCoreApplication::instance()->thread();
    StatusModel model(nullptr, [&](const QString &path) -> std::optional<VolumeMeasurement> {
        ++measured;
        if (QThread::currentThread() == mainThread)
            ++measuredOnMain;
        if (path != u"/"_s)
            return std::nullopt;
        VolumeMeasurement m;
        m.path = path;
        // The figures sit at the edges of rounding to units of 1000000000 bytes: 9499999999 is
        // just under 9.5 and gives 9, while 1500000000 is exactly 1.5 and gives 2. Cutting off the
        // fraction would leave 1.
        m.totalBytes = 9'499'999'999;
        m.availableBytes = 1'400'000'000;
        m.freeBytes = 1'500'000'000;
        return m;
    });
    writeGoodStatus();
    refresh(model);
    ASSERT_TRUE(model.status().has_value());
    EXPECT_EQ(model.status()->internalFreeGb, 2);
    EXPECT_EQ(model.status()->internalTotalGb, 9);
    EXPECT_EQ(model.status()->internalFreeBytes, 1'500'000'000);
    // The difference of the two measured values: 1500000000 free less 1400000000 available is
    // 100000000.
    EXPECT_EQ(model.status()->internalPurgeableBytes, 100'000'000);
    // The drive path is not mounted: its figures stay as the file has them.
    EXPECT_FALSE(model.status()->nvmeFreeGb.has_value());
    EXPECT_EQ(model.status()->nvmeFreeBytes, 0);
    EXPECT_GE(measured.load(), 1);
    // Measuring a volume can block for a while, and on the main thread that would hold up the user
    // interface.
    EXPECT_EQ(measuredOnMain.load(), 0);
}

TEST_F(StatusModelTest, FailedMeasurementKeepsTheFilesFigures)
{
    StatusModel model(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    writeGoodStatus();
    refresh(model);
    ASSERT_TRUE(model.status().has_value());
    EXPECT_EQ(model.status()->internalFreeGb, 1);
    EXPECT_EQ(model.status()->internalFreeBytes, 1'500'000'000);
    // The file has no such field, so without a measurement there is nothing to fill it from and it
    // stays unset, not zero.
    EXPECT_FALSE(model.status()->internalPurgeableBytes.has_value());
}

TEST_F(StatusModelTest, LaunchdIsAskedAtMostOncePerThirtySeconds)
{
    StatusModel model;
    // The refreshes come right after each other, well inside the thirty seconds, so the first one
    // asks and the other four use its answer.
    for (int i = 0; i < 5; ++i)
        refresh(model);
    EXPECT_EQ(m_launchctl.listCalls(), 1);
    EXPECT_EQ(m_launchctl.calls().first(), u"list com.velmora.service"_s);
    EXPECT_TRUE(model.lastServiceLoadedCheck().isValid());
    model.setLastServiceLoadedCheck({});
    refresh(model);
    EXPECT_EQ(m_launchctl.listCalls(), 2);
    // Not yet thirty seconds old: still the cache.
    model.setLastServiceLoadedCheck(QDateTime::currentDateTimeUtc().addSecs(-29));
    refresh(model);
    EXPECT_EQ(m_launchctl.listCalls(), 2);
    // Moving the check time back stands in for waiting. With 29 and 31 there is a second of room
    // on either side of the limit, so the test's own running time does not tip the result.
    model.setLastServiceLoadedCheck(QDateTime::currentDateTimeUtc().addSecs(-31));
    refresh(model);
    EXPECT_EQ(m_launchctl.listCalls(), 3);
}

// The status announces only a change (a listener rebuilding rows would rebuild them on every
// poll); every poll still reports itself, and the other properties notify on each assignment.
TEST_F(StatusModelTest, StatusNotifiesOnlyWhenItChanges)
{
    // A fixed measurement: the real disk's free bytes may move between two polls.
    StatusModel model(nullptr, [](const QString &) {
        VolumeMeasurement m;
        m.freeBytes = m.availableBytes = 4'000'000'000;
        m.totalBytes = 8'000'000'000;
        return std::optional<VolumeMeasurement>(m);
    });
    writeGoodStatus();
    QSignalSpy status(&model, &StatusModel::statusChanged);
    QSignalSpy polled(&model, &StatusModel::statusRefreshed);
    QSignalSpy installed(&model, &StatusModel::serviceInstalledChanged);
    QSignalSpy loaded(&model, &StatusModel::serviceLoadedChanged);
    QSignalSpy error(&model, &StatusModel::lastErrorChanged);
    refresh(model);
    refresh(model);
    // The first poll goes from no record to one and is announced; the second reads an equal record
    // and is not. The other signals count 2, one for each poll.
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(polled.count(), 2);
    EXPECT_EQ(installed.count(), 2);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(error.count(), 2);

    // One field of the file changes: announced once, then quiet again.
    writeStatus(QString::fromLatin1(kStatusFile)
                    .replace(u"@DRIVE@"_s, u"/nonexistent/drive"_s)
                    .replace(u"\"paused\": false"_s, u"\"paused\": true"_s));
    // The timestamp in the text is the same as before, so the changed flag is the only difference
    // and must be enough to count as a change.
    refresh(model);
    EXPECT_EQ(status.count(), 2);
    ASSERT_TRUE(model.status().has_value());
    EXPECT_TRUE(model.status()->paused);
    refresh(model);
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(polled.count(), 4);

    // The file gone with the agent not loaded: the status goes, once.
    ASSERT_TRUE(QFile::remove(m_script.statePath(u"status.json"_s)));
    refresh(model);
    refresh(model);
    EXPECT_FALSE(model.status().has_value());
    // Two polls found no file, but only the first changed anything: the third announcement,
    // against six polls in all.
    EXPECT_EQ(status.count(), 3);
    EXPECT_EQ(polled.count(), 6);
}

TEST_F(StatusModelTest, StartPollingRefreshesAtOnce)
{
    StatusModel model;
    writeGoodStatus();
    QSignalSpy status(&model, &StatusModel::statusChanged);
    model.startPolling();
    EXPECT_TRUE(model.isPolling());
    // The wait is shorter than the six-second poll interval, so a status that arrives in time
    // comes from the immediate refresh and not from the first tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.count() > 0; }, 5000));
    EXPECT_TRUE(model.status().has_value());
    EXPECT_EQ(model.pollInterval(), 6);
    EXPECT_EQ(model.serviceLoadedTTL(), 30);
}

TEST_F(StatusModelTest, CommandTextIsSplitAtBlanksIntoArguments)
{
    installEchoScript();
    StatusModel model;
    EXPECT_EQ(command(model, u"rollback --yes"_s), u"[rollback]\n[--yes]\n"_s);
    // Runs of blanks count as one separator and blanks at the ends are dropped: the script gets
    // two arguments and no empty ones.
    EXPECT_EQ(command(model, u"  log   5 "_s), u"[log]\n[5]\n"_s);
    EXPECT_EQ(model.actionOutput(), u"[log]\n[5]"_s);
    EXPECT_FALSE(model.lastError().has_value());
    EXPECT_TRUE(model.actionsInFlight().isEmpty());
}

TEST_F(StatusModelTest, FailedCommandSetsTheErrorUntilARefreshSucceeds)
{
    installEchoScript(u"printf '   word\\n'; exit 3"_s);
    StatusModel model;
    QSignalSpy inFlight(&model, &StatusModel::actionsInFlightChanged);
    bool sawRunning = false;
    // The action is in flight only while the command runs, and the set is empty again when
    // command() returns, so it has to be observed from the signal.
    QObject::connect(&model, &StatusModel::actionsInFlightChanged, &model, [&] {
        sawRunning = sawRunning || model.actionsInFlight().contains(u"dry-run"_s);
    });
    EXPECT_EQ(command(model, u"dry-run"_s), u"   word\n"_s);
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(model.actionOutput(), u"word"_s);
    ASSERT_TRUE(model.lastError().has_value());
    // Made of the exit status and the trimmed output: 3 and "word", without the leading blanks
    // that the callback still received.
    EXPECT_EQ(*model.lastError(), u"exit 3 \u2014 word"_s);
    EXPECT_TRUE(model.actionsInFlight().isEmpty());
    writeGoodStatus();
    refresh(model);
    EXPECT_FALSE(model.lastError().has_value());

    // A script that cannot run: the shell's own status; the missing file keeps the error.
    QFile::remove(m_script.velmoraDir() + u"/velmora.sh"_s);
    // The status file has to go too. The model reads it again after a command, and a good one
    // would clear the error this part is about.
    QFile::remove(m_script.statePath(u"status.json"_s));
    command(model, u"status"_s);
    ASSERT_TRUE(model.lastError().has_value());
    EXPECT_TRUE(model.lastError()->startsWith(u"exit 127 \u2014 "_s)) << model.lastError()->toStdString();
}

TEST_F(StatusModelTest, OutputThatIsNotUtf8IsEmptyButTheStatusIsReal)
{
    // printf turns \xe9 into a single byte, and that byte followed by a newline is not valid
    // UTF-8. The whole output is then dropped, "caf" included, but the exit status still reaches
    // the error.
    installEchoScript(u"printf 'caf\\xe9\\n'; exit 4"_s);
    StatusModel model;
    EXPECT_EQ(command(model, u"json"_s), QString());
    EXPECT_EQ(model.actionOutput(), QString());
    ASSERT_TRUE(model.lastError().has_value());
    EXPECT_EQ(*model.lastError(), u"exit 4 \u2014 "_s);
}

TEST_F(StatusModelTest, StartReloadsAndKickStartsTheAgent)
{
    m_launchctl.set("FAKE_LOAD_OUTPUT", u"  loaded\n"_s);
    StatusModel model;
    bool sawStart = false;
    QObject::connect(&model, &StatusModel::actionsInFlightChanged, &model, [&] {
        sawStart = sawStart || model.actionsInFlight().contains(u"start-service"_s);
    });
    bool done = false;
    QString output;
    model.startService([&](const QString &out) {
        output = out;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(output, u"  loaded\n"_s);
    EXPECT_EQ(model.actionOutput(), u"loaded"_s);
    EXPECT_TRUE(sawStart);
    EXPECT_TRUE(model.actionsInFlight().isEmpty());
    const QString plist = model.agentPlistPath();
    const QStringList calls = m_launchctl.calls();
    // At least three, because the model may ask launchd for its state after the start. Only the
    // first three calls and their order are fixed.
    ASSERT_GE(calls.size(), 3);
    // The unload comes first even though nothing is loaded here: launchctl does not load an agent
    // a second time, so a start over a loaded one has to take it out before.
    EXPECT_EQ(calls[0], u"unload "_s + plist);
    EXPECT_EQ(calls[1], u"load "_s + plist);
    EXPECT_EQ(calls[2], u"kickstart -k gui/%1/com.velmora.service"_s.arg(::getuid()));
    EXPECT_FALSE(model.lastError().has_value());
}

TEST_F(StatusModelTest, FailedKickStartIsAStartFailure)
{
    m_launchctl.set("FAKE_KICK_STATUS", u"113"_s);
    m_launchctl.set("FAKE_KICK_OUTPUT", u"Could not find service"_s);
    StatusModel model;
    bool done = false;
    model.startService([&](const QString &) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    ASSERT_TRUE(model.lastError().has_value());
    // The load itself succeeded, yet the start counts as failed, and the message comes from the
    // kickstart output.
    EXPECT_EQ(*model.lastError(), u"Start failed: Could not find service"_s);
}

TEST_F(StatusModelTest, FailedLoadIsReportedAndNotKickStarted)
{
    m_launchctl.set("FAKE_LOAD_STATUS", u"5"_s);
    m_launchctl.set("FAKE_LOAD_OUTPUT", u"Load failed: 5: Input/output error\n"_s);
    StatusModel model;
    bool done = false;
    model.startService([&](const QString &) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    ASSERT_TRUE(model.lastError().has_value());
    // The output goes into this message as it is, with its trailing newline, unlike the "exit"
    // messages of script commands, which use the trimmed text.
    EXPECT_EQ(*model.lastError(), u"Start failed: Load failed: 5: Input/output error\n"_s);
    // The failed load ends the sequence; with no agent loaded there is nothing to kick-start, and
    // a second error would cover the first.
    EXPECT_FALSE(m_launchctl.calls().join(u'\n').contains(u"kickstart"_s));
}

TEST_F(StatusModelTest, StopUnloadsAndReportsFailure)
{
    m_launchctl.set("FAKE_UNLOAD_STATUS", u"3"_s);
    m_launchctl.set("FAKE_UNLOAD_OUTPUT", u"not loaded"_s);
    StatusModel model;
    bool sawStop = false;
    QObject::connect(&model, &StatusModel::actionsInFlightChanged, &model, [&] {
        sawStop = sawStop || model.actionsInFlight().contains(u"stop-service"_s);
    });
    bool done = false;
    QString output;
    model.stopService([&](const QString &out) {
        output = out;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_TRUE(sawStop);
    // The callback gets the tool's output on failure as well; the failure itself shows only in
    // lastError().
    EXPECT_EQ(output, u"not loaded"_s);
    EXPECT_EQ(m_launchctl.calls().first(), u"unload "_s + model.agentPlistPath());
    ASSERT_TRUE(model.lastError().has_value());
    EXPECT_EQ(*model.lastError(), u"Stop failed: not loaded"_s);
}

// Measures independently of the model what an ordinary user may still write: available blocks
// times the fragment size in which they are counted. Both are widened first, since for example
// 1000000 blocks of 4096 bytes make 4096000000, more than a signed 32-bit number holds. For a path
// that cannot be read the zeroed struct gives 0.
qint64 availableBytes(const QString &path)
{
    struct statvfs vfs {
    };
    ::statvfs(QFile::encodeName(path).constData(), &vfs);
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// End to end: the real script writes the status, the model shows the drive come and go.
using StatusModelDriveTest = ModelTest;

TEST_F(StatusModelDriveTest, ShowsTheDrivePresentUnpluggedAndBack)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    installRealScript();
    m_script.writeConfig(u"NVMe=\""_s + drive.path() + u"\"\n"_s);
    qputenv("VL_HOUR", "12");
    const QString base = drive.path() + u"/VELM-Lab"_s;
    QDir().mkpath(base);
    QFile marker(base + u"/.tandrel-managed"_s);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("marker_version=1\n");
    marker.close();
    const QString scutil = m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    qputenv("VL_SCUTIL", scutil.toUtf8());

    StatusModel model;
    // No separate refresh is needed: the model has read the file the script wrote by the time the
    // command reports back.
    command(model, u"json"_s);
    ASSERT_TRUE(model.status().has_value()) << model.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(model.status()->mounted);
    EXPECT_TRUE(model.status()->markerOk);
    // Compared to the byte, so nothing may write to the drive between the model's measurement and
    // this one.
    EXPECT_EQ(model.status()->nvmeFreeBytes, availableBytes(drive.path()));
    EXPECT_GT(*model.status()->nvmeTotalBytes, 0);

    ASSERT_TRUE(drive.unplug());
    refresh(model);
    // Until the script writes again the file still says present.
    EXPECT_TRUE(model.status()->mounted);
    // Running the script again rewrites the file, and only then do the flags and the free space
    // follow the drive.
    command(model, u"json"_s);
    EXPECT_FALSE(model.status()->mounted);
    EXPECT_FALSE(model.status()->markerOk);
    EXPECT_FALSE(model.status()->nvmeFreeGb.has_value());
    EXPECT_EQ(model.status()->nvmeFreeBytes, 0);

    ASSERT_TRUE(drive.replug());
    command(model, u"json"_s);
    EXPECT_TRUE(model.status()->mounted);
    // The marker is not written again: it lies on the drive itself and comes back with it.
    EXPECT_TRUE(model.status()->markerOk);
    EXPECT_EQ(model.status()->nvmeFreeBytes, availableBytes(drive.path()));
    qunsetenv("VL_HOUR");
    qunsetenv("VL_SCUTIL");
}

} // namespace
