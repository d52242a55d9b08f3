#pragma once

#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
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

// The file-moves record of the background-job store (a fresh one before any run).
BackgroundJob fileMoves();
// Writes the file, making its folders first.
bool writeText(const QString &path, const QByteArray &text);
// A file of bytes that do not compress, its folders made first.
bool writeNoise(const QString &path, qsizetype size);
// Waits for one rsync probe, so a mover created next sees its result.
void awaitRsyncProbe();
// The move-log texts tagged with the job, oldest first.
std::vector<QString> logTexts(const QUuid &id);
bool logHas(const QUuid &id, const QString &text);

class MoverFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // A drive bound at a path of its own, reported by the status file, with this Mac's
    // folder and its marker.
    void useDrive(DriveFixture &drive, const QByteArray &uuid = "UUID-ONE");
    void setMarker(DriveFixture &drive, const QByteArray &uuid);
    // Folders, a file with a blank, extended attributes and a hard link, a relative link,
    // hidden and empty files and a larger one.
    void makeVariedTree();

    // A job that is gone counts as cancelled.
    MovePhase phaseOf(LocalFolderMover &mover, const QUuid &id);
    bool awaitPhase(LocalFolderMover &mover, const QUuid &id, MovePhase phase);

    TempHome home;
    ScopedEnvironment environment;
    QString source;
    QString parent;
};

} // namespace MoverTests
