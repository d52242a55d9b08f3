#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QStringList>

#include "CollabSync/SyncCommands.h"

// A collaborative-sync command channel that keeps every command sent, in order, and delivers
// none: for tests of the components alone, injected through their options.
class RecordingSyncCommands final : public SyncCommands
{
public:
    QList<nlohmann::ordered_json> sent;

    // The "cmd" of each command sent, in order.
    QStringList names() const;

protected:
    void send(const nlohmann::ordered_json &command) override;
};
