#pragma once

#include <QString>
#include <QtGlobal>

#include "Relocation/MoveManifest.h"

// What the two move logs share: the word of each phase line and the whole percentage done.
namespace MoveLogWords
{

// `cleaningUp`: the word of the cleanup phase, which names the side being cleaned.
QString phaseWord(MovePhase phase, const QString &cleaningUp);
// The fraction times 100, truncated; -1 when it is not a number that fits.
qint64 wholePercent(double fraction);

} // namespace MoveLogWords
