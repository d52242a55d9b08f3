// The self-heal audit against the real launchctl stand-in running the real service script in
// the test's HOME, a scratch bundle with its own copy of the scripts, and real files.
#include "Service/SelfHealAudit.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/ProductSettings.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Service/EmbeddedServiceScript.h"
#include "Service/InstallerHarness.h"
#include "Support/FileChecks.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using Status = SelfHealAudit::Status;
using Kind = SelfHealAudit::ProbeKind;
using ProbeResult = SelfHealAudit::ProbeResult;

namespace
{

// Upper limit for each wait. qWaitFor returns as soon as its condition holds, so a passing test
// rarely comes near these 60 seconds.
constexpr int kSelfHealAuditWaitMs = 60000;
const QString kCarriedName = u"embedded fallback (the copy built into the app's executable)"_s;

using Probe = void (SelfHealAudit::*)(std::function<void(const ProbeResult &)>);

ProbeResult await(SelfHealAudit &audit, Probe probe)
{
    std::optional<ProbeResult> result;
    (audit.*probe)([&](const ProbeResult &r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kSelfHealAuditWaitMs)) << "no result";
    return result.value_or(ProbeResult { Kind::StateDirectory, Status::Warned, u"<none>"_s });
}

// Same waiting as await(), for a full run. After a timeout the report has no results, so callers
// must check the size before they index into it.
SelfHealAudit::Report awaitRun(SelfHealAudit &audit)
{
    std::optional<SelfHealAudit::Report> report;
    audit.run([&](const SelfHealAudit::Report &r) { report = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return report.has_value(); }, kSelfHealAuditWaitMs)) << "no report";
    return report.value_or(SelfHealAudit::Report {});
}

