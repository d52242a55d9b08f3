#include "Transfers/SyncManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "SyncFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs to completion against a WebDAV account on 127.0.0.1 and the local disk.
class SyncRunTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        m_server = serveAccount(m_served);
    }
    // Runs the job alone and waits for its end.
    void runToEnd(const std::shared_ptr<SyncJob> &run)
    {
        if (!manager)
            open();
        manager->enqueue(run);
        ASSERT_TRUE(QTest::qWaitFor([&run] { return !inFlightStates().count(run->state()); }, 180000))
            << run->log().join(u'\n').toStdString();
    }
    bool waitForLogLine(const SyncJob &run, const QString &start)
    {
        return QTest::qWaitFor(
            [&] { return std::any_of(run.log().cbegin(), run.log().cend(), [&](const QString &l) { return l.startsWith(start); }); },
            60000);
    }
    // Writes the file, its folders first, and sets its modification time when given one.
    static void write(const QString &path, const QByteArray &bytes, const std::optional<QDateTime> &at)
    {
        EXPECT_TRUE(CloudHome::writeFile(path, bytes));
        if (at) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(*at, QFileDevice::FileModificationTime));
        }
    }
    const BackgroundJob &record() const
    {
        return backgroundJobs->jobs().at(JobKind::CloudTransfers);
    }

    QString m_served = home.folder(u"served"_s);
    std::unique_ptr<WebDavServer> m_server;
};

TEST_F(SyncRunTest, ACopyToTheAccountCompletesAndIsRecordedOutward)
{
    const QString source = sourceTree(u"Photos"_s, 4, 250000);
    auto run = job(JobMode::Copy, source, u"dav:Backup/Photos"_s);
    runToEnd(run);
    ASSERT_EQ(run->state(), JobState::Completed) << run->log().join(u'\n').toStdString();
    EXPECT_EQ(tree(m_served + u"/Backup/Photos"_s), tree(source));
    EXPECT_EQ(run->progress().bytesTotal, 1000000);
    EXPECT_EQ(run->progress().bytesTransferred, run->progress().bytesTotal);
    EXPECT_TRUE(run->startedAt && run->completedAt);
    EXPECT_EQ(record().lastSummary, std::optional(u"Finished a cloud transfer of 1 MB."_s));
    EXPECT_EQ(record().bytesHandled, 1000000);
    EXPECT_EQ(record().itemsHandled, 1);
    ASSERT_EQ(transferEvents->events().size(), 1);
    EXPECT_EQ(transferEvents->events()[0].service, TransferService::CloudSync);
    EXPECT_EQ(transferEvents->events()[0].direction, TransferDirection::Out);
    EXPECT_EQ(transferEvents->events()[0].bytes, 1000000);
    EXPECT_EQ(HeartbeatManager::shared().pendingDataTransferredBytes(), 1000000);
    EXPECT_FALSE(backgroundJobs->runningKinds().count(JobKind::CloudTransfers));

    // Back from the account is inward; nothing new to copy is no transfer at all.
    auto back = job(JobMode::Copy, u"dav:Backup/Photos"_s, home.file(u"Restored"_s));
    runToEnd(back);
    ASSERT_EQ(back->state(), JobState::Completed);
    EXPECT_EQ(transferEvents->events().last().direction, TransferDirection::In);
    auto again = job(JobMode::Copy, source, u"dav:Backup/Photos"_s);
    runToEnd(again);
    EXPECT_EQ(record().lastSummary, std::optional(u"Finished a cloud transfer."_s));
    EXPECT_EQ(transferEvents->events().size(), 2);
}

