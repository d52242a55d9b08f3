#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the apps window's view, built with the status model and a second argument until it is built; records
// its inputs in NeighbourCallLog.
class AppsWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowViewFake)

public:
    AppsWindowViewFake(QObject *statusModel, int selection, QWidget *parent = nullptr);
};
