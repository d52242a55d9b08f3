#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include <QPointer>

#include "CollabSync/SyncCommands.h"

class RuzodaManager;

// The collaborative-sync commands over the bridge manager's daemon channel. Each command is one
// request with the daemon's reply limit; the reply, a time-out, a missing daemon and an error
// reply are all dropped, and the caller (on the main thread) never waits.
class RuzodaSyncCommands final : public SyncCommands
{
public:
    using Observer = std::function<void(const nlohmann::ordered_json &command)>;

    static constexpr double kReplyLimitSeconds = 8;

    // Over `manager`; the shared manager when none, looked up at the first command (the shared
    // manager itself reaches this channel while it is being made).
    explicit RuzodaSyncCommands(RuzodaManager *manager = nullptr);

    // The channel behind SyncCommands::shared().
    static RuzodaSyncCommands &shared();

    void setManager(RuzodaManager *manager);
    // Told of every command just before it is handed to the manager.
    void setObserver(Observer observer);

protected:
    void send(const nlohmann::ordered_json &command) override;

private:
    QPointer<RuzodaManager> m_manager;
    bool m_ownManagerGiven = false;
    Observer m_observer;
};
