#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the cloud-provider optimiser's console until it is built: its name and a Done
// button that closes the sheet.
class ICloudOptimiserViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ICloudOptimiserViewFake)

public:
    explicit ICloudOptimiserViewFake(std::function<void()> done, QWidget *parent = nullptr);
};
