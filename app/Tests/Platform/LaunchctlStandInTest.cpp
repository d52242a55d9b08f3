#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "Platform/PlatformTools.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// A status of -1 means that the tool did not start, hung or crashed, so it cannot be mistaken for
// an exit code.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// The condition is tried before the clock is looked at, so it runs at least once even with a limit
// of zero. It may itself start a process and take a while, so the wait can go past the limit by
// one call. The steady clock keeps changes of the system time out of it.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The check for a
// positive pid matters because 0 would address the test's own process group, and pidInPrint gives
// 0 when no job runs.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Escapes the markup characters and the double quote, so any label or argument can stand inside a
// string element.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The target form that kickstart and print take: for user 1000 and label com.velmora.test.keep it
// is gui/1000/com.velmora.test.keep.
QString gui(const QString &label)
{
    return u"gui/%1/%2"_s.arg(::getuid()).arg(label);
}

// Gives each test its own home and a synchronous way to call the tool. Property lists have to be
// written through writeFile or a helper built on it, because the paths kept there are what
// TearDown unloads.
class LaunchctlStandInTest : public testing::Test
{
protected:
    // Runs before m_home is destroyed, while the lists that unload reads are still there. A test
    // may have unloaded its job already or written a bad list, so the results are ignored.
    void TearDown() override
    {
        // No job may outlive its test.
        for (const QString &plist : m_plists)
            launchctl({ u"unload"_s, plist });
    }

    // Waits for the tool to end. `extra` is laid over the test's own environment and wins where
    // both set a variable.
    ToolRun launchctl(const QStringList &args, const QProcessEnvironment &extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(PlatformTools::path(Tool::Launchctl), args);
        ToolRun run;
        // A tool that hangs is killed and reaped, so no process is left behind; the result keeps
        // its -1 and empty texts.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Writes an agent property list; `extraKeys` is raw XML inside the top dict.
    QString writePlist(const QString &label, const QStringList &arguments, const QString &extraKeys = {})
    {
        // The label and the arguments are escaped here, but `extraKeys` goes in as it is and has
        // to be well-formed XML unless the test wants a bad list.
        QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n  <key>Label</key><string>"_s
            + xmlEscaped(label) + u"</string>\n  <key>ProgramArguments</key>\n  <array>\n"_s;
        for (const QString &argument : arguments)
            xml += u"    <string>"_s + xmlEscaped(argument) + u"</string>\n"_s;
        xml += u"  </array>\n"_s + extraKeys + u"\n</dict>\n</plist>\n"_s;
        // The file is named after the label, so a second list for the same label replaces the
        // first.
        return writeFile(label + u".plist"_s, xml.toUtf8());
    }

    // Makes the folder if needed, replaces an older file of that name and records the path for
    // TearDown. Bad lists are recorded too; unloading them is simply refused.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home.file(u"Library/LaunchAgents/"_s + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        m_plists.append(path);
        return path;
    }

    // A job that leaves its pid in <home>/<label>.pids and then waits.
    QString sleeperPlist(const QString &label, const QString &extraKeys = {}, const QString &trap = {})
    {
        // The shell writes its own pid and then becomes the sleep through exec, so the pid in the
        // file stays that of the job. The word sh after the script is $0, which makes the file's
        // path $1. `trap` runs first: with "exit 7; " the job ends before any pid is written.
        // Lines are appended, so their number is the number of starts that got that far.
        return writePlist(label,
            { u"/bin/sh"_s,
                u"-c"_s,
                trap + u"echo $$ >> \"$1\"; exec sleep 300"_s,
                u"sh"_s,
                m_home.file(label + u".pids"_s) },
            extraKeys);
    }

    // The pids are in the order of the starts, and the list is empty while no job has written one
    // yet, which lets callers poll it.
    QList<qint64> pidsOf(const QString &label)
    {
        QFile file(m_home.file(label + u".pids"_s));
        QList<qint64> pids;
        if (!file.open(QIODevice::ReadOnly))
            return pids;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                pids.append(line.toLongLong());
        }
        return pids;
    }

    // The line breaks and the single tab in the pattern pin it to a whole line at the first level
    // of the output. 0 stands for no pid line.
    static qint64 pidInPrint(const QString &print)
    {
        const auto match = QRegularExpression(u"\\n\\tpid = (\\d+)\\n"_s).match(print);
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }

    // Returned as text because a job that has not ended shows "(never exited)" instead of a
    // number. An empty result means that the line itself is absent.
    static QString lastExitCode(const QString &print)
    {
        const auto match = QRegularExpression(u"\\n\\tlast exit code = ([^\\n]*)\\n"_s).match(print);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    TempHome m_home;
    QStringList m_plists;
};