// Puts the file's modification time the given number of seconds into the past. ReadWrite keeps the
// content but creates a missing file. A failed ASSERT leaves this helper alone, not the calling
// test.
void setMtime(const QString &path, qint64 secondsAgo)
{
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A program in front of a real one that appends its arguments, one line a call, to a log.
QString recordingWrapper(const QString &path, const QString &log, const QString &real, const QString &extra = {})
{
    // "$*" joins the arguments with spaces, which is what makes one call one line. The extra text
    // sits after the logging and before the exec, so a call it turns away is still recorded. exec
    // replaces the wrapper, so the caller gets the real program's exit code and output. The paths
    // stand in single quotes and must not contain one.
    writeFile(path,
        (u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> '"_s + log + u"'\n"_s + extra + u"exec '"_s + real + u"' \"$@\"\n"_s)
            .toUtf8());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

class SelfHealAuditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before the override below: asked afterwards, this would return the
        // wrapper's own path and the wrapper would exec itself without end.
        m_realLaunchctl = PlatformTools::path(Tool::Launchctl);
        PlatformTools::setToolPathForTesting(Tool::Launchctl,
            recordingWrapper(m_home.file(u"bin/launchctl"_s), m_home.file(u"launchctl.calls"_s), m_realLaunchctl));
        PlatformTools::setToolPathForTesting(Tool::Bash,
            recordingWrapper(m_home.file(u"bin/bash"_s), m_home.file(u"bash.calls"_s), u"/bin/bash"_s));
        // Creates .velmora as well. Tests about missing folders remove them again first.
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        // The loop needs its configuration; its drive is a path of this test's, never plugged in.
        m_script.writeConfig(u"NVMe=\""_s + m_home.file(u"drive"_s) + u"\"\n"_s);
        m_script.setEnv(u"VL_WATCH_TICK_SECS"_s, u"1"_s);
    }

    void TearDown() override
    {
        // A loaded job would outlive the test, so it is unloaded while its plist still exists.
        // TearDown runs before the fixture's members are destroyed, so the temporary home is still
        // there.
        if (QFileInfo::exists(plist()))
            runLaunchctl({ u"unload"_s, plist() });
        // The overrides are not part of the fixture object. Left in place, they would point the
        // next test at wrappers inside a home that is gone.
        PlatformTools::setToolPathForTesting(Tool::Launchctl, std::nullopt);
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    }

    QString plist() const
    {
        return m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    }
    QString installed() const
    {
        return m_home.file(u".velmora/velmora.sh"_s);
    }
    QString statusFile() const
    {
        return m_home.file(u".velmora/state/status.json"_s);
    }
    // The recorded calls of one tool, oldest first, each as its arguments without the program
    // name. Before the first call there is no log file, and the tests count that as an empty list.
    QStringList calls(const QString &tool) const
    {
        return linesOf(m_home.file(tool + u".calls"_s));
    }
    // Anchored at the line's start, so the word counts as the subcommand and not when it turns up
    // inside another call's arguments.
    qsizetype printCalls() const
    {
        return calls(u"launchctl"_s).filter(QRegularExpression(u"^print "_s)).size();
    }
    // The bundle's script installed unchanged.
    void installScript()
    {
        // A byte-for-byte copy, because the script probe compares the installed file with the
        // bundle's.
        writeFile(installed(), FileChecks::contentOf(m_bundle.scripts() + u"/velmora.sh"_s));
        ::chmod(QFile::encodeName(installed()).constData(), 0700);
    }
    // A watch loop of the real script runs and has renewed the status file since then.
    bool watchLoopRuns(const QDateTime &since)
    {
        // The process is looked for once, without waiting, so call this after the job has been
        // started. The status file is then polled until it is newer than the given time; a file
        // left by an earlier loop does not count. Take that time before the step that starts the
        // loop.
        if (jobPid() <= 0)
            return false;
        return QTest::qWaitFor(
            [&] {
                const QFileInfo status(statusFile());
                return status.exists() && status.lastModified() > since;
            },
            kSelfHealAuditWaitMs);
    }
    static QDateTime now()
    {
        // Ten milliseconds early, because watchLoopRuns() wants a strictly later file time and a
        // file system's clock can lag slightly behind the one read here.
        return QDateTime::currentDateTime().addMSecs(-10);
    }
    int jobPid() const
    {
        // Goes to the real launchctl and not the wrapper, so the tests' own questions do not show
        // up in the recorded calls. A job that is loaded but not running gives 0.
        return serviceJobPid(m_realLaunchctl);
    }

    // The order matters: m_script is built from m_home, and members are destroyed in reverse, so
    // the home goes last. m_audit exists before SetUp installs the wrappers, so the tests rely on
    // it looking up its tools when a probe runs.
    TempHome m_home;
    InstallerBundle m_bundle;
    ScriptHarness m_script { m_home };
    QString m_realLaunchctl;
    SelfHealAudit m_audit;
};

// ---- Texts ----

