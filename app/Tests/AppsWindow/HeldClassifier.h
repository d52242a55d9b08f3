#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "AppCatalogue/AppClassifier.h"

// A classifier for the state's pool that holds every call until the test releases it, in
// the order the calls began, and counts how many run at once. `inner` gives the verdicts.
class HeldClassifier
{
public:
    using Inner = std::function<AppClassificationResult(const ClassifierInput &)>;

    explicit HeldClassifier(Inner inner)
        : m_inner(std::move(inner))
    {
    }
    ~HeldClassifier()
    {
        release(1 << 30);
    }
    HeldClassifier(const HeldClassifier &) = delete;
    HeldClassifier &operator=(const HeldClassifier &) = delete;

    // What the state's services take; the object must outlive the calls.
    Inner hook()
    {
        return [this](const ClassifierInput &input) {
            std::unique_lock guard(m_lock);
            const int ticket = m_started++;
            m_widest = std::max(m_widest, ++m_inFlight);
            m_wake.wait(guard, [&] { return ticket < m_released; });
            --m_inFlight;
            guard.unlock();
            return m_inner(input);
        };
    }
    // Lets the first `count` calls (by start) go on.
    void release(int count)
    {
        std::lock_guard guard(m_lock);
        m_released = count;
        m_wake.notify_all();
    }
    int started() const
    {
        std::lock_guard guard(m_lock);
        return m_started;
    }
    int widest() const
    {
        std::lock_guard guard(m_lock);
        return m_widest;
    }

private:
    Inner m_inner;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    int m_started = 0;
    int m_inFlight = 0;
    int m_widest = 0;
    int m_released = 0;
};
