#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The phases of a drive-to-drive job as the service script writes them.
enum class DriveTransferPhase {
    Idle,
    Preflighting,
    Copying,
    Verifying,
    Copied,
    Switching,
    Done,
    Failed,
    Paused,
    WaitingForDrive,
};

QString rawValue(DriveTransferPhase phase);
// None for any other text ("cancelling", which only the script knows, included).
std::optional<DriveTransferPhase> parseDriveTransferPhase(const QString &text);
// Whether a job in this phase holds the drive: new folder moves wait for it to end.
bool holdsMoves(DriveTransferPhase phase);

// The service script's job file, ~/.velmora/state/transfer-job.json, as the application
// reads it. The script is its only writer.
struct DriveTransferJobState {
    QString kind = QStringLiteral("transfer");
    QString phase = QStringLiteral("idle");
    QString sourceRoot;
    QString destRoot;
    QString velmName;
    QString sourceWorking;
    QString destWorking;
    QString sourceVolumeUUID;
    QString destVolumeUUID;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    int percent = 0;
    QString rate;
    int etaSeconds = 0;
    QString currentFile;
    QString startedAt;
    QString updatedAt;
    QString lastError;
    int resumeCount = 0;

    // Each field on its own: one of the wrong type (or missing, or null) takes its default,
    // so only a text that is not a JSON object gives none.
    static std::optional<DriveTransferJobState> decode(const QByteArray &json);
    // The job file as it is now; none when it is missing, unreadable or not an object.
    static std::optional<DriveTransferJobState> readJobFile();
    static QString jobFilePath();

    // `phase` parsed; idle for a text that is not one of the phases.
    DriveTransferPhase parsedPhase() const;

    bool operator==(const DriveTransferJobState &) const = default;
};
