/*
 * Hands out one process-wide fake wherever the shared manager is asked for. It holds a plain list
 * of job states, and replacing that list calls the registered observers in turn, on the caller's
 * thread.
 */
#include "Transfers/SyncManagerFake.h"

SyncManager &SyncManager::shared()
{
    return SyncManagerFake::instance();
}

SyncManagerFake &SyncManagerFake::instance()
{
    // Made on first use and never deleted, so references to it stay valid through the exit of the
    // process.
    static SyncManagerFake *fake = new SyncManagerFake;
    return *fake;
}

int SyncManagerFake::jobCount() const
{
    return int(m_states.size());
}

QStringList SyncManagerFake::jobStates() const
{
    return m_states;
}

void SyncManagerFake::observeJobs(std::function<void()> changed)
{
    m_observers.push_back(std::move(changed));
}

void SyncManagerFake::setJobStates(const QStringList &states)
{
    // The new list is stored before the observers run, so one that reads jobStates() from its
    // callback sees the new states.
    m_states = states;
    for (const auto &changed : m_observers)
        changed();
}
