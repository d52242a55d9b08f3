#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Relocation/MoveJob.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/MoverLog.h"
#include "TwoPane/FolderEntry.h"
#include "TwoPane/SendHereOperation.h"
#include "Transfers/PairRecord.h"

class CloudRoots;
class LocalFolderMover;
class MoverLog;
class MoverSettings;
class PairHistory;
class RemoteManager;
class SyncJob;
class Workspace;
struct BusNotification;
struct Remote;
enum class JobState;

// The state and operations of the two-pane ("Tier") window, without a widget: the left pane
// shows a folder on this computer, the right one a local folder or a folder of a cloud
// account ("remote:rest"). Main thread only; cloud listings run on the pool and come back
// here. The window's view draws it and forwards the user's actions.
class TwoPaneWindowModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneWindowModel)

public:
    enum class Side { Left, Right };
    // The toast colours; the view maps them to its palette.
    enum class ToastColor { Secondary, Green, Orange, Red, Blue, Accent };
    Q_ENUM(Side)
    Q_ENUM(ToastColor)

    struct MoveConfirmRequest {
        QUuid id;
        Side from = Side::Left;
        Side to = Side::Right;
        MoveConflictPolicy policy = MoveConflictPolicy::Override;
        bool isRelocate = false;
        QString sourceFolder;
        QString destinationFolder;
        QStringList names;
        QStringList conflicts;
        int conflictFileCount = 0;
        int staleSymlinksRemoved = 0;
    };
    struct SendHereRequest {
        QUuid id;
        Side sourceSide = Side::Left;
        Side destinationSide = Side::Right;
        QString sourcePath;
        QString destinationPath;
        QStringList itemNames;
        bool destinationIsCloud = false;
        // The names whose entries are neither folders nor links: each goes as one file.
        QSet<QString> fileItemNames;
    };
    // One of the five move arrows of the middle column.
    struct MoveButton {
        QString title;
        Side from = Side::Left;
        Side to = Side::Right;
        bool replace = false;
        bool relocate = false;
    };
    // A row of the moves panel: one job, or the failed jobs of one item with one error.
    struct MoveRow {
        enum class Kind { Job, FailureGroup };
        Kind kind = Kind::Job;
        QString id;
        MoveJob sample;
        QString key;
        int count = 1;
    };
    struct PendingDelete {
        QUuid id;
        Side side = Side::Left;
        QString parentPath;
        QString name;
        bool isDirectory = false;
        bool isRemote = false;
        // parentPath and name, without a "/" when parentPath ends with "/" or ":".
        QString fullPath() const;
    };
    struct BreadcrumbSegment {
        int id = 0;
        QString title;
        QString path;
        bool isCurrent = false;
        friend bool operator==(const BreadcrumbSegment &, const BreadcrumbSegment &) = default;
    };
    // The outcome of one cloud listing: the sorted entries, or the text for the pane.
    using RcloneListResult = std::variant<QList<FolderEntry>, QString>;

    struct AccountDestination {
        QString path;
        bool isBucketBacked = false;
    };
    struct MirrorFolderSuggestion {
        enum class Action { Use, Create };
        QString label;
        QString help;
        QString target;
        Action action = Action::Create;
    };
    struct SymbolLabel {
        QString text;
        QString symbol;
    };

    // Runs `work` once after `delay` on the main thread; the returned call cancels it.
    using Cancel = std::function<void()>;
    using Scheduler = std::function<Cancel(std::chrono::milliseconds delay, std::function<void()> work)>;
    using Clock = std::function<QDateTime()>;
    struct Hooks {
        // Timers on the event loop and the system clock when unset.
        Scheduler schedule;
        Clock now;
        // The delegate's opener of the cloud accounts window.
        std::function<void()> openRemotesWindow;
        // The delegate's opener of the Transfers window; nothing happens when unset.
        std::function<void()> openTransfersWindow;
        // The file manager and terminal; the session's when unset.
        Workspace *workspace = nullptr;
        // The folder the user picks with an open panel titled by the text; none when cancelled.
        std::function<std::optional<QString>(const QString &message)> chooseFolder;
    };

    explicit TwoPaneWindowModel(Hooks hooks, QObject *parent = nullptr);
    // Event-loop timers, the system clock, the session's workspace and no openers.
    explicit TwoPaneWindowModel(QObject *parent = nullptr);
    ~TwoPaneWindowModel() override;

    void setChooseFolder(std::function<std::optional<QString>(const QString &message)> chooser);

    // State.
    LocalFolderMover &mover() const;
    PairHistory &pairHistory() const;
    MoverLog &moverLog() const;
    MoverSettings &moverSettings() const;
    CloudRoots &cloudRoots() const;
    RemoteManager &remoteManager() const;
    bool showRecentPairs = false;
    bool showTierSettings = false;
    bool showManifests = false;
    bool showLiveLogs = false;
    bool confirmCancelAllMoves = false;
    QSet<QUuid> tierJobIDs;
    const std::optional<QString> &unpairedPairKey() const;
    QHash<QUuid, QMetaObject::Connection> cloudJobWatchers;
    QHash<QUuid, QMetaObject::Connection> syncJobWatchers;
    const QString &leftPath() const;
    const QString &rightPath() const;
    const QList<FolderEntry> &leftEntries() const;
    const QList<FolderEntry> &rightEntries() const;
    const QList<FolderEntry> &entries(Side side) const;
    bool showHidden() const;
    static constexpr const char16_t *kShowHiddenKey = u"velmora.tier.showHidden";
    bool rightLoading() const;
    const QString &rightLoadingPath() const;
    const std::optional<QDateTime> &rightLoadingStartedAt() const;
    const std::optional<QString> &rightError() const;
    bool errorCopied() const;
    const QSet<QString> &leftSelection() const;
    const QSet<QString> &rightSelection() const;
    const QSet<QString> &selection(Side side) const;
    const std::optional<QString> &statusMessage() const;
    ToastColor statusColor() const;
    bool isPaired() const;
    const std::optional<QString> &leftPairRoot() const;
    const std::optional<QString> &rightPairRoot() const;
    const std::optional<QString> &pairRoot(Side side) const;
    std::optional<MoveConfirmRequest> moveConfirmRequest;
    std::optional<SendHereRequest> sendHereRequest;
    SendHereOperation sendHereOperation = storedSendHereDefault();
    const std::optional<PendingDelete> &pendingDelete() const;
    const std::optional<QString> &hoveredName() const;
    const std::optional<Side> &hoveredSide() const;

    // Window.
    // The first appearance: the right pane's home, the cloud refresh, both listings, auto-pair.
    void appear();
    // Whether appear() ran: a view made anew on this model lists the panes again instead.
    bool hasAppeared() const;
    void reloadLeftPane();
    void reloadRightPane();
    void reloadPane(Side side);
    void showToast(const QString &text, ToastColor color);
    // The drive's mount point from the service's status file, when a drive is mounted there.
    static std::optional<QString> drivePath();
    const QString &paneFolder(Side side) const;
    void autoPairIfRemembered();
    void clearSelections();
    void copyInstallCommand();
    void openTerminal();
    void reloadRsyncProbe();
    // The install command of the rsync banner.
    static QString rsyncInstallCommand();

    // Listing.
    static QList<FolderEntry> listLocalFolder(const QString &folder, bool showHidden);
    QList<FolderEntry> listLocalFolder(const QString &folder) const;
    // Lists a cloud folder on the pool; never fails towards the caller.
    QFuture<RcloneListResult> listRcloneEntries(const QString &path) const;
    // Blocking: the lsjson run of `target` and its reading. Off the main thread only.
    static RcloneListResult runLsjson(const QString &rclone, const QString &target, bool hasRest, const QString &type);
    // rclone's lsjson output as entries, sorted; none when it is no array of valid items.
    static std::optional<QList<FolderEntry>> decodeLsjson(const QByteArray &output);
    static constexpr int kChunkSize = 30;
    static constexpr std::chrono::milliseconds kChunkPause { 25 };

    // Paths.
    // Local unless it does not begin with "/" and has ":" after its first character.
    static bool isCloudPath(const QString &path);
    // The last path component; "/" for the root, the whole text for a remote's root.
    static QString folderName(const QString &path);
    // Equal under canonical equivalence.
    static bool sameText(const QString &a, const QString &b);
    // `path` equals `root` or begins with root + "/", under canonical equivalence.
    static bool liesInside(const QString &path, const QString &root);

    // Header and navigation.
    void goUp(Side side);
    bool isGoUpDisabled(Side side) const;
    static int pairDepth(const QString &root, const QString &path);
    bool shouldFollowUp(Side side, const QString &path) const;
    QString homePath(Side side) const;
    void goHome(Side side);
    bool leavesPairScope(Side side, const QString &target) const;
    QString homeHelp(Side side) const;
    QString goUpHelp() const;
    void chooseFolder(Side side);
    void refreshPane(Side side);
    void toggleShowHidden();
    void setShowHidden(bool on);
    QList<BreadcrumbSegment> breadcrumbs(const QString &path) const;
    void jump(Side side, const QString &path);
    QString displayPath(const QString &path) const;
    void setAllSelected(bool on, Side side);
    void clearSelection(Side side);
    // "All": at least one selectable entry, every selectable one selected.
    bool allSelected(Side side) const;
    bool hasSelectableEntries(Side side) const;
    // The selection bar's text: "3 selected · 4 KB" or "12 items"; "Calculating…" for the size
    // while a selected folder is being measured.
    QString selectionSummary(Side side) const;
    // What a local folder of the pane holds in bytes, measured off the main thread after each
    // listing (a new listing cancels the walks still running); none until known.
    std::optional<qint64> folderSize(Side side, const QString &name) const;
    // A folder of a local pane, not a link: its row shows its measured size.
    bool measuresFolder(const FolderEntry &entry, Side side) const;
    // The bytes of the regular files under `path` on its own disk, links not followed and
    // disks mounted inside not entered; none when the walk fails or is cancelled. Off the
    // main thread.
    static std::optional<qint64> treeBytes(const QString &path, const std::atomic_bool &cancelled);

    // Destination picker.
    QString destinationMenuHelp() const;
    static SymbolLabel accountLabel(const Remote &remote);
    static QString cloudFolderIcon(const QString &label);
    AccountDestination accountDestination(const QString &remoteName) const;
    // Makes the folder in the account, then shows it; the returned future ends after that.
    QFuture<void> openAccount(const Remote &remote);
    void openDriveDestination();
    void openCloudRoot(int index);
    void openRemotesWindow();
    void showInRightPane(const QString &path);
    QFuture<void> refreshDestinations();

    // Rows.
    std::optional<MoveJob> moveJob(const FolderEntry &entry, Side side) const;
    void setSelected(bool on, const QString &name, Side side);
    void openEntry(const FolderEntry &entry, Side side);
    void hoverChanged(bool inside, const FolderEntry &entry, Side side);
    bool isLinkedHighlight(const QString &name) const;
    // The name this side's list should centre now: a linked hover from the other side.
    std::optional<QString> linkedScrollTarget(Side side) const;
    // The folder the row's "Reveal in Finder" shows, selected, in the file manager.
    bool revealInFinder(Side side, const QString &name);
    void requestDelete(Side side, const FolderEntry &entry);
    void clearPendingDelete();
    void copyListError(const QString &message);
    void scheduleReloadBothPanes();
    QString fetchingTitle() const;
    QString fetchingSubtitle() const;
    QString elapsedLine(const QDateTime &now) const;
    QDateTime now() const;

    // Pairing.
    bool panesShareFolderName() const;
    QString currentPairKey() const;
    void pairPanes();
    void unpairPanes();
    bool pairStillHolds() const;
    bool currentPairIsRemembered() const;
    void paneFolderChanged();
    void showHiddenChanged();
    bool leftPaneIsUserFolder() const;
    std::optional<MirrorFolderSuggestion> mirrorFolderSuggestion() const;
    void useMirrorFolder(const QString &target);
    void createMirrorFolder(const QString &target);
    void resetBothPanesHome();
    QString homeResetHelp() const;
    // The pair-scope banner's two paths; none when no banner shows.
    std::optional<std::pair<QString, QString>> pairScopeBanner() const;
    // The parent of the home folder ("/Users" there), the root of other users' folders.
    static QString usersRoot();

    // Moves between the paired panes.
    static const QList<MoveButton> &moveButtons();
    // rclone when a pane shows a cloud folder, else GNU rsync.
    bool engineAvailable() const;
    bool isMoveEnabled(const MoveButton &button) const;
    // The same with the engine's availability looked up once for all five arrows: finding
    // rclone may run a program.
    bool isMoveEnabled(const MoveButton &button, bool engine) const;
    QString moveHelp(const MoveButton &button) const;
    void startMove(Side from, Side to, bool replace, bool relocate);
    // Regular files and links under `path` (hidden items skipped), at most kCountLimit; 1 for
    // anything else that exists, 0 for nothing.
    static int countFiles(const QString &path);
    static constexpr int kCountLimit = 20000;
    void enqueueLocalMoves(const QString &sourceRoot,
        const QString &destinationRoot,
        const QStringList &names,
        MoveConflictPolicy policy,
        bool relocate,
        int removedLinks);
    // Scans each (name, source path) on the pool, then queues the items without recent writes.
    QFuture<void> scanRecentWritesThenEnqueue(QList<std::pair<QString, QString>> items,
        int windowHours,
        const QString &sourceRoot,
        const QString &destinationRoot,
        MoveConflictPolicy policy,
        bool relocate,
        int removedLinks);

    // The replace confirmation.
    static QString replaceAlertTitle(const MoveConfirmRequest &request);
    static QString replaceAlertMessage(const MoveConfirmRequest &request);
    static QString replaceAlertButton(const MoveConfirmRequest &request);
    static QString conflictList(const MoveConfirmRequest &request);
    void confirmReplace(const MoveConfirmRequest &request);
    void cancelReplace();

    // Refresh triggers.
    void moverJobsChanged(const std::vector<MoveJob> &jobs);
    void pruneFinishedMoves(const std::vector<MoveJob> &jobs);
    void syncJobsChanged(const QList<std::shared_ptr<SyncJob>> &jobs);
    void watchSyncJob(const std::shared_ptr<SyncJob> &job);
    void syncJobStateChanged(JobState state, const SyncJob &job);
    static bool jobChangedFiles(JobState state, const SyncJob &job);
    bool paneShows(Side side, const QString &path) const;
    static std::optional<QString> parentPath(const QString &path);
    void scheduleReload(bool left, bool right);
    void queueReload(bool left, bool right, std::chrono::milliseconds delay);
    void remoteBucketChanged(const BusNotification &notification);

    // Cloud transfers.
    static QString childPath(const QString &folder, const QString &name);
    void queueCloudTransfers(
        const QString &sourceFolder, const QString &destinationFolder, const QStringList &names, MoveConflictPolicy policy);
    void watchCloudJob(const std::shared_ptr<SyncJob> &job, const QString &name);
    void cloudJobStateChanged(JobState state, const SyncJob &job, const QString &name);

    // Moves panel.
    std::vector<MoveJob> windowMoveJobs() const;
    std::vector<MoveRow> moveRows() const;
    static QString failureKey(const MoveJob &job);
    void togglePause();
    void cancelAllMoves();
    void clearFinishedMoves();
    void showFailureInJobInsights(const MoveJob &sample);

    // Send here.
    bool canSendHere(Side from) const;
    QString sendHereHelp(Side side, bool enabled) const;
    void sendHere(Side from, Side to);
    // The sheet's headline: "Send 3 items — choose how".
    static QString sendHereHeadline(const SendHereRequest &request);
    // A job's path: the folder, "/" unless it already ends with one, then the name.
    static QString sendHereJoin(const QString &folder, const QString &name);
    // One sync job per item, the report, the pair, then the sheet closes and Transfers opens.
    void performSendHere(const SendHereRequest &request, SendHereOperation operation);
    void cancelSendHere();
    void clearToastIfUnchanged(const QString &text);

    // Remote folder probe.
    // Whether `target` ("remote:path") can still be listed: none when it can, else the reason.
    static QFuture<std::optional<QString>> rcloneProbe(const QString &target);
    // The reason for a failed listing from rclone's error output (not UTF-8: empty).
    static QString probeFailureReason(const QByteArray &standardError);
    static constexpr double kProbeTimeLimitSeconds = 5.0;
    static constexpr qsizetype kProbeReasonLength = 140;

    // Live transfer logs.
    enum class LogTint { Primary, Red, Accent, Secondary, Green, Purple };
    static LogTint logLineTint(const MoverLogLine &line);
    // "(3 lines)", "(1 line)".
    static QString logLineCount(qsizetype count);
    // Every line formatted, joined by "\n", on the clipboard; the toast says how many.
    void copyAllLogLines();
    void clearLogLines();

    // Recent pairings.
    enum class PairTint { Green, Red, Accent, Indigo, Purple };
    struct PairKindStyle {
        QString symbol;
        QString tooltip;
        PairTint tint = PairTint::Accent;
    };
    static PairKindStyle pairKindStyle(PairKind kind);
    static PairTint pairKindTint(PairKind kind);
    // Tests both sides, the left one first, then restores the pair or says why it cannot.
    QFuture<void> restorePair(const PairRecord &record);
    // None when the side can be shown again, else the reason. A local side is answered at once.
    QFuture<std::optional<QString>> restoreProblem(const QString &path) const;
    // The reason for a local side that is gone: its drive unplugged, or the folder itself.
    static std::optional<QString> localRestoreProblem(const QString &path);
    void finishRestore(
        const std::optional<QString> &leftProblem, const std::optional<QString> &rightProblem, const PairRecord &record);
    // Every record of the pair goes, pinned or not.
    void forgetPair(const PairRecord &record);

    // Move manifests.
    struct ManifestPhaseStyle {
        QString label;
        ToastColor tint = ToastColor::Secondary;
        bool canRevert = false;
        bool canDelete = false;
    };
    static ManifestPhaseStyle manifestPhaseStyle(MovePhase phase);
    // "46%": capped at 100, not bounded below.
    static QString manifestPercent(double fraction);
    // The first 8 characters of the upper-case id.
    static QString manifestShortID(const QUuid &id);
    // "Updated 2 hours ago".
    static QString manifestUpdatedText(const QDateTime &updatedAt, const QDateTime &now);
    // Closes the popover and opens it again a moment later, read afresh from disk.
    void refreshManifests();
    // True when the mover took the reverse move; a refusal is shown and the popover stays.
    bool revertManifest(const MoveManifest &manifest);
    void deleteManifest(const QUuid &id);
    static constexpr std::chrono::milliseconds kManifestsReopenDelay { 50 };

    // Sets a popover's flag and tells the view.
    void setPopoverShown(bool *flag, bool shown);

    // Guarded delete.
    // Removes the item (a link, never what it points at); the pair is (success, message).
    QFuture<std::pair<bool, QString>> performDelete(const PendingDelete &request);
    void finishDelete(const PendingDelete &request, bool succeeded);

