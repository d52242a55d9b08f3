#pragma once

#include <QList>
#include <QString>

#include "Foundation/AppNotification.h"

// The notification bubble's sections: one per severity from the most serious down, each with
// the centre's items of that severity in list order; a severity with none has no section.
struct NotificationGroup {
    NotifSeverity severity = NotifSeverity::Info;
    // As written; the bubble shows it upper-cased.
    QString title;
    QList<AppNotification> items;

    static QString titleOf(NotifSeverity severity);
    static QList<NotificationGroup> of(const QList<AppNotification> &items);
};