// Takes one job through its whole life: loaded but idle, started by kickstart, then unloaded and
// unknown. On the way it checks what reaches the job, since arguments have to arrive unchanged and
// the environment has to be filtered.
TEST_F(LaunchctlStandInTest, LoadKickstartListPrintAndUnloadAJob)
{
    const QString label = u"com.velmora.test.lifecycle"_s;
    const QString argsFile = m_home.file(u"args"_s);
    const QString envFile = m_home.file(u"env"_s);
    // A second pass through a shell would split, expand or run parts of these, so getting them
    // back unchanged shows that the arguments are handed over one by one.
    const QStringList tricky = { u"two words"_s, u"it's \"quoted\""_s, u"$HOME `id`"_s, u"line\nbreak"_s };
    // Arguments and variables are written with zero bytes between them, because a line break can
    // be part of a value. The script finds its two files through variables from the list's
    // EnvironmentVariables, so the test also depends on those being set.
    const QString plist = writePlist(label,
        QStringList { u"/bin/sh"_s,
            u"-c"_s,
            u"printf '%s\\0' \"$@\" > \"$ARGS_FILE\"; env -0 > \"$ENV_FILE\"; exec sleep 300"_s,
            u"sh"_s }
            + tricky,
        u"  <key>EnvironmentVariables</key><dict>"
        "<key>ARGS_FILE</key><string>%1</string><key>ENV_FILE</key><string>%2</string>"
        "<key>PATH</key><string>/usr/bin:/bin</string></dict>\n"
        "  <key>RunAtLoad</key><false/>\n  <key>KeepAlive</key><true/>"_s.arg(argsFile, envFile));

    // The first two variables describe the desktop session and have to reach the job. The third
    // stands for everything else in the caller's environment, which must not.
    QProcessEnvironment session;
    session.insert(u"DISPLAY"_s, u":93"_s);
    session.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/run/test-bus"_s);
    session.insert(u"VELMORA_NOT_FOR_JOBS"_s, u"leaked"_s);

    EXPECT_EQ(launchctl({ u"load"_s, plist }, session).status, 0);
    EXPECT_EQ(launchctl({ u"list"_s, label }).status, 0);
    // The job table is private to the user.
    for (const QString &folder : { u".run/velmora"_s, u".run/velmora/launchd"_s }) {
        SCOPED_TRACE(folder.toStdString());
        // The mask keeps Qt's user, group and other bits and leaves out the separate owner bits.
        // What remains has to be read, write and execute for the user alone, mode 0700.
        EXPECT_EQ(QFileInfo(m_home.file(folder)).permissions() & 0x0777,
            QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }
    ToolRun print = launchctl({ u"print"_s, gui(label) });
    ASSERT_EQ(print.status, 0) << print.err.toStdString();
    EXPECT_TRUE(print.out.contains(u"\tstate = not running\n"_s));
    EXPECT_EQ(lastExitCode(print.out), u"(never exited)"_s);
    EXPECT_TRUE(print.out.contains(u"\tpath = "_s + plist + u"\n"_s));
    EXPECT_FALSE(QFile::exists(argsFile)) << "RunAtLoad false must not start the job";

    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }, session).status, 0);
    // The job writes the arguments first and the environment second; both files need content
    // before they are read.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(envFile).size() > 0 && QFileInfo(argsFile).size() > 0; }));

    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    QStringList received = QString::fromUtf8(args.readAll()).split(u'\0');
    // A zero byte also follows the last argument, so the split leaves one empty entry at the end.
    received.removeLast();
    EXPECT_EQ(received, tricky);

    QFile envText(envFile);
    ASSERT_TRUE(envText.open(QIODevice::ReadOnly));
    QStringList env = QString::fromUtf8(envText.readAll()).split(u'\0');
    EXPECT_TRUE(env.contains(u"HOME="_s + m_home.path()));
    EXPECT_TRUE(env.contains(u"XDG_RUNTIME_DIR="_s + m_home.file(u".run"_s)));
    EXPECT_TRUE(env.contains(u"DISPLAY=:93"_s));
    EXPECT_TRUE(env.contains(u"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/test-bus"_s));
    EXPECT_TRUE(env.contains(u"PATH=/usr/bin:/bin"_s));
    EXPECT_TRUE(env.filter(u"USER="_s).size() == 1);
    EXPECT_TRUE(env.filter(u"VELMORA_NOT_FOR_JOBS"_s).isEmpty());

    print = launchctl({ u"print"_s, gui(label) });
    EXPECT_TRUE(print.out.contains(u"\tstate = running\n"_s));
    const qint64 pid = pidInPrint(print.out);
    ASSERT_TRUE(alive(pid));
    // The job runs in a session of its own, apart from whoever ran launchctl.
    EXPECT_NE(::getsid(static_cast<pid_t>(pid)), ::getsid(0));
    // As the leader of its own process group, the job can be signalled together with the children
    // that stay in that group.
    EXPECT_EQ(::getpgid(static_cast<pid_t>(pid)), pid);

    EXPECT_EQ(launchctl({ u"unload"_s, plist }).status, 0);
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
    const ToolRun list = launchctl({ u"list"_s, label });
    // 113 is the answer for a label that is not loaded, so unload has removed the entry and not
    // just stopped the process.
    EXPECT_EQ(list.status, 113);
    EXPECT_EQ(launchctl({ u"print"_s, gui(label) }).status, 113);
}

