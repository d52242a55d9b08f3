#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Updates/ManifestV2.h"

// The tests' independent sealer (a Python script using the cryptography package).
namespace PinSealer
{

// An entry for `applicationID` holding `pin`, under the build's PIN label unless `label` is given.
ManifestV2::DebugTargetEntry seal(
    const QString &applicationID, const QString &pin, const std::optional<QByteArray> &label = {});
// The entries as the manifest's debug_targets array.
QByteArray targetsJson(const QList<ManifestV2::DebugTargetEntry> &entries);

} // namespace PinSealer
