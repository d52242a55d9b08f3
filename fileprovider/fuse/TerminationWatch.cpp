#define FUSE_USE_VERSION 35

#include "TerminationWatch.h"

#include <chrono>

#include <fuse_lowlevel.h>

namespace
{

// Interrupts the loop thread's wait; nothing else is done on it.
constexpr int kWakeSignal = SIGUSR1;
constexpr auto kWakeInterval = std::chrono::milliseconds(100);

void ignoreWake(int)
{
}

} // namespace

TerminationWatch::TerminationWatch()
    : m_loopThread(pthread_self())
{
    sigemptyset(&m_signals);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&m_signals, signal);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
    // As libfuse's own handlers would: a peer that hangs up is an error return, not an end.
    ::signal(SIGPIPE, SIG_IGN);
    // No SA_RESTART: the loop's semaphore wait must return to look at the exit flag again.
    struct sigaction wake {};
    wake.sa_handler = ignoreWake;
    sigemptyset(&wake.sa_mask);
    sigaction(kWakeSignal, &wake, nullptr);
}

TerminationWatch::~TerminationWatch()
{
    loopEnded();
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void TerminationWatch::watch(fuse_session *session)
{
    m_thread = std::thread([this, session] { run(session); });
}

void TerminationWatch::loopStarting()
{
    std::lock_guard lock(m_lock);
    m_loopRunning = true;
}

void TerminationWatch::loopEnded()
{
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
    if (!m_thread.joinable())
        return;
    // Ends its wait when no signal came; one that did is already taken.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void TerminationWatch::run(fuse_session *session)
{
    int signal = 0;
    sigwait(&m_signals, &signal);
    std::unique_lock lock(m_lock);
    if (m_ended)
        return;
    fuse_session_exit(session);
    // The loop looks at the flag and then sleeps on a semaphore that only a handler's
    // interruption (or a worker that ends) wakes: a wake that comes between the two is lost,
    // so it is sent again until the loop has returned. Before the loop starts it needs none:
    // its first look sees the flag.
    while (!m_ended) {
        if (m_loopRunning)
            pthread_kill(m_loopThread, kWakeSignal);
        m_changed.wait_for(lock, kWakeInterval);
    }
}
