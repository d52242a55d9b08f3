#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

// How one administrator command went, as far as the backend can tell.
struct PrivilegedRun {
    // The command's standard output (standard error is not captured).
    QByteArray output;
    // The backend's exit status; -1 when it could not be started.
    int exitStatus = -1;
    // The user dismissed the administrator prompt. Only counts when the command's own
    // status marker is missing from the output.
    bool promptDismissed = false;
};

// Runs one `/bin/sh -c <line>` with administrator rights and waits for it to end, however
// long that takes: blocking, so never on the main thread. No time limit.
class PrivilegedRunner
{
public:
    virtual ~PrivilegedRunner() = default;
    virtual PrivilegedRun run(const QString &shellLine) = 0;

    // pkexec where polkit can ask the user in a graphical session, else sudo -A with our own
    // password prompt.
    static std::unique_ptr<PrivilegedRunner> createDefault();
};
