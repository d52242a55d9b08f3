#pragma once

#include "SimpleHome/Views/CardInfoBubble.h"

class HomeScreen;

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class CardInfoBubbleFake final : public CardInfoBubble
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardInfoBubbleFake)

public:
    explicit CardInfoBubbleFake(HomeScreen &screen, QWidget *parent = nullptr);
};
