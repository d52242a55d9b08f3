#pragma once

#include <map>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class LocalFolderMover;
class MoveDialogModel;
class MoveProgress;

// The folder moves and move-backs the storage inspector follows right now, holding their
// progress models so they live on while no dialog shows them: moves to the drive by source
// path, move-backs by the move-back job's id. Adopts user moves running in the folder mover
// that no model follows (after the inspector was closed and opened again). Nothing is
// persisted. Main thread.
class ActiveMoveTracker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActiveMoveTracker)

public:
    using ForwardMoves = std::map<QString, std::shared_ptr<MoveProgress>>;
    using BackMoves = std::map<QUuid, std::shared_ptr<MoveDialogModel>>;

    // On the shared folder mover.
    static ActiveMoveTracker &shared();
    explicit ActiveMoveTracker(LocalFolderMover &mover, QObject *parent = nullptr);
    ~ActiveMoveTracker() override;

    const ForwardMoves &forwardMoves() const;
    const BackMoves &backMoves() const;
    std::shared_ptr<MoveProgress> forwardMove(const QString &source) const;
    std::shared_ptr<MoveDialogModel> backMove(const QUuid &jobID) const;

    void setForwardMove(const QString &source, std::shared_ptr<MoveProgress> progress);
    void removeForwardMove(const QString &source);
    void setBackMove(const QUuid &jobID, std::shared_ptr<MoveDialogModel> progress);
    void removeBackMove(const QUuid &jobID);

    // A model with auto-sync off for every user move in flight to the drive that none follows.
    void adoptRunningMoves();

Q_SIGNALS:
    void forwardMovesChanged();
    void backMovesChanged();

private:
    QPointer<LocalFolderMover> m_mover;
    ForwardMoves m_forwardMoves;
    BackMoves m_backMoves;
};