TEST(SelfHealAuditTextTest, TitlesSummariesAndExitCodes)
{
    // This order is also the order of a report's results; a later test reads the LaunchAgent
    // result at index 3.
    EXPECT_EQ(SelfHealAudit::allKinds(),
        (QList<Kind> { Kind::StateDirectory, Kind::LogFile, Kind::DaemonScript, Kind::LaunchAgent, Kind::Liveness }));
    const QStringList titles { u"State directory"_s, u"Daemon log file"_s, u"Daemon script"_s, u"LaunchAgent"_s,
        u"Daemon liveness"_s };
    for (int i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(SelfHealAudit::rawValue(SelfHealAudit::allKinds()[i]), titles[i]);
        EXPECT_EQ(SelfHealAudit::kindFromRaw(titles[i]), SelfHealAudit::allKinds()[i]);
    }
    // Raw values are matched with their case: "LaunchAgent" is a kind, "launchagent" is none.
    EXPECT_EQ(SelfHealAudit::kindFromRaw(u"launchagent"_s), std::nullopt);

    SelfHealAudit::Report report;
    report.results = { { Kind::StateDirectory, Status::Ok, u"present + writeable"_s },
        { Kind::LogFile, Status::Repaired, u"recreated velmora.log"_s },
        { Kind::DaemonScript, Status::Ok, u"syntax OK"_s },
        { Kind::LaunchAgent, Status::Warned, u"couldn't reload LaunchAgent (5): x"_s },
        { Kind::Liveness, Status::Warned, u"snapshot stale (40h old) and no LaunchAgent plist installed"_s } };
    // The counts stand in the order ok, repaired, warned. Two of the five results are Ok, one is
    // Repaired and two are Warned.
    EXPECT_EQ(report.counts(), (SelfHealAudit::Counts { 2, 1, 2 }));
    EXPECT_EQ(report.selfCheckSummary(), u"Velmora self-check: repaired 1, 2 needs attention"_s);
    // Lists each result that is not Ok as title and detail, in report order. The two Ok results
    // appear in the count alone.
    EXPECT_EQ(report.logSummary(),
        u"ok=2 repaired=1 warned=2 [Daemon log file: recreated velmora.log | LaunchAgent: couldn't reload "
        "LaunchAgent (5): x | Daemon liveness: snapshot stale (40h old) and no LaunchAgent plist installed]"_s);
    report.results = { { Kind::LogFile, Status::Repaired, u"recreated velmora.log"_s } };
    // With nothing warned, that part goes away together with its comma.
    EXPECT_EQ(report.selfCheckSummary(), u"Velmora self-check: repaired 1"_s);
    report.results = { { Kind::LogFile, Status::Ok, u"writeable"_s } };
    // A report with nothing but Ok results has no self-check text at all, while the log line is
    // still written, without the bracketed list.
    EXPECT_EQ(report.selfCheckSummary(), std::nullopt);
    EXPECT_EQ(report.logSummary(), u"ok=1 repaired=0 warned=0"_s);

    struct Case {
        const char *output;
        std::optional<qint64> code;
    };
    // A number followed by other text is not taken: "3 (killed)" is passed over and the 7 from the
    // next "last exit" line is the answer. Signs are accepted. Twenty nines do not fit into a
    // qint64 (at most 9223372036854775807) and give no value instead of a wrapped one.
    const Case cases[] = {
        { "\tlast exit code = 0\n", 0 },
        { "state = running\n\n   last exit code = 1\n", 1 },
        { "last exit code = (never exited)\n", std::nullopt },
        { "last exit code = 3 (killed)\nlast exit reason = 7\n", 7 },
        { "last exit code = +12\n", 12 },
        { "last exit code = -9\n", -9 },
        { "last exit code = 99999999999999999999\n", std::nullopt },
        { "last exit code 5\n", std::nullopt },
        { "pid = 12\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(SelfHealAudit::parseLastExitCode(QString::fromUtf8(c.output)), c.code);
    }
    // Outer white space and empty lines go, and the rest is joined with " | ". The space in front
    // of "two" belongs to its line and stays, which explains the two spaces after the bar.
    EXPECT_EQ(SelfHealAudit::tidyOutput(u"\n  launchctl: one\n\n two \n"_s), u"launchctl: one |  two"_s);
}

// ---- Probes 1 and 2 ----

TEST_F(SelfHealAuditTest, StateFolderAndLogAreRecreatedWithTheirModes)
{
    QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
    ProbeResult state = await(m_audit, &SelfHealAudit::probeStateDirectory);
    EXPECT_EQ(state, (ProbeResult { Kind::StateDirectory, Status::Repaired, u"recreated "_s + m_home.file(u".velmora/state"_s) }));
    EXPECT_EQ(FileChecks::modeOf(m_home.file(u".velmora/state"_s)), 0700);
    // Asking again shows that the repair took hold: the same probe now finds the folder and has
    // nothing to do.
    state = await(m_audit, &SelfHealAudit::probeStateDirectory);
    EXPECT_EQ(state, (ProbeResult { Kind::StateDirectory, Status::Ok, u"present + writeable"_s }));

    // Recreating the state folder brought back its parent too, but no log file, so this probe
    // starts with the log missing.
    ProbeResult log = await(m_audit, &SelfHealAudit::probeLogFile);
    EXPECT_EQ(log, (ProbeResult { Kind::LogFile, Status::Repaired, u"recreated velmora.log"_s }));
    EXPECT_EQ(FileChecks::modeOf(m_home.file(u".velmora/velmora.log"_s)), 0600);
    EXPECT_EQ(FileChecks::contentOf(m_home.file(u".velmora/velmora.log"_s)), QByteArray());
    log = await(m_audit, &SelfHealAudit::probeLogFile);
    EXPECT_EQ(log, (ProbeResult { Kind::LogFile, Status::Ok, u"writeable"_s }));
}

TEST_F(SelfHealAuditTest, AStateFolderThatCannotBeMadeIsWarned)
{
    // A file where the folder belongs: no permission trick hides this from root.
    QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
    writeFile(m_home.file(u".velmora/state"_s), "not a folder");
    const ProbeResult state = await(m_audit, &SelfHealAudit::probeStateDirectory);
    EXPECT_EQ(state.status, Status::Warned);
    // What follows the colon is the reason for the failure, which may differ between systems, so
    // the comparison stops there.
    EXPECT_TRUE(state.detail.startsWith(u"couldn't recreate "_s + m_home.file(u".velmora/state"_s) + u": "_s))
        << state.detail.toStdString();
}

TEST_F(SelfHealAuditTest, BeforeTheWizardNothingIsInstalledAndTwoCallersShareOneRun)
{
    QDir(m_home.file(u".velmora"_s)).removeRecursively();
    QSignalSpy running(&m_audit, &SelfHealAudit::isRunningChanged);
    std::optional<SelfHealAudit::Report> first;
    std::optional<SelfHealAudit::Report> second;
    m_audit.run([&](const SelfHealAudit::Report &r) { first = r; });
    EXPECT_TRUE(m_audit.isRunning());
    // No event has been processed since the first call, so that run cannot have finished. The
    // second caller joins it, and both callbacks get the same report.
    m_audit.run([&](const SelfHealAudit::Report &r) { second = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kSelfHealAuditWaitMs));
    EXPECT_FALSE(m_audit.isRunning());
    // One change to running and one back. Two separate runs would have signalled four times.
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(first->ranAt, second->ranAt);
    EXPECT_EQ(first->results, second->results);
    ASSERT_TRUE(m_audit.lastReport());
    EXPECT_EQ(m_audit.lastReport()->ranAt, first->ranAt);
    // The folder and log are repaired even before setup, and the later probes then work on the
    // repaired tree. A script, agent or status file that was never there counts as Ok, not as
    // damage.
    EXPECT_EQ(first->results,
        (QList<ProbeResult> {
            { Kind::StateDirectory, Status::Repaired, u"recreated "_s + m_home.file(u".velmora/state"_s) },
            { Kind::LogFile, Status::Repaired, u"recreated velmora.log"_s },
            { Kind::DaemonScript, Status::Ok, u"not installed yet (wizard hasn't run)"_s },
            { Kind::LaunchAgent, Status::Ok, u"plist not installed (wizard hasn't run)"_s },
            { Kind::Liveness, Status::Ok, u"no history file yet (first run)"_s } }));
    // Without a plist there is no job to ask about, so launchctl is not called.
    EXPECT_TRUE(calls(u"launchctl"_s).isEmpty());
}

// ---- Probe 3 ----

TEST_F(SelfHealAuditTest, ASoundScriptIsCheckedOnceUntilItChanges)
{
    installScript();
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript).detail, u"syntax OK"_s);
    // With -n bash parses the script without running it, so a check has no side effects.
    EXPECT_EQ(calls(u"bash"_s), QStringList { u"-n "_s + installed() });
    // The earlier verdict is reused while the file's modification time stays the same; the
    // unchanged call count proves that bash was not started again.
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript).detail, u"syntax OK (cached)"_s);
    EXPECT_EQ(calls(u"bash"_s).size(), 1);
    // A new modification time: checked again.
    setMtime(installed(), 5);
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript).detail, u"syntax OK"_s);
    EXPECT_EQ(calls(u"bash"_s).size(), 2);

    // Without a bundle copy there is nothing to compare with.
    m_bundle.removeScript(u"velmora.sh"_s);
    // This text differs from the bundle's script, yet it stays: with no copy to compare against,
    // correct syntax is enough.
    writeFile(installed(), "#!/bin/bash\necho local\n");
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript).detail, u"syntax OK"_s);
    EXPECT_EQ(FileChecks::contentOf(installed()), QByteArray("#!/bin/bash\necho local\n"));
}

