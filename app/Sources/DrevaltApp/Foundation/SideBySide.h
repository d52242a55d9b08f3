#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs `item(i)` for every i below `count`, on the calling thread and at most `limit - 1`
// helper threads (never more than the machine's hardware threads), each taking the next index
// as it comes free. When no thread can be started the work goes on with fewer, the caller at
// least. Returns once every item has run; results go wherever `item` puts them, by index.
template<typename Item>
void runSideBySide(std::size_t count, std::size_t limit, const Item &item)
{
    std::atomic<std::size_t> next { 0 };
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            item(i);
    };
    const std::size_t workers
        = std::min({ count, limit, std::size_t(std::max(1U, std::thread::hardware_concurrency())) });
    std::vector<std::thread> helpers;
    helpers.reserve(workers > 0 ? workers - 1 : 0);
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
}
