#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "AppCatalogue/AppUninstaller.h"
#include "AppCatalogue/OffloadError.h"
#include "AppCatalogue/OffloadRecord.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/Result.h"

class QThreadPool;
struct AppEntry;
struct RelocatedAppEntry;

// Offloads applications with their data to the fast drive and brings them back: every item is
// copied into one archive folder in this computer's folder on the drive, verified, and only
// then removed from the Mac; a record under ~/.velmora/state/offloads says where each came
// from. One operation at a time (busyKey). Published state lives on the main thread; the file
// work runs on the offloader's pool on plain values.
class AppOffloader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppOffloader)

public:
    // Free space that must stay on the receiving volume beyond the items' total.
    static constexpr qint64 kSpaceMargin = 200'000'000;

    // Created on first use, which loads the record files.
    static AppOffloader &shared();

    // Published, main thread. Records ordered by display name (case-insensitive, stable).
    const std::vector<OffloadRecord> &records() const;
    const std::optional<QString> &busyKey() const;
    const std::optional<QString> &statusText() const;
    const std::optional<QString> &lastError() const;

    // The operations; main thread. Each returns at once without a word while another runs.
    // `done` runs on the main thread when the operation has ended (or did not start).
    void offload(const AppEntry &app, const QString &drivePath, std::function<void()> done = {});
    void offload(const RelocatedAppEntry &app, const QString &drivePath, std::function<void()> done = {});
    void restore(const OffloadRecord &record, const QString &drivePath, std::function<void()> done = {});
    void removeOffloaded(const OffloadRecord &record, const QString &drivePath, std::function<void()> done = {});

    // What an offload of a relocated application tells the relocation engine: its app-move
    // manifest is deleted, then the registry of relocated apps is reloaded. Unset: nothing.
    using ManifestDelete = std::function<void(const QUuid &manifestID)>;
    using RegistryReload = std::function<void(std::function<void()> done)>;
    using FootprintRefresh = std::function<void()>;
    void setManifestDelete(ManifestDelete deleteManifest);
    void setRegistryReload(RegistryReload reload);
    // Why the drive copy a relocated app's record names is not that record's to archive (another
    // record's or another user's copy stands there), read from the records at that moment, or
    // none. Unset: only the place itself is checked.
    using CopyOwnership = std::function<std::optional<QString>(const QUuid &manifestID, const QString &nvmePath)>;
    void setCopyOwnership(CopyOwnership ownership);
    // Recounts the free-space result's apps footprint after an offload or restore; the
    // application shell sets it at start-up. Unset: nothing is recounted.
    void setFootprintRefresh(FootprintRefresh refresh);

    // Record files. Saving and deleting report nothing.
    static QString recordsFolder(); // ~/.velmora/state/offloads
    static QString recordFilePath(const QString &id);
    static void saveRecord(const OffloadRecord &record);
    static void deleteRecordFile(const QString &id);
    // Letters and numbers of any script, "." and "-" kept; every other character becomes "_".
    static QString recordFileStem(const QString &text);
    // Records ordered by display name as the user's locale compares it, ignoring case; stable.
    static void sortByName(std::vector<OffloadRecord> &records);
    // Bundles first, each kind in its order.
    static void sortBundleFirst(std::vector<OffloadRecord::Archived> &items);

    // Blocking parts, for the pool.
    // Moves an archived item on the drive to its volume's Trash; refuses anything outside
    // this computer's folder.
    static Result<void, OffloadFailure> trashArchivedItem(const QString &path);

    // Copies that could not be removed after a failure because their original is not back.
    struct KeptCopy {
        QString copy;
        QString original;
        friend bool operator==(const KeptCopy &, const KeptCopy &) = default;
    };
    struct ArchiveFailure {
        OffloadFailure failure;
        std::vector<KeptCopy> kept;
    };
    // Copies the items into `archiveDir`, verifies and removes the originals. Nothing on the
    // Mac or the drive changes before every item has passed its checks.
    static Result<std::vector<OffloadRecord::Archived>, ArchiveFailure> archiveItems(
        const std::vector<AppUninstaller::Item> &items,
        const QString &archiveDir,
        const QString &drivePath,
        const std::optional<QString> &bundleID,
        const QString &name,
        const QString &appPath);
    // Copies the record's items back, verifies them and clears the archive folder.
    static Result<void, OffloadFailure> restoreItems(const OffloadRecord &record);
    // One administrator line of "/bin/rm -rf '<path>'" commands joined by " ; "; refuses
    // (Failed, nothing run) any path outside the applications folders and the user's Library.
    static PrivilegedOutcome privilegedRemove(const QStringList &paths);

    // <per-Mac folder of drivePath>/Offloaded/<stem>, the stem from the bundle identifier,
    // else the display name.
    static QString archiveFolder(const QString &drivePath, const std::optional<QString> &bundleID, const QString &name);
    // The folder is <…>/VELM-<this Mac>/Offloaded/<stem> with a stem that is neither empty nor
    // starting with ".", and no link stands on the way from the per-Mac folder down.
    static bool isArchiveFolder(const QString &archiveDir);

    static bool isInApplicationsFolder(const QString &path);
    // statvfs: f_bavail × f_frsize of the volume holding the path; 0 when unreadable.
    static qint64 availableBytes(const QString &path);
    struct Measure {
        qint64 files = 0;
        qint64 bytes = 0;
        friend bool operator==(const Measure &, const Measure &) = default;
    };
    // Regular files and their allocated bytes; (1, size) for a file, (0, 0) for nothing.
    static Measure measureItem(const QString &path);
    // A copy holds what the original holds: no entry missing or extra, and the same type,
    // logical size and link target for every entry. Allocated sizes and modes differ between
    // volumes and are not compared.
    static bool copyMatches(const QString &original, const QString &copy);
    static void removeFolderIfEmpty(const QString &path);
    static bool isSandboxContainer(const QString &path);
    static bool isSafeRestoreTarget(const QString &path);
    // Runs lsregister -f <path> and waits (blocks: the pool only); why it failed, or none
    // (also when the tool is missing).
    static std::optional<QString> registerWithLaunchServices(const QString &path);

    // Test builds only: idle state and records loaded afresh from the current home; seams
    // and hooks cleared.
    void resetForTesting();
    // Free space as the operations see it, instead of the volumes' own.
    static void setAvailableBytesForTesting(std::function<qint64(const QString &path)> available);
    // Called on the pool around the copy of the n-th item (from 1) into the archive: before it
    // (copied false) and, when it succeeded, before it is verified (copied true).
    static void setCopyHookForTesting(std::function<void(int n, const QString &copy, bool copied)> hook);
    // Called on the pool before the originals are put back after a failed removal.
    static void setPutBackHookForTesting(std::function<void()> hook);

