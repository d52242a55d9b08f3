/*
 * Keeps the progress models of running moves in two maps and signals each change to them. Dialogs
 * and lists look models up here and share ownership, so closing a dialog does not end a model.
 * `adoptRunningMoves` fills gaps from the mover's job list: it builds a model for each suitable
 * job, and `attach` registers that model back in this tracker.
 */
#include "Inspector/ActiveMoveTracker.h"

#include <QCoreApplication>

#include "Foundation/StateFiles.h"
#include "Inspector/MoveProgress.h"
#include "Platform/DrivePresence.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace
{

// A move back copies from the drive: its source is on a volume or the drive's own path.
bool isOnDrive(const QString &source)
{
    const QString drive = drivePath();
    // The slash keeps siblings apart: with the drive at /mnt/a, /mnt/a/x is on it but /mnt/ab is
    // not.
    return Platform::isUnderVolumeRoot(source) || source == drive || source.startsWith(drive + u'/');
}

} // namespace

ActiveMoveTracker &ActiveMoveTracker::shared()
{
    // Made at the first call as a child of the application object, so that call has to come after
    // the application is created.
    static ActiveMoveTracker *instance =
        new ActiveMoveTracker(LocalFolderMover::shared(), QCoreApplication::instance());
    return *instance;
}

ActiveMoveTracker::ActiveMoveTracker(LocalFolderMover &mover, QObject *parent)
    : QObject(parent)
    , m_mover(&mover)
{
}

ActiveMoveTracker::~ActiveMoveTracker() = default;

const ActiveMoveTracker::ForwardMoves &ActiveMoveTracker::forwardMoves() const
{
    return m_forwardMoves;
}

const ActiveMoveTracker::BackMoves &ActiveMoveTracker::backMoves() const
{
    return m_backMoves;
}

std::shared_ptr<MoveProgress> ActiveMoveTracker::forwardMove(const QString &source) const
{
    const auto found = m_forwardMoves.find(source);
    return found == m_forwardMoves.end() ? nullptr : found->second;
}

std::shared_ptr<MoveDialogModel> ActiveMoveTracker::backMove(const QUuid &jobID) const
{
    const auto found = m_backMoves.find(jobID);
    return found == m_backMoves.end() ? nullptr : found->second;
}

void ActiveMoveTracker::setForwardMove(const QString &source, std::shared_ptr<MoveProgress> progress)
{
    // Replaces a model already listed for this source, and signals either way.
    m_forwardMoves[source] = std::move(progress);
    Q_EMIT forwardMovesChanged();
}

void ActiveMoveTracker::removeForwardMove(const QString &source)
{
    // The entry may hold the last reference: it goes after the map no longer lists it.
    const auto found = m_forwardMoves.find(source);
    if (found == m_forwardMoves.end())
        return;
    // Held until the function returns, so listeners have dropped their rows before the model can
    // be destroyed.
    const std::shared_ptr<MoveProgress> keep = std::move(found->second);
    m_forwardMoves.erase(found);
    Q_EMIT forwardMovesChanged();
}

void ActiveMoveTracker::setBackMove(const QUuid &jobID, std::shared_ptr<MoveDialogModel> progress)
{
    m_backMoves[jobID] = std::move(progress);
    Q_EMIT backMovesChanged();
}

void ActiveMoveTracker::removeBackMove(const QUuid &jobID)
{
    const auto found = m_backMoves.find(jobID);
    if (found == m_backMoves.end())
        return;
    // Outlives the signal, as in `removeForwardMove`.
    const std::shared_ptr<MoveDialogModel> keep = std::move(found->second);
    m_backMoves.erase(found);
    Q_EMIT backMovesChanged();
}

void ActiveMoveTracker::adoptRunningMoves()
{
    // The guarded pointer is null once the mover is destroyed.
    if (!m_mover)
        return;
    // A copy: attaching registers in the map while the list is walked.
    const std::vector<MoveJob> jobs = m_mover->jobs();
    for (const MoveJob &job : jobs) {
        const MoveManifest &m = job.manifest;
        // Skips finished jobs, moves the user did not start, move-backs, and sources already
        // followed. The last test also covers two jobs with one source: the first adopted is
        // registered, and the second is passed over.
        if (isTerminal(m.phase) || m.triggerSource != MoveTriggerSource::UserMove || isOnDrive(m.src)
            || m_forwardMoves.contains(m.src))
            continue;
        StorageScan::Row row;
        row.id = QUuid::createUuid();
        row.path = m.src;
        // The last path component: /home/u/Music gives "Music". Without a slash, -1 + 1 keeps the
        // whole text.
        row.label = m.src.mid(m.src.lastIndexOf(u'/') + 1);
        // The manifest counts in units of 1024 bytes and the row in bytes.
        row.sizeBytes = m.srcSizeKB * 1024;
        row.actionable = true;
        auto progress = std::make_shared<MoveProgress>(row, false, *m_mover, *this);
        progress->attach(job);
        // attach() registered it; a model that could not follow is kept all the same.
        if (!m_forwardMoves.contains(m.src))
            setForwardMove(m.src, progress);
    }
}
