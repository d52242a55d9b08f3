#pragma once

#include "Drives/DriveTransferModel.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class DriveTransferModelFake final : public DriveTransferModel
{
public:
    void start() override;
};