TEST_F(SelfHealAuditTest, OneDifferentByteBringsTheBundleCopyBackAndTheLoopRuns)
{
    installScript();
    QByteArray changed = FileChecks::contentOf(installed());
    // A trailing newline keeps the script valid, so a syntax check would pass it. The byte
    // comparison is what notices the change.
    changed.append('\n');
    writeFile(installed(), changed);
    ::chmod(QFile::encodeName(installed()).constData(), 0644);
    // With a plist in place the repair also reloads the agent, and the detail says so. The tests
    // below that have no plist expect the shorter text.
    m_script.writeServicePlist();
    const QDateTime since = now();
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeDaemonScript);
    EXPECT_EQ(result,
        (ProbeResult { Kind::DaemonScript, Status::Repaired,
            u"re-deployed velmora.sh from .app bundle and reloaded LaunchAgent"_s }));
    EXPECT_EQ(FileChecks::contentOf(installed()), FileChecks::contentOf(m_bundle.scripts() + u"/velmora.sh"_s));
    EXPECT_EQ(FileChecks::modeOf(installed()), 0700);
    // A repair drops both remembered answers. They describe the old script and the old job, and
    // the next probe must look afresh.
    EXPECT_EQ(m_audit.lastScriptSyntaxCheck(), std::nullopt);
    EXPECT_EQ(m_audit.lastLaunchctlPrint(), std::nullopt);
    // Reloaded and started: a watch loop runs.
    EXPECT_TRUE(calls(u"launchctl"_s).contains(u"kickstart -k gui/%1/com.velmora.service"_s.arg(::getuid())));
    EXPECT_TRUE(watchLoopRuns(since));
}

