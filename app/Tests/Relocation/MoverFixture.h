#pragma once

#include <optional>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "Foundation/BackgroundJob.h"
#include "Relocation/MoveManifest.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

class DriveFixture;
class LocalFolderMover;

// What the in-process mover tests share: a fresh home with a clean move log and settings,
// a drive reported by the status file, and ways to follow a job.
namespace MoverTests
{

constexpr int kWaitMs = 120000;

// The kind's record in the background-job store (a fresh one before any run).
BackgroundJob jobOf(JobKind kind);
BackgroundJob fileMoves();
// Writes the file, making its folders first.
bool writeText(const QString &path, const QByteArray &text, unsigned mode = 0644);
// A file of bytes that do not compress, its folders made first.
bool writeNoise(const QString &path, qsizetype size);
// Waits for one rsync probe, so a mover created next sees its result.
void awaitRsyncProbe();
// The move-log texts tagged with the job, oldest first.
std::vector<QString> logTexts(const QUuid &id);
bool logHas(const QUuid &id, const QString &text);
// How many of the job's move-log texts begin with `prefix`.
qsizetype logCountStarting(const QUuid &id, const QString &prefix);
// The status the job's rsync exited with, as the move log says; none before it has.
std::optional<int> rsyncExitCode(const QUuid &id);
// What a failed copy of `source` into a full drive says, for rsync's exit status: rsync's
// file-I/O codes 11 and 12 keep their own sentence, the others say the drive is full.
QString fullDriveFailure(int rsyncStatus, const QString &source);

// A done, linked user move of `src` into `dstParent`, started an hour ago.
MoveManifest manifestOf(const QString &src, const QString &dstParent, MovePhase phase);
// Writes the manifest file as it is, its updatedAt included (the store's save stamps the time).
void putOnDisk(const MoveManifest &manifest);

// How a run of the build's velmora-tool ended (exit code -1: it did not end normally).
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolRun velmoraTool(const QStringList &arguments);
// Stops the process and all it started at once, then kills them: as a crash, nothing of theirs
// runs on after the moment (none gets to clean up after itself).
void killWithChildren(pid_t pid);

class MoverFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // A drive bound at a path of its own, reported by the status file, with this Mac's
    // folder and its marker (none: no marker, so the current UUID is unknown).
    void useDrive(DriveFixture &drive, const std::optional<QByteArray> &uuid = QByteArray("UUID-ONE"));
    void setMarker(DriveFixture &drive, const QByteArray &uuid);
    // Folders, a file with a blank, extended attributes and a hard link, a relative link,
    // hidden and empty files and a larger one.
    void makeVariedTree();

    // A job that is gone counts as cancelled.
    static MovePhase phaseOf(const LocalFolderMover &mover, const QUuid &id);
    static bool awaitPhase(const LocalFolderMover &mover, const QUuid &id, MovePhase phase);
    // Waits until the copy is behind the job: a later phase, whichever the verification and
    // cleanup of this build reach, and not a failure.
    static bool awaitCopied(const LocalFolderMover &mover, const QUuid &id);

    TempHome home;
    ScopedEnvironment environment;
    QString source;
    QString parent;
};

} // namespace MoverTests
