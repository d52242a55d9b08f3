/*
 * Holds what the restore-points window remembers between paints and turns the manager's data into
 * yes/no rules and display texts. An action changes fields here, asks the manager or the store for
 * the work, and emits changed(); readers then ask again through the getters, since nothing is
 * pushed with the signal. Previews, checkpoints, restores and roll-backs answer through callbacks,
 * which hold a QPointer to this object and do nothing once it is gone. Both sheets follow the same
 * path: a target is set, the sheet opens, confirming stores a result, and closing clears target
 * and result. The text helpers at the end are mostly static and depend only on their arguments.
 */
#include "RestorePoints/TimeMachineWindowState.h"

#include <algorithm>
#include <map>

#include <QDir>

#include "Platform/Formatters.h"
#include "Platform/Workspace.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

// std::any_of is false for an empty range, so a point without items counts as having nothing to
// reverse.
bool hasReversibleItem(const RestorePoint &point)
{
    return std::any_of(
        point.items.begin(), point.items.end(), [](const RestorePointItem &item) { return item.reversible; });
}

// Only a full roll-back rules a point out by status. A partly rolled back point stays eligible as
// long as one of its items is still reversible.
bool eligibleForRollback(const RestorePoint &point)
{
    return point.status != RestorePointStatus::RolledBack && hasReversibleItem(point);
}

} // namespace

const QString TimeMachineWindowState::kNothingToCheckpoint =
    u"There’s nothing on your fast drive to checkpoint yet — move some folders or apps first."_s;

