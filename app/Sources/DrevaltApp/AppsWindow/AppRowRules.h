#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppEntry.h"
#include "AppCatalogue/OffloadRecord.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "AppCatalogue/UpdateFramework.h"

class AppRelocator;
class AppRelocatorEngine;

// What the Internal, Moved and Offloaded rows show and offer, worked out from the stores'
// values at the moment of asking. The rows keep nothing; they redraw from these answers.
namespace AppRowRules
{

// "Never used", "Today", "Yesterday", "<d> days ago", "<d/30> months ago", "<d/365> years ago".
// Whole days as the calendar counts them; a last use in the future reads "Today".
QString lastUsedText(const AppEntry &app, const QDateTime &now);

enum class ColourRole { Green, Orange, Red, Secondary };
enum class MoveControl { MoveButton, OverridePill, None };
struct TierPresentation {
    QString label;
    QString symbol;
    ColourRole colour = ColourRole::Secondary;
    ColourRole reasonColour = ColourRole::Secondary;
    double opacity = 1;
    MoveControl moveControl = MoveControl::None;

    friend bool operator==(const TierPresentation &, const TierPresentation &) = default;
};
// Tiers 1 to 4; any other value is "Unknown".
TierPresentation tierPresentation(int tier);
// "Tier <n>: <reason>".
QString tierHelp(const AppClassificationResult &classification);

// The key the offloader works under for an app: its bundle identifier, else its path.
QString offloadKey(const std::optional<QString> &bundleID, const QString &path);
bool isBusyWith(const std::optional<QString> &busyKey, const QString &key);
// The bundle identifier, else the path; for the identity line.
QString identityText(const std::optional<QString> &bundleID, const QString &path);
// No chip for an absent, None or Unknown update mechanism.
std::optional<QString> updateChipText(const std::optional<UpdateFramework> &framework);
// Bytes through gigabytes, decimal: a terabyte archive reads in GB.
QString sizeText(qint64 bytes);

// A move of the app waits or runs in the engine, or the relocator follows one.
bool isMoveInProgress(const AppRelocatorEngine &engine, const AppRelocator &relocator, const QString &appID);

// The classified Internal row's controls.
struct InternalControls {
    MoveControl moveControl = MoveControl::None;
    bool moveEnabled = false;
    QString moveHelp;
    bool offloadBusy = false;
    bool offloadEnabled = false;
    QString openHelp;
    QString offloadHelp;
    QString uninstallHelp;

    friend bool operator==(const InternalControls &, const InternalControls &) = default;
};
// `hasActiveOp`: the relocator follows an operation of the app (no Override pill then).
InternalControls internalControls(const AppEntry &app, const AppClassificationResult &classification,
    bool moveInProgress, bool hasActiveOp, bool drivePresent, const std::optional<QString> &busyKey);

// Offloaded rows.
qint64 archiveSize(const OffloadRecord &record);
// The archived path of the first bundle item; none without one.
std::optional<QString> archivedBundlePath(const OffloadRecord &record);
// "Offloaded <relative date> · <n> item(s)".
QString offloadedLine(const OffloadRecord &record, const QDateTime &now);
bool isRestoring(const std::optional<QString> &busyKey, const OffloadRecord &record);
QString restoreHelp(const QString &name);
QString removeOffloadedHelp(const QString &name);
inline constexpr const char16_t *kReconnectToRestore = u"Reconnect your fast drive to restore";

// The record an "offloaded:" entry stands for: the first in the offloader's order.
std::optional<OffloadRecord> recordForEntry(const std::vector<OffloadRecord> &records, const AppEntry &entry);
QString missingRecordMessage(const QString &name);

// Moved rows.
QString movedLine(const RelocatedAppEntry &entry, const QDateTime &now);
inline constexpr const char16_t *kRestoringToApplications = u"Restoring to /Applications…";
QString missingBundleTooltip(const QString &name);
struct MovedControls {
    bool openEnabled = false;
    bool moveBackEnabled = false;
    bool offloadBusy = false;
    bool offloadEnabled = false;
    bool uninstallEnabled = false;
    QString openHelp;
    QString offloadHelp;
    QString uninstallHelp;

    friend bool operator==(const MovedControls &, const MovedControls &) = default;
};
MovedControls movedControls(const RelocatedAppEntry &entry, bool isMovingBack, bool drivePresent,
    const std::optional<QString> &busyKey);
// "<n> app(s) relocated · <size> total on NVMe".
QString movedSummaryText(const std::vector<RelocatedAppEntry> &entries);

// The overlay's sentence: the offloader's, else "Working…".
QString overlayText(const std::optional<QString> &statusText);

} // namespace AppRowRules
