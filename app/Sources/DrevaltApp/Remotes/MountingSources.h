#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "Cloud/CloudMountManager.h"

// What the Mounting tab derives from the volume's sources each time it is drawn: the sources
// grouped by kind and the counts of the shown ones. Every list keeps the order of the entries.
struct MountingSources {
    QList<CloudMountManager::Entry> all;
    // Neither this computer's folder nor a paired device.
    QList<CloudMountManager::Entry> cloud;
    QList<CloudMountManager::Entry> thisMac;
    QList<CloudMountManager::Entry> devices;
    // The sources whose id is not switched off.
    QList<CloudMountManager::Entry> shown;
    int mountedCount = 0;
    int unavailableCount = 0;

    static MountingSources derive(const QList<CloudMountManager::Entry> &entries,
        const QSet<QString> &disabledIDs,
        const QHash<QString, CloudMountManager::EntryStatus> &entryStatus);

    // "<m> mounted · <u> unavailable · <s> of <n> source(s) shown"; the plural follows n.
    QString countsLine() const;
};
