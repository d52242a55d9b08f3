#pragma once

#include <functional>

#include <QMap>
#include <QString>
#include <QStringList>

class QObject;

// How a one-shot child ended.
struct ProcessResult {
    // Exit code; the signal number when a signal ended it (15 after the time limit's
    // terminate request); -1 when it could not be started.
    int status = -1;
    // Standard output and standard error as one text, in write order; empty when the bytes
    // are not valid UTF-8; "Launch failed: <reason>" when it could not be started.
    QString output;
};

using ProcessCompletion = std::function<void(const ProcessResult &)>;

// Runs launchPath (absolute, never searched on PATH) with args, each one argument with no
// shell in between. env is set over a copy of the application's environment (empty: the
// application's environment as it is); the application's own is never changed. When
// timeoutSeconds pass the program is asked once to terminate (and killed if it is still
// there ProcessEngine::killGrace() seconds later).
//
// For one-shot children only: they are asked to terminate when the application dies, so a
// restart helper that must outlive it is started detached some other way.
//
// Never blocks: `done` runs once, on the calling thread through its event loop, unless
// `context` (which must live on the calling thread) is destroyed first. Null context: no guard.
void runProcess(const QString &launchPath,
    const QStringList &args,
    double timeoutSeconds,
    const QMap<QString, QString> &env,
    QObject *context,
    ProcessCompletion done);

// Runs the script with bash: its path, then args. A missing script gets bash's own status
// and message.
void runScript(const QString &scriptPath,
    const QStringList &args,
    double timeoutSeconds,
    const QMap<QString, QString> &env,
    QObject *context,
    ProcessCompletion done);
