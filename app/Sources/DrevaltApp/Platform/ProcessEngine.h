#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Starts one-shot child programs and watches them from one long-lived thread: it drains
// their output pipes, reaps them through pidfds and fires their time limits, all event
// driven. Signals go through the pidfd, so a late time-limit check can never reach a
// process that has been reaped (or a new one that got its pid). Children get SIGTERM
// when the application dies (PR_SET_PDEATHSIG; the thread that starts them lives as long
// as the process).
class ProcessEngine final
{
public:
    static constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    static constexpr qsizetype kMaxInput = 1024 * 1024;

    struct Request {
        QString launchPath; // absolute; never searched on PATH
        QStringList args; // each one argument, no shell involved
        double timeoutSeconds = kNoLimit;
        // Set over a copy of the application's environment taken at start(); empty:
        // the child gets the application's environment as it is.
        QMap<QString, QString> env;
        // Standard error into the output pipe too; otherwise the child inherits ours.
        bool mergeStderr = true;
        // With mergeStderr off: standard error to the null device instead of ours, for
        // programs whose complaints nobody reads (and that must never block on a full pipe).
        bool discardStderr = false;
        // With mergeStderr off: standard error into a pipe of its own (Finished::errorOutput),
        // read alongside standard output so neither can stall the child.
        bool captureStderr = false;
        // Bytes the child reads on its standard input, which then ends; none: the child
        // inherits ours. Written whole before the child starts, so at most kMaxInput bytes.
        std::optional<QByteArray> input;
        // Seconds between the terminate request and SIGKILL for this child; NaN: killGrace().
        double killGraceSeconds = std::numeric_limits<double>::quiet_NaN();
    };

    struct Finished {
        bool launched = false;
        QString launchError; // the reason, when not launched
        int status = -1; // exit code, or the signal number that ended the child
        QByteArray output;
        QByteArray errorOutput; // standard error, with captureStderr
        bool timedOut = false; // the time limit passed before the child had ended
    };

    using Handler = std::function<void(Finished)>;

    // The one engine of the process, created on first use and never destroyed.
    static ProcessEngine &shared();

    // Starts the request. onFinished runs exactly once, on the engine's thread: keep it short
    // and hand the result on. When the time limit passes the child is asked once to terminate
    // (SIGTERM); if it is still running its kill grace later (the request's, else killGrace()) it is
    // killed (SIGKILL).
    // A child that has ended while something it left behind still holds the pipe finishes at
    // the time limit with the output read so far.
    void start(Request request, Handler onFinished);

    // start() and wait here for the end. Blocks the calling thread: never the main thread.
    Finished runToEnd(Request request);

    double killGrace() const;
    // Infinity: never kill, only the one terminate request.
    void setKillGrace(double seconds);

    ~ProcessEngine();
    ProcessEngine(const ProcessEngine &) = delete;
    ProcessEngine &operator=(const ProcessEngine &) = delete;

private:
    ProcessEngine();

    class Loop;
    std::unique_ptr<Loop> m_loop;
};