// The manager is held by reference and must outlive this object. The workspace sits in a QPointer,
// so it reads as null once destroyed and revealInFinder() then uses the shared one.
TimeMachineWindowState::TimeMachineWindowState(TimeMachineManager &manager, Workspace *workspace, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_workspace(workspace)
{
    // Five manager signals are chained straight into changed(), so a view needs one connection to
    // follow both the manager's data and the fields here. A further manager property read by a
    // getter below needs its signal added too, or views would keep showing the old value.
    connect(&m_manager, &TimeMachineManager::enabledChanged, this, &TimeMachineWindowState::changed);
    connect(&m_manager, &TimeMachineManager::pointsChanged, this, &TimeMachineWindowState::changed);
    connect(&m_manager, &TimeMachineManager::insightsChanged, this, &TimeMachineWindowState::changed);
    connect(&m_manager, &TimeMachineManager::isRollingBackChanged, this, &TimeMachineWindowState::changed);
    connect(&m_manager, &TimeMachineManager::configsChanged, this, &TimeMachineWindowState::changed);
}

TimeMachineManager &TimeMachineWindowState::manager() const
{
    return m_manager;
}

const std::set<QUuid> &TimeMachineWindowState::expandedPointIDs() const
{
    return m_expandedPointIDs;
}

bool TimeMachineWindowState::showRollbackSheet() const
{
    return m_showRollbackSheet;
}

const std::optional<QUuid> &TimeMachineWindowState::rollbackTargetID() const
{
    return m_rollbackTargetID;
}

const std::optional<RollbackResult> &TimeMachineWindowState::rollbackResult() const
{
    return m_rollbackResult;
}

const std::vector<RollbackConflict> &TimeMachineWindowState::rollbackConflicts() const
{
    return m_rollbackConflicts;
}

bool TimeMachineWindowState::isCreatingPoint() const
{
    return m_isCreatingPoint;
}

const std::optional<QString> &TimeMachineWindowState::alertMessage() const
{
    return m_alertMessage;
}

bool TimeMachineWindowState::showAlert() const
{
    return m_showAlert;
}

bool TimeMachineWindowState::showRestoreSettingsSheet() const
{
    return m_showRestoreSettingsSheet;
}

const std::optional<QUuid> &TimeMachineWindowState::restoreSettingsTargetID() const
{
    return m_restoreSettingsTargetID;
}

const std::optional<ConfigRestoreResult> &TimeMachineWindowState::configRestoreResult() const
{
    return m_configRestoreResult;
}

bool TimeMachineWindowState::isRestoringSettings() const
{
    return m_isRestoringSettings;
}

void TimeMachineWindowState::appear()
{
    m_manager.reloadFromStore();
}

TimeMachineWindowState::Content TimeMachineWindowState::content() const
{
    // The drive is tested first, so points the manager may still hold are not listed while the
    // drive is away.
    if (!m_manager.insights().driveConnected)
        return Content::DriveDisconnected;
    return m_manager.points().empty() ? Content::NoPoints : Content::List;
}

// Uses the same predicate as rollBackLastBatch(), so a true answer means that call finds a point
// to arm, given unchanged points.
bool TimeMachineWindowState::canRollBackLastBatch() const
{
    if (!m_manager.insights().driveConnected || m_manager.isRollingBack())
        return false;
    const auto &points = m_manager.points();
    return std::any_of(points.begin(), points.end(), eligibleForRollback);
}

void TimeMachineWindowState::rollBackLastBatch()
{
    const auto &points = m_manager.points();
    // Takes the first match, which is the newest one only because the manager's list is expected
    // to run from newest to oldest. With a rolled-back point first and a complete, reversible one
    // second, the second is armed.
    const auto newest = std::find_if(points.begin(), points.end(), eligibleForRollback);
    if (newest != points.end())
        armRollback(*newest);
}

void TimeMachineWindowState::armRollback(const RestorePoint &point)
{
    // Each arming gets its own number, which the callback carries along. Arm A as 1, then B as 2:
    // when A's preview arrives late, 1 differs from 2 and it is dropped, so A's conflicts can't
    // appear under B's target.
    const quint64 arming = ++m_armings;
    m_rollbackTargetID = point.id;
    m_rollbackResult.reset();
    // Announces the new target and the cleared result before the preview is asked for; a second
    // changed() follows when the conflicts are in.
    Q_EMIT changed();
    // The sheet opens once the preview is there, so it never shows a half-filled list.
    m_manager.rollbackConflicts(point.id, [self = QPointer(this), arming](std::vector<RollbackConflict> conflicts) {
        // The QPointer must be tested first, since the counter is read through it.
        if (!self || arming != self->m_armings)
            return;
        self->m_rollbackConflicts = std::move(conflicts);
        self->m_showRollbackSheet = true;
        Q_EMIT self->changed();
    });
}

bool TimeMachineWindowState::canCreateRestorePoint() const
{
    return m_manager.insights().driveConnected && !m_isCreatingPoint && !m_manager.isRollingBack();
}

// Doesn't consult canCreateRestorePoint() itself; that check is left to the caller. The busy flag
// set here makes that rule false until the callback clears it.
void TimeMachineWindowState::saveRestorePoint()
{
    m_isCreatingPoint = true;
    Q_EMIT changed();
    m_manager.createRestorePoint([self = QPointer(this)](int saved) {
        if (!self)
            return;
        // Cleared before the alert is raised, because setShowAlert() emits the one changed() that
        // reports both the end of the work and the message.
        self->m_isCreatingPoint = false;
        self->setShowAlert(checkpointMessage(saved));
    });
}

void TimeMachineWindowState::setShowAlert(const QString &message)
{
    m_alertMessage = message;
    m_showAlert = true;
    Q_EMIT changed();
}

// Hides the alert but keeps its text, so alertMessage() still returns the last message. A second
// dismissal returns early and emits nothing.
void TimeMachineWindowState::dismissAlert()
{
    if (!m_showAlert)
        return;
    m_showAlert = false;
    Q_EMIT changed();
}

void TimeMachineWindowState::toggleExpanded(const QUuid &id)
{
    // erase() returns the number of ids removed, 0 or 1, so one lookup tells whether the row was
    // expanded; only a collapsed row's id is inserted.
    if (!m_expandedPointIDs.erase(id))
        m_expandedPointIDs.insert(id);
    Q_EMIT changed();
}

void TimeMachineWindowState::revealInFinder()
{
    const std::optional<QString> root = RestorePointStore::shared().rootURL();
    // Without a root folder there is nothing to show, and the call ends silently.
    if (!root)
        return;
    Workspace &workspace = m_workspace ? *m_workspace : Workspace::shared();
    workspace.reveal(*root);
}

void TimeMachineWindowState::deletePoint(const RestorePoint &point)
{
    // Only the point being rolled back is protected here; canDelete() is stricter and says no
    // during a roll-back of any point.
    if (m_manager.rollingBackPointIDs().contains(point.id))
        return;
    // The stored record goes first, then the manager's entry for it, and the insights are
    // refreshed last so that they are asked for after the removal.
    RestorePointStore::shared().remove(point.id);
    m_manager.forgetPoint(point.id);
    m_manager.refreshInsights();
}

// Looks at the items and not at the point's status, unlike the rule for the last batch.
bool TimeMachineWindowState::canRollBackTo(const RestorePoint &point) const
{
    return hasReversibleItem(point) && !m_manager.isRollingBack();
}

bool TimeMachineWindowState::canDelete() const
{
    return !m_manager.isRollingBack();
}

std::optional<RestorePointConfig> TimeMachineWindowState::configFor(const QUuid &pointID) const
{
    // An absent snapshot and an empty one both give nullopt, so a caller needs a single test. A
    // found snapshot is returned as a copy, which later changes to the manager's map don't touch.
    const auto found = m_manager.configs().find(pointID);
    if (found == m_manager.configs().end() || found->second.isEmpty())
        return std::nullopt;
    return found->second;
}

bool TimeMachineWindowState::canRestoreSettings() const
{
    return !m_isRestoringSettings && !m_manager.isRollingBack();
}

void TimeMachineWindowState::openRestoreSettings(const RestorePoint &point)
{
    // The result of an earlier restore is dropped before the sheet shows, or it would appear as
    // the outcome for the new target.
    m_restoreSettingsTargetID = point.id;
    m_configRestoreResult.reset();
    m_showRestoreSettingsSheet = true;
    Q_EMIT changed();
}

void TimeMachineWindowState::confirmRestoreSettings()
{
    if (!m_restoreSettingsTargetID)
        return;
    // Copied before changed() is emitted: a handler may close the sheet, which resets the
    // optional.
    const QUuid target = *m_restoreSettingsTargetID;
    m_isRestoringSettings = true;
    Q_EMIT changed();
    // Closing the sheet does not stop the restore: its result is kept all the same.
    m_manager.restoreConfig(target, [self = QPointer(this)](const ConfigRestoreResult &result) {
        if (!self)
            return;
        self->m_isRestoringSettings = false;
        self->m_configRestoreResult = result;
        Q_EMIT self->changed();
    });
}

// Leaves m_isRestoringSettings alone. If a restore is still running, canRestoreSettings() stays
// false until its callback arrives, even with the sheet closed.
void TimeMachineWindowState::closeRestoreSettingsSheet()
{
    m_showRestoreSettingsSheet = false;
    m_restoreSettingsTargetID.reset();
    m_configRestoreResult.reset();
    Q_EMIT changed();
}

void TimeMachineWindowState::confirmRollback()
{
    if (!m_rollbackTargetID)
        return;
    // The id is taken by value, so resetting the member by closing the sheet doesn't affect it.
    const QUuid target = *m_rollbackTargetID;
    // The manager's isRollingBack drives the progress line; no busy flag of our own.
    m_manager.rollBack(target, [self = QPointer(this)](const RollbackResult &result) {
        if (!self)
            return;
        self->m_rollbackResult = result;
        Q_EMIT self->changed();
    });
}

void TimeMachineWindowState::closeRollbackSheet()
{
    ++m_armings; // a preview still under way must not reopen the sheet
    m_showRollbackSheet = false;
    m_rollbackTargetID.reset();
    m_rollbackResult.reset();
    m_rollbackConflicts.clear();
    Q_EMIT changed();
}

std::optional<QString> TimeMachineWindowState::restoreSettingsSubtitle() const
{
    // The subtitle belongs to the question stage only: it disappears once the restore starts and
    // stays away while a result is shown.
    if (!m_restoreSettingsTargetID || m_configRestoreResult || m_isRestoringSettings)
        return std::nullopt;
    const auto found = m_manager.configs().find(*m_restoreSettingsTargetID);
    if (found == m_manager.configs().end())
        return std::nullopt;
    const DateTimeFormatter &format =
        Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short);
    return u"From the restore point saved "_s + format.string(found->second.capturedAt) + u'.';
}

