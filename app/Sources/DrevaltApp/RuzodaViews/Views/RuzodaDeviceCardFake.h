#pragma once

#include "RuzodaViews/Views/RuzodaDeviceCard.h"

class RuzodaManager;

// Stands in for the device card until it is built: its name, and its construction (the
// manager and both flags) recorded in NeighbourCallLog.
class RuzodaDeviceCardFake final : public RuzodaDeviceCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaDeviceCardFake)

public:
    RuzodaDeviceCardFake(RuzodaManager &manager, bool firstFlag, bool secondFlag, QWidget *parent = nullptr);

    RuzodaManager &manager() const;

private:
    RuzodaManager &m_manager;
};
