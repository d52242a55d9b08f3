/*
 * Collects what asynchronous callbacks report so that a test thread can wait for it and then check
 * it. Callbacks store their arguments and raise a counter under a mutex, then signal a condition
 * variable; the wait methods sleep until the counter leaves zero or a time limit passes. Counting
 * goes on after the first call, so a test can also catch a completion that comes twice.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "DAVEnumerator.h"

// Counts the calls of one completion handler and keeps the arguments of the first.
template<typename... Args> class Recorder final
{
public:
    auto handler()
    {
        // The handler holds a bare `this`, so the recorder has to outlive every copy of it that
        // may still be called.
        return [this](Args... args) {
            std::lock_guard lock(m_lock);
            // The old count is tested: the first call sees 0 and stores its arguments, while later
            // calls only raise the count.
            if (m_calls++ == 0)
                m_first.emplace(std::move(args)...);
            m_changed.notify_all();
        };
    }
    bool waitForCall(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_calls > 0; });
    }
    int calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // The first call's arguments; call after waitForCall().
    const std::tuple<Args...> &first()
    {
        std::lock_guard lock(m_lock);
        return *m_first;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_calls = 0;
    std::optional<std::tuple<Args...>> m_first;
};

// Everything one listing reported, in order.
class RecordingObserver final : public EnumerationObserver
{
public:
    void didEnumerateItems(std::vector<FPItem> items) override
    {
        std::lock_guard lock(m_lock);
        m_batches.push_back(std::move(items));
    }
    void finishEnumeratingUpToPage(std::optional<std::string> nextPage) override
    {
        std::lock_guard lock(m_lock);
        ++m_ends;
        m_nextPage = std::move(nextPage);
        m_changed.notify_all();
    }
    void finishEnumeratingWithError(FPError error) override
    {
        std::lock_guard lock(m_lock);
        // Both ways of finishing raise the same counter, so a listing that ends with a page and
        // then an error gives ends() == 2.
        ++m_ends;
        m_error = std::move(error);
        m_changed.notify_all();
    }
    bool waitForEnd()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_ends > 0; });
    }
    int ends()
    {
        std::lock_guard lock(m_lock);
        return m_ends;
    }
    std::vector<std::vector<FPItem>> batches()
    {
        std::lock_guard lock(m_lock);
        // Returned as a copy made under the lock, so the caller can walk it while more batches
        // arrive.
        return m_batches;
    }
    std::optional<FPError> error()
    {
        std::lock_guard lock(m_lock);
        return m_error;
    }
    std::optional<std::string> nextPage()
    {
        std::lock_guard lock(m_lock);
        return m_nextPage;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<FPItem>> m_batches;
    int m_ends = 0;
    std::optional<FPError> m_error;
    std::optional<std::string> m_nextPage;
};
