#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "Relocation/AutoSyncFailureMemory.h"
#include "Relocation/AutoSyncPolicy.h"

class AutoSyncStore;
class LocalFolderMover;

// Keeps relocated folders relocated: every scan hands the suitable new regular files of each
// enabled policy's internal folder to the folder mover, to be replaced by links to their
// copies at the matching place on the drive. Main thread only; planning (the folder walk and
// the lsof probes) runs in the background.
class AutoSyncManager : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMinimumFileSize = 16'384;
    static constexpr qint64 kMinimumAgeSeconds = 10;
    static constexpr int kMaxCandidatesPerPolicy = 200;
    static constexpr int kMaxMovesPerScan = 200;
    static constexpr double kLsofTimeoutSeconds = 2;

    struct ScanSummary {
        std::optional<QDateTime> scannedAt;
        int policiesScanned = 0;
        int candidatesFound = 0;
        int skippedInUse = 0;
        int filesQueued = 0;
        qint64 bytesQueued = 0;
        bool driveConnected = false;
        bool operator==(const ScanSummary &) const = default;
    };
    struct Candidate {
        QString path;
        qint64 size = 0;
        std::optional<QDateTime> modifiedAt;
        bool operator==(const Candidate &) const = default;
    };
    struct PolicyPlan {
        AutoSyncPolicy policy;
        std::vector<Candidate> candidates;
        int skippedInUse = 0;
    };
    struct Options {
        int scanIntervalMs = 60'000;
        int oneShotDelayMs = 5'000;
        QString failureFile; // empty: ~/.velmora/state/autosync-failures.json
    };

    // Created at its first use, with the shared mover and store.
    static AutoSyncManager &shared();
    AutoSyncManager(LocalFolderMover *mover, AutoSyncStore &store, const Options &options, QObject *parent = nullptr);

    const std::vector<AutoSyncPolicy> &policies() const { return m_policies; }
    void setPolicies(std::vector<AutoSyncPolicy> policies);
    const ScanSummary &lastScan() const { return m_lastScan; }
    bool isScanning() const { return m_scanInFlight; }
    AutoSyncFailureMemory &failureMemory() { return m_failureMemory; }

    // Creates or renews the policy of an internal folder; refusals only go to standard error.
    void registerPolicy(const QString &internalPath, const QString &nvmeDestParent);
    void setEnabled(bool enabled, const QUuid &id);
    // The first policy, in list order, whose internalPath is exactly `path`.
    std::optional<AutoSyncPolicy> policy(const QString &path) const;
    // Drops every policy with this id from the list (its file stays).
    void removePolicies(const QUuid &id);
    // Removes the policy's file; any failure is swallowed.
    void deleteStoredPolicy(const QUuid &id);

    // Starts a scan unless one runs; scanFinished() follows when it ends.
    void runScan();

    // One policy's suitable files, leaving out `inFlight` and `blocked` paths. Any thread.
    static PolicyPlan plan(const AutoSyncPolicy &policy, const QSet<QString> &inFlight, const QSet<QString> &blocked);
    static bool matchesExcludePattern(const QString &name, const QStringList &patterns);
    static bool isSafeInternalPath(const QString &path);
    // Where a policy may send files: under a volume root, or inside the drive's folder.
    static bool isDriveDestination(const QString &path);
    static QString nvmePath();
    // Whether any process has the file open; true when lsof cannot tell. Blocks up to 2 s.
    static bool isFileInUse(const QString &path);

Q_SIGNALS:
    void policiesChanged();
    void lastScanChanged();
    void scanFinished();

private:
    void scheduleOneShotScan();
    void finishScan(const ScanSummary &summary);
    void queuePlans(const std::vector<PolicyPlan> &plans, ScanSummary &summary);
    void writePolicy(const AutoSyncPolicy &policy);

    LocalFolderMover *m_mover;
    AutoSyncStore &m_store;
    std::vector<AutoSyncPolicy> m_policies;
    ScanSummary m_lastScan;
    Options m_options;
    QTimer m_timer;
    bool m_scanInFlight = false;
    AutoSyncFailureMemory m_failureMemory;
};
