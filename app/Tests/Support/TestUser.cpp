/*
 * Creates or finds an unprivileged system account and runs programs under it. The account is
 * looked up once per process and shared by all TestUser objects; an empty skip reason means it can
 * be used. A Home gives that account a folder it owns, and prepare() combines the environment and
 * arranges the switch of user in the forked child. run() builds on prepare(), and runCurrentTest()
 * builds on run() by starting this same test program with a filter and a marker variable.
 */
#include "TestUser.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char *kChildVariable = "VELMORA_TEST_USER_CHILD";
// Serialises our own useradd calls across test programs; useradd's own lock on
// /etc/passwd still makes an unrelated concurrent writer fail with status 10.
constexpr const char *kLockPath = "/tmp/velmora-test-user.lock";
constexpr int kUseraddCannotLock = 10;
constexpr int kUseraddNameInUse = 9;

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QString skipReason;
};

// A return of zero with a null result means there is no such user, so both are checked. Only the
// numeric ids are copied out, as the entry's strings live in the local buffer.
bool lookUp(Account &account)
{
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(TestUser::kName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    return true;
}

// Sets status to useradd's exit code, or to -1 when it did not start, ran past 60 seconds or
// crashed. The returned text ends up in the skip reason.
QString runUseradd(int &status)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"useradd"_s,
        { u"--system"_s,
            u"--user-group"_s,
            u"--no-create-home"_s,
            u"--home-dir"_s,
            u"/nonexistent"_s,
            u"--shell"_s,
            u"/usr/sbin/nologin"_s,
            u"--comment"_s,
            u"Velmora tests"_s,
            QString::fromLatin1(TestUser::kName) });
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        status = -1;
        return process.errorString();
    }
    status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

Account ensureAccount()
{
    Account account;
    // Tested before the lookup: even an existing account is of no use to a process that may not
    // switch to it.
    if (::geteuid() != 0) {
        account.skipReason = u"the unprivileged test user needs root to be created and switched to; skipped"_s;
        return account;
    }
    if (lookUp(account))
        return account;

    // Waits here while another test program creates the account. If the file cannot be opened, the
    // work goes on without the lock.
    const int lock = ::open(kLockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    QString output;
    int status = 0;
    // The lookup comes before each attempt, so a program that waited for the lock finds the new
    // account and never runs useradd. Success and "name in use" both go back to that lookup; a
    // locked password file is retried after a pause, at most 40 × 250 ms = 10 s of sleeping; other
    // codes give up.
    for (int attempt = 0; attempt < 40 && !lookUp(account); ++attempt) {
        output = runUseradd(status);
        if (status == 0 || status == kUseraddNameInUse)
            continue;
        if (status != kUseraddCannotLock)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const bool found = lookUp(account);
    // Closing the descriptor releases the lock; it is close-on-exec, so useradd does not hold on
    // to it.
    if (lock >= 0)
        ::close(lock);
    if (!found)
        account.skipReason = u"users cannot be created here (useradd exited %1: %2); skipped"_s.arg(status).arg(output);
    return account;
}

const Account &account()
{
    // The result is kept for the life of the process, a failure included, so useradd is not tried
    // again for each test.
    static const Account s_account = ensureAccount();
    return s_account;
}

} // namespace

TestUser::TestUser()
{
    const Account &shared = account();
    m_uid = shared.uid;
    m_gid = shared.gid;
    m_skipReason = shared.skipReason;
}

bool TestUser::isAvailable() const
{
    return m_skipReason.isEmpty();
}

QString TestUser::skipReason() const
{
    return m_skipReason;
}

uid_t TestUser::uid() const
{
    return m_uid;
}

gid_t TestUser::gid() const
{
    return m_gid;
}

void TestUser::prepare(QProcess &process, const Home &home, const QProcessEnvironment &extra) const
{
    // Later inserts replace earlier ones: the home's variables override this program's, and
    // `extra` overrides both.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment homeVariables = home.environment();
    for (const QString &name : homeVariables.keys())
        environment.insert(name, homeVariables.value(name));
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    // Plain copies for the lambda, which runs at start time and so does not depend on this object
    // still existing.
    const bool available = isAvailable();
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([available, uid, gid] {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // setgroups replaces the inherited supplementary groups with the one. If a step fails, the
        // child exits with 126 rather than run the program with the wrong rights.
        if (!available || ::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
}

TestUser::Outcome TestUser::run(const QString &program,
    const QStringList &args,
    const Home &home,
    const QProcessEnvironment &extra,
    int timeoutMs) const
{
    Outcome outcome;
    QProcess process;
    prepare(process, home, extra);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted()) {
        outcome.output = process.errorString().toUtf8();
        return outcome;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end, so that the output it left can be read. `finished`
        // stays false and the exit code stays -1.
        process.waitForFinished();
        outcome.output = process.readAll() + "\n(killed after the time limit)";
        return outcome;
    }
    outcome.finished = true;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAll();
    return outcome;
}

TestUser::Outcome TestUser::runCurrentTest(const Home &home, const QProcessEnvironment &extra, int timeoutMs) const
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return { false, -1, "runCurrentTest() called outside a test" };
    const QString name = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QProcessEnvironment environment = extra;
    // Set after `extra` is copied, so the caller's variables cannot hide the marker that isChild()
    // looks for.
    environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
    // A disabled test run on purpose (its parent runs with the disabled ones) runs in the child too.
    Outcome outcome = run(QCoreApplication::applicationFilePath(),
        { u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter="_s + name }, home, environment, timeoutMs);
    // A filter that matched nothing would pass silently.
    if (outcome.finished && !outcome.output.contains("[ RUN      ] " + name.toUtf8())) {
        outcome.exitCode = -1;
        outcome.output.prepend("the child ran no test named " + name.toUtf8() + "\n");
    }
    return outcome;
}

bool TestUser::isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

TestUser::Home::Home(const TestUser &user)
    : m_dir(QDir::tempPath() + u"/velmora-user-home-XXXXXX"_s)
{
    // Leaving the environment empty is what marks the home as invalid.
    if (!m_dir.isValid() || !user.isAvailable())
        return;
    for (const auto &[name, value] : TempHome::layOut(m_dir.path()))
        m_environment.insert(QString::fromLatin1(name), value);
    m_environment.insert(u"USER"_s, QString::fromLatin1(kName));
    m_environment.insert(u"LOGNAME"_s, QString::fromLatin1(kName));
    // The list starts with the home itself, which the iterator does not return. Ownership is
    // handed over after layOut() so that its folders are included; left to root, the 0700 ones
    // would shut the user out.
    QStringList paths { m_dir.path() };
    QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // lchown acts on a link itself, not on its target.
    for (const QString &path : paths)
        ::lchown(QFile::encodeName(path).constData(), user.uid(), user.gid());
}

bool TestUser::Home::isValid() const
{
    return !m_environment.isEmpty();
}

QString TestUser::Home::path() const
{
    return m_dir.path();
}

QString TestUser::Home::file(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}

QProcessEnvironment TestUser::Home::environment() const
{
    return m_environment;
}