TEST_F(SyncRunTest, ExitOneExplainsItselfWithTheTailAndRecordsAnIssueWithTheSource)
{
    const QString source = sourceTree(u"Docs"_s, 1, 10);
    ASSERT_TRUE(CloudHome::writeFile(home.file(u"blocker"_s), "a file, not a folder"));
    auto run = job(JobMode::Copy, source, home.file(u"blocker/inside"_s));
    runToEnd(run);
    ASSERT_EQ(run->state(), JobState::Failed);
    ASSERT_TRUE(run->errorMessage);
    const QString expectedStart = u"rclone exited with code 1. Last log lines:\n"_s;
    EXPECT_TRUE(run->errorMessage->startsWith(expectedStart)) << run->errorMessage->toStdString();
    const QStringList tail = run->log().mid(std::max<qsizetype>(0, run->log().size() - 5));
    EXPECT_EQ(*run->errorMessage, expectedStart + tail.join(u'\n'));
    EXPECT_TRUE(run->errorMessage->contains(u"not a directory"_s));
    EXPECT_EQ(record().lastOutcome, std::optional(JobOutcome::Failed));
    EXPECT_EQ(record().lastSummary, std::optional(run->errorMessage->trimmed()));
    ASSERT_EQ(record().issues.size(), 1);
    // The store keeps the source's name as the issue's item.
    EXPECT_EQ(record().issues[0].itemName, std::optional(QFileInfo(source).fileName()));
    EXPECT_EQ(record().issues[0].message, run->errorMessage->trimmed());

    // The issue reaches the background-jobs file of the home.
    ASSERT_TRUE(backgroundJobs->flushNow());
    QFile file(home.file(u".velmora/state/background-jobs.ndjson"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("\"cloud_transfers\""));
    EXPECT_TRUE(saved.contains("\"itemName\":\"Docs\"")) << saved.toStdString();
}

TEST_F(SyncRunTest, ALocationThatLooksLikeAnOptionFailsBeforeRcloneSeesIt)
{
    const QString source = sourceTree(u"Docs"_s, 1, 10);
    auto run = job(JobMode::Copy, source, u"--config=/etc/passwd"_s);
    runToEnd(run);
    ASSERT_EQ(run->state(), JobState::Failed);
    EXPECT_TRUE(run->errorMessage->contains(u"--config=/etc/passwd"_s)) << run->errorMessage->toStdString();
    EXPECT_TRUE(run->log().isEmpty());
    EXPECT_TRUE(run->completedAt);
}

TEST_F(SyncRunTest, FileItemsLandAsFilesInEveryMode)
{
    for (const JobMode mode : { JobMode::Copy, JobMode::SyncOneWay, JobMode::Move }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const QString file = home.file(u"items/"_s + rawValue(mode) + u"/a.jpg"_s);
        ASSERT_TRUE(CloudHome::writeFile(file, "jpeg bytes"));
        auto run = job(mode, file, u"dav:"_s + rawValue(mode) + u"/a.jpg"_s);
        run->isFileItem = true;
        runToEnd(run);
        ASSERT_EQ(run->state(), JobState::Completed) << run->log().join(u'\n').toStdString();
        const QFileInfo landed(m_served + u"/"_s + rawValue(mode) + u"/a.jpg"_s);
        EXPECT_TRUE(landed.isFile());
        EXPECT_EQ(landed.size(), 10);
        EXPECT_EQ(QFile::exists(file), mode != JobMode::Move);
    }
    // A copied file item whose source goes after success is deleted as a file.
    const QString file = home.file(u"items/purged.jpg"_s);
    ASSERT_TRUE(CloudHome::writeFile(file, "jpeg"));
    auto run = job(JobMode::Copy, file, u"dav:purged.jpg"_s);
    run->isFileItem = true;
    run->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
    runToEnd(run);
    ASSERT_TRUE(waitForLogLine(*run, u"Source purged successfully."_s)) << run->log().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFileInfo(m_served + u"/purged.jpg"_s).isFile());
}

