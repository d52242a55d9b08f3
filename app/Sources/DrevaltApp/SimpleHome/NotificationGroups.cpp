/*
 * Sorts notifications into titled sections by scanning the whole list once per severity, which
 * keeps the list order inside a section.
 */
#include "SimpleHome/NotificationGroups.h"

using namespace Qt::StringLiterals;

QString NotificationGroup::titleOf(NotifSeverity severity)
{
    switch (severity) {
    case NotifSeverity::Critical:
        return u"Needs your attention"_s;
    case NotifSeverity::Warning:
        return u"Worth a look"_s;
    case NotifSeverity::Info:
        return u"Updates"_s;
    case NotifSeverity::Success:
        return u"Recent"_s;
    }
    // Reached only by a value outside the four named severities, which gets an empty title.
    return {};
}

QList<NotificationGroup> NotificationGroup::of(const QList<AppNotification> &items)
{
    QList<NotificationGroup> groups;
    // This order is the order of the sections; a severity left out here would drop its items.
    for (const NotifSeverity severity :
        { NotifSeverity::Critical, NotifSeverity::Warning, NotifSeverity::Info, NotifSeverity::Success }) {
        NotificationGroup group { severity, titleOf(severity), {} };
        for (const AppNotification &item : items) {
            if (item.severity == severity)
                group.items << item;
        }
        if (!group.items.isEmpty())
            groups << group;
    }
    return groups;
}
