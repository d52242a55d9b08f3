#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "Drives/DriveTransferJob.h"
#include "Drives/TransferMode.h"

struct DriveSwitchEngine;

// Follows the service script's drive-to-drive job: runs its transfer commands, polls the
// job file once a second while a job is live, reports a finished job once, and switches the
// product over to the new drive when a transfer's copy is verified. Main thread only; the
// file reads and the switch's file work run on the thread pool.
class DriveTransferModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveTransferModel)

public:
    static constexpr double kLongScriptSeconds = 120;
    static constexpr double kShortScriptSeconds = 60;

    // Created on first use and kept for the life of the process.
    static DriveTransferModel &shared();
    // Tests make their own; the application uses shared().
    explicit DriveTransferModel(QObject *parent = nullptr);
    ~DriveTransferModel() override;

    // ~/.velmora/velmora.sh
    static QString scriptPath();

    const std::optional<DriveTransferJobState> &state() const;
    const std::optional<QString> &switchMessage() const;
    bool isSwitching() const;
    const std::optional<QString> &switchError() const;
    // `state`'s phase; idle without a state or for a text that is not a phase.
    DriveTransferPhase phase() const;
    bool isBackup() const;
    bool isPolling() const;

    // Whether a job holds the drive now, read from the job file itself rather than from the
    // last poll, so a job the script started on its own counts too. Blocks on one small read.
    bool isLive() const;
    // Makes the folder mover hold new moves while the shared model is live.
    static void holdFolderMovesWhileLive();

    // Reads the job file off the main thread, applies it and polls while the job is live.
    void refresh(std::function<void()> done = {});
    // `transfer-check <destination> <mode>`: the script's output as it is.
    void check(const QString &destination, TransferMode mode, std::function<void(const QString &)> done);
    // `transfer-start`; `done` gets the script's output once the job file has been read again.
    void start(TransferMode mode,
        const QString &destination,
        bool consent,
        std::function<void(const QString &)> done);
    void pause(std::function<void()> done = {});
    void resume(std::function<void()> done = {});
    void cancel(std::function<void()> done = {});
    // `transfer-dismiss`: clears a finished job (its record stays in the history), so the
    // window offers the drive list again; any other job is left as it is.
    void dismiss(std::function<void()> done = {});

    // The switch's progress line; the engine sets it, on the main thread.
    void setSwitchMessage(const QString &message);

    // Tests only: the wait between two reads of a live job (one second).
    void setPollInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    // Any published value changed (every applied read included).
    void changed();
    // A switch ended, with `switchError` set when it failed.
    void switchEnded();

private:
    void readJob(std::function<void(std::optional<DriveTransferJobState>)> done);
    void apply(std::optional<DriveTransferJobState> state);
    void reportFinishedJob(const DriveTransferJobState &state);
    void beginSwitch(const DriveTransferJobState &state);
    void endSwitch(const std::optional<QString> &error);
    void ensurePolling();
    void pollPass();
    void runTransferCommand(const QString &command,
        double timeoutSeconds,
        bool withRsync,
        std::function<void()> afterRun,
        std::function<void()> done);

    std::optional<DriveTransferJobState> m_state;
    std::optional<QString> m_switchMessage;
    bool m_isSwitching = false;
    std::optional<QString> m_switchError;
    // True from the first read of a poll until the pass that finds nothing live.
    bool m_polling = false;
    bool m_didTriggerSwitch = false;
    std::optional<QString> m_lastReportedTerminal;
    QTimer m_pollTimer;
};
