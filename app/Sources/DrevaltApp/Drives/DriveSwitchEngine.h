#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include <nlohmann/json.hpp>

class DriveTransferModel;

// Moves the product over to a drive that holds a verified copy of this Mac's working folder,
// copying nothing: it checks the copy, re-points the links that lead into the old working
// folder, rewrites the move records and asks the service to make the new drive the
// configured one. The old drive is never written: it stays a complete fallback.
struct DriveSwitchEngine {
    QString sourceRoot;
    QString destRoot;
    QString velmName;
    QString destVolumeUUID; // may be empty
    QString scriptPath;
    QString relocatedAttribute = QStringLiteral("com.velmora.relocated");

    struct SwitchError {
        enum class Kind { PreflightFailed, SwitchFailed, PermissionDenied };
        Kind kind;
        QString reason; // empty for PermissionDenied
        // What the user reads.
        QString sentence() const;
        bool operator==(const SwitchError &) const = default;
    };

    // One link to re-point.
    struct Repoint {
        QString link;
        QString newTarget;
        QString manifestID;
        // Whether its item carried the relocation mark, which goes on again after the change.
        bool marked = false;
        bool operator==(const Repoint &) const = default;
    };

    static constexpr double kCommitSeconds = 120;

    QString oldWorking() const;
    QString newWorking() const;
    // The path on the new drive for one inside the old working folder (equal, or followed by
    // "/"); none for a path outside it.
    std::optional<QString> mapped(const QString &path) const;

    // The whole switch. Progress lines go to the model's switchMessage; `done` gets none when
    // the service now uses the new drive. Starts on the main thread and returns at once; the
    // file work runs on the thread pool and `done` runs on the main thread.
    void run(DriveTransferModel &model, std::function<void(std::optional<SwitchError>)> done) const;

    // The steps, each blocking (thread pool only).
    std::optional<SwitchError> preflight() const;
    std::vector<Repoint> collectRepoints() const;
    // True when the user may not change the folder that holds the link.
    static bool isProtected(const Repoint &repoint);
    std::optional<SwitchError> repointWithAdministratorRights(const std::vector<Repoint> &repoints) const;
    std::optional<SwitchError> repoint(const Repoint &repoint) const;
    // Every link, side by side: all of them, or every one before the first failure in order,
    // which is returned.
    std::optional<SwitchError> repointAll(const std::vector<Repoint> &repoints) const;
    void rewriteRecords() const;
    // The one shell command that re-points a protected link (and marks it again).
    QString privilegedCommand(const Repoint &repoint) const;

    // The JSON objects among the folder's ".json" files, in listing order, with their paths;
    // an unreadable folder gives none, an unreadable or unparsable file is skipped.
    static std::vector<std::pair<QString, nlohmann::json>> loadManifests(const QString &folder);
    static QString folderMovesFolder();
    static QString appMovesFolder();

private:
    // One link re-pointed by `name`, relative to the open `folder` (or AT_FDCWD and its path).
    std::optional<SwitchError> repointIn(int folder, const QByteArray &name, const Repoint &repoint) const;
    std::optional<Repoint> candidate(
        const QString &path, const QString &manifestID, const std::optional<QString> &folderMoveDst) const;
    void rewriteRecords(const QString &folder, std::initializer_list<const char *> keys) const;
};
