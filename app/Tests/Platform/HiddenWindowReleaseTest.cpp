#include "Platform/Views/HiddenWindowRelease.h"

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <QByteArray>

#ifdef __GLIBC__
namespace
{

// The allocator's arenas, as it reports them.
int arenas()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *report = open_memstream(&text, &size);
    malloc_info(0, report);
    std::fclose(report);
    const QByteArray xml(text, qsizetype(size));
    std::free(text);
    return int(xml.count("<heap nr="));
}

} // namespace

// Worker threads busy at once share a few arenas rather than each making its own, whose free
// memory would stay with it.
TEST(HiddenWindowReleaseTest, WorkersBusyAtOnceShareAFewArenas)
{
    HiddenWindowRelease::install();
    const int before = arenas();
    constexpr int kWorkers = 16;
    std::barrier allBusy(kWorkers);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&allBusy] {
            std::vector<QByteArray> pieces;
            for (int piece = 0; piece < 64; ++piece)
                pieces.emplace_back(1024, 'c');
            allBusy.arrive_and_wait();
            for (int piece = 0; piece < 64; ++piece)
                pieces.emplace_back(1024, 'd');
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_LE(arenas(), std::max(before, 4));
}
#endif
