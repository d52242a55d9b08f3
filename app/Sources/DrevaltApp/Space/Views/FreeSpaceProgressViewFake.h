#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the free-space run's progress console until it is built: its name and a
// Done button that closes the sheet.
class FreeSpaceProgressViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceProgressViewFake)

public:
    explicit FreeSpaceProgressViewFake(std::function<void()> done, QWidget *parent = nullptr);
};
