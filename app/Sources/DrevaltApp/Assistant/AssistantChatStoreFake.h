#pragma once

#include "Assistant/AssistantChatStore.h"

// Stands in for the chat store until it is built: keeps what it is handed in memory and
// writes nothing; fileURL() is the conversation file's place in the state folder.
class AssistantChatStoreFake final : public AssistantChatStore
{
public:
    QString fileURL() const override;
    void save(QList<Turn> turns) override;
    void clear() override;

    // Every list save() was handed, oldest first, and the clears asked for.
    QList<QList<Turn>> saves;
    int clears = 0;

    static AssistantChatStoreFake &instance();
};
