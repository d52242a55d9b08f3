#include "Foundation/ThenWhileAlive.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFutureInterface>
#include <QProcess>
#include <QPromise>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// Serves the main thread's events until `done` holds; false when it does not within 60 s.
bool serveEventsUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A few more rounds of the event loop, for calls that must never come.
void serveEventsAWhile()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A future that a test ends by hand in the two steps a worker takes: first the state Finished,
// then whatever continuations are stored on it.
struct HandEndedWork : QFutureInterface<int> {
    using QFutureInterfaceBase::runContinuation;
};

} // namespace

// The rules hold around the application object's whole life, so a program of its own runs them:
// a live context gets the value on the main thread, a destroyed one gets nothing, and work that
// ends after the application object is gone neither calls anything nor aborts the program (as
// future.then(context, f) does in debug builds), nor does a promise the quit drops hang it.
TEST(ThenWhileAliveTest, ContinuationsFollowTheContextAndOutliveTheApplication)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(VELMORA_THEN_WHILE_ALIVE_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAll().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
}

// Qt 6.4 marks a future finished before it runs the continuations stored on it. A continuation
// attached between the two steps must still run exactly once (with .then it ran at once and
// again from the worker, and the second run crashed).
TEST(ThenWhileAliveTest, RunsOnceWhenAttachedAsTheWorkEnds)
{
    QObject context;
    int runs = 0;
    int seen = 0;
    HandEndedWork work;
    work.reportStarted();
    work.reportResult(7);
    work.QFutureInterfaceBase::reportFinished();
    const QFuture<void> settled = thenWhileAlive(work.future(), &context, [&](int value) {
        ++runs;
        seen = value;
    });
    work.runContinuation();

    ASSERT_TRUE(serveEventsUntil([&] { return settled.isFinished(); }));
    serveEventsAWhile();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, 7);
    EXPECT_FALSE(settled.isCanceled());
}