TEST_F(SyncRunTest, TheSourceGoesAfterSuccessOnlyWhenEverythingArrived)
{
    // A clean copy: the source is removed, its purge line before the save and the result after.
    const QString clean = sourceTree(u"Clean"_s, 3, 100);
    auto purged = job(JobMode::Copy, clean, u"dav:Clean"_s);
    purged->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
    runToEnd(purged);
    ASSERT_EQ(purged->state(), JobState::Completed);
    EXPECT_TRUE(purged->log().contains(u"Post-success: purging source at "_s + clean + u"…"_s));
    ASSERT_TRUE(waitForLogLine(*purged, u"Source purged successfully."_s)) << purged->log().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(clean));
    EXPECT_EQ(tree(m_served + u"/Clean"_s).size(), 3);

    struct Row {
        const char *name;
        JobMode mode;
        bool dryRun;
        bool link;
    };
    const Row rows[] = {
        { "a tree holding a link", JobMode::Copy, false, true },
        { "a one-way sync of a tree holding a link", JobMode::SyncOneWay, false, true },
        { "a dry run", JobMode::Copy, true, false },
        { "a two-way sync", JobMode::Bisync, false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = sourceTree(u"Kept/"_s + QString::fromLatin1(row.name), 2, 100);
        const QString outside = home.folder(u"Outside/"_s + QString::fromLatin1(row.name));
        ASSERT_TRUE(CloudHome::writeFile(outside + u"/only here.txt"_s, "never copied"));
        if (row.link) {
            ASSERT_TRUE(QFile::link(outside, source + u"/sub 0/relocated"_s));
        }
        // WebDAV keeps no modification times, which a two-way sync needs: its peer is local.
        const QString destination = row.mode == JobMode::Bisync
            ? home.folder(u"Peer"_s)
            : u"dav:Kept/"_s + QString::number(int(row.mode)) + QString::number(row.dryRun);
        auto run = job(row.mode, source, destination);
        run->dryRun = row.dryRun;
        run->bisyncResync = true;
        run->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
        runToEnd(run);
        ASSERT_EQ(run->state(), JobState::Completed) << run->log().join(u'\n').toStdString();
        ASSERT_TRUE(waitForLogLine(*run, u"Source purge skipped: "_s)) << run->log().join(u'\n').toStdString();
        EXPECT_EQ(tree(source).size(), 2);
        EXPECT_EQ(QFileInfo(source + u"/sub 0/relocated"_s).isSymLink(), row.link);
        EXPECT_TRUE(QFile::exists(outside + u"/only here.txt"_s));
    }
}

// A move onto a folder holding a newer version of a file moves the rest and leaves that file
// at the source, the job ending with the conflict named: the skip of --update must never
// delete a file that was not sent.
TEST_F(SyncRunTest, AMoveLeavesAtTheSourceWhatTheDestinationHoldsNewer)
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString source = home.folder(u"Edited"_s);
    const QString destination = home.folder(u"Drive/Edited"_s);
    write(source + u"/notes [draft].txt"_s, "edited at the source", old);
    write(destination + u"/notes [draft].txt"_s, "newer at the destination", std::nullopt);
    write(source + u"/sub/plan*.txt"_s, "only at the source", std::nullopt);
    write(source + u"/report.txt"_s, "newer at the source", std::nullopt);
    write(destination + u"/report.txt"_s, "stale", old);
    auto run = job(JobMode::Move, source, destination);
    runToEnd(run);
    EXPECT_EQ(run->state(), JobState::Failed) << run->log().join(u'\n').toStdString();
    EXPECT_TRUE(run->errorMessage.value_or(QString()).contains(u"notes [draft].txt"_s))
        << run->errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(FileChecks::contentOf(source + u"/notes [draft].txt"_s), "edited at the source");
    EXPECT_EQ(FileChecks::contentOf(destination + u"/notes [draft].txt"_s), "newer at the destination");
    EXPECT_FALSE(QFile::exists(source + u"/sub/plan*.txt"_s));
    EXPECT_EQ(FileChecks::contentOf(destination + u"/sub/plan*.txt"_s), "only at the source");
    EXPECT_FALSE(QFile::exists(source + u"/report.txt"_s));
    EXPECT_EQ(FileChecks::contentOf(destination + u"/report.txt"_s), "newer at the source");

    // One file onto a newer one: nothing moves.
    const QString item = home.file(u"Items/a.txt"_s);
    const QString landed = home.file(u"Drive/Items/a.txt"_s);
    write(item, "older item", old);
    write(landed, "newer item", std::nullopt);
    auto single = job(JobMode::Move, item, landed);
    single->isFileItem = true;
    runToEnd(single);
    EXPECT_EQ(single->state(), JobState::Failed) << single->log().join(u'\n').toStdString();
    EXPECT_EQ(FileChecks::contentOf(item), "older item");
    EXPECT_EQ(FileChecks::contentOf(landed), "newer item");

    // The two-pane merges say they overwrite same-named files: newer ones too, the move's
    // source going only once its file is at the destination.
    for (const JobMode mode : { JobMode::Copy, JobMode::Move }) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const QString from = home.folder(u"Merge/"_s + rawValue(mode));
        const QString onto = home.folder(u"Drive/Merge/"_s + rawValue(mode));
        write(from + u"/same.txt"_s, "from the source", old);
        write(onto + u"/same.txt"_s, "newer at the destination", std::nullopt);
        auto merge = job(mode, from, onto);
        merge->overwritesSameNames = true;
        runToEnd(merge);
        EXPECT_EQ(merge->state(), JobState::Completed) << merge->log().join(u'\n').toStdString();
        EXPECT_EQ(FileChecks::contentOf(onto + u"/same.txt"_s), "from the source");
        EXPECT_EQ(QFile::exists(from + u"/same.txt"_s), mode == JobMode::Copy);
    }
}

