#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the local snapshots view until it is built; records its inputs in NeighbourCallLog.
class SnapshotsViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapshotsViewFake)

public:
    explicit SnapshotsViewFake(QWidget *parent = nullptr);
};
