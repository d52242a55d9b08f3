/*
 * Gives the display text for a rule's action; the comparison is exact, so case matters.
 */
#include "CleanupRules/RuleRow.h"

using namespace Qt::StringLiterals;

QString RuleRow::actionLabel() const
{
    if (action == u"archive_old"_s)
        return u"Move (by age)"_s;
    if (action == u"archive_big"_s)
        return u"Move (large files)"_s;
    if (action == u"delete_old"_s)
        return u"Delete"_s;
    if (action == u"app_cache_clean"_s)
        return u"Clean app caches"_s;
    return action;
}
