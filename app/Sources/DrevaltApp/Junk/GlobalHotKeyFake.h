#pragma once

#include "Junk/GlobalHotKey.h"

// Stands in until the subsystem is built: does the least it promises and records each call
// in NeighbourCallLog.
class GlobalHotKeyFake final : public GlobalHotKey
{
public:
    void setTrigger(std::function<void()> trigger) override;
    bool hasHandler() const override;
    void installHandler() override;
    void reregister() override;

    // The user pressed the key.
    void press() const;

private:
    std::function<void()> m_trigger;
    bool m_handler = false;
};
