#include "Relocation/RsyncCopyRun.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/RsyncSupport.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;

namespace
{

using Lines = std::vector<std::pair<Source, QString>>;

TEST(RsyncOutputTest, EachReadIsSplitOnItsOwnAndEveryLineKeptInOrder)
{
    RsyncOutputBatch batch;
    int percent = 0;
    // CR-separated progress updates, a file line, and a line cut between two reads.
    takeRsyncOutput(batch, "sending incremental file list\nAlbum/one.txt\r\n   1,024  3%  1.00MB/s  0:00:09\rAlb", false, percent);
    takeRsyncOutput(batch, "um/two.txt\n", false, percent);
    takeRsyncOutput(batch, "rsync: write failed: No space left on device (28)\n", true, percent);
    EXPECT_EQ(batch.lines,
        (Lines { { Source::Rsync, u"sending incremental file list"_s },
            { Source::Rsync, u"Album/one.txt"_s },
            { Source::Rsync, u"   1,024  3%  1.00MB/s  0:00:09"_s },
            { Source::Rsync, u"Alb"_s },
            { Source::Rsync, u"um/two.txt"_s },
            { Source::RsyncError, u"rsync: write failed: No space left on device (28)"_s } }));
    // The latest of each; an error line never names the current file.
    EXPECT_EQ(batch.currentFile, u"um/two.txt"_s);
    ASSERT_TRUE(batch.progress);
    EXPECT_EQ(batch.progress->bytesTransferred, 1024);
    EXPECT_TRUE(batch.noSpace);
    EXPECT_FALSE(batch.journalStep) << "3 % is no step of 5 %";
    EXPECT_EQ(percent, 3);
}

TEST(RsyncOutputTest, AReadThatIsNotUtf8IsDroppedWhole)
{
    RsyncOutputBatch batch;
    int percent = 0;
    takeRsyncOutput(batch, "caf\xe9.txt\nnext.txt\n", false, percent);
    EXPECT_TRUE(batch.lines.empty());
    EXPECT_FALSE(batch.currentFile);
}

// The journal is written when a progress line reaches a new whole step of 5 %, also when the
// step is passed inside one batch, and not again for the same step.
TEST(RsyncOutputTest, AJournalStepIsAProgressLineOnANewMultipleOfFive)
{
    struct Case {
        const char *name;
        int startPercent;
        QByteArray output;
        bool step;
        int lastPercent;
    } const cases[] = {
        { "reaches 10", 7, "1 9% 1MB/s 0:00:01\r2 10% 1MB/s 0:00:01\r3 12% 1MB/s 0:00:01\r", true, 12 },
        { "same step again", 10, "2 10% 1MB/s 0:00:01\r", false, 10 },
        { "skips past 15", 12, "3 17% 1MB/s 0:00:01\r", false, 17 },
        { "a file line only", 12, "a/b.txt\n", false, 12 },
        { "the end", 99, "9 100% 1MB/s 0:00:00 (xfr#3, to-chk=0/3)\n", true, 100 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RsyncOutputBatch batch;
        int percent = c.startPercent;
        takeRsyncOutput(batch, c.output, false, percent);
        EXPECT_EQ(batch.journalStep, c.step);
        EXPECT_EQ(percent, c.lastPercent);
    }
}

// A copy whose output is far larger than a pipe holds ends while this thread handles no event
// at all: rsync never waits for the thread that owns the run.
TEST(RsyncCopyRunTest, RsyncFinishesWhileTheOwningThreadIsBusy)
{
    const std::optional<RsyncSupport> rsync = RsyncSupport::probe();
    ASSERT_TRUE(rsync) << "the tests need GNU rsync 3";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString source = work.filePath(u"src"_s);
    // Long names: about 4,000 file lines and as many progress lines, many pipes full.
    const QString name = QString(120, u'n');
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(QDir().mkpath(source + u"/d"_s + QString::number(i)));
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(TreeFiles::writeFile(
            source + u"/d"_s + QString::number(i % 20) + u'/' + name + QString::number(i), QByteArray::number(i)));
    const QString destination = work.filePath(u"dst"_s);
    ASSERT_TRUE(QDir().mkpath(destination));

    RsyncCopyRun run(rsync->path, rsync->arguments(source, destination, false, false), 0);
    std::vector<RsyncOutputBatch> batches;
    QObject::connect(&run, &RsyncCopyRun::batchReady, [&](const RsyncOutputBatch &batch) { batches.push_back(batch); });
    QSignalSpy finished(&run, &RsyncCopyRun::finished);
    QString error;
    ASSERT_TRUE(run.start(&error)) << error.toStdString();
    EXPECT_GT(run.processId(), 0);
    // No event is handled here until rsync has ended.
    EXPECT_TRUE(run.waitForFinished(120000)) << "rsync waited on this thread";
    EXPECT_FALSE(run.isRunning());
    EXPECT_TRUE(batches.empty()) << "a batch arrived without the event loop";

    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 0);
    // Everything arrived before the exit, every file line among it, in few batches.
    ASSERT_FALSE(batches.empty());
    int fileLines = 0;
    std::optional<RsyncProgressInfo> latest;
    for (const RsyncOutputBatch &batch : batches) {
        for (const auto &[from, text] : batch.lines)
            fileLines += from == Source::Rsync && text.contains(name) ? 1 : 0;
        if (batch.progress)
            latest = batch.progress;
    }
    EXPECT_EQ(fileLines, 4000);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->fraction, 1.0);
    EXPECT_TRUE(QFile::exists(destination + u"/d3/"_s + name + u"3"_s));
}

// A program that only ends when told to stands in for a long copy.
TEST(RsyncCopyRunTest, ATerminatedCopyEndsAsASignalDeathAndAMissingProgramDoesNotStart)
{
    {
        RsyncCopyRun run(u"/bin/sleep"_s, { u"30"_s }, 0);
        QSignalSpy finished(&run, &RsyncCopyRun::finished);
        QString error;
        ASSERT_TRUE(run.start(&error)) << error.toStdString();
        EXPECT_TRUE(run.isRunning());
        run.terminate();
        EXPECT_TRUE(run.waitForFinished(10000));
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(finished.first().first().toInt(), 128 + SIGTERM);
    }
    {
        RsyncCopyRun run(u"/nonexistent/rsync"_s, {}, 0);
        QString error;
        EXPECT_FALSE(run.start(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(run.isRunning());
    }
}

} // namespace
