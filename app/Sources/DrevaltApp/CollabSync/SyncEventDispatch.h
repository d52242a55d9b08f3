#pragma once

#include <nlohmann/json.hpp>

class CollabSyncEngine;
class GrantBroker;
class LockManager;

// The bridge daemon's collaborative-sync events, handed to the component each belongs to.
// Missing or mistyped fields read as empty text, 0, an empty list or false (a lock's holder as
// "the other Mac", a request's sender likewise); a payload that is missing or not an object
// drops the event, and so does a share request whose direction is not one of the three.
struct SyncEventTargets {
    CollabSyncEngine *engine = nullptr;
    GrantBroker *broker = nullptr;
    LockManager *locks = nullptr;
};

// One event object (its "event" key picks the branch). False when it is no collaborative-sync
// event, so the caller handles it.
bool dispatchSyncEvent(const nlohmann::json &event, const SyncEventTargets &targets);
