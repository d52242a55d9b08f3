#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "Relocation/RelocatedItem.h"
#include "Relocation/ScanDiagnostic.h"

// Finds relocated folders in this computer's folder on the drive that no manifest lists:
// each folder is mapped back to the place the drive layout says it came from and that place
// is looked at. Runs on the scan's background task and blocks it (file-system calls, du).
namespace RelocatedDriveWalk
{

enum class Layout { Home, System, Other, Relocated };

struct FolderVerdict {
    enum class Kind {
        Linked, // something at the source location links into the folder
        Orphan, // nothing at the source location, whose parent exists
        OrdinaryFolder, // an ordinary folder there without links into it: walked into
        ForeignLink, // a link elsewhere, or one that cannot be read: walked into
        NoSource, // no source location, no parent, a protected place or one that cannot be inspected
    };
    Kind kind = Kind::NoSource;
    QString source; // Linked and Orphan only

    friend bool operator==(const FolderVerdict &, const FolderVerdict &) = default;
};

inline constexpr double kWalkSeconds = 5;
inline constexpr int kMaxDepth = 12;
inline constexpr double kDuSeconds = 5;

// Walk items in the order found; adds to the diagnostic's walk counters and timedOut.
// `limitSeconds` is the walk's deadline from now.
std::vector<RelocatedItem> walkPerMacFolder(const QString &nvmePath,
    const std::set<QString> &knownDestinations,
    ScanDiagnostic &diagnostic,
    double limitSeconds = kWalkSeconds);
FolderVerdict classify(const QString &driveFolder, Layout layout);
std::optional<QString> sourceLocation(const QString &driveFolder, Layout layout);
// A direct entry of `folder` is a link to `target` or into it.
bool hasLinkInto(const QString &folder, const QString &target);
// `candidate` is a link whose stored target, standardised, is `driveFolder`.
bool isLink(const QString &candidate, const QString &driveFolder);
bool isProtectedPlace(const QString &path);
// Kilobytes as `du -sk` prints them, whatever its exit status; 0 when it cannot start, runs
// past its limit or prints no number.
qint64 duSizeKB(const QString &path, double limitSeconds = kDuSeconds);

QString layoutName(Layout layout);

} // namespace RelocatedDriveWalk
