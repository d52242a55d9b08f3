/*
 * Drives the process-wide privileged session through exchangeable runners and checks how exit
 * codes, output and prompts turn into outcomes. Most tests write small shell scripts into a
 * temporary home to play pkexec, sudo or the askpass program, install a runner for them with
 * setRunner(), then call run(), runReporting() or moveAsRoot(). The runner has to be in place
 * before the first command, and the fixture's TearDown() resets it because the session outlives
 * each test. One test adds a second thread to check that commands do not overlap, and the last
 * ones use the real sudo and pkexec where the machine allows it.
 */
#include "Foundation/PrivilegedSession.h"

#include <atomic>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "Platform/PkexecRunner.h"
#include "Platform/PrivilegedRunner.h"
#include "Platform/SudoAskpassRunner.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for waits on other threads. qWaitFor returns as soon as its condition holds, so a
// passing test does not spend this time.
constexpr int kPrivilegedSessionWaitMs = 60000;

// Returns void because ASSERT_TRUE leaves the function without a value. The file is closed before
// it is made executable and run, since Linux refuses to execute a file that is still open for
// writing. A script needs the read bits too, because its interpreter opens it by path.
void writeProgram(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
        | QFile::ReadGroup | QFile::ReadOther);
}

// A file that cannot be opened reads as empty, so compare the result only with text that is not
// empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the commands that reach the backend, i.e. got past the session's lock.
class CountingRunner final : public PrivilegedRunner
{
public:
    // The counter is a reference so that the test can still read it once the runner belongs to the
    // session. It has to outlive the last run().
    CountingRunner(std::unique_ptr<PrivilegedRunner> inner, std::atomic<int> &entered)
        : m_inner(std::move(inner))
        , m_entered(entered)
    {
    }
    PrivilegedRun run(const QString &shellLine) override
    {
        // Counted before the command is passed on, so a command that is still running is already
        // included.
        ++m_entered;
        return m_inner->run(shellLine);
    }

private:
    std::unique_ptr<PrivilegedRunner> m_inner;
    std::atomic<int> &m_entered;
};

// The real pkexec backend, with pkexec replaced by a program in the test's home: one that
// runs the same `/bin/sh -c <line>` as this process's user, or one that answers as pkexec does.
class PrivilegedSessionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A runner left in the shared session would carry over into the next test. TearDown() runs
        // before m_home is destroyed.
        PrivilegedSession::shared().setRunner(nullptr);
    }

    QString program(const QString &name, const QByteArray &text)
    {
        const QString path = m_home.file(name);
        writeProgram(path, text);
        return path;
    }

    void usePassThrough()
    {
        // exec replaces the script with the command and "$@" keeps each argument whole, so the
        // command's own output and exit code are what PkexecRunner sees.
        PrivilegedSession::shared().setRunner(
            std::make_unique<PkexecRunner>(program(u"pkexec"_s, "#!/bin/sh\nexec \"$@\"\n")));
    }

    TempHome m_home;
};

