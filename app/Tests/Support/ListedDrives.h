#pragma once

#include <QString>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"

// Two real drives as the service script lists them: `current` at a folder of its own (the
// test configures it as the drive), `second` mounted directly in /mnt, one of the folders the
// script looks for volumes in by default, under a name holding blanks, quotes and a `$`.
// The /mnt folder is removed on the way out, and only while empty: the drive mounted on it is
// let go first. Other tests may mount their own volumes in /mnt meanwhile.
class ListedDrives
{
public:
    ListedDrives();
    ListedDrives(const ListedDrives &) = delete;
    ListedDrives &operator=(const ListedDrives &) = delete;

    // Empty when both drives are mounted.
    QString skipReason() const;
    // A scratch folder beside the current drive's mount point.
    QString root() const
    {
        return m_root.path();
    }

private:
    // Made before the drives and removed after them.
    struct MntFolder {
        MntFolder();
        ~MntFolder();
        MntFolder(const MntFolder &) = delete;
        MntFolder &operator=(const MntFolder &) = delete;
        QString path;
    };

    QTemporaryDir m_root;
    MntFolder m_mnt;

public:
    DriveFixture current;
    DriveFixture second;
};

// Skips the current test when the two drives could not be mounted.
#define VELMORA_REQUIRE_LISTED_DRIVES(drives)                                                                          \
    do {                                                                                                               \
        if (!(drives).skipReason().isEmpty())                                                                          \
            GTEST_SKIP() << (drives).skipReason().toStdString();                                                       \
    } while (false)