// rclone trims the blanks that end a line of its filter file: a kept file whose name ends in a
// blank (a space, a no-break space) stays at the source, never its twin without the blank, and
// the job ends naming exactly the kept files while each still stands.
TEST_F(SyncRunTest, AMoveKeepsTheFileWhoseNameEndsInABlank)
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString source = home.folder(u"Blanks"_s);
    const QString destination = home.folder(u"Drive/Blanks"_s);
    const QStringList kept { u"plan.txt "_s, u"plan.txt\u00A0"_s, u"sub/note\u00A0 "_s };
    for (const QString &name : kept) {
        write(source + u'/' + name, "older at the source", old);
        write(destination + u'/' + name, "newer at the destination", std::nullopt);
    }
    write(source + u"/plan.txt"_s, "the twin", old);
    write(source + u"/sub/note"_s, "another twin", old);
    auto run = job(JobMode::Move, source, destination);
    runToEnd(run);
    const std::string log = run->log().join(u'\n').toStdString();
    EXPECT_EQ(run->state(), JobState::Failed) << log;
    EXPECT_TRUE(run->errorMessage.value_or(QString()).startsWith(u"3 files were left at the source"_s))
        << run->errorMessage.value_or(QString()).toStdString();
    for (const QString &name : kept) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(FileChecks::contentOf(source + u'/' + name), "older at the source");
        EXPECT_EQ(FileChecks::contentOf(destination + u'/' + name), "newer at the destination");
    }
    EXPECT_FALSE(QFile::exists(source + u"/plan.txt"_s)) << log;
    EXPECT_EQ(FileChecks::contentOf(destination + u"/plan.txt"_s), "the twin");
    EXPECT_EQ(FileChecks::contentOf(destination + u"/sub/note"_s), "another twin");
}

// Sizes and times say too little: a destination file of the same size and time but other bytes
// is no copy of the source's (a move must not delete it), and a newer one with the same bytes
// is (the source's may go).
TEST_F(SyncRunTest, AMoveComparesTheBytesWhereSizesAndTimesMislead)
{
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-3);
    struct Case {
        const char *name;
        bool overwrites; // the two-pane merge's move, without --update
        bool file;
    };
    for (const Case &c : { Case { "a move keeping newer files", false, false },
             Case { "a move of one file", false, true },
             Case { "a merging move", true, false } }) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-');
        const QString source = home.folder(u"Stamps/"_s + name);
        const QString destination = home.folder(u"Drive/Stamps/"_s + name);
        write(source + u"/same stamp.txt"_s, "source bytes", stamp);
        write(destination + u"/same stamp.txt"_s, "other bytes!", stamp);
        if (!c.file) {
            write(source + u"/newer copy.txt"_s, "equal bytes", stamp);
            write(destination + u"/newer copy.txt"_s, "equal bytes", std::nullopt);
        }
        auto run = c.file ? job(JobMode::Move, source + u"/same stamp.txt"_s, destination + u"/same stamp.txt"_s)
                          : job(JobMode::Move, source, destination);
        run->isFileItem = c.file;
        run->overwritesSameNames = c.overwrites;
        runToEnd(run);
        const std::string log = run->log().join(u'\n').toStdString();
        if (c.overwrites) {
            // Its text says it overwrites same-named files: the source's bytes land.
            EXPECT_EQ(run->state(), JobState::Completed) << log;
            EXPECT_EQ(FileChecks::contentOf(destination + u"/same stamp.txt"_s), "source bytes");
            EXPECT_FALSE(QFile::exists(source + u"/same stamp.txt"_s));
        } else {
            EXPECT_EQ(run->state(), JobState::Failed) << log;
            const QString error = run->errorMessage.value_or(QString());
            EXPECT_TRUE(error.contains(u"same stamp.txt"_s)) << error.toStdString();
            EXPECT_FALSE(error.contains(u"newer copy.txt"_s)) << error.toStdString();
            EXPECT_EQ(FileChecks::contentOf(source + u"/same stamp.txt"_s), "source bytes");
            EXPECT_EQ(FileChecks::contentOf(destination + u"/same stamp.txt"_s), "other bytes!");
        }
        if (!c.file) {
            EXPECT_FALSE(QFile::exists(source + u"/newer copy.txt"_s));
            EXPECT_EQ(FileChecks::contentOf(destination + u"/newer copy.txt"_s), "equal bytes");
        }
    }
}

