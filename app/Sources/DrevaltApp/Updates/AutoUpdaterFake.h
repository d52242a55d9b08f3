#pragma once

#include "Updates/AutoUpdater.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class AutoUpdaterFake final : public AutoUpdater
{
public:
    void autoDownloadIfNeeded() override;
};
