#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "Cloud/CloudError.h"
#include "Cloud/RcloneRunResult.h"
#include "Platform/Result.h"
#include "Cloud/SyncJob.h"

class QObject;
class QProcess;

// The one gateway to the external rclone program: finds it, runs one command as a child and
// collects its status and text, and offers the one-shot account operations. Stateless: the
// program is located again by every operation, and every run has ended before its future
// finishes. Runs have no time limit. Nothing here logs what rclone prints.
class RcloneClient final
{
public:
    RcloneClient() = delete;

    using Pairs = QList<std::pair<QString, QString>>;

    // The bundle's bin/rclone, then PlatformTools::rcloneCandidates(), each when executable by
    // us; then what `env which rclone` prints on the application's search path (not tested
    // for being executable). Blocks the caller while that search runs.
    static std::optional<QString> locateRclone();

    // The program with the arguments unchanged, each one process argument.
    static QFuture<RcloneRunResult> run(const QString &rclone, const QStringList &args);
    // "rcat" target, with the input text as the child's standard input.
    static QFuture<RcloneRunResult> runRcat(const QString &rclone, const QString &input, const QString &target);

    // Creates the remote with the pairs' settings, secrets obscured, never asking. The values
    // travel to a private rclone control server, never on a command line. ok only when rclone
    // is left with no question pending and no error; the output is rclone's reply.
    static QFuture<RcloneRunResult> configCreate(const QString &name, const QString &type, const Pairs &params);
    // One setting. `obscure` for a secret: rclone otherwise guesses whether the value is
    // already obscured, and a long plain password can pass for one.
    static QFuture<RcloneRunResult> configUpdate(
        const QString &name, const QString &key, const QString &value, bool obscure = false);
    // The setting's text from "config dump"; none for a missing remote, key or program, a
    // failed dump or a value that is not text.
    static QFuture<std::optional<QString>> remoteConfigValue(const QString &remote, const QString &key);
    // The clear form of an obscured value, trimmed; none when rclone refuses or is missing.
    static QFuture<std::optional<QString>> reveal(const QString &value);
    // mkdir, then, when asked, the marker file inside the new folder so it shows on storage
    // that has no empty folders. A failed marker still counts as success, with a sentence.
    static QFuture<RcloneRunResult> makeRemoteFolder(const QString &location, bool writeMarker);
    static QFuture<RcloneRunResult> purge(const QString &location);
    static QFuture<RcloneRunResult> deleteFile(const QString &location);

    // Blocking forms for work that is already off the main thread (never call on it).
    // A time limit asks the child to end (SIGTERM) that many seconds after its launch.
    static RcloneRunResult runNow(const QString &rclone,
        const QStringList &args,
        std::optional<QByteArray> input = {},
        std::optional<double> timeLimitSeconds = std::nullopt);

    // Refusal of a location or remote name that rclone would take for an option.
    static std::optional<CloudError> refuseOptionLike(const QStringList &values);
    // Refusal of a setting whose key or value holds a line break (configCreate and
    // configUpdate refuse them before rclone runs).
    static std::optional<CloudError> refuseMultiLine(const Pairs &settings);

    // The rclone arguments of a job's transfer (without the program). Main thread: the
    // checksum choice reads the remotes model's account list.
    static QStringList buildTransferArguments(const SyncJob &job);
    // One rclone JSON log line as progress; none unless it holds a "stats" object.
    static std::optional<JobProgress> parseStatsLine(const QString &line);

    using ProgressHandler = std::function<void(const JobProgress &)>;
    using LineHandler = std::function<void(const QString &)>;
    // The exit status (the signal's number when one ended it) and whether a signal did.
    using ExitHandler = std::function<void(int status, bool signalled)>;
    // Starts the job's rclone on the main thread. Every standard-error line goes to onLine and,
    // when it holds statistics, to onProgress; standard-output lines go to onLine only. Each
    // chunk is split on its own. onExit runs once, after the readers are gone. The process
    // (child of `parent`) is the caller's; terminating it ends in onExit like any exit. The
    // child is terminated when the application dies.
    static Result<QProcess *, CloudError> startTransfer(const SyncJob &job,
        ProgressHandler onProgress,
        LineHandler onLine,
        ExitHandler onExit,
        QObject *parent = nullptr);

    // Whether either side's remote name holds "drive" or "photo", case aside.
    static bool hasDriveOrPhotoRemoteName(const SyncJob &job);
    // Whether either side is a location inside an account.
    static bool involvesRemotePath(const SyncJob &job);
    // Whether an account side is of a type that checks by checksum (main thread).
    static bool involvesChecksumBackend(const SyncJob &job);

    // Whether this rclone program knows --partial-suffix (`rclone help flags`), asked once per
    // program path, size and modification time, off the main thread. Until it has answered, the
    // transfer command line goes without the option.
    // The answer is also kept in a state file for later processes (RcloneFlagsCache).
    static QFuture<bool> probePartialSuffix(const QString &rclone);
    // Test builds only: forgets this process's answers, as a fresh process starts.
    static void forgetProbesForTesting();

    static constexpr const char16_t *kMarkerName = u".velmora-keep";
    static constexpr int kMarkerExcerptLength = 150;
};
