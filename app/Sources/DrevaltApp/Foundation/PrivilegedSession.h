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

// A command's outcome with what it printed, for callers that report the command's own words.
struct PrivilegedReport {
    PrivilegedOutcome outcome = PrivilegedOutcome::Failed;
    // The command's exit status as its marker line gave it; without a marker, the backend's
    // (-1 when it could not be started).
    int status = -1;
    // The command's standard output, the marker line taken off.
    QByteArray output;
    // False when no backend could be started: nothing ran and no prompt was shown.
    bool started = false;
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
    // run() with the marked status and the output.
    PrivilegedReport runReporting(const QString &commandLine);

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
