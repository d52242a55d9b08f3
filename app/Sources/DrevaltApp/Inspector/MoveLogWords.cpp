#include "Inspector/MoveLogWords.h"

#include <cmath>
#include <limits>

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

} // namespace MoveLogWords
