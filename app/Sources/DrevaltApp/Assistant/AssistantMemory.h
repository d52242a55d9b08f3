#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThreadPool>

#include "Assistant/SimpleActionID.h"

// How this person uses the assistant: the questions it answered, the actions its answers
// suggested and the suggested actions the person then triggered, kept across launches in
// ~/.velmora/state/assistant-memory.json. Its one use is the personal-context sentence the
// on-device model's instructions end with.
//
// The record in memory is the authority; every change queues a write of the whole record
// on one worker thread, queued while the lock is held, so the file always ends with the
// newest snapshot. Callers never wait for the disk. A file that does not load is moved
// aside as "assistant-memory.json.unreadable-<UTC stamp>" before the first write, so no
// count it held is lost to the fresh record.
class AssistantMemory final
{
public:
    struct Record {
        // Action keyword → how many answered questions suggested it / how often it was
        // triggered. Keys from elsewhere are kept.
        std::map<QString, std::int64_t> suggested;
        std::map<QString, std::int64_t> tapped;
        std::int64_t totalAsks = 0;
        std::optional<QDateTime> lastAskedAt;
        std::optional<QDateTime> updatedAt;

        // The file's form: "suggested", "tapped" and "totalAsks" required with their types,
        // the two times optional (null counts as absent), whole seconds with a zone; other
        // members ignored. None for anything else.
        static std::optional<Record> decode(const QByteArray &bytes);
        // Pretty-printed, keys sorted, times in UTC to the second ending in Z, absent times
        // left out. Empty when the record cannot be encoded.
        QByteArray encode() const;

        bool operator==(const Record &) const = default;
    };

    // The process-wide memory at ~/.velmora/state/assistant-memory.json, loaded on first use.
    static AssistantMemory &shared();

    // Loads `filePath` once, synchronously; writes nothing.
    explicit AssistantMemory(const QString &filePath);
    // Waits for the queued writes.
    ~AssistantMemory();
    AssistantMemory(const AssistantMemory &) = delete;
    AssistantMemory &operator=(const AssistantMemory &) = delete;

    // One answered question, with the action its reply suggested.
    void recordAsk(std::optional<SimpleActionID> suggested);
    // One suggested action the person triggered.
    void recordTap(SimpleActionID action);
    // "Context about this person: they tend to …" naming the two most tapped actions, once at
    // least three questions were answered; none before, or when no tapped keyword names an action.
    std::optional<QString> personalizationHint() const;

    Record record() const;
    QString filePath() const;
    // Blocks until every queued write has run.
    void waitForWrites();

private:
    // With m_lock held: the snapshot goes to the worker in the order of the changes.
    void queueWrite(const Record &snapshot);

    mutable std::mutex m_lock;
    Record m_record;
    const QString m_filePath;
    // Touched by the worker alone once loading is done.
    bool m_setAsideBeforeWrite = false;
    QThreadPool m_io;
};