// One way of making the bundle's copy useless. GoogleTest finds PrintTo through the argument's
// type and prints the name instead of the object's raw bytes.
struct CarriedCase {
    const char *name;
    std::function<void(InstallerBundle &)> spoilBundle;

    friend void PrintTo(const CarriedCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class CarriedTextTest : public SelfHealAuditTest, public ::testing::WithParamInterface<CarriedCase>
{
};

TEST_P(CarriedTextTest, ABrokenScriptWithoutAUsableBundleCopyGetsTheCarriedText)
{
    GetParam().spoilBundle(m_bundle);
    // "if then fi" has no condition, so bash -n rejects it.
    writeFile(installed(), "#!/bin/bash\nif then fi\n");
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeDaemonScript);
    EXPECT_EQ(result, (ProbeResult { Kind::DaemonScript, Status::Repaired, u"re-deployed velmora.sh from "_s + kCarriedName }));
    // The text this build carries is the script it was built from.
    EXPECT_EQ(FileChecks::contentOf(installed()), EmbeddedServiceScript::bytes());
    // This reads the bundle that was built, named by a compile-time macro, and not the scratch
    // bundle the case has just spoiled.
    EXPECT_EQ(EmbeddedServiceScript::bytes(),
        FileChecks::contentOf(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/velmora.sh"_s));
    EXPECT_EQ(FileChecks::modeOf(installed()), 0700);
    // The check file was there for bash and is gone.
    const QStringList checked = calls(u"bash"_s).filter(u"vl-embed-validate-"_s);
    ASSERT_EQ(checked.size(), 1) << calls(u"bash"_s).join(u'\n').toStdString();
    // The name ends in a UUID in its usual 8-4-4-4-12 form. The folder is escaped because a dot in
    // its path would otherwise match any character.
    EXPECT_TRUE(QRegularExpression(u"^-n "_s + QRegularExpression::escape(PlatformPaths::temporaryFolder())
                    + u"/vl-embed-validate-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.sh$"_s)
                    .match(checked.first())
                    .hasMatch())
        << checked.first().toStdString();
    // mid(3) cuts off the leading "-n " and leaves the path.
    EXPECT_FALSE(QFileInfo::exists(checked.first().mid(3)));
    EXPECT_EQ(FileChecks::modeOf(PlatformPaths::temporaryFolder()), 0700);
}

// The copy can be there but invalid, be absent, or be a folder under the script's name, which
// exists but cannot be read as a file. The names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Bundles,
    CarriedTextTest,
    ::testing::Values(
        CarriedCase { "CopyFailsTheCheck", [](InstallerBundle &b) { b.writeScript(u"velmora.sh"_s, "if then\n"); } },
        CarriedCase { "CopyMissing", [](InstallerBundle &b) { b.removeScript(u"velmora.sh"_s); } },
        CarriedCase { "CopyUnreadable",
            [](InstallerBundle &b) {
                // The file has to go first, since a folder cannot be created under a name that is
                // taken.
                b.removeScript(u"velmora.sh"_s);
                QDir().mkpath(b.scripts() + u"/velmora.sh"_s);
            } }),
    [](const ::testing::TestParamInfo<CarriedCase> &info) { return std::string(info.param.name); });

TEST_F(SelfHealAuditTest, WithNeitherSourceUsableTheScriptStaysAndTheUserIsToldToReinstall)
{
    const QByteArray broken = "#!/bin/bash\nif then fi\n";
    writeFile(installed(), broken);
    m_bundle.writeScript(u"velmora.sh"_s, "if then\n");
    // A build that names no download site sends the user nowhere in particular.
    const QString host = QString::fromUtf8(ProductSettings::kDownloadSiteHost);
    const QString expected = host.isEmpty() ? u"App is corrupt — please reinstall Velmora."_s
                                            : u"App is corrupt — please reinstall Velmora from "_s + host + u"/velmora/"_s;

    // The carried text fails its check (bash refuses the check file).
    PlatformTools::setToolPathForTesting(Tool::Bash,
        recordingWrapper(m_home.file(u"bin/bash"_s), m_home.file(u"bash.calls"_s), u"/bin/bash"_s,
            u"case \"$2\" in *vl-embed-validate-*) exit 2;; esac\n"_s));
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript),
        (ProbeResult { Kind::DaemonScript, Status::Warned, expected }));
    EXPECT_EQ(FileChecks::contentOf(installed()), broken);
    // The check file is removed after a failed check too. Hidden files are listed so that one with
    // a leading dot would be noticed.
    EXPECT_TRUE(QDir(PlatformPaths::temporaryFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The temporary folder cannot take the check file.
    PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    QDir(PlatformPaths::temporaryFolder()).removeRecursively();
    writeFile(PlatformPaths::temporaryFolder(), "in the way");
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeDaemonScript),
        (ProbeResult { Kind::DaemonScript, Status::Warned, expected }));
    EXPECT_EQ(FileChecks::contentOf(installed()), broken);
}

