#include "Platform/ProcessEngine.h"

#include <csignal>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "Platform/UniqueFd.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char *kHelperVariable = "VELMORA_ENGINE_HELPER_PID_FILE";

ProcessEngine::Request shellRequest(const QString &script, const QStringList &extra = {})
{
    ProcessEngine::Request request;
    request.launchPath = u"/bin/sh"_s;
    request.args = QStringList { u"-c"_s, script } + extra;
    request.timeoutSeconds = 30;
    return request;
}

// Children are started by the engine's own long-lived thread: one started for a thread that
// ends at once keeps running (the death signal follows the thread that started a child).
TEST(ProcessEngineTest, ChildOutlivesTheThreadThatAskedForIt)
{
    TempHome home;
    const QString release = home.file(u"release"_s);
    std::promise<ProcessEngine::Finished> finished;
    std::thread asker([&] {
        ProcessEngine::shared().start(
            shellRequest(u"while [ ! -e \"$0\" ]; do sleep 0.01; done; echo alive"_s, { release }),
            [&finished](ProcessEngine::Finished f) { finished.set_value(std::move(f)); });
    });
    asker.join();
    QFile(release).open(QIODevice::WriteOnly);
    const ProcessEngine::Finished result = finished.get_future().get();
    EXPECT_TRUE(result.launched);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "alive\n");
}

// A discarded standard error reaches neither the output nor ours, however much there is.
TEST(ProcessEngineTest, DiscardedErrorOutputNeverFillsAPipe)
{
    ProcessEngine::Request request = shellRequest(u"head -c 300000 /dev/zero >&2; echo done"_s);
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished result = ProcessEngine::shared().runToEnd(std::move(request));
    EXPECT_TRUE(result.launched);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "done\n");
    EXPECT_FALSE(result.timedOut);
}

// A captured standard error has a pipe of its own, read alongside standard output: much of
// both never stalls the child, and neither stream leaks into the other.
TEST(ProcessEngineTest, CapturedErrorOutputStaysApartAndNeverStalls)
{
    ProcessEngine::Request request
        = shellRequest(u"head -c 700000 /dev/zero | tr '\\0' e >&2; head -c 700000 /dev/zero | tr '\\0' o"_s);
    request.mergeStderr = false;
    request.captureStderr = true;
    const ProcessEngine::Finished result = ProcessEngine::shared().runToEnd(std::move(request));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, QByteArray(700000, 'o'));
    EXPECT_EQ(result.errorOutput, QByteArray(700000, 'e'));
}

// Input bytes wait in the child's standard input, which then ends; too many are refused.
TEST(ProcessEngineTest, InputIsTheChildsWholeStandardInput)
{
    for (const QByteArray &input : { QByteArray(), QByteArray("one line\n"), QByteArray(200000, 'i') }) {
        SCOPED_TRACE(input.size());
        ProcessEngine::Request request = shellRequest(u"cat"_s);
        request.input = input;
        const ProcessEngine::Finished result = ProcessEngine::shared().runToEnd(std::move(request));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, input);
    }
    ProcessEngine::Request tooMuch = shellRequest(u"cat"_s);
    tooMuch.input = QByteArray(ProcessEngine::kMaxInput + 1, 'x');
    const ProcessEngine::Finished refused = ProcessEngine::shared().runToEnd(std::move(tooMuch));
    EXPECT_FALSE(refused.launched);
    EXPECT_FALSE(refused.launchError.isEmpty());
}

// A child that ignores the terminate request is killed after its own grace, and the result
// says the limit passed; one that ends in time says it did not.
TEST(ProcessEngineTest, OwnKillGraceAndTimedOutFlag)
{
    ProcessEngine::Request stubborn = shellRequest(u"trap '' TERM; exec sleep 60"_s);
    stubborn.timeoutSeconds = 0.1;
    stubborn.killGraceSeconds = 0.2;
    const ProcessEngine::Finished killed = ProcessEngine::shared().runToEnd(std::move(stubborn));
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.status, SIGKILL);

    ProcessEngine::Request quick = shellRequest(u"exit 3"_s);
    quick.timeoutSeconds = 30;
    const ProcessEngine::Finished ended = ProcessEngine::shared().runToEnd(std::move(quick));
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.status, 3);
}

// When the application dies, its children are asked to terminate.
TEST(ProcessEngineTest, ChildIsTerminatedWhenTheApplicationDies)
{
    const QString helperPidFile = qEnvironmentVariable(kHelperVariable);
    if (!helperPidFile.isEmpty()) {
        // The application that dies: start a child, wait until it runs, exit without ending it.
        ProcessEngine::shared().start(shellRequest(u"exec sleep 60"_s), [](ProcessEngine::Finished) {});
        ProcessEngine::shared().start(
            shellRequest(u"pgrep -P \"$0\" -x sleep > \"$1\""_s, { QString::number(getpid()), helperPidFile }),
            [](ProcessEngine::Finished) {});
        for (int i = 0; i < 1000 && QFile(helperPidFile).size() == 0; ++i)
            QThread::msleep(10);
        std::_Exit(QFile(helperPidFile).size() > 0 ? 0 : 1);
    }

    TempHome home;
    const QString pidFile = home.file(u"child.pid"_s);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHelperVariable), pidFile);
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(),
        { u"--gtest_filter=ProcessEngineTest.ChildIsTerminatedWhenTheApplicationDies"_s });
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAll().toStdString();

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    bool isPid = false;
    const int pid = file.readAll().trimmed().toInt(&isPid);
    ASSERT_TRUE(isPid);
    const UniqueFd child(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!child.valid()) {
        EXPECT_EQ(errno, ESRCH);
        return; // already gone
    }
    pollfd exited { child.get(), POLLIN, 0 };
    EXPECT_EQ(poll(&exited, 1, 30000), 1) << "the child kept running after the application died";
    if (poll(&exited, 1, 0) != 1)
        kill(pid, SIGKILL);
}

} // namespace