TEST_F(SyncRunTest, AMissingS3BucketIsExplainedInPlainWords)
{
    ScopedEnvironment environment;
    // This machine's CA bundle variable makes rclone's S3 client refuse to start.
    environment.unset("AWS_CA_BUNDLE");
    // Every one of rclone's retries still runs; only the pauses between them are shortened.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    LocalHttpServer s3;
    ASSERT_TRUE(s3.isListening());
    s3.setFallback({ .status = 404,
        .headers = { { "Content-Type", "application/xml" } },
        .body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>NoSuchBucket</Code><Message>The specified "
                "bucket does not exist</Message><BucketName>photos-2026</BucketName></Error>" });
    int status = -1;
    home.rclone({ u"config"_s, u"create"_s, u"archive"_s, u"s3"_s, u"provider"_s, u"Other"_s, u"endpoint"_s,
                      s3.baseUrl().toString(), u"access_key_id"_s, u"a"_s, u"secret_access_key"_s, u"b"_s },
        &status);
    ASSERT_EQ(status, 0);
    const QString source = sourceTree(u"Docs"_s, 1, 10);
    auto run = job(JobMode::Copy, source, u"archive:photos-2026/2026/docs"_s);
    runToEnd(run);
    ASSERT_EQ(run->state(), JobState::Failed) << run->log().join(u'\n').toStdString();
    ASSERT_TRUE(run->errorMessage);
    EXPECT_TRUE(run->errorMessage->startsWith(u"Transfer failed because the S3 bucket couldn't be found.\n\nrclone "
                                              "parsed `photos-2026` as the bucket name, but no bucket with that name "
                                              "exists on `archive`.\n\nFix: open Preferences → Accounts → archive → "
                                              "Edit"_s))
        << run->errorMessage->toStdString();
    EXPECT_TRUE(run->errorMessage->contains(u"\n\nrclone exited with code 1. Last log lines:\n"_s));
    EXPECT_FALSE(run->log().filter(u"Attempt 10/10 failed"_s).isEmpty()) << run->log().join(u'\n').toStdString();
    EXPECT_EQ(record().lastSummary, std::optional(u"Transfer failed because the S3 bucket couldn't be found."_s));
    ASSERT_EQ(record().issues.size(), 1);
    EXPECT_EQ(record().issues[0].message, u"Transfer failed because the S3 bucket couldn't be found."_s);
}