QString TimeMachineWindowState::spaceUsedText() const
{
    const auto &insights = m_manager.insights();
    return formattedBytes(insights.bytesUsed) + u" of "_s + formattedBytes(insights.capBytes);
}

std::optional<QString> TimeMachineWindowState::lastRollbackText(const QDateTime &now) const
{
    const auto &at = m_manager.insights().lastRollbackAt;
    if (!at)
        return std::nullopt;
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Abbreviated).localizedString(*at, now);
}

// Only the cap is read from the insights. The other limits are fixed words in the text and must be
// edited by hand if the retention rules change.
QString TimeMachineWindowState::retentionNote() const
{
    return u"Keeps the last 50 batches and up to 30 days, within "_s + formattedBytes(m_manager.insights().capBytes)
        + u" on your drive (between 5 GB and 25 GB depending on free space). The five most recent are always kept. "
          u"Older records tidy themselves away."_s;
}

QString TimeMachineWindowState::triggerLabel(RestoreTrigger trigger)
{
    switch (trigger) {
    case RestoreTrigger::Tier:
        return u"Moved files"_s;
    case RestoreTrigger::AppMove:
        return u"Moved an app"_s;
    case RestoreTrigger::Offload:
        return u"Offloaded an app"_s;
    case RestoreTrigger::MoveBack:
        return u"Moved items back"_s;
    case RestoreTrigger::SmartCare:
        return u"Quillo run"_s;
    case RestoreTrigger::AutoSync:
        return u"Auto-sync"_s;
    case RestoreTrigger::FreeUpSpace:
        return u"Free Up Space"_s;
    case RestoreTrigger::Manual:
        return u"Manual checkpoint"_s;
    }
    // Reached only by a value outside the listed enumerators, which gives an empty label.
    return {};
}

