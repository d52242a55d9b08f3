#pragma once

#include <optional>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "Relocation/MoveManifest.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

class LocalFolderMover;

// A home of its own and a real drive at a path of its own, reported by the status file, with
// this computer's folder and its marker on it, for the cases that move folders for real.
class InspectorMoveFixture : public ::testing::Test
{
protected:
    static constexpr int kWaitMs = 120000;

    explicit InspectorMoveFixture(qint64 driveMiB = 320, const QString &mountPath = {});
    void SetUp() override;

    // Reports the drive at `path` in the status file (the drive path the app uses).
    void reportDrive(const QString &path);
    QString h(const QString &relative) const; // in the home
    QString perMac() const;
    // `count` files of `size` bytes that do not compress under `folder`.
    static bool writeNoise(const QString &folder, int count, qsizetype size);
    static bool writeText(const QString &path, const QByteArray &text);
    // A drive this small and fast can take a whole copy before one statistics line: copies
    // go through an rsync limited to 40 MB/s, so a copy can be watched and cancelled.
    // rsync at most `kilobytesPerSecond`, so that a move lasts long enough to be watched.
    void useRateLimitedRsync(int kilobytesPerSecond = 40000);
    static bool awaitPhase(const LocalFolderMover &mover, const QUuid &id, MovePhase phase);

    TempHome home;
    ScopedEnvironment environment;
    DriveFixture drive;
    QString homePath;
};
