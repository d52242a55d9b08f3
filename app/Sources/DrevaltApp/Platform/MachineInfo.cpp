#include "Platform/MachineInfo.h"

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include "Platform/InternetDate.h"
#include "Platform/Crypto.h"

using namespace Qt::StringLiterals;

namespace
{

// Small system files only; anything larger is not what we expect to find there.
constexpr qint64 kMaxFactFileSize = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(kMaxFactFileSize);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// One value of an os-release file: KEY=value, KEY="value" or KEY='value', with \ escapes
// inside double quotes.
std::optional<QString> osReleaseValue(const QByteArray &text, QByteArrayView key)
{
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != '=')
            continue;
        QByteArray value = line.mid(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == '"') {
                QByteArray unescaped;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    if (value.at(i) == '\\' && i + 1 < value.size())
                        ++i;
                    unescaped += value.at(i);
                }
                value = unescaped;
            }
        }
        return QString::fromUtf8(value);
    }
    return std::nullopt;
}

// A "Key:   value kB" line of the memory statistics, in bytes.
std::optional<std::int64_t> memInfoValue(const QByteArray &text, QByteArrayView key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        const QList<QByteArray> fields = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qlonglong value = fields.value(0).toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        const QByteArray unit = fields.value(1);
        if (unit == "kB")
            return value * 1024;
        if (unit.isEmpty())
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// A whole number in a small system file (thermal zones give milli-degrees).
std::optional<qlonglong> numberInFile(const QString &path)
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = bytes->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The text of a small file, trimmed; like a C string it ends at the first zero byte (the
// device tree's strings carry one). Nothing when empty.
std::optional<QString> textInFile(const QString &path)
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    const qsizetype zero = bytes->indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? *bytes : bytes->left(zero)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Degrees in milli-degrees Celsius.
constexpr qlonglong kFairMargin = 10000;

int zoneState(const QString &zone)
{
    const std::optional<qlonglong> temperature = numberInFile(zone + u"/temp"_s);
    if (!temperature)
        return 0;
    std::optional<qlonglong> lowest;
    int state = 0;
    for (int trip = 0; trip < 64; ++trip) {
        const std::optional<QString> type = textInFile(zone + u"/trip_point_%1_type"_s.arg(trip));
        const std::optional<qlonglong> limit = numberInFile(zone + u"/trip_point_%1_temp"_s.arg(trip));
        if (!type && !limit)
            break;
        if (!type || !limit || *limit <= 0)
            continue;
        const bool throttles = *type == u"passive"_s || *type == u"critical"_s;
        if (!throttles && *type != u"hot"_s)
            continue;
        lowest = lowest ? std::min(*lowest, *limit) : *limit;
        if (*temperature >= *limit)
            state = std::max(state, throttles ? 3 : 2);
    }
    if (state == 0 && lowest && *temperature >= *lowest - kFairMargin)
        return 1;
    return state;
}

std::optional<QString> powerProfileOnBus()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    // The newer name first; older daemons answer only the first one they were given.
    const std::pair<const char16_t *, const char16_t *> services[] = {
        { u"org.freedesktop.UPower.PowerProfiles", u"/org/freedesktop/UPower/PowerProfiles" },
        { u"net.hadess.PowerProfiles", u"/net/hadess/PowerProfiles" },
    };
    for (const auto &[service, path] : services) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromUtf16(service),
            QString::fromUtf16(path),
            u"org.freedesktop.DBus.Properties"_s,
            u"Get"_s);
        call << QString::fromUtf16(service) << u"ActiveProfile"_s;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return std::nullopt;
}

} // namespace

