#include "Popover/ServiceRows.h"

using namespace Qt::StringLiterals;

namespace ServiceRows
{

QString quietMode(const ServiceStatus &s)
{
    return s.quietMode.value_or(u"schedule"_s);
}

QList<StatusRow> statusRows(const ServiceStatus &s)
{
    QList<StatusRow> rows;
    if (!s.mounted)
        rows.append({ u"NVMe"_s, u"Disconnected"_s, PopoverColour::Red });
    else if (s.markerOk)
        rows.append({ u"NVMe"_s, u"Mounted at "_s + s.nvmePath, PopoverColour::Primary });
    else
        rows.append({ u"NVMe"_s, u"Mounted but marker missing"_s, PopoverColour::Red });

    if (s.paused)
        rows.append({ u"Auto-actions"_s, u"Paused"_s, PopoverColour::Orange });
    else
        rows.append(
            { u"Auto-actions"_s, s.autoEnabled ? u"Enabled"_s : u"Disabled (monitor only)"_s, PopoverColour::Primary });

    rows.append({ u"Quiet hours"_s, quietHoursText(s), s.quietHours ? PopoverColour::Orange : PopoverColour::Primary });
    if (quietMode(s) == u"smart"_s)
        rows.append({ u"Power"_s, powerText(s), PopoverColour::Secondary });
    rows.append({ u"Idle"_s, QString::number(s.idleSecs) + u's', PopoverColour::Secondary });
    if (s.lastRun)
        rows.append({ u"Last run"_s, *s.lastRun, PopoverColour::Secondary });
    return rows;
}

QString quietHoursText(const ServiceStatus &s)
{
    const QString mode = quietMode(s);
    if (mode == u"always-on"_s)
        return u"Always on \u2022 never quiet"_s;
    if (mode == u"smart"_s) {
        if (!s.quietHours)
            return u"Smart \u2022 OK to run"_s;
        return u"Smart \u2022 active \u2014 "_s + s.quietReason.value_or(u"user busy"_s);
    }
    return s.quietHoursBlocked + (s.quietHours ? u"  \u2022 active now"_s : QString());
}

QString powerText(const ServiceStatus &s)
{
    const QString battery = s.batteryPct ? QString::number(*s.batteryPct) + u'%' : u"\u2014"_s;
    const QString source = s.onBattery.value_or(false) ? u"on battery"_s : u"on AC"_s;
    const QString meeting = s.meetingActive.value_or(false) ? u"in a meeting"_s : u"no meeting"_s;
    return battery + u" \u2022 "_s + source + u" \u2022 "_s + meeting;
}

bool rulesRunnable(const ServiceStatus &s)
{
    return !s.paused && s.mounted && s.markerOk;
}

QString ruleCountText(const ServiceStatus &s)
{
    return QString::number(s.ruleCount) + u" rules"_s;
}

QString appCountText(const ServiceStatus &s)
{
    return QString::number(s.appCachePathCount) + u" apps"_s;
}

QString dailyRunText(const ServiceStatus &s)
{
    return u"Daily run at "_s + QString::number(s.autoRelocateHour) + u":00"_s;
}

bool isActiveSyncState(const QString &state)
{
    static const QStringList kActive
        = { u"queued"_s, u"preparing"_s, u"running"_s, u"paused"_s, u"waiting_for_drive"_s };
    return kActive.contains(state);
}

bool anyActiveSyncState(const QStringList &states)
{
    for (const QString &state : states) {
        if (isActiveSyncState(state))
            return true;
    }
    return false;
}

} // namespace ServiceRows