// Output goes to the end of an existing log, and a log that does not exist yet is created. One run
// comes from RunAtLoad and one from kickstart, so the lines are expected twice.
TEST_F(LaunchctlStandInTest, RunAtLoadStartsTheJobAndOutputIsAppendedToTheLogs)
{
    const QString label = u"com.velmora.test.logs"_s;
    const QString out = m_home.file(u"out.log"_s);
    const QString err = m_home.file(u"err.log"_s);
    QFile existing(out);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept\n");
    existing.close();
    const QString plist = writePlist(label,
        { u"/bin/sh"_s, u"-c"_s, u"echo to-out; echo to-err >&2"_s },
        u"  <key>RunAtLoad</key><true/>\n  <key>StandardOutPath</key><string>%1</string>\n"
        "  <key>StandardErrorPath</key><string>%2</string>"_s.arg(out, err));
    ASSERT_EQ(launchctl({ u"load"_s, plist }).status, 0);
    // The first run has to be over before the next start, because kickstart -k replaces a running
    // job and could cut off its output.
    ASSERT_TRUE(waitUntil([&] { return lastExitCode(launchctl({ u"print"_s, gui(label) }).out) == u"0"_s; }));
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }).status, 0);
    auto read = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    // Wait for both lines in both files first; the comparisons after it then see complete logs and
    // also catch wrong order or lost old text.
    ASSERT_TRUE(waitUntil([&] { return read(out).count("to-out") == 2 && read(err).count("to-err") == 2; }));
    EXPECT_EQ(read(out), "kept\nto-out\nto-out\n");
    EXPECT_EQ(read(err), "to-err\nto-err\n");
}

struct EndCase {
    const char *name;
    // Put in front of the sleeper's script, so "exit 7; " ends the job before it writes its pid or
    // sleeps.
    const char *script;
    bool killFromOutside;
    const char *expected;
    friend void PrintTo(const EndCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class LaunchctlEndTest : public LaunchctlStandInTest, public testing::WithParamInterface<EndCase>
{
};

TEST_P(LaunchctlEndTest, PrintShowsHowTheJobEnded)
{
    const EndCase &c = GetParam();
    const QString label = u"com.velmora.test.end"_s;
    const QString plist = sleeperPlist(label, {}, QString::fromUtf8(c.script));
    ASSERT_EQ(launchctl({ u"load"_s, plist }).status, 0);
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }).status, 0);
    if (c.killFromOutside) {
        // The pid in the file is the only handle on the job here, so the signal has to wait until
        // the job has written it.
        ASSERT_TRUE(waitUntil([&] { return !pidsOf(label).isEmpty(); }));
        ::kill(static_cast<pid_t>(pidsOf(label).constFirst()), SIGKILL);
    }
    QString print;
    // Right after the kickstart or the signal, print may still show the job as running; the exit
    // code is read from the same output that first shows it stopped.
    ASSERT_TRUE(waitUntil([&] {
        print = launchctl({ u"print"_s, gui(label) }).out;
        return print.contains(u"\tstate = not running\n"_s);
    }));
    EXPECT_EQ(lastExitCode(print), QString::fromUtf8(c.expected));
    // Ended by itself, the job is still loaded.
    EXPECT_EQ(launchctl({ u"list"_s, label }).status, 0);
}

