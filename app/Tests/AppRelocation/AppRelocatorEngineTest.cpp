// The engine queue with a scripted job runner in place of the nine-step machine and the real relocator lock: order,
// duplicates, batch counters, failures that never stop later jobs, queue positions, the job
// statistics and log lines, the lock held through each run, and another process holding the
// lock so that each job fails after its own wait while the interface thread stays free.
#include "AppRelocation/AppRelocatorEngine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "AppRelocation/RelocatorLock.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Relocation/MoveManifest.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// The same name gives the same id, which is how the tests request an app twice: "A" becomes
// com.example.a at /Applications/A.app. Nothing has to exist there, since the runner touches no
// files.
AppEntry app(const QString &name)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name.toLower();
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.bundleID = entry.id;
    return entry;
}

// Upper limit for a wait, not a delay: qWaitFor returns as soon as its condition holds. It is
// scaled so that slow machines get more time.
int waitMs()
{
    return int(TestHooks::scaled(20s).count());
}

// Plays a script per application id instead of moving anything; an app without one succeeds.
class ScriptedRunner
{
public:
    // Wait leaves the job running until the test calls finishWaiting, which lets a test look at
    // the engine in the middle of a job.
    enum class Step { Succeed, Fail, Wait };
    // The reason is used by Fail alone.
    struct Script {
        Step step = Step::Succeed;
        QString reason;
    };
    using Done = std::function<void(std::optional<QString>)>;

    // The returned function holds a pointer to this object, so the runner has to outlive the
    // engine that calls it.
    AppRelocatorEngine::JobRunner runner()
    {
        return [this](const EngineJob &job, Done done) {
            // Noted before the script is chosen, so the list holds every job that was started, in
            // order, including failed and waiting ones.
            m_ran.push_back(job.id);
            const auto found = m_scripts.find(job.entry.id);
            // A copy, read when the job starts: a script changed between two batches applies to
            // the next run.
            const Script script = found == m_scripts.end() ? Script {} : found->second;
            switch (script.step) {
            case Step::Succeed:
                // Later, as real awaited steps end: never inside the engine's own call.
                QTimer::singleShot(0, [done] { done(std::nullopt); });
                return;
            case Step::Fail:
                // The reason is copied into the callback, since the local script is gone by the
                // time the timer fires.
                QTimer::singleShot(0, [done, reason = script.reason] { done(reason); });
                return;
            case Step::Wait:
                // The engine's callback is kept by app id, so the test can end this job without
                // knowing its job id.
                m_waiting[job.entry.id] = std::move(done);
                return;
            }
        };
    }
    // Replaces an earlier script for the same id; scripts stay in force until replaced.
    void script(const QString &appID, Script script)
    {
        m_scripts[appID] = std::move(script);
    }
    const std::vector<QUuid> &ranJobs() const
    {
        return m_ran;
    }
    // Ends a waiting job, with nullopt for success. Returns false if no job of that app is
    // waiting, which a test should assert on.
    bool finishWaiting(const QString &appID, std::optional<QString> failure)
    {
        const auto found = m_waiting.find(appID);
        if (found == m_waiting.end())
            return false;
        Done done = std::move(found->second);
        // Erased before the call, because ending a job can lead to the next one: if that were to
        // wait under the same id, erasing afterwards would throw away its callback.
        m_waiting.erase(found);
        done(std::move(failure));
        return true;
    }
    bool isWaiting(const QString &appID) const
    {
        return m_waiting.contains(appID);
    }

private:
    std::map<QString, Script> m_scripts;
    std::vector<QUuid> m_ran;
    std::map<QString, Done> m_waiting;
};

using Step = ScriptedRunner::Step;

class AppRelocatorEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called for its effect alone: the shared lock object exists before the test body starts.
        RelocatorLock::shared();
    }

    QUuid enqueue(const QString &name)
    {
        return m_engine.enqueue(app(name), u"/media/fast/VELM-Mac/Apps"_s, AppClassificationResult {}, false);
    }
    // Waiting has to turn the event loop, since the scripted results arrive through timers.
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !m_engine.isBusy(); }, waitMs());
    }
    // Works only for apps scripted to Wait; the others are not entered in the waiting map, and the
    // call would run into its time limit.
    bool waitRunning(const QString &name)
    {
        return QTest::qWaitFor([this, &name] { return m_runner.isWaiting(app(name).id); }, waitMs());
    }
    // The pointer leads into the live store, so its numbers change as jobs run. It is null before
    // the first relocator job.
    static const BackgroundJob *relocatorStats()
    {
        const auto &jobs = BackgroundJobsStore::shared().jobs();
        const auto found = jobs.find(JobKind::AppsRelocator);
        return found == jobs.end() ? nullptr : &found->second;
    }

    // Declared first, so the temporary home is in place before the engine is built and is removed
    // last.
    TempHome m_home;
    ScriptedRunner m_runner;
    // Declared after the runner whose function it holds, and so destroyed before it.
    AppRelocatorEngine m_engine { m_runner.runner() };
};

TEST_F(AppRelocatorEngineTest, FailureInTheMiddleOfABatch)
{
    m_runner.script(app(u"B"_s).id, { Step::Fail, u"ditto failed (exit 1): disk full"_s });
    const BackgroundJob *before = relocatorStats();
    // The store is shared by the whole process, so earlier tests may have counted runs already.
    // The numbers are copied now and compared as differences later.
    const qint64 runsBefore = before ? before->totalRuns : 0;
    const qint64 failedBefore = before ? before->failed : 0;
    SystemLog::Capture log;
    const QUuid a = enqueue(u"A"_s);
    const QUuid b = enqueue(u"B"_s);
    const QUuid c = enqueue(u"C"_s);
    // No event loop has turned since the first request, so all three jobs still belong to one
    // unfinished batch.
    EXPECT_TRUE(m_engine.isBusy());
    EXPECT_EQ(m_engine.batchTotal(), 3);
    ASSERT_TRUE(waitIdle());

    // C comes after the failed B: a failure doesn't end the batch.
    EXPECT_EQ(m_runner.ranJobs(), (std::vector<QUuid> { a, b, c }));
    EXPECT_EQ(m_engine.batchTotal(), 3);
    // Done counts failed jobs as well: three ended, one of them with a failure.
    EXPECT_EQ(m_engine.batchDone(), 3);
    EXPECT_EQ(m_engine.batchFailed(), 1);
    EXPECT_EQ(m_engine.lastFailures(),
        (std::map<QString, QString> { { app(u"B"_s).id, u"ditto failed (exit 1): disk full"_s } }));
    // The single message puts the app's name in front, while the map above holds the bare reason
    // under the app id.
    EXPECT_EQ(m_engine.lastFailureMessage(), u"B: ditto failed (exit 1): disk full"_s);
    EXPECT_FALSE(m_engine.currentJob());
    EXPECT_FALSE(m_engine.currentJobStartedAt());
    EXPECT_TRUE(
        log.contains(u"Velmora: relocator job "_s + uuidText(b) + u" failed: ditto failed (exit 1): disk full"_s));
    EXPECT_FALSE(RelocatorLock::shared().isHeld());

    const BackgroundJob *stats = relocatorStats();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->totalRuns - runsBefore, 3);
    EXPECT_EQ(stats->failed - failedBefore, 1);
    // The outcome and summary are those of the last job, C, so they read as a success although B
    // failed.
    EXPECT_EQ(stats->lastOutcome, JobOutcome::Ok);
    EXPECT_EQ(stats->lastSummary, u"Moved “C” to your fast drive and kept it working."_s);
    // Searched, not compared as a whole, since issues from earlier runs may still be in the list.
    EXPECT_TRUE(std::any_of(stats->issues.cbegin(), stats->issues.cend(), [](const BackgroundIssue &issue) {
        return issue.message == u"B: ditto failed (exit 1): disk full"_s && issue.itemName == u"B"_s;
    }));
    EXPECT_FALSE(BackgroundJobsStore::shared().runningKinds().contains(JobKind::AppsRelocator));
}

