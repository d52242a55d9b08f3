#pragma once

#include "CollabSync/ConflictLogStore.h"

// Stands in until the subsystem is built: holds the count a test gives it.
class ConflictLogStoreFake final : public ConflictLogStore
{
public:
    int unresolvedCount() const override;
    void observeChanges(std::function<void()> changed) override;

    // Replaces the count and announces the change.
    void setUnresolvedCount(int count);

private:
    int m_count = 0;
    std::function<void()> m_changed;
};
