#pragma once

#include "Charts/SnapshotWriter.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class SnapshotWriterFake final : public SnapshotWriter
{
public:
    void start() override;
};
