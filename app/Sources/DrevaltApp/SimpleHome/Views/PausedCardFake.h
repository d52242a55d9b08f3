#pragma once

#include "SimpleHome/Views/PausedCard.h"

class HomeScreen;

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class PausedCardFake final : public PausedCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PausedCardFake)

public:
    explicit PausedCardFake(HomeScreen &screen, QWidget *parent = nullptr);
};
