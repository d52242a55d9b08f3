#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the storage charts view until it is built; records its inputs in NeighbourCallLog.
class StorageChartsViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageChartsViewFake)

public:
    explicit StorageChartsViewFake(QWidget *parent = nullptr);
};
