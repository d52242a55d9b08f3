#pragma once

#include "Ruzoda/RuzodaClipboard.h"

// Stands in until the subsystem is built: keeps the flag and records each call in
// NeighbourCallLog.
class RuzodaClipboardFake final : public RuzodaClipboard
{
public:
    bool suppressNextOutgoing() const override;
    void setSuppressNextOutgoing(bool suppress) override;
    void updateClipboardWatch() override;

private:
    bool m_suppressNextOutgoing = false;
};
