#pragma once

#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

// Runs `f` with the future's result on the main thread once the future ends, unless `context`
// has been destroyed by then. Unlike future.then(context, f), a context that goes while the
// work still runs is no error: Qt 6.4 asserts on that in debug builds. `context` must live on
// the main thread.
template <typename T, typename Function>
QFuture<void> thenWhileAlive(QFuture<T> future, QObject *context, Function f)
{
    QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<T>) {
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)]() mutable {
            if (guard)
                f();
        });
    } else {
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)](T value) mutable {
            if (guard)
                f(std::move(value));
        });
    }
}
