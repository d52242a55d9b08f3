/*
 * Turns catalogue entries, offload records and busy state into the wording, colours and enabled
 * flags that the app rows display. The functions work from their arguments and keep nothing, so
 * the caller passes in the current time, drive presence and busy key, and asks again once they
 * change. The two control builders combine the smaller helpers: for an internal app the tier picks
 * the kind of move control, and for both kinds of row the key helpers decide whether the offloader
 * is busy with this very app. Size and relative date wording is left to the platform formatters.
 */
#include "AppsWindow/AppRowRules.h"

#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace AppRowRules
{

namespace
{

// The style is set on a local formatter, so the choice of named wording stays inside this call.
// The offloaded and moved lines both come through here and so phrase their dates alike.
QString namedRelative(const QDateTime &date, const QDateTime &now)
{
    RelativeDateFormatter relative = Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Full);
    relative.dateTimeStyle = RelativeDateFormatter::DateTimeStyle::Named;
    return relative.localizedString(date, now);
}

} // namespace

QString lastUsedText(const AppEntry &app, const QDateTime &now)
{
    if (!app.lastUsed)
        return u"Never used"_s;
    // A last use is known at this point, so a day count that can't be worked out falls back to 0
    // and reads "Today".
    const int days = app.daysSinceLastUse(now).value_or(0);
    if (days <= 0)
        return u"Today"_s;
    if (days == 1)
        return u"Yesterday"_s;
    if (days < 30)
        return QString::number(days) + u" days ago"_s;
    // Whole-number division rounds down: 59 days give 1 and 364 give 12, then the year branch
    // takes over at 365 with 1.
    if (days < 365)
        return QString::number(days / 30) + u" months ago"_s;
    return QString::number(days / 365) + u" years ago"_s;
}

TierPresentation tierPresentation(int tier)
{
    switch (tier) {
    case 1:
        return { u"Safe"_s, u"checkmark.seal.fill"_s, ColourRole::Green, ColourRole::Secondary, 1,
            MoveControl::MoveButton };
    case 2:
        return { u"Caveat"_s, u"info.circle.fill"_s, ColourRole::Orange, ColourRole::Orange, 1,
            MoveControl::MoveButton };
    case 3:
        return { u"Override"_s, u"exclamationmark.triangle.fill"_s, ColourRole::Red, ColourRole::Red, 1,
            MoveControl::OverridePill };
    case 4:
        return { u"Blocked"_s, u"lock.fill"_s, ColourRole::Secondary, ColourRole::Secondary, 0.55,
            MoveControl::None };
    // An unrecognised tier offers no move control, just like tier 4, but keeps full opacity.
    default:
        return { u"Unknown"_s, u"questionmark.circle"_s, ColourRole::Secondary, ColourRole::Secondary, 1,
            MoveControl::None };
    }
}

QString tierHelp(const AppClassificationResult &classification)
{
    return u"Tier "_s + QString::number(classification.tier) + u": "_s + classification.reason;
}

// Only an absent identifier falls back to the path; one that is present but empty is used as it
// stands. Both control builders make their key here, and a key built differently would show a busy
// app as idle.
QString offloadKey(const std::optional<QString> &bundleID, const QString &path)
{
    return bundleID.value_or(path);
}

// Without a busy key nothing counts as busy, not even an app whose own key is empty.
bool isBusyWith(const std::optional<QString> &busyKey, const QString &key)
{
    return busyKey && *busyKey == key;
}

QString identityText(const std::optional<QString> &bundleID, const QString &path)
{
    return bundleID.value_or(path);
}

std::optional<QString> updateChipText(const std::optional<UpdateFramework> &framework)
{
    if (!framework || *framework == UpdateFramework::None || *framework == UpdateFramework::Unknown)
        return std::nullopt;
    return UpdateFrameworks::displayName(*framework);
}

QString sizeText(qint64 bytes)
{
    // This has to be a copy: the style and units below are set on it, and must not change the
    // shared formatter for its other users.
    ByteCountFormatter formatter = Formatters::sharedByteCountFormatter();
    formatter.countStyle = ByteCountFormatter::CountStyle::File;
    formatter.smallestUnit = ByteCountFormatter::Unit::Bytes;
    formatter.largestUnit = ByteCountFormatter::Unit::GB;
    return formatter.string(bytes);
}

bool isMoveInProgress(const AppRelocatorEngine &engine, const AppRelocator &relocator, const QString &appID)
{
    return engine.queuePosition(appID).has_value() || relocator.activeOps().contains(appID);
}

