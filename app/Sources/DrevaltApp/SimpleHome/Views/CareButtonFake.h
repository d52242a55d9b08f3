#pragma once

#include "Platform/Views/NeighbourViewFake.h"

class HomeScreen;

// Stands in for the care button until it is built: its name, and its construction recorded
// in NeighbourCallLog.
class CareButtonFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareButtonFake)

public:
    explicit CareButtonFake(HomeScreen &screen, QWidget *parent = nullptr);
};
