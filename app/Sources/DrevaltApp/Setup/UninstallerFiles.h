#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "Setup/Uninstaller.h"

// The uninstaller's blocking file work, one step at a time; never on the main thread.
// Nothing here follows a link: links are removed themselves, never what they point to.
namespace UninstallerFiles
{

// What one step did: its log lines and the count of its failures.
struct StepLines {
    QStringList lines;
    int problems = 0;
};

// Anything at the path, a dangling link included.
bool isPresent(const QString &path);
// Removes the file, link or folder tree at the path; the system's reason when that failed.
std::optional<QString> removeItem(const QString &path);

// The mount a link target lies on when it is one of ours: the configured drive path or a
// volume below the volume roots. None for anything else.
std::optional<QString> driveMountOf(const QString &target);
// The places a home-relative candidate may be here: the home's own and, for Library
// folders, their equivalents on this platform.
QStringList candidatePlaces(const QString &relative, const QString &home);

enum class RevertOutcome { Restored, WithoutBackup, Failed };
struct RevertResult {
    QStringList lines;
    RevertOutcome outcome = RevertOutcome::Failed;
    bool linkRemoved = false;
};
// The link replaced by its backup, or by an empty folder when there is none.
RevertResult revertOne(const Uninstaller::Relocation &relocation);

StepLines removeShims();
// What still lives on the drive: this run's leftovers, links still ours, the folder moves
// and the app moves on record. Each as "<path> — <why>".
QStringList stillRelocated(const QStringList &leftOnDrive);
StepLines removeStateFolders(const QStringList &leftOnDrive);
StepLines trashBundles();

} // namespace UninstallerFiles
