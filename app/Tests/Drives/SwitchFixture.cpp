/*
 * Sets up the old and the new drive for drive-switch tests and reads back what a switch leaves on
 * them. The constructor gives the old drive its working folder and marker; a test then calls
 * markNewDrive() and copyAcross() to fill the new one, and engine() to get a switch engine over
 * the two mount paths. The static helpers keep no state: they go by the path they are given, or by
 * the state folder for records.
 */
#include "SwitchFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Foundation/StateFiles.h"
#include "Platform/Xattr.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

DriveFixture::Options at(const QString &prefix, const char *name)
{
    DriveFixture::Options options;
    options.sizeMiB = 64;
    // An empty prefix leaves the default mountPath; "/mnt/t" gives "/mnt/t-old" and "/mnt/t-new".
    if (!prefix.isEmpty())
        options.mountPath = prefix + QString::fromLatin1(name);
    return options;
}

} // namespace

SwitchFixture::SwitchFixture(const QString &mountPrefix)
    : oldDrive(at(mountPrefix, "-old"))
    , newDrive(at(mountPrefix, "-new"))
{
    // With either drive missing nothing is written, so isAvailable() has to be checked before
    // anything else is used.
    if (isAvailable()) {
        ::chmod(QFile::encodeName(oldDrive.path()).constData(), 0755);
        ::chmod(QFile::encodeName(newDrive.path()).constData(), 0755);
        TreeFiles::makeFolder(oldWorking(), 0755);
        TreeFiles::writeFile(oldWorking() + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=UUID-OLD\n");
    }
}

bool SwitchFixture::isAvailable() const
{
    return oldDrive.isAvailable() && newDrive.isAvailable();
}

QString SwitchFixture::skipReason() const
{
    // The old drive's reason wins when both are missing. The answer means something only while
    // isAvailable() is false.
    return oldDrive.isAvailable() ? newDrive.skipReason() : oldDrive.skipReason();
}

QString SwitchFixture::oldWorking() const
{
    return oldDrive.path() + u"/VELM-Lab"_s;
}

QString SwitchFixture::newWorking() const
{
    return newDrive.path() + u"/VELM-Lab"_s;
}

DriveSwitchEngine SwitchFixture::engine() const
{
    // destVolumeUUID equals the default line of markNewDrive(); a test that wants a mismatch
    // passes other lines there.
    return DriveSwitchEngine {
        .sourceRoot = oldDrive.path(),
        .destRoot = newDrive.path(),
        .velmName = u"VELM-Lab"_s,
        .destVolumeUUID = u"UUID-NEW"_s,
        .scriptPath = QDir::homePath() + u"/.velmora/velmora.sh"_s,
        .relocatedAttribute = u"com.velmora.relocated"_s,
    };
}

void SwitchFixture::markNewDrive(const QByteArray &lines) const
{
    TreeFiles::makeFolder(newWorking(), 0755);
    TreeFiles::writeFile(newWorking() + u"/.tandrel-managed"_s, "marker_version=1\n" + lines);
}

bool SwitchFixture::copyAcross() const
{
    QProcess rsync;
    // The slash after the source copies the folder's contents rather than nesting a second
    // VELM-Lab. The exclude is anchored to the top, so the new drive keeps its own marker and
    // UUID.
    rsync.start(u"/usr/bin/rsync"_s,
        { u"-aHX"_s, u"--exclude=/.tandrel-managed"_s, oldWorking() + u'/', newWorking() + u'/' });
    return rsync.waitForFinished(120000) && rsync.exitStatus() == QProcess::NormalExit && rsync.exitCode() == 0;
}

bool SwitchFixture::makeItem(const QString &path, const QByteArray &mark)
{
    // The content names the item's own path, so two items never read the same.
    if (!QDir().mkpath(QFileInfo(path).path()) || !TreeFiles::writeFile(path, "item " + path.toUtf8() + '\n'))
        return false;
    return mark.isEmpty() || bool(Xattr::set(path, u"com.velmora.relocated"_s, mark));
}

QString SwitchFixture::recordPath(const QString &folder, const QString &name)
{
    return stateURL(folder) + u'/' + name + u".json"_s;
}

void SwitchFixture::writeRecord(const QString &folder, const QString &name, const nlohmann::json &record)
{
    QDir().mkpath(stateURL(folder));
    TreeFiles::writeFile(recordPath(folder, name), QByteArray::fromStdString(record.dump(2) + '\n'), 0600);
}

nlohmann::json SwitchFixture::readRecord(const QString &folder, const QString &name)
{
    QFile file(recordPath(folder, name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Exceptions are off: malformed text gives a discarded value, while a file that can't be
    // opened gives null.
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

QByteArray SwitchFixture::markOf(const QString &path)
{
    const Result<QByteArray, XattrError> mark = Xattr::get(path, u"com.velmora.relocated"_s);
    // A failed read and an empty mark look the same here.
    return mark ? mark.value() : QByteArray();
}

QString SwitchFixture::linkTarget(const QString &link)
{
    char buffer[4096];
    // readlink() adds no terminator, so the length comes from n. The target is returned as stored,
    // not resolved.
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}
