#include "Foundation/MachineIdentity.h"

#include <QCryptographicHash>

#include "Foundation/AppVersion.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kFingerprintPrefix = "vl1:"_L1;
constexpr auto kNoHardwareUUID = "no-hw-uuid"_L1;
constexpr auto kNoInstallDate = "no-install-date"_L1;
constexpr auto kUnknownModel = "Unknown"_L1;
constexpr auto kUnknownRegion = "??"_L1;

} // namespace

namespace MachineIdentity
{

QString fingerprintFrom(const MachineInfo::Sources &sources)
{
    const QString uuid = MachineInfo::platformUUID(sources).value_or(kNoHardwareUUID);
    const QString setupDate = MachineInfo::setupDoneDate(sources).value_or(kNoInstallDate);
    const QByteArray digest = QCryptographicHash::hash((uuid + u'|' + setupDate).toUtf8(), QCryptographicHash::Sha256);
    return kFingerprintPrefix + QString::fromLatin1(digest.toHex());
}

QString machineFingerprint()
{
    static const QString fingerprint = fingerprintFrom(MachineInfo::systemSources());
    return fingerprint;
}

QMap<QString, QString> machineInfoFrom(const MachineInfo::Sources &sources)
{
    return {
        { u"model"_s, MachineInfo::hardwareModel(sources).value_or(kUnknownModel) },
        { u"os_version"_s, MachineInfo::osVersion(sources) },
        { u"arch"_s, MachineInfo::architecture() },
        { u"locale"_s, MachineInfo::localeRegion().value_or(kUnknownRegion) },
        { u"app_version"_s, AppVersion::currentAppVersion() },
    };
}

QMap<QString, QString> machineInfo()
{
    static const QMap<QString, QString> info = machineInfoFrom(MachineInfo::systemSources());
    return info;
}

} // namespace MachineIdentity