Q_SIGNALS:
    void entriesChanged(TwoPaneWindowModel::Side side);
    void selectionChanged(TwoPaneWindowModel::Side side);
    // Paths, pairing, toasts, the right pane's loading state, pending requests.
    void stateChanged();
    void hoveredNameChanged();
    // Each listing a pane got (a cloud fill counts once, when it starts).
    void paneListed(TwoPaneWindowModel::Side side);
    // A popover's flag changed from the model (a reopen, a closing action).
    void popoversChanged();
    // The measured size of the pane's folder entry `name` became known.
    void folderSizesChanged(TwoPaneWindowModel::Side side, const QString &name);

private:
    Cancel schedule(std::chrono::milliseconds delay, std::function<void()> work);
    void setPaneFolder(Side side, const QString &path);
    void setSelection(Side side, QSet<QString> selection);
    void keepListedSelection(Side side);
    void loadRemoteRightPane(const QString &path);
    void fillRemoteChunks(const QString &path, QList<FolderEntry> entries, qsizetype from);
    const Remote *remoteNamed(const QString &name) const;
    std::optional<QString> bucketPrefix(const Remote *remote, QString &rest) const;
    QString &pathRef(Side side);
    // Why an item of `names` cannot be handed on: its name or a folder has bytes that are not
    // UTF-8. None when all can.
    static std::optional<QString> unnamableItem(
        const QString &source, const QString &destination, const QStringList &names);
    // The names of `side`'s entries that are neither folders nor links.
    QSet<QString> fileItemNames(Side side, const QStringList &names) const;
    void reloadBothPanesAfter(std::chrono::milliseconds delay);
    // Lists the cloud destination for items of `names`, then asks about replacing them, or
    // queues the transfers when none is there.
    QFuture<void> lookUpCloudConflicts(
        Side from, Side to, const QString &source, const QString &destination, const QStringList &names);
    // Cancels the side's walks and measures the folders of its current listing.
    void measureFolders(Side side);
    // The recent-write scan when the guard applies, else the queueing at once.
    void handOffLocalMoves(const QString &source,
        const QString &destination,
        const QStringList &names,
        MoveConflictPolicy policy,
        bool relocate,
        int removedLinks);

    Hooks m_hooks;
    PairHistory &m_pairHistory;
    QString m_leftPath;
    QString m_rightPath;
    QList<FolderEntry> m_leftEntries;
    QList<FolderEntry> m_rightEntries;
    bool m_rightLoading = false;
    QString m_rightLoadingPath;
    std::optional<QDateTime> m_rightLoadingStartedAt;
    std::optional<QString> m_rightError;
    bool m_errorCopied = false;
    QSet<QString> m_leftSelection;
    QSet<QString> m_rightSelection;
    std::optional<QString> m_statusMessage;
    ToastColor m_statusColor = ToastColor::Secondary;
    bool m_isPaired = false;
    std::optional<QString> m_leftPairRoot;
    std::optional<QString> m_rightPairRoot;
    std::optional<QString> m_unpairedPairKey;
    std::optional<PendingDelete> m_pendingDelete;
    std::optional<QString> m_hoveredName;
    std::optional<Side> m_hoveredSide;
    Cancel m_reloadWorkItem;
    bool m_appeared = false;
    bool m_reloadLeftPending = false;
    bool m_reloadRightPending = false;
    QMetaObject::Connection m_syncJobsConnection;
    struct FolderSizes {
        QString folder;
        QHash<QString, qint64> bytes;
        std::shared_ptr<std::atomic_bool> cancelled;
        quint64 generation = 0;
    };
    // Left, right.
    FolderSizes m_folderSizes[2];
};
