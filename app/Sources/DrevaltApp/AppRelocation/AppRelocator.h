#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "AppCatalogue/AppMoveManifest.h"
#include "AppRelocation/MovedAppsLedger.h"
#include "Relocation/MoverLog.h"

class AppRelocatorEngine;
class MountWatcher;
class QProcess;

// Which way a relocator job moves a bundle. Raw values "toNVMe" and "fromNVMe".
enum class AppMoveDirection { ToNVMe, FromNVMe };
QString rawValue(AppMoveDirection direction);
std::optional<AppMoveDirection> appMoveDirectionFromRawValue(const QString &raw);

// What the Apps window shows beside an app being worked on.
struct AppOp {
    QString label;
    QString status;
    QDateTime date;
    friend bool operator==(const AppOp &, const AppOp &) = default;
};

// One job of the app relocator: the manifest it works on (its own working copy) and the way.
struct AppMoveJob {
    AppMoveManifest manifest;
    AppMoveDirection direction = AppMoveDirection::ToNVMe;
    QUuid id() const
    {
        return manifest.id;
    }
};

// The second app mover: it starts no move, but carries app-move manifests that wait for the
// drive on with rsync, a code-signature check of the copy and content digests of both trees,
// then leaves a checked link at the app's place (or puts a copy back in place of the link).
// It takes only manifests left waiting for the drive with a drive path and an original place
// in an application folder; finished manifests are held and never touched, every other
// unfinished one belongs to the engine or launch recovery. Nothing advances while the engine
// runs a job or recovers, or while any process holds the relocator lock. At most two jobs
// work at once. It owns the moved-apps ledger. Main thread; the verification runs on the
// pool. Every step is logged to the movers' log under the job's id.
class AppRelocator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppRelocator)

public:
    static constexpr int kMaxActiveJobs = 2;

    static AppRelocator &shared();
    // Loads the ledger, observes mounts, unmounts and the application's quit, then adopts.
    explicit AppRelocator(AppRelocatorEngine &engine, QObject *parent = nullptr);
    ~AppRelocator() override;

    const std::vector<AppMoveJob> &pendingJobs() const;
    const std::map<QString, AppOp> &activeOps() const;
    // The Apps window adds an entry when it starts following an app.
    void setActiveOp(const QString &bundleID, const AppOp &op);
    const std::vector<MovedApp> &moved() const;
    bool ledgerLoadWasClean() const;

    // Some job is not done, cancelled or failed.
    bool hasUnfinishedJobs() const;
    // A job is in copying, verifying or linking, or its copy or verification still runs.
    bool hasActiveWork() const;
    // Copies and verifications running now; never above kMaxActiveJobs.
    int activeCount() const;

    void resumeFromManifests();
    bool driveReadyForResume(const QUuid &jobID);
    void advanceQueue();
    void handleVolumeUnmount();
    void terminateAll();

    // Runs the program, waits and gives its exit status; -1 when it could not start. Blocks.
    static int runAndWait(const QString &program, const QStringList &arguments);

    // Whether an adopted manifest may be driven here: waiting for the drive, a drive path
    // below this Mac's folder, both places absolute and standard, the original in an
    // application folder.
    static bool isDrivable(const AppMoveManifest &manifest);

    // Test builds only: called with the app's place after the link is made there and before
    // it is read back, to stand for another process changing it in between.
    static void setLinkMadeHookForTesting(std::function<void(const QString &link)> hook);

Q_SIGNALS:
    void pendingJobsChanged();
    void activeOpsChanged();
    void movedChanged();

private:
    struct Verification;

    AppMoveJob *job(const QUuid &id);
    bool isBlocked() const;
    void retryLater();
    QString source(const AppMoveJob &job) const;
    QString destination(const AppMoveJob &job) const;
    static QString driveFolder(const AppMoveJob &job);
    bool stepOnce();

    void startCopy(const QUuid &id);
    void readOutput(const QUuid &id, QProcess *process, bool errors);
    void updateProgress(const QUuid &id, double fraction);
    void rsyncDidExit(const QUuid &id, int status);
    void startVerification(const QUuid &id);
    void compareHashes(const QUuid &id, const std::optional<QString> &source, const std::optional<QString> &destination);
    void rollBackDestination(const QUuid &id, const QString &message);
    void performLink(const QUuid &id);
    void updateJob(const QUuid &id,
        AppMovePhase phase,
        const std::optional<QString> &lastError = std::nullopt,
        const std::optional<QString> &statusMessage = std::nullopt);
    void fail(const QUuid &id, const QString &error);
    void setStatus(const QUuid &id, const QString &message);
    void updateOpStatus(const QString &bundleID, const QString &text);
    void log(const QUuid &id, MoverLogLine::Source source, const QString &text);
    void loadLedger();
    void saveLedger();

    AppRelocatorEngine &m_engine;
    std::map<QString, AppOp> m_activeOps;
    MovedAppsLedger m_ledger;
    std::vector<AppMoveJob> m_jobs;
    std::map<QUuid, QProcess *> m_processes;
    std::map<QUuid, std::shared_ptr<std::atomic_bool>> m_hashingTasks;
    std::map<QUuid, int> m_savedPercent; // the whole per cent of each copy's last progress save
    MountWatcher *m_mountWatcher = nullptr;
    bool m_advancing = false;
    bool m_advanceAgain = false;
    bool m_retryPending = false;
};
