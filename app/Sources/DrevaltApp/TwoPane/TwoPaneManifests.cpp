// The move manifests on disk as the window lists them, and its Revert and delete of a
// finished move.
#include <QFileInfo>

#include "Platform/RelativeDateFormatter.h"
#include "Relocation/LocalFolderMover.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Gives the manifest list its texts and carries out its two actions. Reverting hands the manifest
// to the mover, which either accepts it or returns a refusal to show. Deleting tells the mover to
// forget the job and then reopens the popover through refreshManifests.
TwoPaneWindowModel::ManifestPhaseStyle TwoPaneWindowModel::manifestPhaseStyle(MovePhase phase)
{
    switch (phase) {
    case MovePhase::Writing:
        return { u"Preparing"_s, ToastColor::Secondary };
    case MovePhase::Copying:
        return { u"Copying"_s, ToastColor::Accent };
    case MovePhase::Hashing:
        return { u"Hashing"_s, ToastColor::Accent };
    case MovePhase::Verifying:
        return { u"Verifying"_s, ToastColor::Accent };
    case MovePhase::CleaningUp:
        return { u"Cleaning up"_s, ToastColor::Accent };
    case MovePhase::Done:
        // The last flag is passed as true for the phases that end a move: Done, Cancelled and
        // Failed. The one before it is true for Done alone.
        return { u"Completed"_s, ToastColor::Green, true, true };
    case MovePhase::Cancelled:
        return { u"Cancelled"_s, ToastColor::Secondary, false, true };
    case MovePhase::Failed:
        return { u"Failed"_s, ToastColor::Red, false, true };
    case MovePhase::WaitingForDrive:
        return { u"Waiting for drive"_s, ToastColor::Orange };
    }
    return { rawValue(phase), ToastColor::Secondary };
}

QString TwoPaneWindowModel::manifestPercent(double fraction)
{
    // Caps the fraction at 1 before rounding, so 1.2 shows as 100% and 0.426 as 43%.
    return QString::asprintf("%.0f%%", std::min(fraction, 1.0) * 100.0);
}

QString TwoPaneWindowModel::manifestShortID(const QUuid &id)
{
    // Keeps the first eight hex digits, the part before the first dash.
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

QString TwoPaneWindowModel::manifestUpdatedText(const QDateTime &updatedAt, const QDateTime &now)
{
    RelativeDateFormatter relative;
    relative.unitsStyle = RelativeDateFormatter::UnitsStyle::Full;
    relative.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
    return u"Updated "_s + relative.localizedString(updatedAt, now);
}

void TwoPaneWindowModel::refreshManifests()
{
    // The popover is closed now and shown again after the delay, which lets it start afresh.
    setPopoverShown(&showManifests, false);
    schedule(kManifestsReopenDelay, [this] { setPopoverShown(&showManifests, true); });
}

bool TwoPaneWindowModel::revertManifest(const MoveManifest &manifest)
{
    // A returned text means the mover refused. The popover then stays open; it closes only once
    // the revert is accepted.
    if (const std::optional<QString> refusal = mover().moveBack(manifest)) {
        showToast(*refusal, ToastColor::Orange);
        return false;
    }
    showToast(u"Revert enqueued — copying "_s + QFileInfo(manifest.finalDst).fileName() + u" back to "_s
            + QFileInfo(manifest.src).path() + u"."_s,
        ToastColor::Green);
    setPopoverShown(&showManifests, false);
    return true;
}

void TwoPaneWindowModel::deleteManifest(const QUuid &id)
{
    // The mover keeps the file of a move it still runs.
    mover().forgetJob(id);
    refreshManifests();
}
