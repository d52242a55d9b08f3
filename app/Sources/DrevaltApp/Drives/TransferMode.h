#pragma once

#include <QString>

// What the drive-to-drive window does: move everything to a new drive, or copy it to a second one.
enum class TransferMode { Transfer, Backup };

// The job kind the service script takes: "transfer" or "backup".
inline QString rawValue(TransferMode mode)
{
    return mode == TransferMode::Backup ? QStringLiteral("backup") : QStringLiteral("transfer");
}
