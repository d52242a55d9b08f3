#include "Foundation/ThenWhileAlive.h"

#include <gtest/gtest.h>

#include <QProcess>

// The rules hold around the application object's whole life, so a program of its own runs them:
// a live context gets the value on the main thread, a destroyed one gets nothing, and work that
// ends after the application object is gone neither calls anything nor aborts the program (as
// future.then(context, f) does in debug builds).
TEST(ThenWhileAliveTest, ContinuationsFollowTheContextAndOutliveTheApplication)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(VELMORA_THEN_WHILE_ALIVE_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAll().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
}
