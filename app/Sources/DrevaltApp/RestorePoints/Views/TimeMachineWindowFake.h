#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the restore points view until it is built; records its inputs in NeighbourCallLog.
class TimeMachineWindowFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeMachineWindowFake)

public:
    explicit TimeMachineWindowFake(QWidget *parent = nullptr);
};
