#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

// Where the Home tab's conversation with Quillo is kept between launches: one JSON array of
// turns (dates ISO 8601) at fileURL(), which the home screen reads back itself.
class AssistantChatStore
{
public:
    struct Turn {
        QString id;
        QString role;
        QString text;
        std::optional<QString> action;
        QDateTime at;
        std::optional<QString> source;

        bool operator==(const Turn &) const = default;
    };

    virtual ~AssistantChatStore() = default;

    virtual QString fileURL() const = 0;
    // Keeps the whole list (the newest 200 turns); returns at once and reports nothing.
    virtual void save(QList<Turn> turns) = 0;
    // Removes the stored conversation; returns at once and reports nothing.
    virtual void clear() = 0;

    static AssistantChatStore &shared();
};
