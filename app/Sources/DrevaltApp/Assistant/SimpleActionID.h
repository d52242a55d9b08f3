#pragma once

#include <array>
#include <optional>

#include <QString>

// The actions the assistant can suggest or route to. The raw keyword is what the on-device
// model replies with, what the memory counts and what the chat file stores.
enum class SimpleActionID {
    FreeUpSpace,
    ReviewApps,
    ManageDrive,
    BackUp,
    ReclaimSnapshots,
    OptimizeCloud,
    BrowseTier,
    WhatsUsingSpace,
    CloudTransfers,
    UsageHistory,
    ViewActivity,
    EditRules,
    ConnectDevice,
    AllGood,
};

// Every case, in case order (the order of every search over the cases).
const std::array<SimpleActionID, 14> &allSimpleActions();

// "freeUpSpace", "reviewApps", …
QString rawKeyword(SimpleActionID action);

// The case whose keyword is exactly `keyword` (case-sensitive); none for any other text.
std::optional<SimpleActionID> simpleActionFromKeyword(const QString &keyword);
