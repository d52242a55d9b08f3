#pragma once

#include <QMap>
#include <QString>

#include "Platform/MachineInfo.h"

// The stable identifier the product's service receives for this machine, and a small
// description of it. Both are computed once per process, on first use, from any thread.
namespace MachineIdentity
{

// "vl1:" and the lower-case hex SHA-256 of "<platform UUID>|<setup date>", with
// "no-hw-uuid" and "no-install-date" standing in for facts that cannot be read.
QString machineFingerprint();
QString fingerprintFrom(const MachineInfo::Sources &sources);

// model, os_version, arch, locale and app_version; "Unknown" and "??" stand in for a model
// and a region that cannot be read.
QMap<QString, QString> machineInfo();
QMap<QString, QString> machineInfoFrom(const MachineInfo::Sources &sources);

} // namespace MachineIdentity
