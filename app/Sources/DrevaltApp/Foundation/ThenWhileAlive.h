#pragma once

#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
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

} // namespace ThenWhileAliveDetail

// Runs `f` with the future's result on the main thread once the future ends, unless `context`
// has been destroyed by then. Unlike future.then(context, f), a context that goes while the
// work still runs is no error, nor is an application that quits first. `context` must live on
// the main thread.
template <typename T, typename Function>
QFuture<void> thenWhileAlive(QFuture<T> future, QObject *context, Function f)
{
    QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<T>) {
        return future.then(ThenWhileAliveDetail::relay(), [guard, f = std::move(f)]() mutable {
            if (guard)
                f();
        });
    } else {
        return future.then(ThenWhileAliveDetail::relay(), [guard, f = std::move(f)](T value) mutable {
            if (guard)
                f(std::move(value));
        });
    }
}
