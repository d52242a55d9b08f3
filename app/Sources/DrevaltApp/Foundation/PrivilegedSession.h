#pragma once

#include <memory>
#include <mutex>

#include <QString>

class PrivilegedRunner;

enum class PrivilegedOutcome {
    Success, // the command ran and exited 0
    Cancelled, // the user dismissed the administrator prompt
    Failed, // everything else
};

// Runs shell command lines with administrator rights, one at a time in the whole process.
// Blocking: callers run it off the main thread. It writes no messages; each caller words
// its own from the outcome.
class PrivilegedSession final
{
public:
    static PrivilegedSession &shared();

    // `commandLine` is a complete /bin/sh command line; the caller quotes every path in it
    // with shellQuote(). Waits for the prompt and the command, however long they take.
    PrivilegedOutcome run(const QString &commandLine);

    // `/bin/mv -f <source> <destination>`, both quoted, through run().
    PrivilegedOutcome moveAsRoot(const QString &source, const QString &destination);

    // Replaces how commands get administrator rights (tests); waits for a command in flight.
    void setRunner(std::unique_ptr<PrivilegedRunner> runner);

    PrivilegedSession(const PrivilegedSession &) = delete;
    PrivilegedSession &operator=(const PrivilegedSession &) = delete;

private:
    PrivilegedSession();
    ~PrivilegedSession();

    // Held from the start of run() to its outcome, prompt included. Not recursive: a command
    // must not start another one.
    std::mutex m_lock;
    std::unique_ptr<PrivilegedRunner> m_runner; // made on the first command
};
