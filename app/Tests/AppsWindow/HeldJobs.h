#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "AppRelocation/AppRelocatorEngine.h"

// Holds every job the engine starts until the test ends it.
class HeldJobs
{
public:
    using Done = std::function<void(std::optional<QString>)>;

    AppRelocatorEngine::JobRunner runner()
    {
        return [this](const EngineJob &job, Done done) {
            m_started.push_back(job);
            m_running = std::move(done);
        };
    }
    // Ends the running job; false when none runs.
    bool finish(std::optional<QString> failure = std::nullopt)
    {
        if (!m_running)
            return false;
        Done done = std::move(m_running);
        m_running = nullptr;
        done(std::move(failure));
        return true;
    }
    bool isRunning() const { return bool(m_running); }
    const std::vector<EngineJob> &started() const { return m_started; }

private:
    std::vector<EngineJob> m_started;
    Done m_running;
};
