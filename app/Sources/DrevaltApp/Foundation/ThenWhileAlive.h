#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThread>

namespace ThenWhileAliveDetail
{

// Where the continuations run: an object on the main thread that lasts as long as the process.
// A future that ends after the application object is gone still finds its context (Qt 6.4
// asserts on a context that has gone); its call is then simply never delivered.
inline QObject *relay()
{
    static QObject *const object = [] {
        auto *created = new QObject;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return object;
}

// Whether `f` takes the future itself rather than its result.
template <typename T, typename Function> constexpr bool takesTheFuture = std::is_invocable_v<Function &, QFuture<T>>;

// Settles `done` as future.then(context, f) settles its own future: a cancelled chain cancels it,
// an exception is passed on, and otherwise `f` runs with the result if `guard` still lives. An
// `f` that takes the future itself reads it: it is called however the work ended, cancelled or
// failed too. A `done` that carries a value gets what `f` returns; one whose `f` was skipped is
// cancelled, as it has no value to carry.
template <typename R, typename T, typename Function>
void deliver(QFuture<T> &future, const QPointer<QObject> &guard, Function &f, QPromise<R> &done)
{
    QFutureInterfaceBase source = QFutureInterfaceBase::get(future);
    if (source.isChainCanceled() && !takesTheFuture<T, Function>) {
        if (source.hasException())
            done.setException(source.exceptionStore().exception());
        else
            done.future().cancel();
        done.finish();
        return;
    }
    const auto call = [&]() -> decltype(auto) {
        if constexpr (takesTheFuture<T, Function>)
            return f(future);
        else if constexpr (std::is_void_v<T>)
            return f();
        else if constexpr (std::is_copy_constructible_v<T>)
            return f(future.result());
        else
            return f(future.takeResult());
    };
    // A promise may finish without a value.
    const bool hasValue = [&] {
        if constexpr (std::is_void_v<T> || takesTheFuture<T, Function>)
            return true;
        else
            return future.resultCount() > 0;
    }();
    bool ran = false;
    try {
        if (guard && hasValue) {
            ran = true;
            if constexpr (std::is_void_v<R>)
                call();
            else
                done.addResult(call());
        }
    } catch (...) {
        done.setException(std::current_exception());
    }
    if (!ran && !std::is_void_v<R>)
        done.future().cancel();
    done.finish();
}

// Delivers the future's end to `f` through a watcher made on the main thread, and returns the
// future of the promise that `deliver` settles.
template <typename R, typename T, typename Function> QFuture<R> attach(QFuture<T> future, QObject *context, Function f)
{
    auto done = std::make_shared<QPromise<R>>();
    done->start();
    QFuture<R> settled = done->future();
    QObject *const relay = ThenWhileAliveDetail::relay();
    auto watch = [future = std::move(future),
                     guard = QPointer<QObject>(context),
                     f = std::move(f),
                     done = std::move(done)]() mutable {
        // The watchers go with the application object, before Qt drops the events still posted
        // to the main thread: it does that holding the lock that posting takes, and a promise
        // dropped there that a watcher still watched would post to it and hang the quit. None is
        // made once the application object is going: its end never comes.
        QCoreApplication *const app = QCoreApplication::instance();
        if (!app) {
            done->future().cancel();
            done->finish();
            return;
        }
        auto *watcher = new QFutureWatcher<void>(app);
        QObject::connect(watcher,
            &QFutureWatcherBase::finished,
            watcher,
            [watcher, future, guard, f = std::move(f), done = std::move(done)]() mutable {
                watcher->deleteLater();
                deliver(future, guard, f, *done);
            });
        watcher->setFuture(QFuture<void>(future));
    };
    // The watcher must belong to the main thread so that its end is delivered there.
    if (QThread::currentThread() == relay->thread())
        watch();
    else
        QMetaObject::invokeMethod(relay, std::move(watch), Qt::QueuedConnection);
    return settled;
}

// What `f` returns when given the future's result, or the future itself.
template <typename T, typename Function> struct Returned {
    using type = typename std::conditional_t<takesTheFuture<T, Function>,
        std::invoke_result<Function, QFuture<T>>,
        std::invoke_result<Function, T>>::type;
};
template <typename Function> struct Returned<void, Function> {
    using type = std::invoke_result_t<Function>;
};

} // namespace ThenWhileAliveDetail

// Runs `f` with the future's result on the main thread once the future ends, unless `context`
// has been destroyed by then, and returns a future that finishes once `f` ran or was skipped.
// Unlike future.then(context, f), a context that goes while the work still runs is no error, nor
// is an application that quits first. `context` must live on the main thread. `f` always runs
// from the main thread's event loop, never inside this call. An `f` that takes the future itself
// is called however the work ended (with a value or none, failed or cancelled) and reads it.
//
// A watcher delivers the end rather than .then: Qt 6.4 marks a future finished before it runs
// the continuations stored on it, and a .then attached in between runs at once and again from
// the worker, whose second run crashes. The watcher's end is decided under the future's lock.
template <typename T, typename Function> QFuture<void> thenWhileAlive(QFuture<T> future, QObject *context, Function f)
{
    return ThenWhileAliveDetail::attach<void>(std::move(future), context, std::move(f));
}

// As thenWhileAlive, and the returned future carries what `f` returns. When `f` is not called
// (the context gone first, or work that ended with no value) it is cancelled instead.
template <typename T, typename Function>
auto thenWhileAliveResult(QFuture<T> future, QObject *context, Function f)
    -> QFuture<std::decay_t<typename ThenWhileAliveDetail::Returned<T, Function &>::type>>
{
    using R = std::decay_t<typename ThenWhileAliveDetail::Returned<T, Function &>::type>;
    static_assert(!std::is_void_v<R>, "thenWhileAlive serves an f that returns nothing");
    return ThenWhileAliveDetail::attach<R>(std::move(future), context, std::move(f));
}