// ---- Probe 4 ----

TEST_F(SelfHealAuditTest, AnAgentThatIsNotLoadedIsLoadedAndRuns)
{
    m_script.writeServicePlist();
    // Taken before the probe, because the probe itself starts the loop and the status file may be
    // renewed before it answers.
    const QDateTime since = now();
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeLaunchAgent);
    EXPECT_EQ(result, (ProbeResult { Kind::LaunchAgent, Status::Repaired, u"was unloaded, now running"_s }));
    EXPECT_TRUE(watchLoopRuns(since));
}

TEST_F(SelfHealAuditTest, ALoadedJobThatNeverRanIsStartedNotCalledClean)
{
    m_script.writeServicePlist();
    ASSERT_EQ(runLaunchctl({ u"load"_s, plist() }), 0);
    // Loading registers this job without starting it. The probe must not take "loaded" for
    // "working", and reports it just like an agent that was not loaded.
    ASSERT_EQ(jobPid(), 0);
    const QDateTime since = now();
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeLaunchAgent);
    EXPECT_EQ(result, (ProbeResult { Kind::LaunchAgent, Status::Repaired, u"was unloaded, now running"_s }));
    EXPECT_TRUE(watchLoopRuns(since));
}

TEST_F(SelfHealAuditTest, ARunningCleanJobIsOkAndPrintRunsOncePerMinute)
{
    const QDateTime since = now();
    LoadedService service(m_script.writeServicePlist());
    ASSERT_TRUE(service.isRunning());
    // Waits for the loop's first sign of life, so the probe meets a job that is properly running
    // and not one still starting.
    ASSERT_TRUE(watchLoopRuns(since));
    const ProbeResult ok { Kind::LaunchAgent, Status::Ok, u"loaded, last exit clean"_s };
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLaunchAgent), ok);
    ASSERT_TRUE(m_audit.lastLaunchctlPrint());
    EXPECT_TRUE(m_audit.lastLaunchctlPrint()->running);
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLaunchAgent), ok);
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLaunchAgent), ok);
    // Three probes in quick succession share one print answer, but each of them asks list again. A
    // job that gets unloaded can therefore still be noticed while the print answer is remembered.
    EXPECT_EQ(printCalls(), 1);
    EXPECT_EQ(calls(u"launchctl"_s).filter(QRegularExpression(u"^list "_s)).size(), 3);
}