namespace MachineInfo
{

Sources systemSources()
{
#ifdef Q_OS_MACOS
    return { QString(), u"/var/db/.AppleSetupDone"_s, QString(), {} };
#else
    Sources sources { u"/etc/machine-id"_s,
        u"/etc/machine-id"_s,
        u"/sys/class/dmi/id/product_name"_s,
        { u"/etc/os-release"_s, u"/usr/lib/os-release"_s } };
    sources.memInfoFile = u"/proc/meminfo"_s;
    sources.cpuInfoFile = u"/proc/cpuinfo"_s;
    sources.thermalFolder = u"/sys/class/thermal"_s;
    sources.deviceTreeModelFile = u"/proc/device-tree/model"_s;
    sources.kernelReleaseFile = u"/proc/sys/kernel/osrelease"_s;
    sources.statmFile = u"/proc/self/statm"_s;
    sources.uptimeFile = u"/proc/uptime"_s;
    return sources;
#endif
}

std::optional<QString> platformUUID(const Sources &sources)
{
    std::optional<QByteArray> bytes = readSmallFile(sources.machineIdFile);
    if (!bytes)
        return std::nullopt;
    if (bytes->endsWith('\n'))
        bytes->chop(1);
    if (bytes->isEmpty())
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QString> appSpecificUUID(const Sources &sources)
{
    const std::optional<QString> machineId = platformUUID(sources);
    if (!machineId)
        return std::nullopt;
    QByteArray bytes = Crypto::hmacSha256(machineId->toUtf8(), QByteArrayLiteral("com.velmora.app")).left(16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const QByteArray hex = bytes.toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
        + hex.mid(20, 12));
}

std::optional<QString> setupDoneDate(const Sources &sources)
{
    struct stat info {
    };
    if (sources.setupDoneFile.isEmpty() || ::stat(QFile::encodeName(sources.setupDoneFile).constData(), &info) != 0)
        return std::nullopt;
    return InternetDate::format(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC));
}

std::optional<QString> hardwareModel(const Sources &sources)
{
    return textInFile(sources.productNameFile);
}

QString osVersion(const Sources &sources)
{
    for (const QString &path : sources.osReleaseFiles) {
        const std::optional<QByteArray> text = readSmallFile(path);
        if (!text)
            continue;
        const std::optional<QString> pretty = osReleaseValue(*text, "PRETTY_NAME");
        if (pretty && !pretty->trimmed().isEmpty())
            return pretty->trimmed();
        break;
    }
    return QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion();
}

std::optional<std::int64_t> physicalMemoryBytes(const Sources &sources)
{
    const std::optional<QByteArray> text = readSmallFile(sources.memInfoFile);
    if (!text)
        return std::nullopt;
    return memInfoValue(*text, "MemTotal");
}

std::optional<std::int64_t> residentMemoryBytes(const Sources &sources)
{
    const std::optional<QByteArray> text = readSmallFile(sources.statmFile);
    if (!text)
        return std::nullopt;
    const QList<QByteArray> fields = text->simplified().split(' ');
    bool ok = false;
    const qint64 pages = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!ok || pages < 0 || pageSize <= 0)
        return std::nullopt;
    return pages * pageSize;
}

std::optional<double> uptimeSeconds(const Sources &sources)
{
    const std::optional<QByteArray> text = readSmallFile(sources.uptimeFile);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double seconds = text->simplified().split(' ').first().toDouble(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<std::int64_t> memoryInUseBytes(const Sources &sources)
{
    const std::optional<QByteArray> text = readSmallFile(sources.memInfoFile);
    if (!text)
        return std::nullopt;
    const std::optional<std::int64_t> total = memInfoValue(*text, "MemTotal");
    const std::optional<std::int64_t> available = memInfoValue(*text, "MemAvailable");
    if (!total || !available || *available > *total)
        return std::nullopt;
    return *total - *available;
}

int activeProcessorCount(const Sources &sources)
{
    if (sources.processorCount > 0)
        return sources.processorCount;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<double> loadAverageOneMinute(const Sources &sources)
{
    if (sources.loadAverageFile.isEmpty()) {
        double samples[3] = {};
        if (::getloadavg(samples, 3) <= 0)
            return std::nullopt;
        return samples[0];
    }
    const std::optional<QByteArray> text = readSmallFile(sources.loadAverageFile);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double first = text->simplified().split(' ').value(0).toDouble(&ok);
    if (!ok || !std::isfinite(first) || first < 0)
        return std::nullopt;
    return first;
}

int thermalState(const Sources &sources)
{
    if (sources.thermalFolder.isEmpty())
        return 0;
    int state = 0;
    const QStringList zones = QDir(sources.thermalFolder).entryList({ u"thermal_zone*"_s }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &zone : zones)
        state = std::max(state, zoneState(sources.thermalFolder + u'/' + zone));
    return state;
}

bool lowPowerMode(const Sources &sources)
{
    const std::optional<QString> profile = sources.activePowerProfile ? sources.activePowerProfile : powerProfileOnBus();
    return profile && *profile == u"power-saver"_s;
}

std::optional<QString> processorName(const Sources &sources)
{
    const std::optional<QByteArray> text = readSmallFile(sources.cpuInfoFile);
    if (!text)
        return std::nullopt;
    for (const QByteArray &line : text->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "model name")
            continue;
        const QString name = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

std::optional<QString> deviceTreeModel(const Sources &sources)
{
    return textInFile(sources.deviceTreeModelFile);
}

std::optional<QString> kernelRelease(const Sources &sources)
{
    return textInFile(sources.kernelReleaseFile);
}

QString systemVersion(const Sources &sources)
{
    const QString version = osVersion(sources);
    const std::optional<QString> release = kernelRelease(sources);
    if (!release || version.contains(*release))
        return version;
    return version + u", kernel "_s + *release;
}

QString architecture()
{
    return QSysInfo::buildCpuArchitecture();
}

std::optional<QString> localeRegion()
{
    for (const char *variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return regionOfLocaleName(QString::fromLocal8Bit(value));
    }
    return std::nullopt;
}

std::optional<QString> regionOfLocaleName(const QString &name)
{
    // language[_territory][.codeset][@modifier]
    static const QRegularExpression pattern(u"^[A-Za-z]{2,3}_([A-Za-z]{2}|[0-9]{3})(?:[.@].*)?$"_s);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUpper();
}

} // namespace MachineInfo
