/*
 * Tells whether a drive is present and whether a path lies below one of the folders where volumes
 * are mounted. On macOS presence means that the path exists; elsewhere the path is looked up in
 * the mount table instead. Matching against the roots compares cleaned text and doesn't resolve
 * links.
 */
#include "Platform/DrivePresence.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/MountTable.h"

using namespace Qt::StringLiterals;

namespace
{

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

QString withoutTrailingSlashes(QString path)
{
    // The size test keeps the root folder as "/" instead of an empty path.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The user's name as the service script takes it: $USER, else the account's own.
QString userName()
{
    const QString fromEnvironment = qEnvironmentVariable("USER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The lookup gives null for a user without an account entry; the name is then empty and the
    // per-user roots are left out.
    const struct passwd *account = ::getpwuid(::geteuid());
    return account && account->pw_name ? QFile::decodeName(account->pw_name) : QString();
}

} // namespace

namespace Platform
{

QString decodeMountField(QByteArrayView field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            // Three octal digits make one byte: \040 gives 0, 4 and 0, so 4 shifted by 3 is 32, a
            // space.
            decoded.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        decoded.append(c);
    }
    // Bytes are gathered first and decoded together, since several escapes may form a single
    // character.
    return QFile::decodeName(decoded);
}

bool isDrivePresent(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_MACOS
    return QFileInfo::exists(path);
#else
    return mountedOn(mountTable(), withoutTrailingSlashes(path)).has_value();
#endif
}

QStringList volumeRoots()
{
#ifdef VELMORA_TEST_BUILD
    // Test builds only: VELMORA_TEST_VOLUME_ROOTS, one absolute folder a line, replaces the
    // system's roots (read here rather than through TestHooks, as the stand-ins build this file
    // alone).
    if (qEnvironmentVariableIsSet("VELMORA_TEST_VOLUME_ROOTS")) {
        QStringList roots;
        for (const QString &line : qEnvironmentVariable("VELMORA_TEST_VOLUME_ROOTS").split(u'\n')) {
            // Relative and empty lines are dropped, so a variable holding nothing else gives no
            // roots at all.
            if (line.startsWith(u'/'))
                roots.append(QDir::cleanPath(line));
        }
        return roots;
    }
#endif
#ifdef Q_OS_MACOS
    return { u"/Volumes"_s };
#else
    QStringList roots { u"/Volumes"_s };
    const QString user = userName();
    // Such names would turn the joined path into another folder: "/media/.." is the root folder.
    if (!user.isEmpty() && user != u"."_s && user != u".."_s && !user.contains(u'/'))
        roots << u"/media/"_s + user << u"/run/media/"_s + user;
    roots << u"/media"_s << u"/mnt"_s;
    return roots;
#endif
}

bool isUnderVolumeRoot(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    const QStringList roots = volumeRoots();
    // The roots are ruled out before the loop, because a per-user root such as /media/name also
    // lies under /media and would pass as a volume.
    if (roots.contains(cleaned))
        return false;
    for (const QString &root : roots) {
        // The added slash keeps /mnt2 from counting as a folder under /mnt.
        if (cleaned.startsWith(root + u'/'))
            return true;
    }
    return false;
}

} // namespace Platform