TEST_F(SelfHealAuditTest, ACrashedLoopIsRestartedAndAKilledOneComesBack)
{
    // A loop that exits 1 once, then the real watch loop.
    m_script.writeServicePlist();
    QByteArray text = FileChecks::contentOf(plist());
    // After bash -c and its command, the next argument becomes $0 and the rest "$@", so the final
    // exec runs the original command line. The first start finds the marker, deletes it and exits
    // with 1; later starts go straight to the real loop.
    text.replace("<array><string>/bin/bash</string>",
        "<array><string>/bin/bash</string><string>-c</string><string>if [ -e \"$HOME/crash-once\" ]; then rm "
        "\"$HOME/crash-once\"; exit 1; fi; exec /bin/bash \"$0\" \"$@\"</string>");
    writeFile(plist(), text);
    writeFile(m_home.file(u"crash-once"_s), "");
    ASSERT_EQ(runLaunchctl({ u"load"_s, plist() }), 0);
    ASSERT_EQ(runLaunchctl({ u"kickstart"_s, u"-k"_s, u"gui/%1/com.velmora.service"_s.arg(::getuid()) }), 0);
    // Both conditions are needed. A pid of 0 alone could also mean that the job has not started
    // yet; the missing marker shows that the crashing start took place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !QFileInfo::exists(m_home.file(u"crash-once"_s)) && jobPid() == 0; }, kSelfHealAuditWaitMs));
    QDateTime since = now();
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLaunchAgent),
        (ProbeResult { Kind::LaunchAgent, Status::Repaired, u"was crashed (exit=1), now running"_s }));
    EXPECT_TRUE(watchLoopRuns(since));

    // Killed: the next full run brings it back.
    const int pid = jobPid();
    // The kill below takes a negative pid, which signals the whole process group, so the loop's
    // children die with it. With a pid of 0 it would hit the test's own group, hence the stop
    // here.
    ASSERT_GT(pid, 0);
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobPid() == 0; }, kSelfHealAuditWaitMs));
    since = now();
    const SelfHealAudit::Report report = awaitRun(m_audit);
    ASSERT_EQ(report.results.size(), 5);
    // 137 is 128 + 9, the shell's way of writing death by SIGKILL.
    EXPECT_EQ(report.results[3],
        (ProbeResult { Kind::LaunchAgent, Status::Repaired, u"was crashed (exit=137), now running"_s }));
    EXPECT_TRUE(watchLoopRuns(since));
}

TEST_F(SelfHealAuditTest, AnAgentThatCannotLoadIsWarnedWithTheLoadsOutput)
{
    writeFile(plist(), "not a property list\n");
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeLaunchAgent);
    EXPECT_EQ(result.status, Status::Warned);
    // The 5 is the exit code of the failed load, followed by what launchctl printed.
    EXPECT_TRUE(result.detail.startsWith(u"couldn't reload LaunchAgent (5): launchctl: "_s)) << result.detail.toStdString();
    // The output is folded into one line, because details end up in one-line summaries.
    EXPECT_FALSE(result.detail.contains(u'\n'));
}