// An end by signal is shown as 128 plus the signal's number, as shells do: SIGTERM is 15 and gives
// 143, SIGKILL is 9 and gives 137.
const EndCase kEnds[] = {
    { "CleanExit", "exit 0; ", false, "0" },
    { "ExitStatus", "exit 7; ", false, "7" },
    { "OwnSignal", "kill -TERM $$; ", false, "143" },
    { "KilledFromOutside", "", true, "137" },
};

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchctlEndTest, testing::ValuesIn(kEnds), [](const testing::TestParamInfo<EndCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(LaunchctlStandInTest, KickstartReplacesTheRunningJobWithoutRecordingItsDeath)
{
    const QString label = u"com.velmora.test.restart"_s;
    ASSERT_EQ(launchctl({ u"load"_s, sleeperPlist(label) }).status, 0);
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }).status, 0);
    ASSERT_TRUE(waitUntil([&] { return pidsOf(label).size() == 1; }));
    const qint64 first = pidsOf(label).at(0);
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }).status, 0);
    // The pid file grows by one line a start, so two lines mean that the second process is up and
    // the first pid is still at index 0.
    ASSERT_TRUE(waitUntil([&] { return pidsOf(label).size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return !alive(first); }));
    const QString print = launchctl({ u"print"_s, gui(label) }).out;
    EXPECT_EQ(pidInPrint(print), pidsOf(label).at(1));
    EXPECT_TRUE(alive(pidsOf(label).at(1)));
    EXPECT_EQ(lastExitCode(print), u"(never exited)"_s);
}

TEST_F(LaunchctlStandInTest, UnloadStopsAJobThatIgnoresTerm)
{
    struct Case {
        const char *name;
        const char *killAfterMs; // the supervisor's grace before SIGKILL
        const char *stopWaitMs; // how long unload waits for the job to go
    };
    // The second case returns from unload before the grace runs out; the
    // supervisor still ends the job afterwards.
    for (const Case &c :
        { Case { "KilledWhileUnloadWaits", "300", "5000" }, Case { "KilledAfterUnloadReturned", "1500", "0" } }) {
        SCOPED_TRACE(c.name);
        const QString label = u"com.velmora.test.hang"_s;
        // Both rounds use the same label. With the old file still there, the wait for one pid
        // would be over at once and give the dead process of the round before.
        QFile::remove(m_home.file(label + u".pids"_s));
        QProcessEnvironment grace;
        // The grace goes to kickstart, the call that starts the job, and the wait goes to unload.
        // Setting them apart is what lets unload return before the job is dead.
        grace.insert(u"VELMORA_LAUNCHCTL_KILL_AFTER_MS"_s, QString::fromUtf8(c.killAfterMs));
        QProcessEnvironment wait;
        wait.insert(u"VELMORA_LAUNCHCTL_STOP_WAIT_MS"_s, QString::fromUtf8(c.stopWaitMs));
        // An ignored signal stays ignored across exec, so the sleep that takes the shell's place
        // does not react to SIGTERM either. A trap with a handler would be reset at that point.
        const QString plist = sleeperPlist(label, {}, u"trap '' TERM; "_s);
        ASSERT_EQ(launchctl({ u"load"_s, plist }).status, 0);
        ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(label) }, grace).status, 0);
        ASSERT_TRUE(waitUntil([&] { return pidsOf(label).size() == 1; }));
        const qint64 pid = pidsOf(label).at(0);
        EXPECT_EQ(launchctl({ u"unload"_s, plist }, wait).status, 0);
        // The label is free as soon as unload returns. In the second case, with a wait of 0 and a
        // grace of 1500 ms, the process may still be alive at this moment.
        EXPECT_EQ(launchctl({ u"list"_s, label }).status, 113);
        EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
    }
}

