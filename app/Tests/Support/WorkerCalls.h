#pragma once

#include <optional>
#include <type_traits>

#include <QFuture>
#include <QTest>
#include <QThread>

// Code that must not run on the main thread (the record stores' file work), called from a
// test and waited for.
template <typename Work> auto onWorker(Work work)
{
    if constexpr (std::is_void_v<decltype(work())>) {
        QThread *thread = QThread::create(std::move(work));
        thread->start();
        thread->wait();
        delete thread;
    } else {
        std::optional<decltype(work())> value;
        QThread *thread = QThread::create([&] { value = work(); });
        thread->start();
        thread->wait();
        delete thread;
        return std::move(*value);
    }
}

// Spins the event loop until the future (and any continuation of it) has finished.
template <typename T> bool waitForFuture(const QFuture<T> &future, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}