struct SilentCase {
    const char *name;
    QByteArray log;
    QString tail;

    friend void PrintTo(const SilentCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class SilentServiceTest : public SelfHealAuditTest, public ::testing::WithParamInterface<SilentCase>
{
};

// sleep stays alive well past the five seconds the probe allows, so the job counts as running.
// What is missing is a renewed status file, and that decides the result.
TEST_P(SilentServiceTest, AServiceThatNeverReportsInIsWarnedWithTheLogsEnd)
{
    // A job that runs but never writes its status file.
    writeFile(plist(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "  <key>Label</key><string>com.velmora.service</string>\n"
        "  <key>ProgramArguments</key><array><string>/bin/sleep</string><string>60</string></array>\n"
        "</dict>\n</plist>\n");
    // Written before the probe, which quotes the end of the log in its warning.
    writeFile(m_home.file(u".velmora/velmora.log"_s), GetParam().log);
    const ProbeResult result = await(m_audit, &SelfHealAudit::probeLaunchAgent);
    EXPECT_EQ(result,
        (ProbeResult { Kind::LaunchAgent, Status::Warned,
            u"started the background service but it didn't report in within 5 seconds. "_s + GetParam().tail }));
}

// Eight of the nine lines in the first log have text, and the last six of them, 3 to 8, are
// quoted. A log that is not valid UTF-8 or has no lines cannot be quoted, so the user is pointed
// to the places to look.
INSTANTIATE_TEST_SUITE_P(Logs,
    SilentServiceTest,
    ::testing::Values(SilentCase { "LastSixLines", "1\n2\n\n3\n4\n5\n6\n7\n8\n",
                          u"Last log lines: 3 | 4 | 5 | 6 | 7 | 8"_s },
        SilentCase { "NotUtf8", "bad \xff\xfe line\n",
            u"Check Console.app or `~/.velmora/velmora.log` for details."_s },
        SilentCase { "Empty", "", u"Check Console.app or `~/.velmora/velmora.log` for details."_s }),
    [](const ::testing::TestParamInfo<SilentCase> &info) { return std::string(info.param.name); });

// ---- Probe 5 ----

TEST_F(SelfHealAuditTest, LivenessFollowsTheStatusFileTheLoopRenews)
{
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLiveness),
        (ProbeResult { Kind::Liveness, Status::Ok, u"no history file yet (first run)"_s }));
    // The application's history file says nothing about the service.
    writeFile(m_home.file(u".velmora/state/history.ndjson"_s), "{}\n");
    // At 50 hours this file is older than the age reported as stale further down, so the Ok that
    // follows shows that it is not consulted.
    setMtime(m_home.file(u".velmora/state/history.ndjson"_s), 50 * 3600);
    writeFile(statusFile(), "{}");
    setMtime(statusFile(), 35 * 3600);
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLiveness),
        (ProbeResult { Kind::Liveness, Status::Ok, u"snapshot updated 35h ago"_s }));

    // 35 hours still passed and 40 do not, so the limit lies between them. Without a plist there
    // is no agent to restart, and a warning is all the probe can give.
    setMtime(statusFile(), 40 * 3600);
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLiveness),
        (ProbeResult { Kind::Liveness, Status::Warned,
            u"snapshot stale (40h old) and no LaunchAgent plist installed"_s }));

    // The status file is still 40 hours old. The plist is the one thing that changes, and it turns
    // the warning into a repair.
    m_script.writeServicePlist();
    const QDateTime since = now();
    EXPECT_EQ(await(m_audit, &SelfHealAudit::probeLiveness),
        (ProbeResult { Kind::Liveness, Status::Repaired,
            u"snapshot stale (40h old) — bounced LaunchAgent to unwedge"_s }));
    // No wait here: the loop starts after the kick-start and renews the file.
    EXPECT_TRUE(watchLoopRuns(since));
}

} // namespace
