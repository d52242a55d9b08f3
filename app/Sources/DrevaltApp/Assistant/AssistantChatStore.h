#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QUuid>

// Where the Home tab's conversation with Quillo is kept between launches: one JSON array of
// turns, oldest first, at fileURL() (~/.velmora/state/assistant-chat.json), replaced whole,
// atomically and 0600 on every save. Saves and clears run on one worker thread in the order
// asked for; callers never wait for the disk. load() is the file's one reader.
//
// A turn that does not read is skipped, never the whole conversation. When anything was
// skipped, or the file is not a JSON array of turns at all, the first write of the run first
// moves the file aside as "assistant-chat.json.unreadable-<UTC stamp>"; until that has
// succeeded, no save or clear of this run replaces or removes it.
class AssistantChatStore final
{
public:
    struct Turn {
        QUuid id;
        // "user" or "assistant".
        QString role;
        QString text;
        // The raw keyword of the action offered with the turn.
        std::optional<QString> action;
        // Whole seconds.
        QDateTime at;
        // "ai" or "builtin".
        std::optional<QString> source;

        bool operator==(const Turn &) const = default;
    };

    struct Decoded {
        QList<Turn> turns;
        // Something in the file did not read as a turn, or the file is no array of turns.
        bool damaged = false;
    };

    // The most turns a save keeps: the newest.
    static constexpr qsizetype kCap = 200;

    // The process's store at ~/.velmora/state/assistant-chat.json, of the home at each call.
    static AssistantChatStore &shared();

    // Empty: the state folder's file, as shared() keeps it.
    explicit AssistantChatStore(const QString &filePath);
    // Waits for the queued writes.
    ~AssistantChatStore();
    AssistantChatStore(const AssistantChatStore &) = delete;
    AssistantChatStore &operator=(const AssistantChatStore &) = delete;

    QString fileURL() const;
    // Writes the newest kCap turns later; returns at once and reports nothing.
    void save(QList<Turn> turns);
    // Removes the stored conversation later; returns at once and reports nothing.
    void clear();
    // The stored turns that read, in file order, on the caller's thread; nothing for a
    // missing file or one that is not a readable array.
    QList<Turn> load() const;
    // Blocks until every queued save and clear has run.
    void waitForWrites();

    // Each object's keys sorted (action, at, id, role, source, text), absent ones left out,
    // ids upper case, times to the second ending in Z; pretty-printed. Empty when it
    // cannot be encoded.
    static QByteArray encode(const QList<Turn> &turns);
    // Turn by turn: id, role, text and at are required (at an internet date-time to the
    // second), action and source optional text; other keys are ignored.
    static Decoded decode(const QByteArray &bytes);

private:
    // On the worker: whether the file at `path` may be replaced now, after moving a damaged
    // one aside. Each path is checked once, on its first write.
    bool mayReplace(const QString &path);
    void write(const QString &path, const QList<Turn> &turns);
    void remove(const QString &path);

    const QString m_filePath;
    // Touched by the worker alone.
    QString m_checkedPath;
    bool m_blocked = false;
    QThreadPool m_io;
};
