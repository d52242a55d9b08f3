#pragma once

#include "Drives/DriveTransferModel.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog. The phase is the one the service script's transfer job file gives.
class DriveTransferModelFake final : public DriveTransferModel
{
public:
    // The instance DriveTransferModel::shared() hands out, so tests can set `switching`.
    static DriveTransferModelFake &instance();

    void start() override;
    bool isSwitching() const override;
    QString phase() const override;

    bool switching = false;
};
