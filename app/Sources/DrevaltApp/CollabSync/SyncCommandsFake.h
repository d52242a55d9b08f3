#pragma once

#include <nlohmann/json.hpp>

#include <QList>

#include "CollabSync/SyncCommands.h"

// Stands in until the bridge manager's channel carries these commands: keeps every command
// sent, in order, and delivers none.
class SyncCommandsFake final : public SyncCommands
{
public:
    QList<nlohmann::ordered_json> sent;

    // The "cmd" of each command sent, in order.
    QStringList names() const;

protected:
    void send(const nlohmann::ordered_json &command) override;
};