struct Command {
    const char *name;
    QString line;
    PrivilegedOutcome outcome;
    int status; // what the reporting call gives with its output
    QByteArray output;
    friend void PrintTo(const Command &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CommandTest : public PrivilegedSessionTest, public ::testing::WithParamInterface<Command>
{
};

TEST_P(CommandTest, OutcomeFollowsTheCommandsOwnStatus)
{
    usePassThrough();
    // Each line runs twice, once through run() and once through runReporting(), so a row's command
    // must give the same result when repeated.
    EXPECT_EQ(PrivilegedSession::shared().run(GetParam().line), GetParam().outcome);
    const PrivilegedReport report = PrivilegedSession::shared().runReporting(GetParam().line);
    EXPECT_EQ(report.outcome, GetParam().outcome);
    EXPECT_EQ(report.status, GetParam().status);
    EXPECT_EQ(report.output, GetParam().output) << "the marker line is not the command's";
    EXPECT_TRUE(report.started);
}

// The rows guard the split between a command's output and its status. "echo '__VLX__:0'; false"
// prints text that looks like a zero status, yet status 1 and the printed text are expected. In
// LongLineEndingInMarkerText, 8191 x's put the first underscore at byte 8192 and the rest after
// it. A trailing "#" would swallow anything appended on the same line, and "&" followed by ";" is
// a syntax error. The ls message goes to standard error, so the expected output is empty.
const Command kCommands[] = {
    { "Succeeds", u"true"_s, PrivilegedOutcome::Success, 0, {} },
    { "Fails", u"false"_s, PrivilegedOutcome::Failed, 1, {} },
    { "ExitsTwo", u"sh -c 'exit 2'"_s, PrivilegedOutcome::Failed, 2, {} },
    { "ExitsWithPkexecsCancelCode", u"sh -c 'exit 126'"_s, PrivilegedOutcome::Failed, 126, {} },
    { "PrintsBareMarkerThenFails", u"echo '__VLX__:0'; false"_s, PrivilegedOutcome::Failed, 1, "__VLX__:0\n" },
    { "PrintsNonceShapedMarkerThenFails",
        u"printf '\\n__VLX__:%s:0\\n' 00112233445566778899aabbccddeeff; false"_s,
        PrivilegedOutcome::Failed,
        1,
        "\n__VLX__:00112233445566778899aabbccddeeff:0\n" },
    { "PrintsFailureMarkerThenSucceeds", u"echo '__VLX__:1'; true"_s, PrivilegedOutcome::Success, 0, "__VLX__:1\n" },
    { "LongLineThenSucceeds",
        u"head -c 10000 /dev/zero | tr '\\0' x; true"_s,
        PrivilegedOutcome::Success,
        0,
        QByteArray(10000, 'x') },
    { "LongLineThenFails",
        u"head -c 10000 /dev/zero | tr '\\0' x; false"_s,
        PrivilegedOutcome::Failed,
        1,
        QByteArray(10000, 'x') },
    { "LongLineEndingInMarkerText",
        u"head -c 8191 /dev/zero | tr '\\0' x; printf '__VLX__:0'; false"_s,
        PrivilegedOutcome::Failed,
        1,
        QByteArray(8191, 'x') + "__VLX__:0" },
    { "NotUtf8Output", u"printf '\\377\\376\\n'; true"_s, PrivilegedOutcome::Success, 0, "\377\376\n" },
    { "TrailingComment", u"true # done"_s, PrivilegedOutcome::Success, 0, {} },
    { "TrailingBackground", u"true &"_s, PrivilegedOutcome::Success, 0, {} },
    { "ErrorOnStandardError", u"ls /nonexistent/velmora"_s, PrivilegedOutcome::Failed, 2, {} },
    { "SyntaxError", u"if then"_s, PrivilegedOutcome::Failed, 2, {} },
};

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandTest, ::testing::ValuesIn(kCommands), [](const auto &info) { return std::string(info.param.name); });

struct PkexecAnswer {
    const char *name;
    QByteArray program; // empty: pkexec is missing
    PrivilegedOutcome outcome;
    int status; // pkexec's own, -1 when it could not start

