#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "../Relocation/MoverFixture.h"
#include "Relocation/RestorePoint.h"
#include "Support/DriveFixture.h"

class TimeMachineManager;

// A fresh home and manager with a real drive bound at its own path, reported by the status
// file, with this computer's folder on it. Waits are scaled down (the 6-second quiet time
// becomes 0.3 s).
class RestorePointsFixture : public MoverTests::MoverFixture
{
protected:
    static constexpr int kWaitMs = 60000;
    static constexpr double kTimeScale = 0.05;

    void SetUp() override;
    void TearDown() override;

    // False (the test skips) where this machine cannot mount.
    bool plugDrive(qint64 sizeMiB = 64);

    QString perMac() const;
    QString pointsFolder() const;
    QString pointFile(const QUuid &id) const;
    bool writePointFile(const QString &name, const QByteArray &bytes) const;
    // The points on the drive, newest first, read as the store reads them.
    std::vector<RestorePoint> onDrive() const;
    // A point of `items` folders whose copies exist on the drive, created `ageSeconds` ago.
    RestorePoint makePoint(qint64 ageSeconds, int items = 1, RestorePointStatus status = RestorePointStatus::Active);
    // Reloads and waits for the reload to end.
    bool reload();
    // The quiet time of the debounce, scaled, in milliseconds.
    static int debounceMs();
    // The file's bytes; empty when it cannot be read.
    static QByteArray readAll(const QString &path);
    // Every file below the folder as a sorted relative path, hidden ones and those in
    // subfolders included.
    static QStringList filesBelow(const QString &folder);

    QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    std::unique_ptr<DriveFixture> drive;
};
