#pragma once

#include <QObject>
#include <QPointer>

class HomeScreen;
class StatusModel;

// The care button's side of the Home tab: the care phase that follows the runner's stage and
// holds a finished run four seconds before it settles with the run's summary as the care note,
// the re-basing that keeps the orb's light and the badge turning without a jump, and the tap.
// The settle is never cancelled: a newer stage change moves the phase generation on, and a
// settle that finds it moved does nothing. Main thread.
class CarePhaseMachine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CarePhaseMachine)

public:
    CarePhaseMachine(HomeScreen &screen, StatusModel *statusModel);

    // Not busy with a plan: one run of the plan's steps. Otherwise the sheet, following the runner.
    void tap();

    // Fold the turn made since the stored moment at `previousSpeed` into the stored angle and
    // take now as the new moment. Every change of speed calls these first, with the old speed.
    void rebaseOrbAngle(double previousSpeed);
    void rebaseBadgeAngle(double previousSpeed);
    // The angles at `now`, at the current phase's speeds.
    double orbAngleAt(const QDateTime &now) const;
    double badgeAngleAt(const QDateTime &now) const;

private:
    void stageChanged();
    void settle(int generation);

    HomeScreen &m_screen;
    QPointer<StatusModel> m_statusModel;
};
