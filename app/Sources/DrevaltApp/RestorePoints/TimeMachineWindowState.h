#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Relocation/RestorePoint.h"
#include "RestorePoints/ConfigRestoreResult.h"
#include "RestorePoints/RestorePointConfig.h"
#include "RestorePoints/RollbackResult.h"

class TimeMachineManager;
class Workspace;

// What the restore-points window shows and does, without a widget: its own state (expanded
// rows, the two confirmation sheets, the checkpoint alert), the rules that choose what is
// enabled and the texts it writes. Everything it does goes through the manager and the store;
// it lives as long as the window, so its state survives closing. Main thread only.
class TimeMachineWindowState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeMachineWindowState)

public:
    enum class Content { DriveDisconnected, NoPoints, List };
    // The named colours of the badges; the view maps them to its palette.
    enum class BadgeColour { Secondary, Green, Orange, Red };
    struct Badge {
        QString text;
        BadgeColour colour = BadgeColour::Secondary;

        friend bool operator==(const Badge &, const Badge &) = default;
    };
    // The copied files of a snapshot that share one group name.
    struct ConfigGroup {
        QString name;
        int fileCount = 0;
        qint64 bytes = 0;

        friend bool operator==(const ConfigGroup &, const ConfigGroup &) = default;
    };

    static const QString kNothingToCheckpoint;

    // `workspace`: where "Reveal in Finder" goes; none: the shared one.
    explicit TimeMachineWindowState(
        TimeMachineManager &manager, Workspace *workspace = nullptr, QObject *parent = nullptr);

    TimeMachineManager &manager() const;

    const std::set<QUuid> &expandedPointIDs() const;
    bool showRollbackSheet() const;
    const std::optional<QUuid> &rollbackTargetID() const;
    const std::optional<RollbackResult> &rollbackResult() const;
    const std::vector<RollbackConflict> &rollbackConflicts() const;
    bool isCreatingPoint() const;
    const std::optional<QString> &alertMessage() const;
    bool showAlert() const;
    bool showRestoreSettingsSheet() const;
    const std::optional<QUuid> &restoreSettingsTargetID() const;
    const std::optional<ConfigRestoreResult> &configRestoreResult() const;
    bool isRestoringSettings() const;

    // The window comes on screen: reload the points from the drive.
    void appear();
    Content content() const;

    bool canRollBackLastBatch() const;
    // Arms the roll-back sheet for the newest point not rolled back with a reversible item.
    void rollBackLastBatch();
    // Target set, result cleared, conflicts previewed (on the pool), then the sheet shown.
    void armRollback(const RestorePoint &point);
    bool canCreateRestorePoint() const;
    void saveRestorePoint();
    void toggleExpanded(const QUuid &id);
    void revealInFinder();
    // At once, without asking; nothing while that point rolls back.
    void deletePoint(const RestorePoint &point);
    // The alert's OK.
    void dismissAlert();

    // A row's "Roll back to here" and "Delete".
    bool canRollBackTo(const RestorePoint &point) const;
    bool canDelete() const;
    // The snapshot shown in an expanded row: present and listing something.
    std::optional<RestorePointConfig> configFor(const QUuid &pointID) const;
    // The settings section's "Restore settings" button (and the sheet's).
    bool canRestoreSettings() const;

    void openRestoreSettings(const RestorePoint &point);
    void confirmRestoreSettings();
    void closeRestoreSettingsSheet();
    void confirmRollback();
    void closeRollbackSheet();

    // The restore-settings sheet's subtitle, when it has one.
    std::optional<QString> restoreSettingsSubtitle() const;
    // "Space used": the formatted bytes used " of " the formatted cap.
    QString spaceUsedText() const;
    // "Last rollback" relative to `now`, in abbreviated units; none without a rollback.
    std::optional<QString> lastRollbackText(const QDateTime &now) const;
    QString retentionNote() const;

    static QString triggerLabel(RestoreTrigger trigger);
    static Badge statusBadge(const RestorePoint &point);
    // The summary, or the trigger label when the summary is empty.
    static QString title(const RestorePoint &point);
    // The seven texts of a row's meta line.
    static QStringList metaLine(const RestorePoint &point, const QDateTime &now);
    // The sum of the items' sizes, in bytes.
    static qint64 totalBytes(const RestorePoint &point);
    // "· <reason>" for an item that can't be rolled back; empty for one that can.
    static QString itemNote(const RestorePointItem &item);
    // Every occurrence of the home folder's path replaced by "~".
    static QString abbreviatedPath(const QString &path, const QString &home);
    static QString abbreviatedPath(const QString &path);
    static std::vector<ConfigGroup> groupedConfigFiles(const RestorePointConfig &config);
    // "· 1 file saved (…)", "· <n> files saved (…)".
    static QString groupCountText(const ConfigGroup &group);
    static QString checkpointMessage(int savedItems);
    static QString formattedBytes(qint64 bytes);

Q_SIGNALS:
    // Any of the state above or of the manager's published properties changed.
    void changed();

private:
    void setShowAlert(const QString &message);

    TimeMachineManager &m_manager;
    QPointer<Workspace> m_workspace;
    std::set<QUuid> m_expandedPointIDs;
    bool m_showRollbackSheet = false;
    std::optional<QUuid> m_rollbackTargetID;
    std::optional<RollbackResult> m_rollbackResult;
    std::vector<RollbackConflict> m_rollbackConflicts;
    bool m_isCreatingPoint = false;
    std::optional<QString> m_alertMessage;
    bool m_showAlert = false;
    bool m_showRestoreSettingsSheet = false;
    std::optional<QUuid> m_restoreSettingsTargetID;
    std::optional<ConfigRestoreResult> m_configRestoreResult;
    bool m_isRestoringSettings = false;
    quint64 m_armings = 0; // a preview answers only the arming that asked for it
};
