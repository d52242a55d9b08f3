/*
 * Turns the mover's change signal into throttled deliveries: the first change starts the timer,
 * and the list is read only when it fires.
 */
#include "Relocation/MoverJobsFollower.h"

#include <QTimer>

#include "Relocation/LocalFolderMover.h"

MoverJobsFollower::MoverJobsFollower(LocalFolderMover &mover, QObject *parent)
    : QObject(parent)
    , m_mover(&mover)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kThrottleMs);
    // A change while the timer runs is covered by the delivery already due.
    connect(&mover, &LocalFolderMover::jobsChanged, this, [this] {
        if (!m_timer->isActive())
            m_timer->start();
    });
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The QPointer reads null if the mover was destroyed while a delivery was due.
        if (!m_mover)
            return;
        const std::vector<MoveJob> jobs = m_mover->jobs();
        Q_EMIT delivered(jobs);
    });
}