// A status that tells the whole story decides the badge alone; Active and Complete leave the
// switch and are judged by their items. A complete point with one reversible item among three is
// "Can roll back", whatever the reasons on the other two.
TimeMachineWindowState::Badge TimeMachineWindowState::statusBadge(const RestorePoint &point)
{
    switch (point.status) {
    case RestorePointStatus::Creating:
        return { u"Recording"_s, BadgeColour::Secondary };
    case RestorePointStatus::RolledBack:
        return { u"Rolled back"_s, BadgeColour::Secondary };
    case RestorePointStatus::PartiallyRolledBack:
        return { u"Partly rolled back"_s, BadgeColour::Orange };
    case RestorePointStatus::Failed:
        return { u"Failed"_s, BadgeColour::Red };
    case RestorePointStatus::Quarantined:
        return { u"Set aside"_s, BadgeColour::Secondary };
    case RestorePointStatus::Active:
    case RestorePointStatus::Complete:
        break;
    }
    if (hasReversibleItem(point))
        return { u"Can roll back"_s, BadgeColour::Green };
    // A batch whose folders are all back home (by their own move back) is done, not in trouble.
    const bool allMovedBack = !point.items.empty()
        && std::all_of(point.items.begin(), point.items.end(), [](const RestorePointItem &item) {
               return item.reason == TimeMachineManager::kMovedBackReason;
           });
    return allMovedBack ? Badge { u"Moved back"_s, BadgeColour::Secondary }
                        : Badge { u"Needs attention"_s, BadgeColour::Orange };
}

