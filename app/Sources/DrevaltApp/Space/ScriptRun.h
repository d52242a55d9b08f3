#pragma once

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Foundation/BackgroundJob.h"
#include "Space/CappedOutput.h"

class ScriptChild;

// What a long run of the service script publishes, and its child: one run at a time, its output
// streamed into output() (capped), its kind marked running in the background-job store while the
// child runs. The free-space run and the cloud optimiser build on it. Main thread only.
class ScriptRun : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptRun)

public:
    ~ScriptRun() override;

    // ~/.velmora/velmora.sh
    static QString scriptPath();

    const QString &output() const
    {
        return m_output.text();
    }
    // True from the start of a run until its end has been processed.
    bool isRunning() const
    {
        return m_isRunning;
    }
    std::optional<QDateTime> startedAt() const
    {
        return m_startedAt;
    }
    // None while a run goes on.
    std::optional<QDateTime> finishedAt() const
    {
        return m_finishedAt;
    }
    // The last run's exit status (a signal's number when one ended it); -1: it could not
    // start; none before the first run and while one runs.
    std::optional<int> exitCode() const
    {
        return m_exitCode;
    }
    // A launched run's process is there until its end has been processed.
    bool hasProcess() const;
    // Asks the running script's process group to terminate; the run ends as usual.
    void cancel();

signals:
    // Any published value changed (each output chunk, start, end).
    void changed();
    void runningChanged();
    // A decoded chunk of output, whole, as it arrived (before the cap).
    void outputAppended(const QString &text);
    // The run's end (or its failed launch) has been processed.
    void runFinished();

protected:
    // `launchName` names the subcommand in the launch failure's text.
    ScriptRun(JobKind kind, QString launchName, QObject *parent);

    // A run is in progress or its end not yet processed: run() does nothing then.
    bool busy() const;
    // The start: output cleared, times and status reset, the kind marked running.
    void begin();
    // Starts bash with the script and `arguments`. On a failed launch the run ends at once
    // with -1 and the reason in the output, nothing recorded.
    void launch(const QStringList &arguments);
    // The end, after the published state and the running mark say so.
    virtual void ended(int status) = 0;

private:
    void finish(int status);

    JobKind m_kind;
    QString m_launchName;
    ScriptChild *m_child = nullptr;
    CappedOutput m_output;
    bool m_isRunning = false;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_finishedAt;
    std::optional<int> m_exitCode;
};