TEST_F(AppRelocatorEngineTest, DuplicatesPositionsAndCounters)
{
    // A stays running until it is told to end, which keeps B and C in the queue for the checks
    // below.
    m_runner.script(app(u"A"_s).id, { Step::Wait, {} });
    m_runner.script(app(u"B"_s).id, { Step::Fail, u"first try"_s });
    // A failed B from an earlier batch leaves texts the next request clears.
    enqueue(u"B"_s);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(m_engine.lastFailures().count(app(u"B"_s).id), 1u);
    m_runner.script(app(u"B"_s).id, { Step::Succeed, {} });

    SystemLog::Capture log;
    const QUuid a = enqueue(u"A"_s);
    // A new batch: the counters of the finished one are gone.
    EXPECT_EQ(m_engine.batchTotal(), 1);
    EXPECT_EQ(m_engine.batchDone(), 0);
    EXPECT_EQ(m_engine.batchFailed(), 0);
    // Requesting A doesn't run it at once; the lock and the start time can be checked only after
    // the runner was called.
    ASSERT_TRUE(waitRunning(u"A"_s));
    EXPECT_TRUE(RelocatorLock::shared().isHeld());
    EXPECT_TRUE(m_engine.currentJobStartedAt());
    EXPECT_TRUE(BackgroundJobsStore::shared().runningKinds().contains(JobKind::AppsRelocator));

    struct Request {
        const char *name;
        QString app;
        std::optional<QUuid> sameAs;
    };
    const QUuid b = enqueue(u"B"_s);
    // The old failure is cleared by the request itself: B is still queued behind A at this point.
    EXPECT_FALSE(m_engine.lastFailureMessage());
    EXPECT_EQ(m_engine.lastFailures().count(app(u"B"_s).id), 0u);
    const QUuid c = enqueue(u"C"_s);
    const Request repeats[] = {
        { "RunningApp", u"A"_s, a }, { "QueuedHead", u"B"_s, b }, { "QueuedSecond", u"C"_s, c }
    };
    // Each repeat gets the id of the existing job. The queue stays at 2, B and C, because the
    // running A isn't part of it, and the total stays at 3.
    for (const Request &r : repeats) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(enqueue(r.app), *r.sameAs);
        EXPECT_EQ(m_engine.queue().size(), 2u);
        EXPECT_EQ(m_engine.batchTotal(), 3);
    }
    // The log tells a running duplicate from a queued one.
    EXPECT_TRUE(log.contains(
        u"AppRelocatorEngine.enqueue: refusing duplicate for A (job "_s + uuidText(a) + u" currently running)"_s));
    EXPECT_TRUE(log.contains(
        u"AppRelocatorEngine.enqueue: refusing duplicate for C (job "_s + uuidText(c) + u" already queued)"_s));

    struct Position {
        const char *name;
        QString app;
        std::optional<EngineQueuePosition> expected;
    };
    // The number is how many queued jobs are ahead. The running job isn't counted, so B is at 0
    // and C at 1; an app without a job has no position.
    const Position positions[] = {
        { "Running", u"A"_s, EngineQueuePosition { EngineQueuePosition::Kind::Running, 0 } },
        { "Next", u"B"_s, EngineQueuePosition { EngineQueuePosition::Kind::Queued, 0 } },
        { "OneAhead", u"C"_s, EngineQueuePosition { EngineQueuePosition::Kind::Queued, 1 } },
        { "Unknown", u"D"_s, std::nullopt },
    };
    for (const Position &p : positions) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(m_engine.queuePosition(app(p.app).id), p.expected);
    }

    ASSERT_TRUE(m_runner.finishWaiting(app(u"A"_s).id, std::nullopt));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m_engine.queuePosition(app(u"A"_s).id), std::nullopt);
    // Three are A, B and C. The earlier failed run of B belonged to a finished batch and no longer
    // counts.
    EXPECT_EQ(m_engine.batchDone(), 3);
    EXPECT_EQ(m_engine.batchFailed(), 0);
    EXPECT_TRUE(m_engine.lastFailures().empty());
    EXPECT_FALSE(RelocatorLock::shared().isHeld());
}

