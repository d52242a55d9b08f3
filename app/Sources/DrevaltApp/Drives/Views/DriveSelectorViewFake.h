#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the drive chooser's view until it is built; records its inputs in NeighbourCallLog.
class DriveSelectorViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSelectorViewFake)

public:
    explicit DriveSelectorViewFake(QWidget *parent = nullptr);
};
