/*
 * Builds one shared, constant failure result on first use, with zero items and no conflicts.
 */
#include "RestorePoints/RollbackResult.h"

using namespace Qt::StringLiterals;

const RollbackResult &RollbackResult::nothingToRollBack()
{
    static const RollbackResult result { false, 0, {}, u"There's nothing to roll back right now."_s };
    return result;
}
