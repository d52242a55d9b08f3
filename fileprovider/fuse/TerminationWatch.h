#pragma once

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

struct fuse_session;

// SIGTERM, SIGINT and SIGHUP, taken by one thread of their own and turned into the end of the
// FUSE loop. Left to the kernel, a signal meant for the process goes to any thread that does
// not block it: libfuse's handler on one of the extension's pool threads would set the exit
// flag but leave the loop's thread asleep until the next request, perhaps for ever.
class TerminationWatch
{
public:
    // Blocks the signals in the calling thread, and so in every thread it starts after this.
    TerminationWatch();
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch &) = delete;
    TerminationWatch &operator=(const TerminationWatch &) = delete;

    // Starts the watching thread: a signal from now on ends `session`'s loop.
    void watch(fuse_session *session);
    // The calling thread runs the loop from here on.
    void loopStarting();
    // The loop returned: the watching thread stops.
    void loopEnded();

private:
    void run(fuse_session *session);

    sigset_t m_signals {};
    sigset_t m_previousMask {};
    pthread_t m_loopThread;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_loopRunning = false;
    bool m_ended = false;
};