InternalControls internalControls(const AppEntry &app, const AppClassificationResult &classification,
    bool moveInProgress, bool hasActiveOp, bool drivePresent, const std::optional<QString> &busyKey)
{
    InternalControls controls;
    controls.moveControl = tierPresentation(classification.tier).moveControl;
    // The override pill goes away while the relocator follows an operation of the app. The
    // ordinary move button stays visible and relies on moveEnabled instead.
    if (controls.moveControl == MoveControl::OverridePill && hasActiveOp)
        controls.moveControl = MoveControl::None;
    // Worked out without regard to the tier, so it can be true for a tier 4 app whose moveControl
    // is None. Look at moveControl first.
    controls.moveEnabled = !moveInProgress && drivePresent;
    // A missing drive disables the move but leaves this text unchanged; only a move in progress
    // replaces it.
    controls.moveHelp = moveInProgress
        ? u"This move is already in progress."_s
        : u"Move "_s + app.name + u" to NVMe and replace the original with a symlink."_s;
    controls.offloadBusy = isBusyWith(busyKey, offloadKey(app.bundleID, app.path));
    controls.offloadEnabled = !controls.offloadBusy && drivePresent;
    controls.openHelp = u"Open "_s + app.name;
    controls.offloadHelp = u"Move "_s + app.name
        + u" and its data to your fast drive. It won't run until restored, but frees the most space."_s;
    controls.uninstallHelp = u"Remove "_s + app.name + u" and its leftover data (moved to Trash)."_s;
    return controls;
}

qint64 archiveSize(const OffloadRecord &record)
{
    qint64 total = 0;
    for (const OffloadRecord::Archived &item : record.items)
        total += item.sizeBytes;
    return total;
}

std::optional<QString> archivedBundlePath(const OffloadRecord &record)
{
    for (const OffloadRecord::Archived &item : record.items) {
        if (item.isBundle)
            return item.archivedPath;
    }
    return std::nullopt;
}

QString offloadedLine(const OffloadRecord &record, const QDateTime &now)
{
    // One item reads "1 item"; every other count, 0 included, takes the plural.
    const qsizetype count = qsizetype(record.items.size());
    return u"Offloaded "_s + namedRelative(record.offloadedAt, now) + u" · "_s + QString::number(count)
        + u" item"_s + (count == 1 ? u""_s : u"s"_s);
}

// A restore is recognised by the record's own id, not by a key from offloadKey.
bool isRestoring(const std::optional<QString> &busyKey, const OffloadRecord &record)
{
    return isBusyWith(busyKey, record.id);
}

QString restoreHelp(const QString &name)
{
    return u"Copy "_s + name + u" and its data back to this Mac."_s;
}

QString removeOffloadedHelp(const QString &name)
{
    return u"Permanently remove "_s + name + u" and its archived data (moved to Trash)."_s;
}

std::optional<OffloadRecord> recordForEntry(const std::vector<OffloadRecord> &records, const AppEntry &entry)
{
    for (const OffloadRecord &record : records) {
        // A record with the id "abc" matches only the entry id "offloaded:abc", so an entry
        // without the prefix finds nothing. The result is a copy and outlives changes to the list.
        if (u"offloaded:"_s + record.id == entry.id)
            return record;
    }
    return std::nullopt;
}

QString missingRecordMessage(const QString &name)
{
    return u"Couldn't find the offload record for "_s + name + u"."_s;
}

QString movedLine(const RelocatedAppEntry &entry, const QDateTime &now)
{
    return u"Moved "_s + namedRelative(entry.relocatedAt, now) + u" · on NVMe at "_s + entry.nvmePath;
}

QString missingBundleTooltip(const QString &name)
{
    return u"Reconnect your fast drive to use "_s + name + u"."_s;
}

MovedControls movedControls(const RelocatedAppEntry &entry, bool isMovingBack, bool drivePresent,
    const std::optional<QString> &busyKey)
{
    MovedControls controls;
    // Without a bundle identifier the key is the original path, not the app's present place on the
    // drive.
    controls.offloadBusy = isBusyWith(busyKey, offloadKey(entry.bundleID, entry.originalPath));
    controls.openEnabled = drivePresent;
    controls.moveBackEnabled = !isMovingBack && drivePresent;
    controls.offloadEnabled = !isMovingBack && !controls.offloadBusy && drivePresent;
    // Uninstalling is the one action here that stays available without the drive; only a move back
    // in progress blocks it.
    controls.uninstallEnabled = !isMovingBack;
    controls.openHelp = u"Open "_s + entry.displayName;
    controls.offloadHelp = u"Archive "_s + entry.displayName
        + u" and its data so it stops taking any internal space. Restore it any time."_s;
    controls.uninstallHelp = u"Remove "_s + entry.displayName + u" and its leftover data (moved to Trash)."_s;
    return controls;
}

QString movedSummaryText(const std::vector<RelocatedAppEntry> &entries)
{
    const qsizetype count = qsizetype(entries.size());
    qint64 bytes = 0;
    for (const RelocatedAppEntry &entry : entries)
        bytes += entry.sizeKB * 1024;
    return QString::number(count) + u" app"_s + (count == 1 ? u""_s : u"s"_s) + u" relocated · "_s + sizeText(bytes)
        + u" total on NVMe"_s;
}

QString overlayText(const std::optional<QString> &statusText)
{
    // An empty status is treated like an absent one, so the overlay is not left without words.
    if (!statusText || statusText->isEmpty())
        return u"Working…"_s;
    return *statusText;
}

} // namespace AppRowRules
