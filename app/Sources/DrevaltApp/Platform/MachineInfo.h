#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Facts about this machine, read where the platform keeps them. On macOS these are the
// registry's platform UUID, /var/db/.AppleSetupDone and sysctl; here /etc/machine-id, its
// modification time, DMI and os-release. Every reader gives nothing when its source is
// missing or empty, and the caller picks the substitute.
namespace MachineInfo
{

// The files the readers look at; tests point them elsewhere.
struct Sources {
    QString machineIdFile;
    QString setupDoneFile;
    QString productNameFile;
    QStringList osReleaseFiles;
};

Sources systemSources();

// The machine id exactly as the file holds it, without its line feed.
std::optional<QString> platformUUID(const Sources &sources);
// An identifier of this machine for this application alone, so that records never carry the
// machine id itself: HMAC-SHA-256 keyed by the machine id over "com.velmora.app", its first
// 16 bytes as an upper-case UUID (marked version 4, RFC 4122 variant). Nothing when the
// machine id cannot be read.
std::optional<QString> appSpecificUUID(const Sources &sources);
// The setup file's modification time as 2023-04-05T06:07:08Z.
std::optional<QString> setupDoneDate(const Sources &sources);
// The hardware model name, trimmed.
std::optional<QString> hardwareModel(const Sources &sources);
// The system's human-readable name and version (os-release PRETTY_NAME, else the kernel's).
QString osVersion(const Sources &sources);
// The processor architecture this program was built for ("x86_64", "arm64").
QString architecture();
// The region of the current locale (LC_ALL, else LC_MESSAGES, else LANG), e.g. "US".
std::optional<QString> localeRegion();
// The region part of a POSIX locale name such as "de_CH.UTF-8@euro"; nothing for "C".
std::optional<QString> regionOfLocaleName(const QString &name);

} // namespace MachineInfo
