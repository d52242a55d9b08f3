#pragma once

#include <optional>

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include "Cloud/RemoteMetadataRecord.h"

// The application's notes per cloud account, in one sealed state file,
// state/remote-metadata.enc. The plain legacy file state/remote-metadata.json (and its copy in
// the drive's state folder) is read while no sealed file opens, and retired by the first
// sealed save. The records hold no secret, so when sealing fails the plain file is written
// instead. Main thread only; its file work is small and synchronous.
class RemoteMetadata final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteMetadata)

public:
    // The one store, created and loaded on first use.
    static RemoteMetadata &shared();
    // Test builds only: the next shared() makes and loads a fresh store (for a new HOME).
    static void resetSharedForTesting();

    // Loads at once from the current home.
    explicit RemoteMetadata(QObject *parent = nullptr);
    ~RemoteMetadata() override;

    // Keyed by remote name; the key, not the record's own name, is what lookups use.
    const QMap<QString, RemoteMetadataRecord> &records() const;
    // The record for `name`, or a fresh one when there is none yet (not stored until set).
    RemoteMetadataRecord recordFor(const QString &name) const;
    void setRecord(const QString &name, const RemoteMetadataRecord &record);

    // The record's bucket trimmed; none without a record, a bucket, or with only blanks.
    std::optional<QString> defaultBucket(const QString &name) const;

    // Writes every record; reports nothing (a failed seal falls back to the plain file).
    void save();

    static constexpr const char16_t *kSealedName = u"remote-metadata.enc";
    static constexpr const char16_t *kPlainName = u"remote-metadata.json";

Q_SIGNALS:
    void recordsChanged();

private:
    void load();
    // The records of an envelope; none when the text is not one. `dropped` tells whether a
    // record in it could not be read.
    static std::optional<QMap<QString, RemoteMetadataRecord>> decode(const QByteArray &bytes, bool &dropped);
    QByteArray encode() const;

    QMap<QString, RemoteMetadataRecord> m_records;
    // Files whose content could not be read in full: moved aside before the first save
    // replaces or retires them, so nothing the user had is lost.
    QStringList m_setAsideBeforeSave;
};