struct BadPlistCase {
    const char *name;
    QByteArray text; // empty: no file at all
    friend void PrintTo(const BadPlistCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class LaunchctlBadPlistTest : public LaunchctlStandInTest, public testing::WithParamInterface<BadPlistCase>
{
};

// Wraps `body` in a valid head and tail, so what is wrong with a list lies in the keys alone.
// Nothing is escaped.
QByteArray agent(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body
        + "\n</dict>\n</plist>\n";
}

// Has to stay above kBadPlists, which is built from it: objects at namespace scope in one source
// file are initialized in the order they are written.
const QByteArray kKeepArgs = "<key>ProgramArguments</key><array><string>/bin/true</string></array>";

// A running job serves as the witness: after each refused load and unload its print output has to
// be the same, letter for letter. Several bad lists carry this job's own label, so a tool that
// acted on the label before checking the rest would disturb it.
TEST_P(LaunchctlBadPlistTest, IsRefusedAndChangesNoJob)
{
    const BadPlistCase &c = GetParam();
    const QString keep = u"com.velmora.test.keep"_s;
    ASSERT_EQ(launchctl({ u"load"_s, sleeperPlist(keep) }).status, 0);
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(keep) }).status, 0);
    const QString before = launchctl({ u"print"_s, gui(keep) }).out;
    ASSERT_TRUE(alive(pidInPrint(before)));

    // An empty text stands for a file that does not exist, so nothing is written for it.
    const QString path = c.text.isEmpty() ? m_home.file(u"missing.plist"_s) : writeFile(u"bad.plist"_s, c.text);
    // Both commands have to read the list before they can act, and both answer a bad one with
    // status 5 and a single line of error.
    for (const QString &command : { u"load"_s, u"unload"_s }) {
        SCOPED_TRACE(command.toStdString());
        const ToolRun run = launchctl({ command, path });
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(u"launchctl: "_s));
    }
    // The output holds the pid and the last exit code, so equal texts also show that the job was
    // not restarted.
    EXPECT_EQ(launchctl({ u"print"_s, gui(keep) }).out, before);
    EXPECT_EQ(launchctl({ u"list"_s, u"com.velmora.test.bad"_s }).status, 113);
}

// The truncated list is cut at 80 bytes; its head takes 68, so it ends inside the closing tag of
// the Label key. Lists with a wrong value in an optional key use the label com.velmora.test.bad,
// which must not turn up as loaded afterwards.
const BadPlistCase kBadPlists[] = {
    { "Missing", "" },
    { "NotXml", "Label = com.velmora.test.keep" },
    { "Truncated", agent("<key>Label</key><string>com.velmora.test.keep</string>" + kKeepArgs).left(80) },
    { "NotADict", "<?xml version=\"1.0\"?><plist><array/></plist>" },
    { "NoLabel", agent(kKeepArgs) },
    { "LabelNotText", agent("<key>Label</key><integer>3</integer>" + kKeepArgs) },
    { "LabelIsAPath", agent("<key>Label</key><string>../keep</string>" + kKeepArgs) },
    { "NoProgramArguments", agent("<key>Label</key><string>com.velmora.test.keep</string>") },
    { "EmptyProgramArguments",
        agent("<key>Label</key><string>com.velmora.test.keep</string><key>ProgramArguments</key><array/>") },
    { "ArgumentNotText",
        agent("<key>Label</key><string>com.velmora.test.keep</string>"
              "<key>ProgramArguments</key><array><string>/bin/true</string><integer>1</integer></array>") },
    { "EnvironmentNotText",
        agent("<key>Label</key><string>com.velmora.test.bad</string>" + kKeepArgs
            + "<key>EnvironmentVariables</key><dict><key>A</key><true/></dict>") },
    { "RunAtLoadNotBoolean",
        agent("<key>Label</key><string>com.velmora.test.bad</string>" + kKeepArgs
            + "<key>RunAtLoad</key><string>yes</string>") },
    { "LogPathNotText",
        agent("<key>Label</key><string>com.velmora.test.bad</string>" + kKeepArgs
            + "<key>StandardOutPath</key><array/>") },
};

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchctlBadPlistTest, testing::ValuesIn(kBadPlists), [](const testing::TestParamInfo<BadPlistCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(LaunchctlStandInTest, BadTargetsUnknownLabelsAndOtherCommandsAreRefused)
{
    const QString keep = u"com.velmora.test.keep"_s;
    const QString plist = sleeperPlist(keep);
    ASSERT_EQ(launchctl({ u"load"_s, plist }).status, 0);
    ASSERT_EQ(launchctl({ u"kickstart"_s, u"-k"_s, gui(keep) }).status, 0);
    const QString before = launchctl({ u"print"_s, gui(keep) }).out;
    ASSERT_TRUE(alive(pidInPrint(before)));
    const QString uid = QString::number(::getuid());
    // The numeric id next to the test's own. A target that names it is refused as malformed,
    // although the label in it is loaded for this user.
    const QString otherUid = QString::number(::getuid() + 1);

    struct Case {
        QStringList args;
        int status;
    };
    const Case cases[] = {
        { { u"load"_s, plist }, 37 },
        { { u"kickstart"_s, gui(keep) }, 1 },
        { { u"kickstart"_s, u"-p"_s, u"-k"_s, gui(keep) }, 1 },
        { { u"kickstart"_s, u"-k"_s }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"gui/"_s + otherUid + u"/"_s + keep }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"gui/abc/"_s + keep }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"gui/"_s + uid }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"gui/"_s + uid + u"/"_s }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"gui/"_s + uid + u"/../"_s + keep }, 64 },
        { { u"kickstart"_s, u"-k"_s, keep }, 64 },
        { { u"kickstart"_s, u"-k"_s, u"system/"_s + keep }, 1 },
        { { u"kickstart"_s, u"-k"_s, gui(u"com.velmora.test.unknown"_s) }, 113 },
        { { u"print"_s, u"gui/"_s + otherUid + u"/"_s + keep }, 64 },
        { { u"print"_s, gui(u"com.velmora.test.unknown"_s) }, 113 },
        { { u"print"_s }, 64 },
        { { u"list"_s }, 1 },
        { { u"list"_s, u"com.velmora.test.unknown"_s }, 113 },
        { { u"list"_s, u"../"_s + keep }, 113 },
        { { u"load"_s }, 64 },
        { { u"load"_s, u"-w"_s, plist }, 1 },
        { { u"bootstrap"_s, u"gui/"_s + uid, plist }, 1 },
        { { u"bootout"_s, gui(keep) }, 1 },
        { {}, 64 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ToolRun run = launchctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // A refusal is one line on the error output and nothing on the standard output, so a
        // caller that reads the latter cannot take an error for a result.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        if (c.status == 1) {
            EXPECT_TRUE(run.err.endsWith(u" is not available on this system\n"_s)) << run.err.toStdString();
        }
    }
    EXPECT_EQ(launchctl({ u"print"_s, gui(keep) }).out, before);
}

