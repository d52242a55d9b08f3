#pragma once

#include <array>
#include <optional>

#include <QString>

// The enumerations of sync pairs and share requests. Each is stored as its raw text, matched
// exactly (letter case included); a text that is none of them converts to nothing and the
// caller decides what that means.

// The flow between the two folders, always told from side A (the Mac that proposed the pair).
enum class SyncDirection { AToB, BToA, TwoWay };

// When both sides changed one file the newer version wins and the other is kept beside it.
enum class ConflictPolicy { NewestWins };

// Where a pair's share request stands.
enum class GrantState { Requested, Granted, Declined };

inline constexpr std::array<SyncDirection, 3> kAllSyncDirections {
    SyncDirection::AToB,
    SyncDirection::BToA,
    SyncDirection::TwoWay,
};

QString rawValue(SyncDirection direction);
QString rawValue(ConflictPolicy policy);
QString rawValue(GrantState state);

std::optional<SyncDirection> syncDirectionFromRaw(const QString &raw);
std::optional<ConflictPolicy> conflictPolicyFromRaw(const QString &raw);
std::optional<GrantState> grantStateFromRaw(const QString &raw);
