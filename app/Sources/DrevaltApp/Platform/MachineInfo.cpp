#include "Platform/MachineInfo.h"

#include <cstdlib>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include "Foundation/InternetDate.h"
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

} // namespace

namespace MachineInfo
{

Sources systemSources()
{
#ifdef Q_OS_MACOS
    return { QString(), u"/var/db/.AppleSetupDone"_s, QString(), {} };
#else
    return { u"/etc/machine-id"_s,
        u"/etc/machine-id"_s,
        u"/sys/class/dmi/id/product_name"_s,
        { u"/etc/os-release"_s, u"/usr/lib/os-release"_s } };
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
    const std::optional<QByteArray> bytes = readSmallFile(sources.productNameFile);
    if (!bytes)
        return std::nullopt;
    // Like a C string: the text ends at the first zero byte.
    const qsizetype zero = bytes->indexOf('\0');
    const QString model = QString::fromUtf8(zero < 0 ? *bytes : bytes->left(zero)).trimmed();
    if (model.isEmpty())
        return std::nullopt;
    return model;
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
