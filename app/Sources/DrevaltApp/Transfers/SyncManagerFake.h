#pragma once

#include "Transfers/SyncManager.h"

// Stands in until the subsystem is built: knows no sync jobs.
class SyncManagerFake final : public SyncManager
{
public:
    int jobCount() const override;
};
