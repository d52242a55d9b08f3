/*
 * Drives LocalFolderMover from a terminal, either for one new move or for the moves it reloads
 * from their manifests, while the move log is printed. Both commands wait for the rsync probe and
 * set up the printer, the signal handling and the manifest store before they create the mover. Its
 * signals then call a local check that leaves the event loop once the goal is reached. After the
 * loop each command calls handleAppTermination and flushes the printer; move also settles its
 * restore point.
 */
#include "MoverCommands.h"

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QUuid>

#include "Foundation/RsyncSupport.h"
#include "MoverLogPrinter.h"
#include "Platform/AppLifecycle.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverLog.h"
#include "RestorePointCommands.h"

using namespace Qt::StringLiterals;

namespace
{

// Progress through a move; waiting counts as not yet copied.
int progressRank(MovePhase phase)
{
    switch (phase) {
    case MovePhase::WaitingForDrive:
    case MovePhase::Writing:
        return 0;
    case MovePhase::Copying:
        return 1;
    case MovePhase::Hashing:
        return 2;
    case MovePhase::Verifying:
        return 3;
    case MovePhase::CleaningUp:
        return 4;
    // Done, Failed and Cancelled land here with any phase not listed above. This is the highest
    // rank, and the goal of mover when no --until is given.
    default:
        return 5;
    }
}

const QString kUnfinishedMoveReason = u"The move was still under way when velmora-tool ended."_s;

// Leaves at at -1 and bad untouched when the option is absent, so the caller can tell that from an
// unreadable phase, which sets bad. If nothing follows the option, value() yields an empty string
// instead of reading past the end.
std::optional<MovePhase> untilPhase(const QStringList &arguments, int &at, bool &bad)
{
    at = static_cast<int>(arguments.indexOf(u"--until"_s));
    if (at < 0)
        return std::nullopt;
    const std::optional<MovePhase> phase = movePhaseFromRaw(arguments.value(at + 1));
    if (!phase)
        bad = true;
    return phase;
}

// Exits with 0 when the move is done or reaches the --until phase, 1 when it fails or is not
// accepted, 2 when it is cancelled, and kTerminatedExit when the tool is told to end.
int moveCommand(const QStringList &arguments)
{
    QStringList positional;
    MoveConflictPolicy policy = MoveConflictPolicy::Override;
    MoveTriggerSource trigger = MoveTriggerSource::UserMove;
    bool removeSource = false;
    std::optional<MovePhase> until;
    bool bad = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--policy"_s) {
            const auto value = moveConflictPolicyFromRaw(arguments.value(++i));
            // Once set, bad stays set: a later valid option does not clear it, and the usage error
            // is printed once after the loop.
            bad = bad || !value;
            policy = value.value_or(policy);
        } else if (argument == u"--trigger"_s) {
            const auto value = moveTriggerSourceFromRaw(arguments.value(++i));
            bad = bad || !value;
            trigger = value.value_or(trigger);
        } else if (argument == u"--until"_s) {
            until = movePhaseFromRaw(arguments.value(++i));
            bad = bad || !until;
        } else if (argument == u"--remove-source"_s) {
            removeSource = true;
        } else {
            // An unknown option also lands here and makes the count differ from two, as in "move a
            // b --x", which gives three and so a usage error.
            positional.append(argument);
        }
    }
    if (bad || positional.size() != 2) {
        printError(u"usage: velmora-tool move <src> <destParent> [--policy P] [--remove-source] [--trigger T] "
                   "[--until <phase>]"_s);
        return kUsageExit;
    }
    awaitRsyncProbe();
    MoverLogPrinter printer;
    AppLifecycle lifecycle;
    ManifestStore::shared();
    LocalFolderMover mover;
    std::optional<QUuid> id;
    // Stays -1 until the outcome is known; check does nothing more after that, so the first
    // outcome stands.
    int exitCode = -1;
    const auto check = [&] {
        if (!id || exitCode >= 0)
            return;
        const std::optional<MoveJob> job = mover.job(*id);
        if (!job)
            return;
        const MovePhase phase = job->manifest.phase;
        // Failure and cancellation are tested before the --until phase, so they keep their own
        // exit status even if that phase is the one asked for.
        if (phase == MovePhase::Failed) {
            exitCode = 1;
            // A move stopped before it logged anything (a drive transfer holds it) says why
            // only in its manifest.
            if (job->manifest.lastError)
                printError(u"move: "_s + *job->manifest.lastError);
        }
        else if (phase == MovePhase::Cancelled)
            exitCode = 2;
        else if (phase == MovePhase::Done || (until && phase == *until))
            exitCode = 0;
        if (exitCode >= 0)
            QCoreApplication::exit(exitCode);
    };
    QObject::connect(&mover, &LocalFolderMover::jobsChanged, &mover, check);
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &mover, [&](int signalNumber) {
        // An interrupt with a known job only asks for cancellation and leaves the loop running, so
        // that check sees the Cancelled phase and exits with 2. Other signals end the tool
        // directly.
        if (signalNumber == SIGINT && id) {
            mover.cancel(*id);
            return;
        }
        mover.handleAppTermination();
        printer.flush();
        QCoreApplication::exit(kTerminatedExit);
    });
    id = mover.enqueue(positional.at(0), positional.at(1), policy, !removeSource, trigger);
    printer.flush();
    if (!id) {
        printError(u"The move was held and nothing was recorded."_s);
        return 1;
    }
    // A signal sent from inside enqueue finds id still empty and is ignored by check, so the job
    // is looked at once more here. If it has already settled, exec() must not be entered: an
    // exit() called before the loop starts would not stop it.
    check();
    const int result = exitCode >= 0 ? exitCode : QCoreApplication::exec();
    mover.handleAppTermination();
    printer.flush();
    // The move's restore point is not left half made: a settled move's is completed, and one
    // whose move is still under way (stopped at --until, or the tool told to end) is given up.
    const std::optional<MoveJob> job = mover.job(*id);
    settleRestorePoint(job && !isTerminal(job->manifest.phase)
            ? std::optional<QString>(kUnfinishedMoveReason)
            : std::nullopt);
    return result;
}