    friend void PrintTo(const PkexecAnswer &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class PkexecAnswerTest : public PrivilegedSessionTest, public ::testing::WithParamInterface<PkexecAnswer>
{
};

// pkexec's own exit codes when the command never ran.
TEST_P(PkexecAnswerTest, MapsToTheOutcome)
{
    const PkexecAnswer &c = GetParam();
    // For the row without a program, this path is never written, so starting it fails.
    const QString path = c.program.isEmpty() ? m_home.file(u"no-pkexec"_s) : program(u"pkexec"_s, c.program);
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(path));
    // The command would create the file "ran", so its absence at the end shows that neither call
    // got as far as running it.
    EXPECT_EQ(PrivilegedSession::shared().run(u"touch '%1'"_s.arg(m_home.file(u"ran"_s))), c.outcome);
    const PrivilegedReport report =
        PrivilegedSession::shared().runReporting(u"touch '%1'"_s.arg(m_home.file(u"ran"_s)));
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.started, c.status != -1);
    // The scripts write their messages to standard error, which must not show up in the report's
    // output.
    EXPECT_TRUE(report.output.isEmpty()) << report.output.toStdString();
    EXPECT_FALSE(QFile::exists(m_home.file(u"ran"_s)));
}

// Here 126 comes from pkexec itself and means Cancelled, whereas a command's own 126 in kCommands
// is Failed. The other codes are Failed as well.
const PkexecAnswer kPkexecAnswers[] = {
    { "DialogDismissed",
        "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
        PrivilegedOutcome::Cancelled,
        126 },
    { "NotAuthorized",
        "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
        PrivilegedOutcome::Failed,
        127 },
    { "OtherError", "#!/bin/sh\nexit 1\n", PrivilegedOutcome::Failed, 1 },
    { "Missing", "", PrivilegedOutcome::Failed, -1 },
};

INSTANTIATE_TEST_SUITE_P(Codes, PkexecAnswerTest, ::testing::ValuesIn(kPkexecAnswers), [](const auto &info) {
    return std::string(info.param.name);
});

// A cancelled prompt does not stick: the next command asks again and can succeed.
TEST_F(PrivilegedSessionTest, NextCommandAfterCancelAsksAgain)
{
    // Each command starts the script afresh, so this file carries the memory between them: the
    // first run finds it missing, creates it and exits 126, and the second finds it and runs the
    // command.
    const QString answers = m_home.file(u"answers"_s);
    // Dismissed the first time, then granted.
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(program(u"pkexec"_s,
        QStringLiteral("#!/bin/sh\nif [ ! -e '%1' ]; then : > '%1'; exit 126; fi\nexec \"$@\"\n")
            .arg(answers)
            .toUtf8())));
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Cancelled);
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Success);
}

// The folder's quote (and the shell's other special characters) stay inside its quoted path.
TEST_F(PrivilegedSessionTest, MoveAsRootMovesAFolderWithAQuoteInItsName)
{
    usePassThrough();
    // The first name would end a single-quoted shell string early. The second adds $HOME and
    // backticks, which a shell would expand if they slipped outside the quotes.
    for (const QString &name : { u"Team's Apps"_s, u"Team's \"$HOME\" `id` Apps"_s }) {
        SCOPED_TRACE(name.toStdString());
        const QString source = m_home.file(name);
        const QString destinationFolder = m_home.file(u"drive"_s);
        ASSERT_TRUE(QDir().mkpath(source + u"/Tool.app"_s));
        // Only the parent is created. If the destination itself existed as a folder, mv would put
        // the source inside it instead of giving it the new name.
        ASSERT_TRUE(QDir().mkpath(destinationFolder));
        QFile payload(source + u"/Tool.app/payload"_s);
        ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
        payload.write("data");
        payload.close();

        const QString destination = destinationFolder + u'/' + name;
        EXPECT_EQ(PrivilegedSession::shared().moveAsRoot(source, destination), PrivilegedOutcome::Success);
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_EQ(readAll(destination + u"/Tool.app/payload"_s), "data");
        QDir(destination).removeRecursively();
    }
}

TEST_F(PrivilegedSessionTest, MoveOfAMissingItemFails)
{
    usePassThrough();
    EXPECT_EQ(PrivilegedSession::shared().moveAsRoot(m_home.file(u"missing"_s), m_home.file(u"there"_s)),
        PrivilegedOutcome::Failed);
    // A failed move must leave nothing behind at the destination.
    EXPECT_FALSE(QFile::exists(m_home.file(u"there"_s)));
}

// Run as an ordinary user, the same move into a folder only root may write fails.
TEST_F(PrivilegedSessionTest, MoveWithoutTheRightsFails)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    const QString source = m_home.file(u"Team's Apps"_s);
    const QString rootOnly = m_home.file(u"root-only"_s);
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    // Others may enter and read the home. Without the execute bit here the test user could not
    // reach the folders at all, and the move would fail for that reason instead.
    QFile::setPermissions(
        m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(
        rootOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Supplementary groups are dropped along with the user and group ids, as they could still
    // grant access. The "--" ends setpriv's own options before the command.
    const QByteArray asUser = QStringLiteral("#!/bin/sh\nexec setpriv --reuid=%1 --regid=%2 --clear-groups -- \"$@\"\n")
                                  .arg(user.uid())
                                  .arg(user.gid())
                                  .toUtf8();
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(program(u"pkexec"_s, asUser)));
    // Shows that the switch of user works, so the failure that follows belongs to the move.
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Success);
    EXPECT_EQ(PrivilegedSession::shared().moveAsRoot(source, rootOnly + u"/Team's Apps"_s), PrivilegedOutcome::Failed);
    EXPECT_TRUE(QFile::exists(source));
}

