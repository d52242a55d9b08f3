#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

#include "Foundation/Result.h"
#include "Updates/DmgDownloadDelegate.h"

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

    // The application shell's view of the launch-time background download. This updater
    // has none yet: nothing is downloaded at launch and nothing is ever ready.
    virtual void autoDownloadIfNeeded();
    virtual std::optional<QString> readyToInstallVersion() const;
    // Installs the ready update and relaunches; nothing without one.
    virtual void installReadyUpdate();
    // `changed` runs on the main thread at every change of phase; one observer.
    virtual void observeChanges(std::function<void()> changed);

signals:
    void phaseChanged(const AutoUpdater::Phase &phase);

private:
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
};
