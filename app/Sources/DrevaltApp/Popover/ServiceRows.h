#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Popover/PopoverStatusRules.h"
#include "Service/ServiceStatus.h"

// The texts of the popover's service section and counters line, from one status.
namespace ServiceRows
{

struct StatusRow {
    QString label;
    QString value;
    PopoverColour colour = PopoverColour::Primary;
    bool operator==(const StatusRow &) const = default;
};

// NVMe, Auto-actions, Quiet hours, Power (smart mode only), Idle, Last run (when present).
QList<StatusRow> statusRows(const ServiceStatus &status);
QString quietHoursText(const ServiceStatus &status);
QString powerText(const ServiceStatus &status);
// "schedule" when the service wrote none.
QString quietMode(const ServiceStatus &status);

// Run Rules Only: not paused, and the drive mounted with its marker.
bool rulesRunnable(const ServiceStatus &status);

// The counters line: "<n> rules", "<n> apps", "Daily run at <h>:00".
QString ruleCountText(const ServiceStatus &status);
QString appCountText(const ServiceStatus &status);
QString dailyRunText(const ServiceStatus &status);

// The activity dots: a job whose phase or state is one of these counts as active.
bool isActiveSyncState(const QString &jobState);
bool anyActiveSyncState(const QStringList &jobStates);

} // namespace ServiceRows
