#pragma once

#include <vector>

#include <QObject>
#include <QPointer>

#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoveJob.h"

class QTimer;

// Follows the folder mover's job list, which announces a change without saying what it is:
// at most one delivery every 250 ms, each of the list as it is when delivered, so a burst of
// changes ends in one delivery of the newest list. Main thread.
class MoverJobsFollower final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoverJobsFollower)

public:
    static constexpr int kThrottleMs = 250;

    explicit MoverJobsFollower(LocalFolderMover &mover, QObject *parent = nullptr);

Q_SIGNALS:
    void delivered(const std::vector<MoveJob> &jobs);

private:
    QPointer<LocalFolderMover> m_mover;
    QTimer *m_timer = nullptr;
};