QString TimeMachineWindowState::title(const RestorePoint &point)
{
    return point.summary.isEmpty() ? triggerLabel(point.trigger) : point.summary;
}

QStringList TimeMachineWindowState::metaLine(const RestorePoint &point, const QDateTime &now)
{
    // The separators are entries of their own, so the list has seven texts whatever the point
    // holds. The plural covers zero: "0 items", "1 item", "2 items".
    const qsizetype count = static_cast<qsizetype>(point.items.size());
    const QString items = QString::number(count) + u" item"_s + (count == 1 ? QString() : u"s"_s);
    return { triggerLabel(point.trigger),
        u"·"_s,
        point.relativeAge(now),
        u"·"_s,
        items,
        u"·"_s,
        formattedBytes(totalBytes(point)) };
}

qint64 TimeMachineWindowState::totalBytes(const RestorePoint &point)
{
    qint64 bytes = 0;
    // The qint64 factor keeps the product in 64 bits even if the size field is narrower. Items of
    // 3 and 5 KB give 3072 + 5120 = 8192 bytes.
    for (const RestorePointItem &item : point.items)
        bytes += item.sizeKB * qint64(1024);
    return bytes;
}

QString TimeMachineWindowState::itemNote(const RestorePointItem &item)
{
    if (item.reversible)
        return {};
    return u"· "_s + (item.reason ? *item.reason : u"can’t roll back"_s);
}

QString TimeMachineWindowState::abbreviatedPath(const QString &path, const QString &home)
{
    // A home at the root would turn every slash into "~".
    if (home.isEmpty() || home == u"/"_s)
        return path;
    QString shown = path;
    return shown.replace(home, u"~"_s);
}

QString TimeMachineWindowState::abbreviatedPath(const QString &path)
{
    return abbreviatedPath(path, QDir::homePath());
}

std::vector<TimeMachineWindowState::ConfigGroup> TimeMachineWindowState::groupedConfigFiles(
    const RestorePointConfig &config)
{
    // A map orders by plain, case-sensitive comparison of the names.
    std::map<QString, ConfigGroup> groups;
    for (const CapturedConfigFile &file : config.copiedFiles) {
        // operator[] creates a missing group with zero counts, so the first file needs no special
        // case. Files of 100, 50 and 20 bytes in groups A, B and A give A with 2 files and 120
        // bytes, then B with 1 file and 50.
        ConfigGroup &group = groups[file.group];
        group.name = file.group;
        ++group.fileCount;
        group.bytes += file.sizeBytes;
    }
    std::vector<ConfigGroup> ordered;
    ordered.reserve(groups.size());
    for (auto &entry : groups)
        ordered.push_back(std::move(entry.second));
    return ordered;
}

QString TimeMachineWindowState::groupCountText(const ConfigGroup &group)
{
    return u"· "_s + QString::number(group.fileCount)
        + (group.fileCount == 1 ? u" file saved ("_s : u" files saved ("_s) + formattedBytes(group.bytes) + u')';
}

QString TimeMachineWindowState::checkpointMessage(int savedItems)
{
    // Zero and negative counts both get the "nothing to checkpoint" text; 1 gives "1 moved item"
    // and 3 gives "3 moved items".
    if (savedItems < 1)
        return kNothingToCheckpoint;
    return u"Saved a restore point of "_s + QString::number(savedItems) + u" moved item"_s
        + (savedItems == 1 ? QString() : u"s"_s) + u'.';
}

QString TimeMachineWindowState::formattedBytes(qint64 bytes)
{
    return Formatters::sharedByteCountFormatter().string(bytes);
}
