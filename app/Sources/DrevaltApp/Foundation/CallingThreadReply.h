#pragma once

#include <functional>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

// Wraps a completion so that the work may finish on any thread: calling the wrapper (exactly
// once) runs `done` on the thread that made the wrapper, through its event loop, unless
// `context` (which must live on that thread) has been destroyed by then. Null context: no
// guard.
template <typename Value>
std::function<void(Value)> replyOnCallingThread(QObject *context, std::function<void(Value)> done)
{
    // Lives on the calling thread until the answer is delivered there; the context's guard is
    // checked on that same thread.
    auto *relay = new QObject;
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    return [relay, guarded, guard, done = std::move(done)](Value value) {
        QMetaObject::invokeMethod(
            relay,
            [relay, guarded, guard, done, value = std::move(value)] {
                relay->deleteLater();
                if (guarded && !guard)
                    return;
                done(value);
            },
            Qt::QueuedConnection);
    };
}
