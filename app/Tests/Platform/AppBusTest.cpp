/*
 * Checks how AppBus carries a posted notification to its observers: by matching name, with object
 * and user info intact, for as long as the observer's context lives, and on the main thread
 * whichever thread posts.
 */
#include "Platform/AppBus.h"

#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace
{

TEST(AppBusTest, DeliversByNameWithObjectAndUserInfo)
{
    AppBus bus;
    QObject context;
    QList<BusNotification> seen;
    bus.observe(u"Velmora.one"_s, &context, [&](const BusNotification &n) { seen.append(n); });
    bus.post(u"Velmora.two"_s, u"other"_s);
    bus.post(u"Velmora.one"_s, u"Home"_s, { { u"tab"_s, u"Rules"_s } });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].object.toString(), u"Home"_s);
    EXPECT_EQ(seen[0].userInfo.value(u"tab"_s).toString(), u"Rules"_s);
}

TEST(AppBusTest, ObserverEndsWithItsContext)
{
    AppBus bus;
    int count = 0;
    {
        QObject context;
        bus.observe(u"n"_s, &context, [&](const BusNotification &) { ++count; });
        bus.post(u"n"_s);
    }
    // The context is destroyed at the end of the block above, so this post finds no observer and
    // count stays at 1.
    bus.post(u"n"_s);
    EXPECT_EQ(count, 1);
}

TEST(AppBusTest, PostsFromOtherThreadsRunOnTheMainThread)
{
    AppBus bus;
    QObject context;
    QThread *deliveredOn = nullptr;
    bus.observe(u"n"_s, &context, [&](const BusNotification &) { deliveredOn = QThread::currentThread(); });
    std::thread poster([&] { bus.post(u"n"_s); });
    poster.join();
    // The wait runs the main event loop, which a delivery handed over from the poster's thread
    // needs in order to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 10000));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

} // namespace