// Whether the thread sleeps in a futex wait, as a thread blocked on a held mutex does.
bool sleepsInFutex(pid_t tid, bool &readable)
{
    // The kernel puts the number of the system call the thread is blocked in first on this line,
    // or the word "running". On x86-64 SYS_futex is 202, so a line starting with "202 " matches.
    QFile file(u"/proc/self/task/%1/syscall"_s.arg(tid));
    // Reported separately, so the caller can tell "not sleeping" from "cannot be seen here".
    readable = file.open(QIODevice::ReadOnly);
    if (!readable)
        return false;
    // "running" has no blank after it, only a line break, so the first field still needs trimming.
    const QByteArray first = file.readAll().split(' ').value(0).trimmed();
    return first == QByteArray::number(SYS_futex);
}

// While one command runs, a second thread's command waits at the session's lock and only
// reaches the backend after the first has ended.
TEST_F(PrivilegedSessionTest, CommandsFromTwoThreadsRunOneAfterTheOther)
{
    std::atomic<int> entered { 0 };
    PrivilegedSession::shared().setRunner(std::make_unique<CountingRunner>(
        std::make_unique<PkexecRunner>(program(u"pkexec"_s, "#!/bin/sh\nexec \"$@\"\n")), entered));
    const QString started = m_home.file(u"first-started"_s);
    const QString release = m_home.file(u"release"_s);
    const QString order = m_home.file(u"order"_s);

    // Both start as Failed so that a result that was never set cannot pass for Success. They are
    // read only after the joins.
    PrivilegedOutcome first = PrivilegedOutcome::Failed;
    PrivilegedOutcome second = PrivilegedOutcome::Failed;
    std::thread firstThread([&] {
        // "first-begin" is written before the started file appears, and the loop then keeps the
        // command alive until the release file exists.
        first = PrivilegedSession::shared().run(
            u"echo first-begin >> '%1'; : > '%2'; while [ ! -e '%3' ]; do sleep 0.01; done; echo first-end >> '%1'"_s
                .arg(order, started, release));
    });
    // The second thread must not start earlier, or its command could be the one that gets the lock
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, kPrivilegedSessionWaitMs));

    std::atomic<pid_t> secondTid { 0 };
    std::thread secondThread([&] {
        // The path under /proc needs the kernel's thread id, which std::thread::id does not give.
        // It is stored before run(), because this thread may block there.
        secondTid = static_cast<pid_t>(syscall(SYS_gettid));
        second = PrivilegedSession::shared().run(u"echo second >> '%1'"_s.arg(order));
    });
    bool readable = true;
    // Ends when the second command got through to the backend, when its thread sleeps in a futex,
    // or when /proc cannot be read. An id of 0 means the thread has not stored its own yet.
    const bool blocked = QTest::qWaitFor(
        [&] {
            return entered.load() > 1 || (secondTid.load() != 0 && sleepsInFutex(secondTid.load(), readable))
                || !readable;
        },
        kPrivilegedSessionWaitMs);
    // Taken before the release, since the second command may rightly enter as soon as the first
    // ends.
    const int enteredWhileFirstRuns = entered.load();
    // Creating the file is enough to end the first command's loop. It has to come before the
    // joins, which would otherwise wait forever.
    QFile(release).open(QIODevice::WriteOnly);
    firstThread.join();
    secondThread.join();
    // Skipped only after both joins, because destroying a std::thread that is still joinable ends
    // the process.
    if (!readable)
        GTEST_SKIP() << "/proc/self/task/<tid>/syscall is not readable here";

    EXPECT_TRUE(blocked);
    EXPECT_EQ(enteredWhileFirstRuns, 1) << "the second command reached the backend while the first ran";
    EXPECT_EQ(entered.load(), 2);
    EXPECT_EQ(first, PrivilegedOutcome::Success);
    EXPECT_EQ(second, PrivilegedOutcome::Success);
    // An overlap would put "second" between the first command's two lines.
    EXPECT_EQ(readAll(order), "first-begin\nfirst-end\nsecond\n");
}

