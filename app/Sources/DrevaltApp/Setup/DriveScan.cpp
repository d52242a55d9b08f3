#include "Setup/DriveScan.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThreadPool>

#include "Foundation/CallingThreadReply.h"
#include "Foundation/ConfigFile.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/StrictUtf8.h"
#include "Platform/DrivePresence.h"
#include "Platform/Formatters.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

// A tool stuck on a dead volume must not hold the scan for ever.
constexpr int kToolLimitMs = 30'000;

const QString kUnknown = u"Unknown"_s;

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(start, end - start).toString();
}

// Standard output of one run, decoded as UTF-8; empty when it cannot start, does not end in
// time or prints bytes that are not UTF-8. Standard error is thrown away.
QString standardOutput(const QString &program, const QStringList &arguments, bool cLocale)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (cLocale) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C"_s);
        process.setProcessEnvironment(environment);
    }
    process.start();
    if (!process.waitForStarted())
        return {};
    if (!process.waitForFinished(kToolLimitMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return decodeStrictUtf8(process.readAllStandardOutput()).value_or(QString());
}

QString valueOr(const DriveScan::Info &info, const QString &key, const QString &fallback)
{
    const auto found = info.constFind(key);
    return found == info.constEnd() ? fallback : *found;
}

// The drive the configuration names, when it is set.
std::optional<QString> configuredDrivePath()
{
    const ConfigFile config(QDir::homePath() + u"/.velmora/velmora.conf"_s);
    std::optional<QString> path = config.value(u"NVMe"_s);
    if (!path || !path->startsWith(u'/'))
        return std::nullopt;
    return QDir::cleanPath(*path);
}

} // namespace

namespace DriveScan
{

Info parseDiskutilInfo(const QString &output)
{
    Info info;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        // The first colon with text before it: a line opening with colons splits after them.
        qsizetype start = 0;
        while (start < line.size() && line[start] == u':')
            ++start;
        const qsizetype colon = line.indexOf(u':', start);
        if (colon < 0)
            continue;
        const QStringView key = line.sliced(start, colon - start);
        const QStringView value = line.sliced(colon + 1);
        if (value.isEmpty())
            continue;
        info.insert(trimmedBlanks(key), trimmedBlanks(value));
    }
    return info;
}

void applyDfOutput(Info &info, const QString &output)
{
    const QList<QStringView> lines = QStringView(output).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return;
    const QList<QStringView> pieces = lines.at(1).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return;
    info.insert(u"Total Space MB"_s, pieces.at(1).toString());
    info.insert(u"Free Space MB"_s, pieces.at(3).toString());
}

qint64 readInteger(const QString &text)
{
    qsizetype digits = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (digits == text.size())
        return 0;
    for (qsizetype i = digits; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
    }
    bool ok = false;
    // toLongLong takes a leading '+' or '-' and refuses what does not fit 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

Drive driveFrom(const QString &name, const QString &path, const Info &info)
{
    Drive drive;
    drive.name = name;
    drive.path = path;
    drive.filesystem = valueOr(info, u"File System Personality"_s, kUnknown);
    drive.protocol = valueOr(info, u"Protocol"_s, kUnknown);
    drive.removable = valueOr(info, u"Removable Media"_s, kUnknown);
    drive.location = valueOr(info, u"Device Location"_s, kUnknown);
    drive.device = valueOr(info, u"Device Identifier"_s, QString());
    drive.uuid = valueOr(info, u"Volume UUID"_s, QString());
    drive.free_mb = readInteger(valueOr(info, u"Free Space MB"_s, QString()));
    drive.total_mb = readInteger(valueOr(info, u"Total Space MB"_s, QString()));
    drive.is_current = false;
    drive.has_marker = QFileInfo::exists(perMacFolder(path) + u"/.tandrel-managed"_s);
    return drive;
}

QString detailLine(const Drive &drive)
{
    // Whole gigabytes of 1,024 MiB would read a 2 GiB drive, less its file system's share, as
    // "1 GB" and a 1 GiB one as "0 GB": the size reads as every other size does.
    constexpr qint64 kBytesPerMiB = 1024 * 1024;
    return drive.filesystem + u" · "_s + drive.protocol + u" · "_s
        + Formatters::sharedByteCountFormatter().string(drive.total_mb * kBytesPerMiB) + u" total"_s;
}

bool isVisible(const Drive &drive)
{
    if (drive.location == u"Internal"_s)
        return false;
    const QString lower = drive.name.toLower();
    const bool timeMachine = drive.name.startsWith(u'.') || lower.startsWith(u"com.apple.timemachine"_s)
        || lower.startsWith(u"time machine"_s) || lower.startsWith(u"backups of "_s)
        || lower.endsWith(u".sparsebundle"_s) || lower.endsWith(u".backupbundle"_s);
    return !timeMachine;
}

QList<Drive> visibleDrives(const QList<Drive> &drives)
{
    QList<Drive> shown;
    for (const Drive &drive : drives) {
        if (isVisible(drive))
            shown.append(drive);
    }
    return shown;
}

Info runDiskutil(const QString &path)
{
    Info info = parseDiskutilInfo(standardOutput(PlatformTools::path(Tool::Diskutil), { u"info"_s, path }, false));
    applyDfOutput(info, standardOutput(PlatformTools::path(Tool::Df), { u"-m"_s, path }, true));
    return info;
}

std::optional<QStringList> volumePaths()
{
    QStringList paths;
    bool listed = false;
    for (const QString &root : Platform::volumeRoots()) {
        QDir folder(root);
        if (!folder.exists())
            continue;
        listed = true;
        // Unsorted: the order the file system gives.
        const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &name : names) {
            const QString path = root + u'/' + name;
            // On Linux an unplugged drive leaves its folder behind: only a mount point is a drive.
            if (QFileInfo(path).isDir() && Platform::isDrivePresent(path) && !paths.contains(path))
                paths.append(path);
        }
    }
    if (const std::optional<QString> configured = configuredDrivePath();
        configured && !paths.contains(*configured) && Platform::isDrivePresent(*configured)) {
        paths.append(*configured);
        listed = true;
    }
    if (!listed)
        return std::nullopt;
    return paths;
}

bool concerns(const QString &mountPoint)
{
    const QString path = QDir::cleanPath(mountPoint);
    const QString parent = QFileInfo(path).path();
    for (const QString &root : Platform::volumeRoots())
        if (parent == QDir::cleanPath(root) && path != parent)
            return true;
    return configuredDrivePath() == path;
}

std::optional<QList<Drive>> scan()
{
    const std::optional<QStringList> paths = volumePaths();
    if (!paths)
        return std::nullopt;
    QList<Drive> drives;
    for (const QString &path : *paths)
        drives.append(driveFrom(QFileInfo(path).fileName(), path, runDiskutil(path)));
    return drives;
}

void scanInBackground(QObject *context, std::function<void(const std::optional<QList<Drive>> &)> done)
{
    std::function<void(std::optional<QList<Drive>>)> reply
        = replyOnCallingThread<std::optional<QList<Drive>>>(context, std::move(done));
    QThreadPool::globalInstance()->start([reply = std::move(reply)] { reply(scan()); });
}

} // namespace DriveScan
