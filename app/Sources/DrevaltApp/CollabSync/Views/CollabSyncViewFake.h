#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

class AppDelegate;
// Stands in for the collaborative folder sync view, built with the application delegate until it is built; records its
// inputs in NeighbourCallLog.
class CollabSyncViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollabSyncViewFake)

public:
    explicit CollabSyncViewFake(AppDelegate &delegate, QWidget *parent = nullptr);
};
