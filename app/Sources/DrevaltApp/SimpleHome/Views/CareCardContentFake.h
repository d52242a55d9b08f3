#pragma once

#include "SimpleHome/Views/CareCardContent.h"

class HomeScreen;

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class CareCardContentFake final : public CareCardContent
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareCardContentFake)

public:
    explicit CareCardContentFake(HomeScreen &screen, QWidget *parent = nullptr);
};
