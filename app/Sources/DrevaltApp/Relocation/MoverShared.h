#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUuid>

#include "Relocation/MoveManifest.h"
#include "Relocation/MoverLog.h"

// What the folder mover's copy, verification, cleanup and restore files share.
namespace MoverShared
{

extern const QString kDisappearedText;
extern const QString kUnconfirmedDriveText;

// A phase in which the job works: from its record's writing to its cleanup.
bool isActive(MovePhase phase);
bool isUnder(const QString &path, const QString &root);
// Something is at the path, a dangling link included.
bool existsAt(const QString &path);
// A different UUID on the drive than the one the move was recorded against; an unreadable
// current UUID is no information.
std::optional<QString> driveMismatch(const MoveManifest &manifest);
// The command line as the move log shows it: an argument with a blank is quoted.
QString commandLine(const QString &program, const QStringList &arguments);
void log(MoverLogLine::Source source, const QString &text, const std::optional<QUuid> &jobID = std::nullopt);

} // namespace MoverShared
