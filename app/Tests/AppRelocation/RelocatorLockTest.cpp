// The relocator lock against util-linux flock(1) in another process: taking a free lock, the
// in-process holder count, time limits (scaled on the real clock, and the default 60 s on a
// clock the test moves), junk and stale holder text that only makes the waiter retry, a holder
// killed with signal 9, a planted link and an unwritable state folder.
#include "AppRelocation/RelocatorLock.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include "Platform/TestHooks.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Another process that holds the lock with flock(1) until it is killed: bash takes the lock on
// descriptor 9 and then becomes sleep, so one process holds it and signal 9 frees it at once.
class Holder
{
public:
    explicit Holder(const QString &path)
    {
        m_process.start(u"bash"_s,
            { u"-c"_s, u"exec 9<>\"$1\" && flock -x 9 && echo locked && exec sleep 1000"_s, u"holder"_s, path });
        m_ready = m_process.waitForReadyRead(int(TestHooks::scaled(10s).count()))
            && m_process.readAllStandardOutput().startsWith("locked");
    }
    ~Holder()
    {
        kill();
    }
    bool ready() const
    {
        return m_ready;
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        HomeProcesses::signalChild(m_process, SIGKILL);
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

// Whether another process could take the lock right now (flock -n succeeds).
bool freeForOthers(const QString &path)
{
    return QProcess::execute(u"flock"_s, { u"-n"_s, path, u"true"_s }) == 0;
}

qint64 exitedPID()
{
    QProcess gone;
    gone.start(u"true"_s, QStringList {});
    gone.waitForFinished();
    return gone.processId();
}

class RelocatorLockTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        while (m_lock->isHeld())
            m_lock->release();
    }

    TempHome m_home;
    RelocatorLock *m_lock = &RelocatorLock::shared();
};

TEST_F(RelocatorLockTest, FreeLockIsTakenAndNamesThisProcess)
{
    const QString path = RelocatorLock::lockPath();
    EXPECT_TRUE(path.endsWith(u"/.velmora/state/apps-relocator/.lock"_s));
    ASSERT_TRUE(TreeFiles::writeFile(path, "a much longer text from an earlier holder\n", 0600));
    ASSERT_TRUE(m_lock->acquire(1).ok());
    EXPECT_EQ(FileChecks::contentOf(path), QByteArray::number(qint64(::getpid())) + '\n');
    EXPECT_EQ(m_lock->readHolderPID(), ::getpid());
    EXPECT_FALSE(freeForOthers(path));
    m_lock->release();
    EXPECT_TRUE(freeForOthers(path));
    // Released, the file still names the last holder.
    EXPECT_EQ(FileChecks::contentOf(path), QByteArray::number(qint64(::getpid())) + '\n');
    m_lock->release();
    EXPECT_FALSE(m_lock->isHeld());
}

TEST_F(RelocatorLockTest, NewFileIsPrivate)
{
    ASSERT_TRUE(m_lock->acquire(1).ok());
    EXPECT_EQ(FileChecks::modeOf(RelocatorLock::lockPath()), 0600);
}

TEST_F(RelocatorLockTest, InProcessHoldersAreCounted)
{
    const QString path = RelocatorLock::lockPath();
    ASSERT_TRUE(m_lock->acquire(1).ok());
    // A second holder is let in at once, even with no time to wait at all.
    ASSERT_TRUE(m_lock->acquire(0).ok());
    m_lock->release();
    EXPECT_TRUE(m_lock->isHeld());
    EXPECT_FALSE(freeForOthers(path));
    m_lock->release();
    EXPECT_FALSE(m_lock->isHeld());
    EXPECT_TRUE(freeForOthers(path));
}

TEST_F(RelocatorLockTest, ZeroLimitTimesOutAtOnceAfterMakingTheFile)
{
    for (double limit : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        QFile::remove(RelocatorLock::lockPath());
        const auto result = m_lock->acquire(limit);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::TimedOut);
        EXPECT_TRUE(QFile::exists(RelocatorLock::lockPath()));
        EXPECT_FALSE(m_lock->isHeld());
    }
}

TEST_F(RelocatorLockTest, OtherHolderForTheWholeLimit)
{
    const QString path = RelocatorLock::lockPath();
    Holder holder(path);
    ASSERT_TRUE(holder.ready());
    const double limit = 2.9 * TestHooks::timeScale();
    QElapsedTimer timer;
    timer.start();
    const auto result = m_lock->acquire(limit);
    const qint64 elapsed = timer.elapsed();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::TimedOut);
    EXPECT_EQ(result.error().message(),
        u"Apps Relocator: another relocate operation is in progress (waited %1s)."_s.arg(qint64(limit)));
    EXPECT_GE(elapsed, qint64(limit * 1000));
    EXPECT_FALSE(m_lock->isHeld());
}