// The value reaches the main thread whether the work ends before or after the call, and whether
// the call comes from the main thread or a worker; the returned future finishes after `f` ran.
TEST(ThenWhileAliveTest, PassesTheValueOnTheMainThread)
{
    struct Case {
        const char *name;
        bool endsFirst;
        bool calledFromWorker;
    };
    const Case cases[] = {
        { "work still running", false, false },
        { "work already ended", true, false },
        { "called from a worker, work still running", false, true },
        { "called from a worker, work already ended", true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        QSemaphore gate;
        QFuture<int> work = QtConcurrent::run([&gate] {
            gate.acquire();
            return 42;
        });
        if (c.endsFirst) {
            gate.release();
            work.waitForFinished();
        }
        int seen = 0;
        bool onMain = false;
        bool ranInsideTheCall = false;
        bool calling = true;
        const auto attach = [&] {
            return thenWhileAlive(work, &context, [&](int value) {
                seen = value;
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                ranInsideTheCall = calling;
            });
        };
        QFuture<void> settled;
        if (c.calledFromWorker) {
            std::thread worker([&] { settled = attach(); });
            worker.join();
        } else {
            settled = attach();
        }
        calling = false;
        if (!c.endsFirst)
            gate.release();

        ASSERT_TRUE(serveEventsUntil([&] { return settled.isFinished(); }));
        EXPECT_EQ(seen, 42);
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(ranInsideTheCall) << "f runs from the event loop, never inside the call";
        EXPECT_FALSE(settled.isCanceled());
    }
}

// A context destroyed before the work ends gets nothing, for a value and for plain work, and the
// returned future still finishes so that whoever waits on it is let go.
TEST(ThenWhileAliveTest, SkipsAContextDestroyedFirst)
{
    auto context = std::make_unique<QObject>();
    QSemaphore gate;
    bool valueRan = false;
    bool plainRan = false;
    const QFuture<void> valueSettled = thenWhileAlive(QtConcurrent::run([&gate] {
        gate.acquire();
        return 1;
    }),
        context.get(),
        [&](int) { valueRan = true; });
    const QFuture<void> plainSettled =
        thenWhileAlive(QtConcurrent::run([&gate] { gate.acquire(); }), context.get(), [&] { plainRan = true; });
    context.reset();
    gate.release(2);

    ASSERT_TRUE(serveEventsUntil([&] { return valueSettled.isFinished() && plainSettled.isFinished(); }));
    serveEventsAWhile();
    EXPECT_FALSE(valueRan);
    EXPECT_FALSE(plainRan);
}

// Work that was cancelled or threw has no value to pass: `f` is not called, and the returned
// future tells which (cancelled, or holding the exception), as future.then(context, f) did.
TEST(ThenWhileAliveTest, CallsNothingForCancelledOrFailedWork)
{
    QObject context;
    bool ran = false;

    QFutureInterface<int> cancelled;
    cancelled.reportStarted();
    const QFuture<void> cancelledSettled = thenWhileAlive(cancelled.future(), &context, [&](int) { ran = true; });
    cancelled.cancel();
    cancelled.reportFinished();

    QPromise<int> failing;
    failing.start();
    const QFuture<void> failedSettled = thenWhileAlive(failing.future(), &context, [&](int) { ran = true; });
    failing.setException(std::make_exception_ptr(std::runtime_error("the work failed")));
    failing.finish();

    ASSERT_TRUE(serveEventsUntil([&] { return cancelledSettled.isFinished() && failedSettled.isFinished(); }));
    serveEventsAWhile();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(cancelledSettled.isCanceled());
    QFuture<void> failed = failedSettled;
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
}

// The form whose future carries what `f` returns runs `f` once under the same interleaving, and
// its future holds that value.
TEST(ThenWhileAliveTest, ResultRunsOnceWhenAttachedAsTheWorkEnds)
{
    QObject context;
    int runs = 0;
    HandEndedWork work;
    work.reportStarted();
    work.reportResult(7);
    work.QFutureInterfaceBase::reportFinished();
    const QFuture<QString> settled = thenWhileAliveResult(work.future(), &context, [&](int value) {
        ++runs;
        return QString::number(value * 2);
    });
    work.runContinuation();

    ASSERT_TRUE(serveEventsUntil([&] { return settled.isFinished(); }));
    serveEventsAWhile();
    EXPECT_EQ(runs, 1);
    ASSERT_FALSE(settled.isCanceled());
    ASSERT_EQ(settled.resultCount(), 1);
    EXPECT_EQ(settled.result(), QStringLiteral("14"));
}

// What `f` returns reaches the returned future, for work with a value and for plain work, with
// `f` run on the main thread from the event loop.
TEST(ThenWhileAliveTest, ResultCarriesWhatFReturns)
{
    QObject context;
    QSemaphore gate;
    bool onMain = false;
    bool calling = true;
    bool valuedInsideTheCall = false;
    bool plainInsideTheCall = false;
    const QFuture<int> valued = thenWhileAliveResult(QtConcurrent::run([&gate] {
        gate.acquire();
        return 20;
    }),
        &context,
        [&](int value) {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            valuedInsideTheCall = calling;
            return value + 1;
        });
    const QFuture<QString> plain = thenWhileAliveResult(QtFuture::makeReadyFuture(), &context, [&] {
        plainInsideTheCall = calling;
        return QStringLiteral("done");
    });
    calling = false;
    gate.release();

    ASSERT_TRUE(serveEventsUntil([&] { return valued.isFinished() && plain.isFinished(); }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(valuedInsideTheCall) << "f runs from the event loop, never inside the call";
    EXPECT_FALSE(plainInsideTheCall) << "f runs from the event loop, even for work already ended";
    ASSERT_EQ(valued.resultCount(), 1);
    EXPECT_EQ(valued.result(), 21);
    ASSERT_EQ(plain.resultCount(), 1);
    EXPECT_EQ(plain.result(), QStringLiteral("done"));
}

// With no value to carry the returned future is cancelled (a context gone first, cancelled
// work, work that ended without a value), and an exception from the work or from `f` is passed on.
TEST(ThenWhileAliveTest, ResultCancelsOrFailsWhenThereIsNoValue)
{
    int runs = 0;
    const auto doubled = [&](int value) {
        ++runs;
        return value * 2;
    };

    auto gone = std::make_unique<QObject>();
    QSemaphore gate;
    const QFuture<int> afterContextGone = thenWhileAliveResult(QtConcurrent::run([&gate] {
        gate.acquire();
        return 1;
    }),
        gone.get(),
        doubled);
    gone.reset();
    gate.release();

    QObject context;
    QFutureInterface<int> cancelled;
    cancelled.reportStarted();
    const QFuture<int> afterCancel = thenWhileAliveResult(cancelled.future(), &context, doubled);
    cancelled.cancel();
    cancelled.reportFinished();

    QPromise<int> empty;
    empty.start();
    const QFuture<int> afterNoValue = thenWhileAliveResult(empty.future(), &context, doubled);
    empty.finish();

    QPromise<int> failing;
    failing.start();
    const QFuture<int> afterFailure = thenWhileAliveResult(failing.future(), &context, doubled);
    failing.setException(std::make_exception_ptr(std::runtime_error("the work failed")));
    failing.finish();

    const QFuture<int> afterThrow = thenWhileAliveResult(
        QtFuture::makeReadyFuture(3), &context, [](int) -> int { throw std::logic_error("f failed"); });

    ASSERT_TRUE(serveEventsUntil([&] {
        return afterContextGone.isFinished() && afterCancel.isFinished() && afterNoValue.isFinished()
            && afterFailure.isFinished() && afterThrow.isFinished();
    }));
    serveEventsAWhile();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(afterContextGone.isCanceled());
    EXPECT_TRUE(afterCancel.isCanceled());
    EXPECT_TRUE(afterNoValue.isCanceled());
    EXPECT_EQ(afterNoValue.resultCount(), 0);
    QFuture<int> failed = afterFailure;
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
    QFuture<int> thrown = afterThrow;
    EXPECT_THROW(thrown.waitForFinished(), std::logic_error);
}

// An `f` that takes the future itself is called however the work ended, to read it: with a
// value, failed (the exception is its to handle) or cancelled; the returned future just finishes.
TEST(ThenWhileAliveTest, AnFTakingTheFutureIsToldOfEveryEnd)
{
    QObject context;
    struct Seen {
        int calls = 0;
        bool threw = false;
        bool cancelled = false;
        int value = 0;
    };
    const auto look = [](Seen &seen) {
        return [&seen](QFuture<int> work) {
            ++seen.calls;
            seen.cancelled = work.isCanceled();
            try {
                if (work.resultCount() > 0)
                    seen.value = work.result();
                else
                    work.waitForFinished();
            } catch (const std::runtime_error &) {
                seen.threw = true;
            }
        };
    };

    Seen failedSeen;
    QPromise<int> failing;
    failing.start();
    const QFuture<void> failedSettled = thenWhileAlive(failing.future(), &context, look(failedSeen));
    failing.setException(std::make_exception_ptr(std::runtime_error("the work failed")));
    failing.finish();

    Seen valueSeen;
    const QFuture<void> valueSettled = thenWhileAlive(QtFuture::makeReadyFuture(5), &context, look(valueSeen));

    Seen cancelledSeen;
    QFutureInterface<int> cancelled;
    cancelled.reportStarted();
    const QFuture<void> cancelledSettled = thenWhileAlive(cancelled.future(), &context, look(cancelledSeen));
    cancelled.cancel();
    cancelled.reportFinished();

    ASSERT_TRUE(serveEventsUntil(
        [&] { return failedSettled.isFinished() && valueSettled.isFinished() && cancelledSettled.isFinished(); }));
    serveEventsAWhile();
    EXPECT_EQ(failedSeen.calls, 1);
    EXPECT_TRUE(failedSeen.threw);
    EXPECT_FALSE(failedSettled.isCanceled()) << "the exception was handled, not passed on";
    EXPECT_EQ(valueSeen.calls, 1);
    EXPECT_EQ(valueSeen.value, 5);
    EXPECT_FALSE(valueSeen.cancelled);
    EXPECT_EQ(cancelledSeen.calls, 1);
    EXPECT_TRUE(cancelledSeen.cancelled);
    EXPECT_FALSE(cancelledSeen.threw);
    EXPECT_FALSE(cancelledSettled.isCanceled());
}
