#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Whether /etc/fstab still holds a line for the drive's mount point, left by an
// earlier installation; the interface warns about it. Only detection lives
// here; removing the line belongs to the storage service. Callers re-check by
// assigning detectLegacyEntry() to hasLegacyEntry.
class FstabAuditor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FstabAuditor)
    Q_PROPERTY(bool hasLegacyEntry READ hasLegacyEntry WRITE setHasLegacyEntry NOTIFY hasLegacyEntryChanged)

public:
    // Created on first use, with hasLegacyEntry set from detectLegacyEntry().
    static FstabAuditor &shared();

    bool hasLegacyEntry() const;
    // From any thread; the value changes and the signal fires on the main thread.
    void setHasLegacyEntry(bool present);

    static bool detectLegacyEntry();
    // True when a live line of `fstabPath` mounts at the default drive path or at
    // the drive the storage service reports, its mount-point field (escapes
    // decoded) compared exactly. Off the Mac the line must also be in the form
    // the earlier installation wrote, for a Mac volume (legacyVolumeTypes()):
    // a user's own line that mounts the drive is left alone.
    static bool detectLegacyEntry(const QString &fstabPath);
    // The type fields of the earlier installation's lines: the Mac's names of its
    // volumes' file systems.
    static QStringList legacyVolumeTypes();

signals:
    void hasLegacyEntryChanged(bool present);

private:
    FstabAuditor();

    bool m_hasLegacyEntry = false;
};
