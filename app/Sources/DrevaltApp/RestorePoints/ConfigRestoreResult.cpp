/*
 * Two fixed failures with no count, notes or backup path; each is built on its first call and then
 * shared by reference, so repeated calls copy nothing.
 */
#include "RestorePoints/ConfigRestoreResult.h"

using namespace Qt::StringLiterals;

const ConfigRestoreResult &ConfigRestoreResult::nothingCaptured()
{
    static const ConfigRestoreResult result { false, 0, {}, u"This restore point didn’t capture any settings."_s, {} };
    return result;
}

const ConfigRestoreResult &ConfigRestoreResult::driveNotConnected()
{
    static const ConfigRestoreResult result { false, 0, {}, u"Connect your fast drive to restore settings."_s, {} };
    return result;
}
