// A test's environment changes while Qt's own threads read the environment as they start (each
// new thread's event dispatcher looks at QT_NO_GLIB): the two must never meet half-way.
#include <malloc.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QThread>

#include "Support/ScopedEnvironment.h"

namespace
{

TEST(ScopedEnvironmentTest, ChangesMadeWhileQtThreadsReadTheEnvironmentLeaveThemWhole)
{
    // Freed memory is overwritten at once, so a reader still walking an old copy of the
    // environment's table meets garbage rather than the stale but readable entries.
    mallopt(M_PERTURB, 0xa5);
    std::atomic<bool> done = false;
    std::atomic<long> reads = 0;
    // As a starting thread does, through Qt; a QThread started in a loop does it too.
    std::thread reader([&] {
        while (!done) {
            EXPECT_FALSE(qEnvironmentVariableIsSet("VELMORA_NEVER_SET"));
            ++reads;
        }
    });
    std::thread starter([&] {
        for (int i = 0; i < 50 && !done; ++i) {
            std::unique_ptr<QThread> thread(QThread::create([] {}));
            thread->start();
            thread->wait();
        }
    });
    for (int round = 0; round < 40; ++round) {
        ScopedEnvironment environment;
        // New names grow the table (it moves); removing them shrinks it again.
        for (int i = 0; i < 64; ++i)
            environment.set(("VELMORA_ROUND_" + std::to_string(i)).c_str(), QString::number(round));
        EXPECT_EQ(qgetenv("VELMORA_ROUND_63"), QByteArray::number(round));
    }
    done = true;
    reader.join();
    starter.join();
    mallopt(M_PERTURB, 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(qEnvironmentVariableIsSet("VELMORA_ROUND_0")) << "a variable outlived its scope";
}

} // namespace
