/*
 * Converts the sync enumerations to their stored text and back. The texts are written only in the
 * rawValue() overloads, and reading searches the cases for the one whose rawValue() equals the
 * input, so both directions agree.
 */
#include "CollabSync/SyncEnums.h"

using namespace Qt::StringLiterals;

namespace
{

// Finds only the cases it is handed. A new enumerator therefore needs its text in rawValue() and a
// place in the matching array, or it would be written but never read back.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const QString &raw, const std::array<Enum, N> &cases)
{
    for (Enum value : cases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(SyncDirection direction)
{
    switch (direction) {
    case SyncDirection::AToB:
        return u"aToB"_s;
    case SyncDirection::BToA:
        return u"bToA"_s;
    case SyncDirection::TwoWay:
        return u"twoWay"_s;
    }
    return {};
}

QString rawValue(ConflictPolicy policy)
{
    switch (policy) {
    case ConflictPolicy::NewestWins:
        return u"newestWins"_s;
    }
    return {};
}

QString rawValue(GrantState state)
{
    switch (state) {
    case GrantState::Requested:
        return u"requested"_s;
    case GrantState::Granted:
        return u"granted"_s;
    case GrantState::Declined:
        return u"declined"_s;
    }
    return {};
}

std::optional<SyncDirection> syncDirectionFromRaw(const QString &raw)
{
    return fromRaw(raw, kAllSyncDirections);
}

std::optional<ConflictPolicy> conflictPolicyFromRaw(const QString &raw)
{
    return fromRaw(raw, std::array { ConflictPolicy::NewestWins });
}

std::optional<GrantState> grantStateFromRaw(const QString &raw)
{
    return fromRaw(raw, std::array { GrantState::Requested, GrantState::Granted, GrantState::Declined });
}
