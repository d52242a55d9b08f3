/*
 * Turns a failed lstat or open into a plain return value, so a test can compare modes and contents
 * directly.
 */
#include "Support/FileChecks.h"

#include <sys/stat.h>

#include <QFile>

namespace FileChecks
{

int modeOf(const QString &path)
{
    struct stat facts {
    };
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
        return -1;
    // The mask keeps setuid, setgid and sticky beside the nine permission bits and drops the file
    // type.
    return int(facts.st_mode & 07777);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace FileChecks
