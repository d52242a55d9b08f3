/*
 * Runs Relauncher::relaunchWhenGone against a live sleep process, with a shell script in place of
 * open that leaves its arguments in a file for the test to read.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "Foundation/Relauncher.h"

using namespace Qt::StringLiterals;

namespace
{

// The restart helper waits for the old process to go and then opens the bundle, whose path
// reaches open unchanged whatever it holds.
TEST(GracefulRestartTest, OpensTheSameBundlePathOnceTheProcessHasGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(u"opened"_s);
    const QString open = dir.filePath(u"open"_s);
    // One line per argument, so a path split at a space would show. The mv makes the record appear
    // only once it is whole, as the wait below checks just that it exists.
    writeFile(open, u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n"_s.arg(record).toUtf8());
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString bundle = dir.filePath(u"My \"Apps\" $HOME `id` \\ dir/Velmora.app"_s);

    QProcess old;
    old.start(u"/bin/sleep"_s, { u"60"_s });
    ASSERT_TRUE(old.waitForStarted());
    ASSERT_TRUE(Relauncher::relaunchWhenGone(old.processId(), open, bundle));
    QTest::qWait(1500);
    EXPECT_FALSE(QFile::exists(record)) << "opened while the old process still ran";
    old.kill();
    // Reaps the child: a killed process keeps its pid as a zombie until its parent collects it.
    old.waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 15000));
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), bundle + u'\n');
}

} // namespace
