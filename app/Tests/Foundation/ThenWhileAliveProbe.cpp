// Runs continuations through thenWhileAlive around the application object's life and says by
// its exit status what happened: 0 when every rule held, 1–4 for the first one broken. A
// continuation that Qt refuses aborts the program instead, and a quit that hangs never ends it.
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/ThenWhileAlive.h"

namespace
{

void processEventsUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    // A pool of its own, as the catalogue's: the application object waits for the global one.
    QThreadPool pool;
    QSemaphore gate;
    QFuture<int> late;
    QFuture<void> lateVoid;
    bool lateRan = false;
    {
        QCoreApplication app(argc, argv);

        // A live context gets the value on the main thread.
        int seen = 0;
        bool onMain = false;
        QObject context;
        thenWhileAlive(QtConcurrent::run([] { return 42; }), &context, [&](int value) {
            seen = value;
            onMain = QThread::currentThread() == app.thread();
        });
        processEventsUntil([&] { return seen != 0; });
        if (seen != 42 || !onMain)
            return 1;

        // A context destroyed while the work runs: nothing is called.
        bool goneRan = false;
        auto gone = std::make_unique<QObject>();
        QSemaphore goneGate;
        const QFuture<int> goneWork = QtConcurrent::run([&goneGate] {
            goneGate.acquire();
            return 1;
        });
        thenWhileAlive(goneWork, gone.get(), [&](int) { goneRan = true; });
        gone.reset();
        goneGate.release();
        processEventsUntil([&] { return goneWork.isFinished(); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (goneRan)
            return 2;

        // Work that ends only after the application object is gone, as at a quit.
        late = QtConcurrent::run(&pool, [&gate] {
            gate.acquire();
            return 7;
        });
        lateVoid = QtConcurrent::run(&pool, [&gate] { gate.acquire(); });
        thenWhileAlive(late, &context, [&](int) { lateRan = true; });
        thenWhileAlive(lateVoid, &context, [&] { lateRan = true; });

        // A promise that only an event still posted at the end holds: the application object
        // drops that event, and so the promise, while holding the lock that posting takes. Its
        // future being watched must not hang the quit.
        auto dropped = std::make_shared<QPromise<int>>();
        dropped->start();
        thenWhileAlive(dropped->future(), &context, [&](int) { lateRan = true; });
        QMetaObject::invokeMethod(&app, [dropped = std::move(dropped)] {}, Qt::QueuedConnection);
    }
    gate.release(2);
    late.waitForFinished();
    lateVoid.waitForFinished();
    pool.waitForDone();
    return lateRan ? 3 : 0;
}