// sudo -A: a prompt the user cancels reads as cancelled, a refused password as failed.
class SudoAskpassTest : public PrivilegedSessionTest
{
protected:
    // Asks through $SUDO_ASKPASS as sudo -A does; runs the command for the password "secret".
    QString fakeSudo()
    {
        // Both a failed prompt and a wrong password end in exit code 1, so that code alone cannot
        // tell them apart. $(...) strips the final line break, so an askpass that echoes "secret"
        // matches.
        return program(u"sudo"_s,
            "#!/bin/sh\n"
            "[ \"$1\" = -A ] && [ \"$2\" = -- ] || exit 64\n"
            "shift 2\n"
            "pw=$(\"$SUDO_ASKPASS\" '[sudo] password for user: ') || "
            "{ echo 'sudo: no password was provided' >&2; exit 1; }\n"
            "[ \"$pw\" = secret ] || { echo 'sudo: 1 incorrect password attempt' >&2; exit 1; }\n"
            "exec \"$@\"\n");
    }
    void useAskpass(const QByteArray &askpass)
    {
        PrivilegedSession::shared().setRunner(
            std::make_unique<SudoAskpassRunner>(fakeSudo(), program(u"askpass"_s, askpass)));
    }
};

TEST_F(SudoAskpassTest, CancelledPrompt)
{
    // The pieces join into a script that creates the file whose path is in that variable and then
    // fails. That file sets this case apart from WrongPassword.
    useAskpass(QByteArray("#!/bin/sh\n: > \"$") + SudoAskpassRunner::kCancelledVariable + "\"\nexit 1\n");
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Cancelled);
}

TEST_F(SudoAskpassTest, WrongPassword)
{
    useAskpass("#!/bin/sh\necho guess\n");
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Failed);
}

TEST_F(SudoAskpassTest, RightPassword)
{
    useAskpass("#!/bin/sh\necho secret\n");
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Success);
    // The password is accepted here too, so Failed comes from the command's own status.
    EXPECT_EQ(PrivilegedSession::shared().run(u"false"_s), PrivilegedOutcome::Failed);
}

// The real sudo: root is never asked for a password, so the command runs.
TEST_F(SudoAskpassTest, RealSudoAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "sudo would ask for a password: needs root";
    // The askpass path is never created, as no prompt is expected.
    PrivilegedSession::shared().setRunner(
        std::make_unique<SudoAskpassRunner>(u"/usr/bin/sudo"_s, m_home.file(u"no-askpass"_s)));
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Success);
    // A shell function exists only inside a shell, so this line works only if it reaches one
    // whole. Its status 3 must then read as Failed.
    EXPECT_EQ(PrivilegedSession::shared().run(u"exit_with() { return $1; }; exit_with 3"_s), PrivilegedOutcome::Failed);
}

// The real pkexec, where a polkit service answers on the system bus.
TEST_F(PrivilegedSessionTest, RealPkexec)
{
    if (!PkexecRunner::polkitReachable())
        GTEST_SKIP() << "no polkit service is reachable on the system bus";
    if (geteuid() != 0)
        GTEST_SKIP() << "pkexec would need an authentication agent: needs root";
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(u"/usr/bin/pkexec"_s));
    // Success and failure are both tried, so an outcome that ignored the command's status would be
    // noticed.
    EXPECT_EQ(PrivilegedSession::shared().run(u"true"_s), PrivilegedOutcome::Success);
    EXPECT_EQ(PrivilegedSession::shared().run(u"false"_s), PrivilegedOutcome::Failed);
}

} // namespace
