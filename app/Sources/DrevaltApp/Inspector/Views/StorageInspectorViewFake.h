#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the storage inspector's view, built with the status model and an action opening the local snapshots
// until it is built; records its inputs in NeighbourCallLog.
class StorageInspectorViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageInspectorViewFake)

public:
    StorageInspectorViewFake(QObject *statusModel, std::function<void()> openSnapshots, QWidget *parent = nullptr);
};
