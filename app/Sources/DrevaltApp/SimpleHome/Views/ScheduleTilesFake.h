#pragma once

#include "Platform/Views/NeighbourViewFake.h"

class HomeScreen;

// Stands in for the four clean-up schedule tiles until they are built: their name, and their
// construction recorded in NeighbourCallLog.
class ScheduleTilesFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScheduleTilesFake)

public:
    explicit ScheduleTilesFake(HomeScreen &screen, QWidget *parent = nullptr);
};
