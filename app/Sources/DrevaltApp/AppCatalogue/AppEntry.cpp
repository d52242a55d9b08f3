#include "AppCatalogue/AppEntry.h"

std::optional<int> AppEntry::daysSinceLastUse(const QDateTime &asOf) const
{
    if (!lastUsed)
        return std::nullopt;
    // Calendar days in local time, less one when the last day is not complete yet.
    const QDateTime from = lastUsed->toLocalTime();
    const QDateTime to = asOf.toLocalTime();
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && to.time() < from.time())
        --days;
    else if (days < 0 && to.time() > from.time())
        ++days;
    return static_cast<int>(days);
}
