#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "Relocation/MoveManifest.h"
#include "Relocation/RsyncProgress.h"

class LocalFolderMover;

// What the two move logs share: the word of each phase line and the whole percentage done.
namespace MoveLogWords
{

// `cleaningUp`: the word of the cleanup phase, which names the side being cleaned.
QString phaseWord(MovePhase phase, const QString &cleaningUp);
// The fraction times 100, truncated; -1 when it is not a number that fits.
qint64 wholePercent(double fraction);

// What both move logs keep of the job they follow: the copy statistics, the latest phase line
// and, while copying, the latest file line.
struct JobLog {
    std::optional<RsyncProgressInfo> stats;
    std::optional<MovePhase> lastLoggedPhase;
    qint64 lastLoggedPct = -1;
    std::optional<QString> lastLoggedFile;

    // One snapshot of the job: statistics while copying, a time-stamped line for a new phase
    // (`cleaningUp` is the cleanup's word) and for a new current file, then `output` trimmed to
    // its last `maxOutput` characters. True when something shown changed.
    bool follow(const MoveManifest &manifest,
        LocalFolderMover *mover,
        const QString &cleaningUp,
        QString &output,
        qsizetype maxOutput);
};

} // namespace MoveLogWords
