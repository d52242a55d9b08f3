#include "Foundation/ProcessRunner.h"

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Platform/ProcessEngine.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"

extern char **environ;

using namespace Qt::StringLiterals;

namespace
{

constexpr int kProcessRunnerWaitMs = 60000;
const QString kSh = u"/bin/sh"_s;

ProcessResult runAndWait(
    const QString &path, const QStringList &args, double timeout = 30, const QMap<QString, QString> &env = {})
{
    QObject context;
    std::optional<ProcessResult> result;
    runProcess(path, args, timeout, env, &context, [&](const ProcessResult &r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kProcessRunnerWaitMs)) << "no completion";
    return result.value_or(ProcessResult { -999, {} });
}

ProcessResult shell(const QString &script, double timeout = 30, const QMap<QString, QString> &env = {})
{
    return runAndWait(kSh, { u"-c"_s, script }, timeout, env);
}

QSet<QString> environmentOf(const QString &nulSeparated)
{
    QSet<QString> entries;
    for (const QString &entry : nulSeparated.split(QChar(0), Qt::SkipEmptyParts))
        entries.insert(entry);
    return entries;
}

QSet<QString> ownEnvironment()
{
    QSet<QString> entries;
    for (char **entry = environ; *entry; ++entry)
        entries.insert(QString::fromUtf8(*entry));
    return entries;
}

class ProcessRunnerTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

struct LaunchFailure {
    const char *name;
    QString path; // "$HOME" is replaced by the test's home
    QString reason;
    QStringList args;
    friend void PrintTo(const LaunchFailure &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class LaunchFailureTest : public ::testing::TestWithParam<LaunchFailure>
{
protected:
    TempHome m_home;
};

// Programs that cannot start complete with -1 and the reason, never run anything else.
TEST_P(LaunchFailureTest, ReportsStatusMinusOneAndTheReason)
{
    const LaunchFailure &c = GetParam();
    QFile plain(m_home.file(u"not-executable"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho ran\n");
    plain.close();
    plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QString path = c.path;
    path.replace(u"$HOME"_s, m_home.path());
    const ProcessResult result = runAndWait(path, c.args);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, u"Launch failed: "_s + QString(c.reason).replace(u"$HOME"_s, m_home.path()));
}

const LaunchFailure kLaunchFailures[] = {
    { "Missing", u"/nonexistent/velmora-tool"_s, u"No such file or directory"_s, {} },
    { "Relative", u"bin/sh"_s, u"The program path \"bin/sh\" is not absolute."_s, {} },
    { "BareName", u"sh"_s, u"The program path \"sh\" is not absolute."_s, { u"-c"_s, u"true"_s } },
    { "Empty", u""_s, u"No program path was given."_s, {} },
    { "Folder", u"$HOME"_s, u"Permission denied"_s, {} },
    { "NotExecutable", u"$HOME/not-executable"_s, u"Permission denied"_s, {} },
    { "NulInArgument", u"/bin/echo"_s, u"An argument contains a NUL character."_s, { u"a"_s + QChar(0) + u"b"_s } },
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchFailureTest, ::testing::ValuesIn(kLaunchFailures), [](const auto &info) {
    return std::string(info.param.name);
});

// Every argument reaches the program as it is: no shell, no splitting, no expansion.
TEST_F(ProcessRunnerTest, ArgumentsArriveVerbatim)
{
    const QStringList values = { u"two words"_s,
        u"it's \"quoted\""_s,
        u"$HOME `id` $(id)"_s,
        u"line one\nline two"_s,
        u"*"_s,
        u""_s,
        u"; rm -rf /nonexistent"_s,
        u"Müsik ✓"_s };
    const ProcessResult result = runAndWait(kSh, QStringList { u"-c"_s, u"printf '[%s]' \"$@\""_s, u"sh"_s } + values);
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    QString expected;
    for (const QString &value : values)
        expected += u'[' + value + u']';
    EXPECT_EQ(result.output, expected);
}

// An empty argument list runs the program with only its own path as argv[0].
TEST_F(ProcessRunnerTest, EmptyArgumentListRunsTheProgram)
{
    const ProcessResult echo = runAndWait(u"/bin/echo"_s, {});
    EXPECT_EQ(echo.status, 0);
    EXPECT_EQ(echo.output, u"\n"_s);

    QFile script(m_home.file(u"argv0"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ProcessResult own = runAndWait(script.fileName(), {});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.output, script.fileName() + u"|0"_s);
}

// Several hundred KB on standard output with lines on standard error in between: all of it,
// in write order, in one text.
TEST_F(ProcessRunnerTest, InterleavedOutputArrivesWholeAndInOrder)
{
    const QString script = uR"(i=1
while [ $i -le 2000 ]; do
  printf 'out %05d %0200d\n' $i 0
  if [ $((i % 50)) -eq 0 ]; then printf 'err %05d\n' $i >&2; fi
  i=$((i + 1))
done
exit 7)"_s;
    const ProcessResult result = runAndWait(u"/bin/bash"_s, { u"-c"_s, script });
    QString expected;
    const QString zeros(200, u'0');
    for (int i = 1; i <= 2000; ++i) {
        expected += u"out %1 %2\n"_s.arg(i, 5, 10, QChar(u'0')).arg(zeros);
        if (i % 50 == 0)
            expected += u"err %1\n"_s.arg(i, 5, 10, QChar(u'0'));
    }
    EXPECT_EQ(result.status, 7);
    EXPECT_GT(expected.size(), 400000);
    EXPECT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected);
}

// Past the limit the program is asked to terminate: status 15, earlier output kept.
TEST_F(ProcessRunnerTest, TimeLimitTerminatesAndKeepsEarlierOutput)
{
    const ProcessResult result = shell(u"echo before; echo also >&2; exec sleep 30"_s, 0.3);
    EXPECT_EQ(result.status, SIGTERM);
    EXPECT_EQ(result.output, u"before\nalso\n"_s);
}

// A program that ends within its limit is not touched by the later check.
TEST_F(ProcessRunnerTest, ProgramWithinItsLimitKeepsItsOwnStatus)
{
    const ProcessResult result = shell(u"echo done; exit 3"_s, 0.5);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, u"done\n"_s);
}

// A program that ignores the terminate request is killed after the grace.
TEST_F(ProcessRunnerTest, IgnoredTerminateRequestEndsInForcedKill)
{
    ProcessEngine &engine = ProcessEngine::shared();
    const double saved = engine.killGrace();
    engine.setKillGrace(0.3);
    const ProcessResult result = shell(u"trap '' TERM; echo ready; while :; do sleep 0.05; done"_s, 0.2);
    engine.setKillGrace(saved);
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_EQ(result.output, u"ready\n"_s);
}

// The program has exited but something it left behind holds the pipe: the call still ends
// at the limit, with the program's status and output.
TEST_F(ProcessRunnerTest, LeftoverHoldingThePipeEndsAtTheLimit)
{
    const ProcessResult result = shell(u"sleep 30 & echo $!; exit 4"_s, 0.5);
    EXPECT_EQ(result.status, 4);
    bool isPid = false;
    const int leftover = result.output.trimmed().toInt(&isPid);
    ASSERT_TRUE(isPid) << result.output.toStdString();
    // Not our child: it may have ended, and its pid gone to another process, by now.
    HomeProcesses::signal(leftover, SIGKILL, m_home.path());
}

struct Decoding {
    const char *name;
    QString printfFormat;
    int status;
    QString output;
    friend void PrintTo(const Decoding &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class DecodingTest : public ::testing::TestWithParam<Decoding>
{
protected:
    TempHome m_home;
};

// Output is UTF-8 or nothing; the status is reported either way.
TEST_P(DecodingTest, OutputIsValidUtf8OrEmpty)
{
    const Decoding &c = GetParam();
    const ProcessResult result = shell(u"printf '"_s + c.printfFormat + u"'; exit "_s + QString::number(c.status));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
}

const Decoding kDecodings[] = {
    { "Ascii", u"plain\\n"_s, 0, u"plain\n"_s },
    { "MultiByte", u"M\\303\\274sik \\342\\234\\223"_s, 0, u"Müsik ✓"_s },
    { "InvalidByte", u"ok \\377 more"_s, 3, u""_s },
    { "TruncatedSequence", u"ok \\342\\234"_s, 5, u""_s },
    { "Overlong", u"\\300\\257"_s, 0, u""_s },
    { "NoOutput", u""_s, 2, u""_s },
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodingTest, ::testing::ValuesIn(kDecodings), [](const auto &info) {
    return std::string(info.param.name);
});

// Extra variables are set over the application's environment; the application's own
// environment stays as it was.
TEST_F(ProcessRunnerTest, EnvironmentIsMergedOverTheApplications)
{
    const QSet<QString> before = ownEnvironment();
    const QByteArray ownPath = qgetenv("PATH");
    const QMap<QString, QString> env = { { u"PATH"_s, u"/opt/velmora-test/bin:/usr/bin"_s },
        { u"VELMORA_EXTRA"_s, u"a b $c 'd'"_s } };
    const ProcessResult merged = runAndWait(u"/usr/bin/env"_s, { u"-0"_s }, 30, env);
    ASSERT_EQ(merged.status, 0) << merged.output.toStdString();

    QSet<QString> expected;
    for (const QString &entry : before) {
        if (!entry.startsWith(u"PATH="_s))
            expected.insert(entry);
    }
    expected.insert(u"PATH=/opt/velmora-test/bin:/usr/bin"_s);
    expected.insert(u"VELMORA_EXTRA=a b $c 'd'"_s);
    EXPECT_EQ(environmentOf(merged.output), expected);

    EXPECT_EQ(qgetenv("PATH"), ownPath);
    EXPECT_FALSE(qEnvironmentVariableIsSet("VELMORA_EXTRA"));
    EXPECT_EQ(ownEnvironment(), before);

    const ProcessResult inherited = runAndWait(u"/usr/bin/env"_s, { u"-0"_s });
    EXPECT_EQ(environmentOf(inherited.output), before);
}

TEST_F(ProcessRunnerTest, InvalidVariableNameIsRefused)
{
    const ProcessResult result = runAndWait(u"/usr/bin/env"_s, {}, 30, { { u"A=B"_s, u"c"_s } });
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, u"Launch failed: The environment variable name \"A=B\" is not valid."_s);
}

// The completion comes back on the calling thread, through its event loop, not inside the call.
TEST_F(ProcessRunnerTest, CompletesOnTheCallingThreadLater)
{
    QObject context;
    bool done = false;
    QThread *ranOn = nullptr;
    runProcess(u"/bin/true"_s, {}, 30, {}, &context, [&](const ProcessResult &result) {
        ranOn = QThread::currentThread();
        done = true;
    });
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kProcessRunnerWaitMs));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

// A context that is gone by then gets no completion.
TEST_F(ProcessRunnerTest, DestroyedContextGetsNoCompletion)
{
    const QString mark = m_home.file(u"ran"_s);
    bool called = false;
    {
        QObject context;
        runProcess(
            kSh, { u"-c"_s, u"touch \"$0\""_s, mark }, 30, {}, &context, [&](const ProcessResult &) { called = true; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark); }, kProcessRunnerWaitMs));
    // Started after the first one has done its work, so normally it is delivered after it.
    const ProcessResult later = runAndWait(u"/bin/true"_s, {});
    EXPECT_EQ(later.status, 0);
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

// Calls in flight at once share nothing.
TEST_F(ProcessRunnerTest, ConcurrentCallsKeepTheirOwnResults)
{
    QObject context;
    constexpr int kCalls = 12;
    std::vector<std::optional<ProcessResult>> results(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        runProcess(kSh,
            { u"-c"_s,
                u"i=0; while [ $i -lt 200 ]; do echo \"$0\"; i=$((i+1)); done; exit $1"_s,
                u"call-%1"_s.arg(i),
                QString::number(i) },
            30,
            {},
            &context,
            [&results, i](const ProcessResult &r) { results[i] = r; });
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(results.begin(), results.end(), [](const auto &r) { return r.has_value(); }); },
        kProcessRunnerWaitMs));
    for (int i = 0; i < kCalls; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i]->status, i);
        EXPECT_EQ(results[i]->output, u"call-%1\n"_s.arg(i).repeated(200));
    }
}

