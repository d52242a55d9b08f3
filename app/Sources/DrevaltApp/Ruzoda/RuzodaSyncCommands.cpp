#include "Ruzoda/RuzodaSyncCommands.h"

#include "Ruzoda/RuzodaManager.h"

SyncCommands &SyncCommands::shared()
{
    return RuzodaSyncCommands::shared();
}

RuzodaSyncCommands &RuzodaSyncCommands::shared()
{
    static RuzodaSyncCommands *instance = new RuzodaSyncCommands;
    return *instance;
}

RuzodaSyncCommands::RuzodaSyncCommands(RuzodaManager *manager)
{
    setManager(manager);
}

void RuzodaSyncCommands::setManager(RuzodaManager *manager)
{
    m_manager = manager;
    m_ownManagerGiven = manager != nullptr;
}

void RuzodaSyncCommands::setObserver(Observer observer)
{
    m_observer = std::move(observer);
}

void RuzodaSyncCommands::send(const nlohmann::ordered_json &command)
{
    if (m_observer)
        m_observer(command);
    // A given manager that is gone takes no more commands; it is never swapped for the shared one.
    RuzodaManager *manager = m_ownManagerGiven ? m_manager.data() : &RuzodaManager::shared();
    if (!manager)
        return;
    // The future is dropped: the channel still reads and discards the reply.
    (void)manager->call(nlohmann::json(command), kReplyLimitSeconds);
}
