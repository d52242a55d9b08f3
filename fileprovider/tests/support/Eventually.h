#pragma once

#include <chrono>
#include <thread>

// Polls `condition` until it holds or the limit passes.
template<typename Condition> bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
