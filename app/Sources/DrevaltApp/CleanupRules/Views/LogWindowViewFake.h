#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the log window's view until it is built; records its inputs in NeighbourCallLog.
class LogWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogWindowViewFake)

public:
    explicit LogWindowViewFake(QWidget *parent = nullptr);
};
