/*
 * Works out where a move to the drive lands and writes the texts that introduce it. The folder
 * comes from the relocated items' own rule, and the log header joins it with the source's last
 * name, the formatted size and the rsync lookup. No state is kept between calls.
 */
#include "Inspector/MoveDestination.h"

#include <QFileInfo>
#include <QTime>

#include "Foundation/RsyncSupport.h"
#include "Platform/ByteCountFormatter.h"
#include "Relocation/RelocatedItemsStore.h"

using namespace Qt::StringLiterals;

namespace MoveDestination
{

std::optional<QString> destinationParent(const QString &source)
{
    // Stops relative and empty paths before the store is asked.
    if (!source.startsWith(u'/'))
        return std::nullopt;
    return RelocatedItemsStore::expectedDriveParent(source);
}

QString sizeText(qint64 bytes)
{
    ByteCountFormatter formatter;
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.smallestUnit = ByteCountFormatter::Unit::Bytes;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return formatter.string(bytes);
}

QString clockText()
{
    return QTime::currentTime().toString(u"HH:mm:ss"_s);
}

QString logHeader(const QString &time, const QString &source, const QString &destinationParent, qint64 sizeBytes)
{
    const std::optional<RsyncSupport> rsync = RsyncSupport::current();
    // "/home/a/Videos" gives "Videos". Without a slash lastIndexOf() is -1, so the whole text is
    // kept.
    const QString name = source.mid(source.lastIndexOf(u'/') + 1);
    const QStringList lines = {
        u"["_s + time + u"] Queuing move of "_s + source,
        QString(),
        u"Source:      "_s + source,
        u"Destination: "_s + destinationParent + u'/' + name,
        u"Size hint:   "_s + sizeText(sizeBytes),
        QString(),
        u"Mover:       LocalFolderMover (same engine as Tier window)"_s,
        u"Rsync:       "_s + (rsync ? rsync->path : u"missing — corrupt install"_s),
        u"Strategy:    Override + symlink-back"_s,
        QString(),
        u"Watching progress…"_s,
    };
    // join() only separates lines; the added line feed lets the caller append directly.
    return lines.join(u'\n') + u'\n';
}

} // namespace MoveDestination