Q_SIGNALS:
    void recordsChanged();
    void busyKeyChanged();
    void statusTextChanged();
    void lastErrorChanged();

private:
    struct OffloadJob;
    using OffloadResult = Result<OffloadRecord, ArchiveFailure>;

    AppOffloader();

    // The file work of one offload: the plan, the archive, the record and its drive copy.
    static OffloadResult runOffload(const OffloadJob &job);
    // The steps both offloads share up to the copy: the busy guard, the drive, an earlier
    // offload of the same app, and quitting it; then `afterQuit`.
    void startOffload(const OffloadJob &job, const std::function<void()> &end, std::function<void()> afterQuit);
    // A restore or removal: the busy guard, the archive folder there, `work` on the pool; on
    // success the record goes and `succeeded` runs, on failure the issue is recorded.
    void runOnRecord(const OffloadRecord &record,
        const QString &drivePath,
        const QString &status,
        const QString &verb,
        std::function<Result<void, OffloadFailure>()> work,
        std::function<void()> succeeded,
        std::function<void()> done);

    void load();
    bool begin(const QString &key, const QString &status);
    void finish();
    void fail(const QString &description);
    void setStatusText(const std::optional<QString> &text);
    void setLastError(const std::optional<QString> &text);
    void setBusyKey(const std::optional<QString> &key);
    void addRecord(const OffloadRecord &record);
    void dropRecord(const QString &id);
    // Why an offload of this identity must not start: already offloaded.
    bool alreadyOffloaded(const QString &id, const QString &archiveStemSource) const;
    // lastError, the "Couldn’t <verb> “<name>”: …" issue and one issue per copy kept; idle again.
    void failWith(const QString &verb,
        const QString &name,
        const OffloadFailure &failure,
        const std::vector<KeptCopy> &kept = {});
    void refreshAppsFootprint();

    std::vector<OffloadRecord> m_records;
    std::optional<QString> m_busyKey;
    std::optional<QString> m_statusText;
    std::optional<QString> m_lastError;
    ManifestDelete m_deleteManifest;
    RegistryReload m_reloadRegistry;
    CopyOwnership m_copyOwnership;
    FootprintRefresh m_refreshFootprint;
    QThreadPool *m_pool = nullptr;
};
