#pragma once

#include <map>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "Relocation/AutoSyncPolicy.h"
#include "Relocation/MoveJob.h"

// Counts the failed auto-sync moves of each source file, holds a file that failed three
// times out of the scans for six hours, and forgets it when a later move completes. Kept
// in a file so a relaunch does not offer a failing file again at once. Main thread only.
class AutoSyncFailureMemory : public QObject
{
    Q_OBJECT

public:
    struct FailureRecord {
        int count = 0;
        QDateTime lastFailAt;
        bool operator==(const FailureRecord &) const = default;
    };
    using Records = std::map<QString, FailureRecord>;

    static constexpr int kRetryCap = 3;
    static constexpr qint64 kBackoffWindowSeconds = 21'600;
    static constexpr int kSaveDelayMs = 1000;

    // Loads `file` (~/.velmora/state/autosync-failures.json when empty); anything that is
    // not a whole memory starts an empty one.
    explicit AutoSyncFailureMemory(QString file = {}, QObject *parent = nullptr);

    const Records &records() const { return m_records; }
    QString file() const { return m_file; }

    // Learns from the finished auto-sync jobs of the list; returns the paths whose count
    // has just reached the cap.
    QStringList recordFinishedJobs(const std::vector<MoveJob> &jobs);
    QSet<QString> blocked(const QDateTime &now) const;
    // One background issue per folder holding newly capped paths; `policies` are the enabled
    // ones, in list order.
    void reportRepeatedFailures(const QStringList &paths, const std::vector<AutoSyncPolicy> &policies) const;
    // Writes the memory a second after the last of a burst of changes.
    void saveFailureMemory();

    static QString repeatedFailureMessage(const QString &folderName, int cappedFiles);
    static QByteArray encode(const Records &records);
    static std::optional<Records> decode(const QByteArray &bytes);

Q_SIGNALS:
    // After each write of the file, for tests that wait for it.
    void saved();

private:
    QString m_file;
    Records m_records;
    QTimer m_saveTimer;
};