int moverCommand(const QStringList &arguments)
{
    int at = -1;
    bool bad = false;
    const std::optional<MovePhase> until = untilPhase(arguments, at, bad);
    // Accepts either nothing or exactly the option and its phase.
    if (bad || arguments.size() != (at >= 0 ? 2 : 0)) {
        printError(u"usage: velmora-tool mover [--until <phase>]"_s);
        return kUsageExit;
    }
    awaitRsyncProbe();
    MoverLogPrinter printer;
    AppLifecycle lifecycle;
    ManifestStore::shared();
    LocalFolderMover mover;
    bool reloaded = false;
    const int goal = until ? progressRank(*until) : progressRank(MovePhase::Done);
    const auto check = [&] {
        // Until the manifests are reloaded, an empty job list would look like finished work and
        // end the tool at once. After that, an empty list does mean exit 0.
        if (!reloaded)
            return;
        for (const MoveJob &job : mover.jobs()) {
            // With a goal of Hashing, rank 2, a job still Copying at rank 1 keeps the tool running
            // and one at Verifying, rank 3, does not. A job that has ended never holds it up.
            if (!isTerminal(job.manifest.phase) && progressRank(job.manifest.phase) < goal)
                return;
        }
        QCoreApplication::exit(0);
    };
    QObject::connect(&mover, &LocalFolderMover::jobsChanged, &mover, check);
    QObject::connect(&mover, &LocalFolderMover::manifestsReloaded, &mover, [&] {
        reloaded = true;
        check();
    });
    // Unlike in move, an interrupt is not turned into a cancellation here: each termination signal
    // takes this path.
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &mover, [&](int) {
        mover.handleAppTermination();
        printer.flush();
        QCoreApplication::exit(kTerminatedExit);
    });
    const int result = QCoreApplication::exec();
    mover.handleAppTermination();
    printer.flush();
    return result;
}

} // namespace

std::vector<ToolCommand> moverCommands()
{
    return {
        { u"move"_s,
            u"move <src> <destParent> [--policy P] [--remove-source] [--trigger T] [--until <phase>]"_s,
            moveCommand },
        { u"mover"_s, u"mover [--until <phase>]"_s, moverCommand },
    };
}
