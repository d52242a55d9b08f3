/*
 * Turns the runner's stage changes into the care phase held by the screen, which also keeps the
 * stored angles, their moments and the phase generation. A stage change first advances the
 * generation, then folds both angles at the outgoing phase's speeds, and only then sets the new
 * phase. A finished run also refreshes the status and the home model and schedules the delayed
 * return to idle.
 */
#include "SimpleHome/CarePhaseMachine.h"

#include <chrono>

#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/CareMotion.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"

using Phase = HomeScreen::CarePhase;
using Stage = SmartCareRunner::Stage;

// A child of the screen it refers to, and deleted with it. The status model is held weakly: it may
// be null from the start or go away later, so it is tested before use.
CarePhaseMachine::CarePhaseMachine(HomeScreen &screen, StatusModel *statusModel)
    : QObject(&screen)
    , m_screen(screen)
    , m_statusModel(statusModel)
{
    connect(&screen.runner(), &SmartCareRunner::stageChanged, this, &CarePhaseMachine::stageChanged);
}

void CarePhaseMachine::tap()
{
    SmartCareRunner &runner = m_screen.runner();
    const std::optional<SmartPlan> &plan = m_screen.model().plan();
    if (!runner.isBusy() && plan) {
        runner.start(plan->steps);
        return;
    }
    Q_EMIT m_screen.careSheetRequested(HomeScreen::SheetOpening::Follow);
}

void CarePhaseMachine::rebaseOrbAngle(double previousSpeed)
{
    // One clock reading ends the old turn and starts the new one; with two readings, the turn made
    // between them would be lost.
    const QDateTime now = m_screen.clock().now();
    m_screen.setOrbAngle(CareMotion::rebased(m_screen.orbAngle(), m_screen.orbAngleDate(), previousSpeed, now), now);
}

void CarePhaseMachine::rebaseBadgeAngle(double previousSpeed)
{
    const QDateTime now = m_screen.clock().now();
    m_screen.setBadgeAngle(
        CareMotion::rebased(m_screen.badgeAngle(), m_screen.badgeAngleDate(), previousSpeed, now), now);
}

double CarePhaseMachine::orbAngleAt(const QDateTime &now) const
{
    // Right only while the speed has not changed since the stored moment, hence the rebasing
    // before every change of phase or hover.
    return CareMotion::angleAt(m_screen.orbAngle(),
        m_screen.orbAngleDate(),
        CareMotion::orbSpeed(m_screen.carePhase(), m_screen.isOrbHovered()),
        now);
}

double CarePhaseMachine::badgeAngleAt(const QDateTime &now) const
{
    return CareMotion::angleAt(
        m_screen.badgeAngle(), m_screen.badgeAngleDate(), CareMotion::badgeSpeed(m_screen.carePhase()), now);
}

void CarePhaseMachine::stageChanged()
{
    // The settle below captures this number, so any later stage change leaves it out of date.
    const int generation = m_screen.phaseGeneration() + 1;
    m_screen.setPhaseGeneration(generation);
    const Phase outgoing = m_screen.carePhase();
    // Done while the screen still holds the outgoing phase: were the new one set first, an angle
    // read in between would apply the new speed to time already turned, and the figure would jump.
    rebaseOrbAngle(CareMotion::orbSpeed(outgoing, m_screen.isOrbHovered()));
    rebaseBadgeAngle(CareMotion::badgeSpeed(outgoing));
    switch (m_screen.runner().stage()) {
    case Stage::Reviewing:
        m_screen.setCarePhase(Phase::Reviewing);
        // A new run starts without the note of the last one.
        m_screen.setCareNote(std::nullopt);
        return;
    case Stage::Running:
        m_screen.setCarePhase(Phase::Running);
        return;
    case Stage::Done: {
        m_screen.setCarePhase(Phase::Done);
        // The run may have loaded or unloaded the service: the next refresh asks launchctl.
        if (m_statusModel) {
            m_statusModel->setLastServiceLoadedCheck(QDateTime());
            m_statusModel->refresh();
        }
        // Comes after the status refresh, so the model is handed the status as it stands then.
        m_screen.model().refresh(m_statusModel ? m_statusModel->status() : std::nullopt, true);
        m_screen.clock().after(
            std::chrono::milliseconds(CareMotion::kSettleMs), this, [this, generation] { settle(generation); });
        return;
    }
    case Stage::Idle:
        m_screen.setCarePhase(Phase::Idle);
        return;
    }
}

void CarePhaseMachine::settle(int generation)
{
    // A newer run (or any later stage) owns the phase now.
    if (m_screen.phaseGeneration() != generation || m_screen.runner().stage() != Stage::Done)
        return;
    const QString summary = m_screen.runner().careSummary();
    // An empty summary leaves the care note as it is.
    if (!summary.isEmpty())
        m_screen.setCareNote(summary);
    rebaseOrbAngle(CareMotion::orbSpeed(Phase::Done, m_screen.isOrbHovered()));
    // The badge slows from 400 to 40 degrees a second here, so the turn made while done is folded
    // in at 400 before the phase changes.
    rebaseBadgeAngle(CareMotion::badgeSpeed(Phase::Done));
    m_screen.setCarePhase(Phase::Idle);
}
