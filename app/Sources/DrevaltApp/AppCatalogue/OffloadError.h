#pragma once

#include <QString>

// Every failure of the offloader, with the sentence the user reads.
struct OffloadError {
    enum class Kind {
        OutsideDriveFolder, // payload: the path (not shown)
        RemovalFailed, // payload: the item's name (not shown)
        UnsafeRestorePath, // payload: the path (not shown)
        IncompleteCopy, // payload: the item's name
        ArchiveMissing, // payload: the display name
        SourceMissing, // payload: the item's name
        NotRemovable, // payload: the item's name
        RestoreConflict, // payload: the display name; detail: a clause ending in a full stop
        DriveNotConnected,
        NotEnoughSpace,
        AdminPromptCancelled,
        AlreadyOffloaded, // payload: the display name
    };

    Kind kind = Kind::OutsideDriveFolder;
    QString payload;
    QString detail;

    QString description() const;

    friend bool operator==(const OffloadError &, const OffloadError &) = default;
};

// A failure of an offload, restore or removal: one of the offloader's own, or a file-system
// error in the system's words.
struct OffloadFailure {
    OffloadFailure() = default;
    OffloadFailure(OffloadError error)
        : error(std::move(error))
    {
    }
    static OffloadFailure system(const QString &description)
    {
        OffloadFailure failure(OffloadError {});
        failure.isSystem = true;
        failure.systemDescription = description;
        return failure;
    }

    OffloadError error;
    bool isSystem = false;
    QString systemDescription;

    QString description() const
    {
        return isSystem ? systemDescription : error.description();
    }

    friend bool operator==(const OffloadFailure &, const OffloadFailure &) = default;
};
