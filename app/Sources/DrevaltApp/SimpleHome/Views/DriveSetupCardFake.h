#pragma once

#include "SimpleHome/Views/DriveSetupCard.h"

class HomeScreen;

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class DriveSetupCardFake final : public DriveSetupCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSetupCardFake)

public:
    explicit DriveSetupCardFake(HomeScreen &screen, QWidget *parent = nullptr);
};