// Starts 6 rounds of 3 commands for 3 labels, 54 processes, without waiting in between, so
// restarts of one label run into each other and into its queries. Each label has to end up with a
// single live job, the one that print names.
TEST_F(LaunchctlStandInTest, ConcurrentCommandsKeepOneJobPerLabel)
{
    const QStringList labels = { u"com.velmora.test.c1"_s, u"com.velmora.test.c2"_s, u"com.velmora.test.c3"_s };
    for (const QString &label : labels)
        ASSERT_EQ(launchctl({ u"load"_s, sleeperPlist(label) }).status, 0);

    std::vector<std::unique_ptr<QProcess>> processes;
    for (int round = 0; round < 6; ++round) {
        for (const QString &label : labels) {
            for (const QStringList &args : { QStringList { u"kickstart"_s, u"-k"_s, gui(label) },
                     QStringList { u"list"_s, label },
                     QStringList { u"print"_s, gui(label) } }) {
                // QProcess is used directly because the fixture's launchctl() waits for the end of
                // each call, which would put the commands in a row.
                auto process = std::make_unique<QProcess>();
                process->start(PlatformTools::path(Tool::Launchctl), args);
                processes.push_back(std::move(process));
            }
        }
    }
    for (auto &process : processes) {
        ASSERT_TRUE(process->waitForFinished(30000));
        // List and print have to succeed as well, so a label must stay visible while its job is
        // being replaced.
        EXPECT_EQ(process->exitCode(), 0)
            << process->arguments().join(u' ').toStdString() << ": " << process->readAllStandardError().toStdString();
    }
    for (const QString &label : labels) {
        SCOPED_TRACE(label.toStdString());
        const ToolRun print = launchctl({ u"print"_s, gui(label) });
        ASSERT_EQ(print.status, 0);
        const qint64 pid = pidInPrint(print.out);
        EXPECT_TRUE(alive(pid));
        // The jobs stopped by later kickstarts leave no exit code behind, even when the restarts
        // overlap.
        EXPECT_EQ(lastExitCode(print.out), u"(never exited)"_s);
        // Every earlier start has been stopped; only the recorded job is left.
        EXPECT_TRUE(waitUntil([&] {
            int running = 0;
            for (qint64 started : pidsOf(label))
                running += alive(started) ? 1 : 0;
            return running == 1;
        }));
        // The pid that print shows must be one that a job wrote itself, which ties the table's
        // entry to a process that really ran the script.
        EXPECT_TRUE(pidsOf(label).contains(pid));
    }
}

} // namespace