TEST_F(SyncRunTest, APausedCopyResumedLaterLeavesNoTruncatedFileBehind)
{
    const QString source = sourceTree(u"Big"_s, 2, 300000);
    const QString destination = home.file(u"Copy"_s);
    auto run = job(JobMode::Copy, source, destination);
    run->bandwidthLimit = u"20k"_s;
    run->postSuccessAction = SyncJob::PostSuccessAction::PurgeSource;
    open().enqueue(run);
    ASSERT_TRUE(waitForLogLine(*run, u"{\"level\":\"info\",\"msg\":\" "_s)) << run->log().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree(destination).isEmpty(); }, 60000));
    manager->pause(*run);
    ASSERT_TRUE(QTest::qWaitFor([] { return rcloneChildren() == 0; }, 20000));
    ASSERT_EQ(run->state(), JobState::Paused);
    // What the stopped run left: files shorter than their sources and newer than them.
    qint64 left = 0;
    for (const QString &file : tree(destination))
        left += QFileInfo(destination + u'/' + file).size();
    ASSERT_LT(left, 600000);

    // The job comes back in a later session, at full speed.
    manager.reset();
    SyncManager &later = open();
    later.load();
    const auto resumed = later.job(run->id);
    ASSERT_TRUE(resumed && resumed->resumesStoppedRun);
    resumed->bandwidthLimit.reset();
    later.resume(*resumed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inFlightStates().count(resumed->state()); }, 120000));
    ASSERT_EQ(resumed->state(), JobState::Completed) << resumed->log().join(u'\n').toStdString();
    EXPECT_FALSE(resumed->resumesStoppedRun);
    ASSERT_TRUE(waitForLogLine(*resumed, u"Source purge"_s));
    for (const QString &file : QStringList { u"sub 0/file 0.bin"_s, u"sub 1/file 1.bin"_s })
        EXPECT_EQ(QFileInfo(destination + u'/' + file).size(), 300000) << file.toStdString();
}

// rclone logs a line per file. A copy of thousands of small files writes several times what a
// default pipe holds; with nobody reading for a while (a busy event loop), it must still run
// to its end instead of waiting on a full pipe, and every line arrives afterwards, in order.
TEST_F(SyncRunTest, ACopyOfManyFilesRunsOnWhileTheEventLoopIsBusy)
{
    constexpr int kFiles = 2500;
    const QString source = home.folder(u"Many"_s);
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(CloudHome::writeFile(source + u"/part %1/file %2.txt"_s.arg(i % 25).arg(i), "x"));
    const QString destination = home.file(u"ManyCopied"_s);
    auto run = job(JobMode::Copy, source, destination);
    open().enqueue(run);
    ASSERT_EQ(run->state(), JobState::Running) << run->log().join(u'\n').toStdString();
    ASSERT_EQ(rcloneChildren(), 1);

    // No event is handled here: nothing reads rclone's output until it has ended.
    QDeadlineTimer limit(180000);
    while (rcloneChildren() > 0 && !limit.hasExpired())
        QThread::msleep(50);
    ASSERT_EQ(rcloneChildren(), 0) << "rclone waited on its output";

    ASSERT_TRUE(waitForState(*run, JobState::Completed)) << run->log().join(u'\n').toStdString();
    EXPECT_EQ(tree(destination).size(), kFiles);
    // The log keeps the newest lines: the last file's copy comes before the final statistics.
    const QStringList &log = run->log();
    ASSERT_EQ(log.size(), SyncManager::kLogCap);
    const auto copied = std::count_if(
        log.cbegin(), log.cend(), [](const QString &line) { return line.contains(u"\"msg\":\"Copied (new)\""_s); });
    EXPECT_GT(copied, SyncManager::kLogCap / 2);
    EXPECT_TRUE(log.last().contains(u"\"stats\""_s)) << log.last().toStdString();
    EXPECT_EQ(run->progress().filesTransferred, kFiles);
}

TEST(FailureTextTest, TheBucketSentenceNeedsNoSuchBucketInTheLastFiveLines)
{
    const QStringList sixth = { u"NoSuchBucket: nope"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s };
    EXPECT_EQ(SyncManager::explainRcloneFailure(1, sixth, u"acct:bucket/key"_s),
        u"rclone exited with code 1. Last log lines:\n2\n3\n4\n5\n6"_s);
    const QString asking = SyncManager::explainRcloneFailure(-2, { u"NoSuchBucket"_s }, u"acct:"_s);
    EXPECT_TRUE(asking.contains(u"\n\nrclone needs a bucket name as the first path component (`remote:bucket/key`)."
                                "\n\nFix: open Preferences → Accounts → acct → Edit"_s))
        << asking.toStdString();
    EXPECT_TRUE(asking.endsWith(u"rclone exited with code -2. Last log lines:\nNoSuchBucket"_s));
    EXPECT_EQ(SyncManager::explainRcloneFailure(3, { u"NoSuchBucket"_s }, u"/local/path"_s),
        u"rclone exited with code 3. Last log lines:\nNoSuchBucket"_s);
}

} // namespace
