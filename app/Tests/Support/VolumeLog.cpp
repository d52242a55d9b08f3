/*
 * Reads a home's cloud-mount log into bare messages and checks that expected beginnings occur
 * among them in order.
 */
#include "Support/VolumeLog.h"

#include <QFile>

using namespace Qt::StringLiterals;

QStringList volumeLogMessages(const QString &home)
{
    QFile file(home + u"/.velmora/state/cloud-mount.log"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        // Cuts at the first double blank only: "10:00  a  b" becomes "a  b". A line without one is
        // kept whole.
        const qsizetype gap = line.indexOf(u"  "_s);
        messages.append(gap < 0 ? line : line.mid(gap + 2));
    }
    return messages;
}

bool volumeLogHasInOrder(const QString &home, const QStringList &expected)
{
    const QStringList messages = volumeLogMessages(home);
    qsizetype next = 0;
    for (const QString &start : expected) {
        while (next < messages.size() && !messages[next].startsWith(start))
            ++next;
        if (next == messages.size())
            return false;
        // Steps past the match, so one message can't satisfy two expected entries; unrelated
        // messages between matches are skipped.
        ++next;
    }
    return true;
}
