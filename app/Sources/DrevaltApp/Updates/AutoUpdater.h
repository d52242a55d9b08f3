#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Platform/Result.h"
#include "Updates/BackgroundDownloadSession.h"
#include "Updates/DmgDownloadDelegate.h"

class BackgroundUpdateDelegate;
class ManifestFetcherV2;

// Takes a newer release from a disk image to an installed and relaunched bundle. The
// application never replaces its own bundle while it runs: every installation writes a
// helper script, starts it detached, publishes `done` and quits half a second later; the
// helper waits for this process to end and replaces the bundle where it is.
//
// Nothing downloaded or chosen reaches the helper unchecked: a downloaded image must
// match the digest of the signed manifest and pass the signature assessment against the
// release root; a chosen image is always assessed; and the helper checks its copy again
// before it replaces anything.
//
// Main thread. Never throws into the interface: every outcome is published as `phase`.
class AutoUpdater : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoUpdater)

public:
    // The state of the current or last attempt.
    struct Phase {
        enum class Kind { Idle, Downloading, Verifying, Installing, Relaunching, Done, Failed };
        Kind kind = Kind::Idle;
        double progress = 0.0; // Downloading: 0.0 to 1.0
        QString message; // Failed: the complete sentence for the user

        static Phase downloading(double progress);
        static Phase failed(const QString &message);
        // Downloading, verifying, installing or relaunching: a new attempt must wait.
        bool isBusy() const;
        bool operator==(const Phase &other) const = default;
    };

    // The launch-time download that was started, kept across launches as JSON text under
    // kInFlightKey.
    struct InFlight {
        QString version;
        QString sha; // as the manifest gave it, case kept
        QUrl downloadURL;
        bool operator==(const InFlight &other) const = default;
    };

    // A downloaded image that matched the manifest digest; memory only.
    struct ReadyUpdate {
        QString dmgURL;
        QString version;
        QString sha;
        bool operator==(const ReadyUpdate &other) const = default;
    };

    static constexpr char16_t kInFlightKey[] = u"AutoUpdaterInFlight";
    // {version, sha}: the download the resume file belongs to.
    static constexpr char16_t kResumeMarkerKey[] = u"AutoUpdaterResumeMarker";

    explicit AutoUpdater(QObject *parent = nullptr);
    ~AutoUpdater() override;

    // The one the application uses, made on first use.
    static AutoUpdater &shared();

    Phase phase() const;

    // The bundle to replace and to ask the signing tool about; by default the running one
    // (velmora-tool names the installed application it stands for).
    void setBundlePath(const QString &path);
    QString bundlePath() const;

    // The update-required prompt's road: download, verify, install, quit.
    void installUpdate(const QUrl &url, const QString &expectedSha256);
    // A disk image the user chose.
    void installFromDMG(const QString &imagePath);
    // An application bundle on a mounted disk image, found by the image watcher.
    void installFromMountedApp(const QString &appPath);

    // Up to five attempts, resuming each from what the last one left; the image's path or
    // the last attempt's error.
    void download(const QUrl &url, std::function<void(const Result<QString, QString> &)> done);
    // One attempt into `dest`.
    void downloadOnce(const QUrl &url,
        const QString &dest,
        const std::optional<DownloadResumeData> &resumeData,
        DmgDownloadDelegate::Completion done);

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in 1 MiB pieces; the
    // reason when it cannot be read. Any thread.
    static Result<QString, QString> sha256Hex(const QString &path);

    // True only when the signing tool says the running bundle is ad-hoc signed; a tool that
    // fails or says nothing gives false, so every check runs.
    void isRunningAppAdHocSigned(std::function<void(bool)> done);
    // True when the assessment accepts the item (exit 0) for `type` ("install" for an
    // image, "execute" for a bundle); false when it refuses or cannot run.
    void spctlAssess(const QString &path, const QString &type, std::function<void(bool)> done);

    // The launch-time check: when the signed manifest offers a newer build with an address
    // and a digest, downloads it in the background (or takes it from disk) and publishes it
    // as readyToInstall(). Returns at once.
    void autoDownloadIfNeeded();
    std::optional<ReadyUpdate> readyToInstall() const;
    std::optional<QString> readyToInstallVersion() const;
    // The version whose background download this process started or reattached to.
    std::optional<QString> downloadingVersion() const;
    // Installs the ready update and relaunches; nothing without one or while busy.
    void installReadyUpdate();
    // `changed` runs on the main thread at every change of phase or ready update; one observer.
    void observeChanges(std::function<void()> changed);

    // The fetcher whose manifest autoDownloadIfNeeded() reads; the shared one by default.
    void setManifestFetcher(ManifestFetcherV2 *fetcher);

    // ~/.velmora/state/updates/<version, "/" as "-">-<first 8 of the lower-cased sha>.dmg
    static QString downloadedDMGURL(const QString &version, const QString &sha);
    static QString resumeDataURL();
    static void ensureUpdatesDirectory();
    static std::optional<InFlight> loadInFlight();
    static void saveInFlight(const InFlight &record);
    static void saveResumeData(const QByteArray &data, const QString &version, const QString &sha);
    static std::optional<QByteArray> loadResumeData(const QString &version, const QString &sha);
    static void clearResumeData();

    // Live tasks of the background session (made on first use).
    QList<BackgroundDownloadSession::Task> existingBackgroundTasks();
    BackgroundDownloadSession &bgSession();
    // The digest off the main thread; none when the file cannot be read.
    void backgroundSHA256Hex(const QString &path, std::function<void(std::optional<QString>)> done);
    // Start, reattach or resume; `settled` runs once this call has decided.
    void startBackgroundDownload(
        const QString &version, const QString &sha, const QUrl &url, std::function<void()> settled = {});

    // Posted by the session delegate.
    void setDownloadProgress(double fraction);
    void finishBackgroundDownload(const QString &file, const QString &version, const QString &sha, bool verified);
    void failBackgroundDownload(const std::optional<QString> &version, const QString &message);

    // The quit path: the background transfer stops without a message; what it had is kept
    // for the next launch.
    void stopBackgroundDownloads();

signals:
    void phaseChanged(const AutoUpdater::Phase &phase);
    void readyToInstallChanged();

private:
    void setReadyToInstall(const std::optional<ReadyUpdate> &ready);
    void dropDownloadState();
    void installReadyImage(const ReadyUpdate &ready, bool adHoc);

    void setPhase(const Phase &phase);
    // The entry and location guards; false when the call must end here.
    bool enter(const QString &locationMessage);
    void verifyDownloaded(const QString &imagePath, const QString &expectedSha256);
    void assessDownloaded(const QString &imagePath);
    void installImage(const QString &imagePath, bool downloaded, bool checkCopy);
    void launch(const QString &scriptPath, const QString &downloadedImage);
    void finish();

    Phase m_phase;
    QString m_bundlePath;
    std::function<void()> m_changed;
    std::optional<ReadyUpdate> m_readyToInstall;
    std::optional<QString> m_downloadingVersion;
    std::unique_ptr<BackgroundUpdateDelegate> m_bgDelegate;
    std::unique_ptr<BackgroundDownloadSession> m_bgSession;
    ManifestFetcherV2 *m_fetcher = nullptr;
};
