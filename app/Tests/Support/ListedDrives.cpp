/*
 * Sets up two 64 MiB drives, one in a temporary folder and one in a new folder under /mnt, and
 * reports the first reason why they cannot be used.
 */
#include "Support/ListedDrives.h"

#include <cstdlib>
#include <unistd.h>

#include <QByteArray>
#include <QDir>

using namespace Qt::StringLiterals;

namespace
{

DriveFixture::Options at(const QString &path)
{
    DriveFixture::Options options;
    options.mountPath = path;
    options.sizeMiB = 64;
    return options;
}

} // namespace

ListedDrives::MntFolder::MntFolder()
{
    QByteArray pattern = QByteArrayLiteral("/mnt/velmora-test Fast \"T7\" $x-XXXXXX");
    // mkdtemp replaces the X's in place, so the pattern becomes the real path. Without root the
    // path stays empty, which skipReason() reports.
    if (geteuid() == 0 && mkdtemp(pattern.data()))
        path = QString::fromLocal8Bit(pattern);
}

ListedDrives::MntFolder::~MntFolder()
{
    if (!path.isEmpty())
        QDir().rmdir(path);
}

ListedDrives::ListedDrives()
    : current(at(m_root.path() + u"/Current"_s))
    , second(at(m_mnt.path))
{
}

QString ListedDrives::skipReason() const
{
    if (!m_root.isValid())
        return u"no temporary folder"_s;
    if (m_mnt.path.isEmpty())
        return u"mounting a drive in /mnt needs root"_s;
    if (!current.isAvailable())
        return current.skipReason();
    return second.isAvailable() ? QString() : second.skipReason();
}
