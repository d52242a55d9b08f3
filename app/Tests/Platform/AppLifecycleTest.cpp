/*
 * Raises three termination signals in the test process itself and expects AppLifecycle to report
 * each as one terminationRequested carrying its number.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "Platform/AppLifecycle.h"

namespace {

TEST(AppLifecycleTest, TerminationSignalsArriveOnTheMainThread)
{
    AppLifecycle lifecycle;
    QSignalSpy spy(&lifecycle, &AppLifecycle::terminationRequested);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        spy.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        // wait() accepts only an emission made while it runs the event loop, so one made directly
        // inside raise() would fail here.
        ASSERT_TRUE(spy.wait(5000));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), signalNumber);
    }
}

} // namespace
