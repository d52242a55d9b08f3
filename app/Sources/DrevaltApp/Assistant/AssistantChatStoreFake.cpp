/*
 * Answers shared() with one object that lives as long as the process and only collects: save()
 * appends the list it gets, clear() raises a count and leaves the lists alone.
 */
#include "Assistant/AssistantChatStoreFake.h"

#include "Foundation/StateFiles.h"

using namespace Qt::StringLiterals;

AssistantChatStore &AssistantChatStore::shared()
{
    return AssistantChatStoreFake::instance();
}

AssistantChatStoreFake &AssistantChatStoreFake::instance()
{
    static AssistantChatStoreFake store;
    return store;
}

QString AssistantChatStoreFake::fileURL() const
{
    return stateURL(u"assistant-chat.json"_s);
}

void AssistantChatStoreFake::save(QList<Turn> turns)
{
    saves.append(std::move(turns));
}

void AssistantChatStoreFake::clear()
{
    ++clears;
}
