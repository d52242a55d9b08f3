#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "Platform/StateFolder.h"

// The application's small state files under ~/.velmora/state/, and their copies
// in a hidden folder inside this computer's folder on the drive, where a record
// can be read back when its local copy is gone. Files are written whole,
// atomically and 0600; folders these helpers create are 0700.


// Where the drive is mounted when the service has reported nothing.
inline constexpr const char16_t *kDefaultDrivePath = u"/Volumes/NVMe";

// The drive's mount point as the storage service last reported it (nvme_path
// of state/status.json), read afresh; nothing when the file is missing or
// malformed or the field is missing, not text, empty or relative (a relative
// path would name a folder wherever the application runs).
std::optional<QString> reportedDrivePath();

// The reported drive path, else kDefaultDrivePath. Existence is not tested.
QString drivePath();

// <drive>/VELM-<name>/.Velmora-State when the reported drive is mounted, after
// migrating a legacy visible state folder there. Does not create the folder.
std::optional<QString> nvmeStateDirectory();

// Writes the local state file and, unless localOnly, its copy on the drive.
// True when the local file was written; a failed mirror never changes that.
// A name that is absolute or climbs out with ".." is refused.
bool saveState(const QByteArray &data, const QString &name, bool localOnly = false);

// Writes the drive copy when the drive is mounted; never fails.
void mirrorStateToDrive(const QByteArray &data, const QString &name);

// Removes the local state file and its drive copy; never fails.
void removeState(const QString &name);

// Folds <perMacFolder>/Velmora-State into <perMacFolder>/.Velmora-State; the
// hidden folder's copy of a name wins.
void migrateLegacyStateFolder(const QString &perMacFolder);
