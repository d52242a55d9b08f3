#pragma once

#include "SimpleHome/Views/SimpleHomeView.h"

// Stands in for the Home tab until it is built: one button per host action, named after it,
// and its construction recorded in NeighbourCallLog.
class SimpleHomeViewFake final : public SimpleHomeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleHomeViewFake)

public:
    SimpleHomeViewFake(StatusModel *statusModel, HomeHost &host, QWidget *parent = nullptr);
};
