#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include "Drives/DriveSwitchEngine.h"
#include "Support/DriveFixture.h"

// Two real drives for the switch: the old one with this Mac's working folder (the computer is
// "Lab"), the new one with its copy once copyAcross() has run rsync between them; the move
// records live in the current HOME.
class SwitchFixture
{
public:
    explicit SwitchFixture(const QString &mountPrefix = {});

    bool isAvailable() const;
    QString skipReason() const;

    QString oldWorking() const;
    QString newWorking() const;
    DriveSwitchEngine engine() const;

    // The new drive's working folder with its marker (these lines after marker_version=1).
    void markNewDrive(const QByteArray &lines = "volume_uuid=UUID-NEW\n") const;
    // rsync -aX of the old working folder into the new one: contents, links and attributes.
    bool copyAcross() const;

    // A file on the old drive (its folders made), with the relocation mark when `mark` is set.
    static bool makeItem(const QString &path, const QByteArray &mark = {});
    // Writes the record into ~/.velmora/state/<folder>/<name>.json.
    static void writeRecord(const QString &folder, const QString &name, const nlohmann::json &record);
    static QString recordPath(const QString &folder, const QString &name);
    static nlohmann::json readRecord(const QString &folder, const QString &name);
    // The mark on the item a path leads to; empty when it has none.
    static QByteArray markOf(const QString &path);
    static QString linkTarget(const QString &link);

    DriveFixture oldDrive;
    DriveFixture newDrive;
};

#define VELMORA_REQUIRE_SWITCH_DRIVES(fixture)                                                                         \
    do {                                                                                                               \
        if (!(fixture).isAvailable())                                                                                  \
            GTEST_SKIP() << (fixture).skipReason().toStdString();                                                      \
    } while (false)
