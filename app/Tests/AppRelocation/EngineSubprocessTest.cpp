// The engine's program runner with real programs: output on success, the failure text taken
// from standard error or standard output, invalid UTF-8, a program that ignores the terminate
// request at its limit, a program that cannot start, one killed by a signal, and megabytes on
// both channels that never stall it.
#include "AppRelocation/EngineSubprocess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

// Scripts run through /bin/sh make programs end in chosen ways, and the tests read back what the
// runner makes of each ending. A run gives a Result holding either the program's output or a
// SubprocessError, which is a variant: EngineError for a program that started and went wrong,
// LaunchError for one that did not start. shell() runs a script and scales its limit for slow
// machines, and engineError() picks the first kind of failure out of the result. Tests that need
// another program, label or an exact limit call the runner directly.
Result<QString, SubprocessError> shell(const QString &script, double limit = 30)
{
    return EngineSubprocess::run(u"/bin/sh"_s, { u"-c"_s, script }, limit * TestHooks::timeScale(), u"probe"_s);
}

// The pointer points into the result passed in, so that result must be a named variable that
// outlives it. Null means success or a LaunchError; the callers assert on it before reading.
const EngineError *engineError(const Result<QString, SubprocessError> &result)
{
    return result.ok() ? nullptr : std::get_if<EngineError>(&result.error());
}

TEST(EngineSubprocessTest, OutcomesOfRealPrograms)
{
    // A row sets either output or exit. The loop dereferences exit whenever output is empty, so a
    // failure row must give it a number.
    struct Case {
        const char *name;
        QString script;
        std::optional<QString> output; // success
        std::optional<int> exit; // failure
        QString failureText;
    };
    const Case cases[] = {
        { "StatusZero", u"printf 'hello\\nworld'; printf 'noise' >&2"_s, u"hello\nworld"_s, {}, {} },
        { "StatusZeroSilent", u"true"_s, u""_s, {}, {} },
        { "StatusZeroInvalidUtf8", u"printf 'ok\\377\\376'"_s, u""_s, {}, {} },
        { "ExitThreeStdoutOnly", u"printf 'only stdout'; exit 3"_s, {}, 3, u"only stdout"_s },
        { "StderrWins", u"printf out; printf err >&2; exit 1"_s, {}, 1, u"err"_s },
        { "InvalidStderrFallsBack", u"printf out; printf '\\377' >&2; exit 1"_s, {}, 1, u"out"_s },
        { "BothInvalid", u"printf '\\377'; printf '\\376' >&2; exit 4"_s, {}, 4, u""_s },
        { "KilledBySignal", u"kill -9 $$"_s, {}, 9, u""_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = shell(c.script);
        if (c.output) {
            ASSERT_TRUE(result.ok()) << describe(result.error()).toStdString();
            EXPECT_EQ(result.value(), *c.output);
            continue;
        }
        const EngineError *error = engineError(result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), EngineError::Kind::SubprocessFailed);
        // For the script that kills itself, the status is the signal number: kill -9 gives 9.
        EXPECT_EQ(error->exitStatus(), *c.exit);
        EXPECT_EQ(error->output(), c.failureText);
        // Row ExitThreeStdoutOnly reads "probe failed (exit 3): only stdout". With no usable text
        // the sentence ends right after the colon and space.
        EXPECT_EQ(error->description(), u"probe failed (exit %1): "_s.arg(*c.exit) + c.failureText);
    }
}

TEST(EngineSubprocessTest, ArgumentsReachTheProgramAsTheyAre)
{
    // A shell in between would run the first item and split or unquote others. printf repeats its
    // format for each argument, so every item comes back followed by one bar.
    const QStringList odd { u"$(touch /tmp/never)"_s, u"-leading dash"_s, u"tab\there"_s, u"line\nfeed"_s, u"'\""_s };
    const auto result = EngineSubprocess::run(u"/usr/bin/printf"_s, QStringList { u"%s|"_s } + odd, 10, u"printf"_s);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), odd.join(u'|') + u'|');
}

