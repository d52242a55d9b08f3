#include "Inspector/MoveLogWords.h"

#include <cmath>
#include <limits>

#include "Inspector/MoveDestination.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace MoveLogWords
{

QString phaseWord(MovePhase phase, const QString &cleaningUp)
{
    switch (phase) {
    case MovePhase::Writing:
        return u"queued"_s;
    case MovePhase::Copying:
        return u"copying"_s;
    case MovePhase::Hashing:
        return u"hashing"_s;
    case MovePhase::Verifying:
        return u"verifying"_s;
    case MovePhase::CleaningUp:
        return cleaningUp;
    case MovePhase::Done:
        return u"done"_s;
    case MovePhase::Cancelled:
        return u"cancelled"_s;
    case MovePhase::Failed:
        return u"failed"_s;
    case MovePhase::WaitingForDrive:
        return u"waiting for NVMe to remount"_s;
    }
    return {};
}

qint64 wholePercent(double fraction)
{
    const double pct = std::trunc(fraction * 100);
    if (!std::isfinite(pct) || pct < double(std::numeric_limits<qint64>::min())
        || pct >= double(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(pct);
}

bool JobLog::follow(
    const MoveManifest &manifest, LocalFolderMover *mover, const QString &cleaningUp, QString &output, qsizetype maxOutput)
{
    const auto appendLine = [&output](const QString &text) {
        output += u"["_s + MoveDestination::clockText() + u"] "_s + text + u'\n';
    };
    bool dirty = false;
    if (manifest.phase == MovePhase::Copying) {
        const std::optional<RsyncProgressInfo> now = mover ? mover->rsyncStats(manifest.id) : std::nullopt;
        if (now != stats) {
            stats = now;
            dirty = true;
        }
    } else if (stats) {
        stats.reset();
        dirty = true;
    }
    lastLoggedPct = wholePercent(manifest.fractionAtLastWrite);
    if (!lastLoggedPhase || *lastLoggedPhase != manifest.phase) {
        appendLine(phaseWord(manifest.phase, cleaningUp));
        lastLoggedPhase = manifest.phase;
        lastLoggedFile.reset();
        dirty = true;
    }
    if (manifest.phase == MovePhase::Copying && mover) {
        const std::optional<QString> file = mover->rsyncCurrentFile(manifest.id);
        if (file && lastLoggedFile != file) {
            appendLine(*file);
            lastLoggedFile = file;
            dirty = true;
        }
    }
    if (output.size() > maxOutput)
        output = output.right(maxOutput);
    return dirty;
}

} // namespace MoveLogWords
