#pragma once

#include <optional>

#include <QString>

class WizardModel;

// The drive the user prepared in the setup wizard, written to the service configuration so
// the service watches that drive and not the built-in default.
namespace DriveRecord
{

// The path to record: the chosen drive when it was prepared and the skip box is off.
std::optional<QString> pendingPath(const WizardModel &model);

// Saves NVMe=<path> in <homeVelmora>/velmora.conf when the file exists. Nothing when there
// was nothing to do or it was saved; the reason when the configuration could not be updated
// (an unreadable file is never replaced).
std::optional<QString> saveIfConfigured(const WizardModel &model, const QString &homeVelmora);

} // namespace DriveRecord
