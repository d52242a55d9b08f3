#pragma once

#include "Charts/Views/SimpleStorageCard.h"

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class SimpleStorageCardFake final : public SimpleStorageCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleStorageCardFake)

public:
    explicit SimpleStorageCardFake(QWidget *parent = nullptr);
};