// runScript runs the file with bash, its path first; a missing script gets bash's answer.
TEST_F(ProcessRunnerTest, ScriptRunsWithBash)
{
    const QString path = m_home.file(u"tool.sh"_s); // no execute bit, no shebang: bash runs it anyway
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("printf '%s|' \"$BASH_VERSION\" \"$0\" \"$@\"\nexit 4\n");
    script.close();

    QObject context;
    std::optional<ProcessResult> result;
    runScript(path, { u"a b"_s, u"$x"_s }, 30, {}, &context, [&](const ProcessResult &r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kProcessRunnerWaitMs));
    EXPECT_EQ(result->status, 4);
    const QStringList parts = result->output.split(u'|');
    ASSERT_EQ(parts.size(), 5) << result->output.toStdString();
    EXPECT_FALSE(parts[0].isEmpty());
    EXPECT_EQ(parts[1], path);
    EXPECT_EQ(parts[2], u"a b"_s);
    EXPECT_EQ(parts[3], u"$x"_s);

    std::optional<ProcessResult> missing;
    runScript(m_home.file(u"missing.sh"_s), {}, 30, {}, &context, [&](const ProcessResult &r) { missing = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.has_value(); }, kProcessRunnerWaitMs));
    EXPECT_EQ(missing->status, 127);
    EXPECT_TRUE(missing->output.contains(u"No such file or directory"_s)) << missing->output.toStdString();
}

} // namespace
