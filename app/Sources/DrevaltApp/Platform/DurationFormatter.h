#pragma once

#include <QString>
#include <QtGlobal>

// A number of seconds as the platform's date-components formatter writes a duration in
// English, in days, hours, minutes and seconds: abbreviated "1h 2m 5s", full "1 hour,
// 2 minutes, 5 seconds", positional "1:02:05". Zero units are left out (positional keeps
// minutes and seconds); a unit count limit keeps the largest units and drops the rest.
class DurationFormatter
{
public:
    enum class UnitsStyle { Abbreviated, Full, Positional };

    UnitsStyle unitsStyle = UnitsStyle::Abbreviated;
    // 0 shows every unit; otherwise at most this many, largest first (not for positional).
    int maximumUnitCount = 0;

    QString string(qint64 seconds) const;
};