// The default limit, on a clock the test moves: the waiter still waits just short of sixty
// seconds and gives up once they have passed. (The real clock's wait is the one above.)
TEST_F(RelocatorLockTest, OtherHolderForTheDefaultSixtySeconds)
{
    using Steady = std::chrono::steady_clock;
    struct Moved {
        std::atomic<Steady::rep> now { Steady::now().time_since_epoch().count() };
        std::atomic<int> reads { 0 };
    };
    const auto moved = std::make_shared<Moved>();
    m_lock->setClock([moved] {
        ++moved->reads;
        return Steady::time_point(Steady::duration(moved->now.load()));
    });
    const auto advance = [&](std::chrono::milliseconds step) {
        moved->now += std::chrono::duration_cast<Steady::duration>(step).count();
    };
    Holder holder(RelocatorLock::lockPath());
    ASSERT_TRUE(holder.ready());
    QFuture<Result<void, RelocatorLockError>> waiting = m_lock->acquireInBackground(RelocatorLock::kDefaultTimeoutSeconds);
    // Two more looks at the clock (the waiter has seen where it stands now), or the end.
    const auto looked = [&] {
        const int seen = moved->reads;
        return QTest::qWaitFor([&] { return moved->reads >= seen + 2 || waiting.isFinished(); },
            int(TestHooks::scaled(10s).count()));
    };
    // Whatever fails below, the waiter ends before the test does.
    const auto ended = qScopeGuard([&] {
        advance(24h);
        waiting.waitForFinished();
        m_lock->setClock({});
    });
    ASSERT_TRUE(looked());
    advance(59950ms);
    ASSERT_TRUE(looked());
    EXPECT_FALSE(waiting.isFinished()) << "gave up before the limit";
    advance(50ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isFinished(); }, int(TestHooks::scaled(10s).count())));
    const auto result = waiting.result();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::TimedOut);
    EXPECT_EQ(result.error().message(), u"Apps Relocator: another relocate operation is in progress (waited 60s)."_s);
}

TEST_F(RelocatorLockTest, HolderTextThatNamesNoLiveHolder)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<qint32> pid;
    };
    const Case cases[] = {
        { "Decimal", "4711\n", 4711 },
        { "PlusAndBlanks", "  +4711 \t\n", 4711 },
        { "Junk", "not a pid\n", std::nullopt },
        { "Empty", "", std::nullopt },
        { "Blanks", " \n\t", std::nullopt },
        { "TrailingWord", "4711 holder\n", std::nullopt },
        { "Zero", "0\n", std::nullopt },
        { "Negative", "-1\n", std::nullopt },
        { "OutOfRange", "99999999999\n", std::nullopt },
        { "NotUtf8", "47\xff\xfe", std::nullopt },
        { "Huge", QByteArray(1 << 20, '7'), std::nullopt },
        { "ExitedProcess", QByteArray::number(exitedPID()) + '\n', std::nullopt },
    };
    const QString path = RelocatorLock::lockPath();
    Holder holder(path);
    ASSERT_TRUE(holder.ready());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TreeFiles::writeFile(path, c.text, 0600));
        if (QByteArray(c.name) != "ExitedProcess") {
            EXPECT_EQ(m_lock->readHolderPID(), c.pid);
        }
        // The waiter keeps trying and never takes the lock from the live holder.
        const auto result = m_lock->acquire(0.2);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::TimedOut);
        EXPECT_FALSE(m_lock->isHeld());
        EXPECT_FALSE(freeForOthers(path));
    }
}

TEST_F(RelocatorLockTest, KilledHolderFreesTheLockAtOnce)
{
    const QString path = RelocatorLock::lockPath();
    Holder holder(path);
    ASSERT_TRUE(holder.ready());
    // No end to the wait but the holder's.
    QFuture<Result<void, RelocatorLockError>> waiting =
        m_lock->acquireInBackground(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(waiting.isFinished());
    QElapsedTimer timer;
    timer.start();
    holder.kill();
    waiting.waitForFinished();
    EXPECT_TRUE(waiting.result().ok());
    EXPECT_LT(timer.elapsed(), TestHooks::scaled(10s).count());
    EXPECT_EQ(FileChecks::contentOf(path), QByteArray::number(qint64(::getpid())) + '\n');
}

TEST_F(RelocatorLockTest, PlantedLinkIsNeverWrittenThrough)
{
    const QString victim = m_home.file(u"precious.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(victim, "keep me\n"));
    ASSERT_TRUE(TreeFiles::makeLink(victim, RelocatorLock::lockPath()));
    const auto result = m_lock->acquire(1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::OpenFailed);
    EXPECT_EQ(FileChecks::contentOf(victim), "keep me\n");
}

TEST(RelocatorLockUserTest, UnwritableStateFolderFailsToOpen)
{
    if (TestUser::isChild()) {
        const QString folder = QDir::homePath() + u"/.velmora/state/apps-relocator"_s;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const auto result = RelocatorLock::shared().acquire(1);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, RelocatorLockError::Kind::OpenFailed);
        EXPECT_EQ(result.error().message(), u"Apps Relocator: cannot open lock file (Permission denied)."_s);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome out = user.runCurrentTest(home);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
}

TEST(RelocatorLockErrorTest, Sentences)
{
    struct Case {
        RelocatorLockError error;
        QString sentence;
    };
    const Case cases[] = {
        { { RelocatorLockError::Kind::OpenFailed, u"Permission denied"_s, 0 },
            u"Apps Relocator: cannot open lock file (Permission denied)."_s },
        { { RelocatorLockError::Kind::FlockFailed, u"Bad file descriptor"_s, 0 },
            u"Apps Relocator: flock failed (Bad file descriptor)."_s },
        { { RelocatorLockError::Kind::TimedOut, QString(), 60 },
            u"Apps Relocator: another relocate operation is in progress (waited 60s)."_s },
        { { RelocatorLockError::Kind::TimedOut, QString(), 2.9 },
            u"Apps Relocator: another relocate operation is in progress (waited 2s)."_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.error.message(), c.sentence);
}

} // namespace
