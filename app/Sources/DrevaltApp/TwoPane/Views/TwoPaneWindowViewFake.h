#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

class AppDelegate;
// Stands in for the two-pane file manager's view, which asks the delegate for the transfers window until it is built;
// records its inputs in NeighbourCallLog.
class TwoPaneWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneWindowViewFake)

public:
    explicit TwoPaneWindowViewFake(AppDelegate &delegate, QWidget *parent = nullptr);
};