TEST(EngineSubprocessTest, ProgramIgnoringTerminateIsKilledAfterTheGrace)
{
    const double limit = 1.0 * TestHooks::timeScale();
    QElapsedTimer timer;
    timer.start();
    // An ignored signal stays ignored across exec, so sleep does not react to the terminate
    // request either. The exec also keeps the same process, so killing it leaves no sleep behind.
    const auto result = EngineSubprocess::run(
        u"/bin/sh"_s, { u"-c"_s, u"trap '' TERM; echo started; exec sleep 30"_s }, limit, u"mdimport"_s);
    const qint64 elapsed = timer.elapsed();
    const EngineError *error = engineError(result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), EngineError::Kind::SubprocessTimeout);
    EXPECT_EQ(error->text(), u"mdimport"_s);
    EXPECT_EQ(error->seconds(), limit);
    // Asked at the limit, killed the grace later: not before, and long before sleep would end.
    EXPECT_GE(elapsed, qint64((limit + EngineSubprocess::kKillGraceSeconds) * 1000) - 20);
    // The upper bound allows three scaled seconds for a busy machine.
    EXPECT_LT(elapsed,
        qint64((limit + EngineSubprocess::kKillGraceSeconds) * 1000)
            + TestHooks::scaled(std::chrono::milliseconds(3000)).count());
}

TEST(EngineSubprocessTest, TimeoutSentenceNamesTheLimit)
{
    const auto result = EngineSubprocess::run(u"/bin/sleep"_s, { u"30"_s }, 0.3, u"killall-Dock"_s);
    const EngineError *error = engineError(result);
    ASSERT_NE(error, nullptr);
    // A limit of 0.3 seconds is shown as 0s. It is passed unscaled, because a scaled limit could
    // change the figure in the sentence.
    EXPECT_EQ(error->description(), u"killall-Dock timed out after 0s. Move rolled back."_s);
}

TEST(EngineSubprocessTest, MissingProgramIsALaunchError)
{
    const auto result = EngineSubprocess::run(u"/nonexistent/lsregister"_s, {}, 5, u"lsregister"_s);
    ASSERT_FALSE(result.ok());
    const auto *launch = std::get_if<LaunchError>(&result.error());
    // Here engineError() would return null, as the variant holds its other alternative.
    ASSERT_NE(launch, nullptr);
    EXPECT_FALSE(launch->reason.isEmpty());
    EXPECT_EQ(describe(result.error()), launch->reason);
}

TEST(EngineSubprocessTest, MegabytesOnBothChannelsNeverStall)
{
    // Each stream is far larger than a pipe holds. A runner that drained standard output first
    // would leave the script blocked on standard error; the second script swaps the order to catch
    // the reverse.
    const auto ok = shell(u"head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 6000000 /dev/zero | tr '\\0' o"_s);
    ASSERT_TRUE(ok.ok()) << describe(ok.error()).toStdString();
    EXPECT_EQ(ok.value().size(), 6000000);
    const auto failed =
        shell(u"head -c 6000000 /dev/zero | tr '\\0' o; head -c 3000000 /dev/zero | tr '\\0' e >&2; exit 1"_s);
    const EngineError *error = engineError(failed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->output(), QString(3000000, u'e'));
    // The error keeps all 3,000,000 characters, but its sentence quotes just the first 200.
    EXPECT_EQ(error->description(), u"probe failed (exit 1): "_s + QString(200, u'e'));
}

TEST(EngineSubprocessTest, BackgroundRunGivesTheSameResult)
{
    // This thread blocks until the future is done, so the run cannot depend on this thread's event
    // loop.
    auto future = EngineSubprocess::runSubprocess(u"/bin/sh"_s, { u"-c"_s, u"printf done"_s }, 10, u"sh"_s);
    future.waitForFinished();
    ASSERT_TRUE(future.result().ok());
    EXPECT_EQ(future.result().value(), u"done"_s);
}

} // namespace