TEST_F(AppRelocatorEngineTest, IdsComposedDifferentlyAreOneApp)
{
    AppEntry composed = app(u"Cafe"_s);
    composed.id = u"com.example.caf\u00e9"_s;
    AppEntry decomposed = composed;
    // The first id has é as one character, this one as e plus a combining accent. They look the
    // same but QString compares them as different, so the engine itself has to treat them as one.
    decomposed.id = u"com.example.cafe\u0301"_s;
    m_runner.script(composed.id, { Step::Wait, {} });
    const QUuid first = m_engine.enqueue(composed, u"/media/fast/VELM-Mac/Apps"_s, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner.isWaiting(composed.id); }, waitMs()));
    EXPECT_EQ(m_engine.enqueue(decomposed, u"/media/fast/VELM-Mac/Apps"_s, {}, false), first);
    // The second request was joined to the running job, so nothing was queued.
    EXPECT_TRUE(m_engine.queue().empty());
    EXPECT_EQ(m_engine.queuePosition(decomposed.id), (EngineQueuePosition { EngineQueuePosition::Kind::Running, 0 }));
    ASSERT_TRUE(m_runner.finishWaiting(composed.id, u"no room"_s));
    ASSERT_TRUE(waitIdle());
    // The failure was stored by a job with the composed id and is read here with the other form.
    EXPECT_EQ(m_engine.lastFailure(decomposed.id), u"no room"_s);
    // A new request in either form clears it.
    m_engine.enqueue(decomposed, u"/media/fast/VELM-Mac/Apps"_s, {}, false);
    EXPECT_EQ(m_engine.lastFailure(composed.id), std::nullopt);
    // The Wait script is filed under the composed id and the runner's map compares exactly, so
    // this decomposed request finds no script and succeeds by itself.
    ASSERT_TRUE(waitIdle());
}

TEST_F(AppRelocatorEngineTest, SuccessLeavesTheLastFailureMessage)
{
    m_runner.script(app(u"A"_s).id, { Step::Fail, u"nope"_s });
    enqueue(u"A"_s);
    // Requested before the event loop turns, so A fails only after this request. What is tested is
    // that B's success leaves A's message, not what a new request clears.
    enqueue(u"B"_s);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(m_engine.lastFailureMessage(), u"A: nope"_s);
    EXPECT_EQ(m_engine.lastFailures().size(), 1u);
    EXPECT_EQ(m_engine.batchDone(), 2);
}

TEST_F(AppRelocatorEngineTest, LockHeldElsewhereFailsEachJobAfterItsOwnWait)
{
    QProcess holder;
    // Takes the lock through descriptor 9 and prints "locked" only once it is held. The final exec
    // puts sleep in the shell's own process with the descriptor still open, so killing that one
    // process frees the lock.
    holder.start(u"bash"_s,
        { u"-c"_s,
            u"exec 9<>\"$1\" && flock -x 9 && echo locked && exec sleep 1000"_s,
            u"holder"_s,
            RelocatorLock::lockPath() });
    // The first output proves the lock is taken; requests made earlier could win it instead.
    ASSERT_TRUE(holder.waitForReadyRead(waitMs()));
    const double limit = 1.0 * TestHooks::timeScale();
    m_engine.setLockTimeoutSeconds(limit);
    // The sentence shows whole seconds, cut off and not rounded: a limit of 1.0 reads as 1s, and
    // so would 1.5.
    const QString sentence =
        u"Apps Relocator: another relocate operation is in progress (waited %1s)."_s.arg(qint64(limit));

    QElapsedTimer timer;
    timer.start();
    enqueue(u"A"_s);
    enqueue(u"B"_s);
    // The interface thread keeps turning while the runner waits for the lock.
    int turns = 0;
    // A wait that blocked this thread would let no tick through. At 10 ms, two waits of one second
    // leave room for about 200, so asking for more than 20 allows for a busy machine.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(10);
    ASSERT_TRUE(waitIdle());
    // Each job waits for itself, so two jobs with a limit of 1 second take at least 2000 ms. One
    // shared wait would end too early.
    EXPECT_GE(timer.elapsed(), qint64(2 * limit * 1000));
    EXPECT_GT(turns, 20);
    // The lock is taken before the runner is called, so neither job got as far as its script.
    EXPECT_TRUE(m_runner.ranJobs().empty());
    EXPECT_EQ(m_engine.batchFailed(), 2);
    EXPECT_EQ(m_engine.lastFailures(),
        (std::map<QString, QString> { { app(u"A"_s).id, sentence }, { app(u"B"_s).id, sentence } }));
    EXPECT_EQ(m_engine.lastFailureMessage(), u"B: "_s + sentence);
    EXPECT_FALSE(RelocatorLock::shared().isHeld());
    holder.kill();
    // Waits until the process is really gone, since the system frees the lock only when the
    // descriptor is closed.
    holder.waitForFinished();
}

} // namespace
