#include "Junk/JunkSwitchesFake.h"

std::optional<bool> JunkSwitchesFake::manifestJunkFlag() const
{
    return manifestFlag;
}

std::optional<bool> JunkSwitchesFake::junkEnabledLocally() const
{
    return localFlag;
}
