#pragma once

#include "SimpleHome/SimpleHomeModel.h"

// Stands in until the subsystem is built: holds the figures a test gives it.
class SimpleHomeModelFake final : public SimpleHomeModel
{
public:
    int bigAppCount() const override;
    int bigAppGB() const override;
    void observeChanges(std::function<void()> changed) override;

    // Replaces both figures and announces the change.
    void setBigApps(int count, int gigabytes);

private:
    int m_count = 0;
    int m_gigabytes = 0;
    std::function<void()> m_changed;
};
