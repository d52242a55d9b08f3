/*
 * Sorts the sources into kinds in one pass and, in the same pass, counts the states of those
 * switched on. The groups include switched-off sources; the counts and the shown list do not, and
 * countsLine() sets the two side by side.
 */
#include "Remotes/MountingSources.h"

using namespace Qt::StringLiterals;

MountingSources MountingSources::derive(const QList<CloudMountManager::Entry> &entries,
    const QSet<QString> &disabledIDs,
    const QHash<QString, CloudMountManager::EntryStatus> &entryStatus)
{
    using EntryStatus = CloudMountManager::EntryStatus;
    MountingSources sources;
    sources.all = entries;
    for (const CloudMountManager::Entry &entry : entries) {
        // The local test comes first, so an entry lands in exactly one group.
        if (entry.isLocal)
            sources.thisMac.append(entry);
        else if (entry.peer)
            sources.devices.append(entry);
        else
            sources.cloud.append(entry);
        if (disabledIDs.contains(entry.id))
            continue;
        sources.shown.append(entry);
        // A source without a reported status counts as Idle and so adds to neither counter.
        const EntryStatus status = entryStatus.value(entry.id, EntryStatus::Idle);
        if (status == EntryStatus::Online)
            ++sources.mountedCount;
        else if (status == EntryStatus::Unavailable)
            ++sources.unavailableCount;
    }
    return sources;
}

QString MountingSources::countsLine() const
{
    const qsizetype total = all.size();
    return u"%1 mounted · %2 unavailable · %3 of %4 source%5 shown"_s.arg(QString::number(mountedCount),
        QString::number(unavailableCount),
        QString::number(shown.size()),
        QString::number(total),
        total == 1 ? QString() : u"s"_s);
}
