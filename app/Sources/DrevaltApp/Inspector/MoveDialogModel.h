#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "Relocation/RsyncProgress.h"

// What a move's progress dialog reads of the model that follows the move (to the drive or
// back): the log, whether it runs, how it ended and the copy statistics, and the one action
// the dialog has, Cancel. Every change is announced by changed(). Main thread.
class MoveDialogModel : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveDialogModel)

public:
    explicit MoveDialogModel(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual const QString &output() const = 0;
    virtual bool isRunning() const = 0;
    // 0 done, 1 failed, 2 cancelled, -1 not queued; none while running or when the job vanished.
    virtual std::optional<qint32> finishedExitCode() const = 0;
    virtual const std::optional<RsyncProgressInfo> &stats() const = 0;
    // The dialog's subtitle: the moved folder's name.
    virtual QString subtitle() const = 0;
    // The job had begun replacing its source by links when it stopped: a failure or cancel
    // may have left part of the source pointing at the copy.
    virtual bool cleanupReached() const
    {
        return false;
    }
    virtual void cancel() = 0;

Q_SIGNALS:
    void changed();
};
