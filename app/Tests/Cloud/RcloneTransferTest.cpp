#include "Cloud/RcloneClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "CloudFixtures.h"
#include "Cloud/RemoteManager.h"
#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The shared remotes model filled through a stand-in account script, and the located rclone
// (the real one unless a test points the fixed locations elsewhere) probed for its flags.
class TransferArgumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef VELMORA_TEST_BUILD
        GTEST_SKIP() << "the candidates' override exists only in test builds";
#else
        RemoteManager::resetSharedForTesting();
        CloudHome::writeProgram(RemoteManager::helperScriptPath(),
            "case \"$1\" in\n"
            "remotes-list) echo '[{\"name\":\"b2\",\"type\":\"b2\"},{\"name\":\"gdrive\",\"type\":\"drive\"},"
            "{\"name\":\"bucket\",\"type\":\"s3\"}]' ;;\n"
            "*) echo '[]' ;;\n"
            "esac");
        awaitFuture(RemoteManager::shared().refresh());
        // Stops here if the script's list was not taken in, since the accounts would then count as
        // unknown and the command lines would differ for that reason.
        ASSERT_EQ(RemoteManager::shared().remotes().size(), 3);
#endif
    }
    void TearDown() override
    {
#ifdef VELMORA_TEST_BUILD
        // The override and the shared manager outlive the fixture, so both are put back for the
        // tests that follow.
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
        RemoteManager::resetSharedForTesting();
#endif
    }
    // Points the search at a stand-in whose flag list does (or does not) name --partial-suffix.
    void useRcloneListing(bool partialSuffix)
    {
#ifdef VELMORA_TEST_BUILD
        // Each listing gets a path of its own, so an answer kept for one program is not mistaken
        // for the other's.
        const QString program = m_home.file(partialSuffix ? u"with/rclone"_s : u"without/rclone"_s);
        CloudHome::writeProgram(program,
            partialSuffix ? "echo '      --partial-suffix string   Add partial-suffix to temporary file name'"
                          : "echo '      --progress   Show progress during transfer'");
        PlatformTools::setRcloneCandidatesForTesting(QStringList { program });
        // buildTransferArguments gives its result at once and cannot wait for a probe, so the
        // answer has to be there before a test builds anything.
        awaitFuture(RcloneClient::probePartialSuffix(program));
#endif
    }

    CloudHome m_home;
};

// Sets both counts outright, so the expected "--transfers 4 --checkers 8" does not hang on
// SyncJob's defaults.
std::shared_ptr<SyncJob> jobOf(JobMode mode, const QString &source, const QString &destination)
{
    auto job = std::make_shared<SyncJob>(mode, source, destination);
    job->transfers = 4;
    job->checkers = 8;
    return job;
}

// The whole line is compared, order included. The copy has an account on one side, which brings
// the retry options and --partial-suffix, but b2 brings no --checksum. The bisync puts --resync
// right behind the command, goes without --fast-list and --update, and ends in --checksum, as its
// account is of type drive.
TEST_F(TransferArgumentsTest, TheWorkedExamplesComeOutExactly)
{
    useRcloneListing(true);
    const auto copy = jobOf(JobMode::Copy, u"/Users/me/Documents"_s, u"b2:archive/docs"_s);
    copy->bandwidthLimit = u"10M"_s;
    EXPECT_EQ(RcloneClient::buildTransferArguments(*copy).join(u' '),
        u"copy /Users/me/Documents b2:archive/docs --transfers 4 --checkers 8 --bwlimit 10M --fast-list "
        "--use-server-modtime --metadata --update --use-json-log --stats 1s --stats-one-line --log-level INFO "
        "--retries 10 --low-level-retries 20 --retries-sleep 5s --partial-suffix .partial"_s);

    const auto bisync = jobOf(JobMode::Bisync, u"gdrive:Work"_s, u"/Users/me/Work"_s);
    bisync->bisyncResync = true;
    bisync->dryRun = true;
    EXPECT_EQ(RcloneClient::buildTransferArguments(*bisync).join(u' '),
        u"bisync --resync gdrive:Work /Users/me/Work --transfers 4 --checkers 8 --use-server-modtime --metadata "
        "--use-json-log --stats 1s --stats-one-line --log-level INFO --dry-run --retries 10 --low-level-retries 20 "
        "--retries-sleep 5s --partial-suffix .partial --checksum"_s);
}

TEST_F(TransferArgumentsTest, ARcloneWithoutPartialSuffixNeverGetsIt)
{
    useRcloneListing(false);
    const QStringList args = RcloneClient::buildTransferArguments(*jobOf(JobMode::Copy, u"/a"_s, u"b2:x"_s));
    EXPECT_FALSE(args.contains(u"--partial-suffix"_s));
    // Shows that the options for a remote side were added, so the suffix was left out on its own
    // and not along with the whole group.
    EXPECT_TRUE(args.contains(u"--retries"_s));
}

TEST_F(TransferArgumentsTest, TheEdgeCasesOfTheCommandLine)
{
    // Keeps --partial-suffix out of the expected texts, which are therefore built from the three
    // pieces below.
    useRcloneListing(false);
    const QString common = u" --use-json-log --stats 1s --stats-one-line --log-level INFO"_s;
    // Expected only where one side is an account; transfers between two local paths go without it.
    const QString retries = u" --retries 10 --low-level-retries 20 --retries-sleep 5s"_s;
    const QString counts = u" --transfers 4 --checkers 8"_s;
    struct Case {
        const char *name;
        std::shared_ptr<SyncJob> job;
        QString expected;
    };
    const auto resyncCopy = jobOf(JobMode::Copy, u"/a"_s, u"/b"_s);
    // The flag means something to bisync alone, so the copy's line must come out as if it were not
    // set.
    resyncCopy->bisyncResync = true;
    const auto emptyLimit = jobOf(JobMode::Move, u"/a"_s, u"/b"_s);
    // A null text is still a value that was set, and it must not produce a --bwlimit with nothing
    // behind it.
    emptyLimit->bandwidthLimit = QString();
    const auto resumed = jobOf(JobMode::Copy, u"/a"_s, u"/b"_s);
    // The expected line is that of a plain local copy less --update, the option by which rclone
    // skips files that are newer at the destination.
    resumed->resumesStoppedRun = true;
    // Both sides name the file itself. rclone's copy would take /b/a.jpg as a folder to copy into,
    // whereas copyto and moveto take it as the target's name.
    const auto fileItem = [](JobMode mode) {
        auto job = jobOf(mode, u"/a.jpg"_s, u"/b/a.jpg"_s);
        job->isFileItem = true;
        return job;
    };
    // A side is an account when a name stands before its first colon with no slash in it.
    // "bucket:x" gives the account bucket, of type s3, and so retries and --checksum;
    // "/Users/me/a:b" and ":x" give none, so neither group is added. A move ends in --checksum
    // even between two local folders, while a copy there does not.
    const Case cases[] = {
        { "copy ignores the resync flag", resyncCopy,
            u"copy /a /b"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common },
        { "one-way sync gets neither --update nor --resync", jobOf(JobMode::SyncOneWay, u"/a"_s, u"/b"_s),
            u"sync /a /b"_s + counts + u" --fast-list --use-server-modtime --metadata"_s + common },
        { "an empty limit is no limit", emptyLimit,
            u"move /a /b"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common
                + u" --checksum"_s },
        { "a source in a photos remote drops --fast-list", jobOf(JobMode::Copy, u"photos:2024"_s, u"/b"_s),
            u"copy photos:2024 /b"_s + counts + u" --use-server-modtime --metadata --update"_s + common + retries },
        { "a destination in MyDrive drops --fast-list", jobOf(JobMode::Copy, u"/a"_s, u"MyDrive:x"_s),
            u"copy /a MyDrive:x"_s + counts + u" --use-server-modtime --metadata --update"_s + common + retries },
        { "an account the model does not know gets no --checksum", jobOf(JobMode::Copy, u"/a"_s, u"other:x"_s),
            u"copy /a other:x"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common
                + retries },
        { "b2 gets no --checksum", jobOf(JobMode::Copy, u"b2:x"_s, u"/a"_s),
            u"copy b2:x /a"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common
                + retries },
        { "s3 gets --checksum", jobOf(JobMode::Copy, u"/a"_s, u"bucket:x"_s),
            u"copy /a bucket:x"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common
                + retries + u" --checksum"_s },
        { "a colon after a slash is a local path", jobOf(JobMode::Copy, u"/Users/me/a:b"_s, u"/c"_s),
            u"copy /Users/me/a:b /c"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common },
        { "a leading colon is no remote", jobOf(JobMode::Copy, u":x"_s, u"/c"_s),
            u"copy :x /c"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common },
        { "a copy resuming a stopped run goes without --update", resumed,
            u"copy /a /b"_s + counts + u" --fast-list --use-server-modtime --metadata"_s + common },
        { "a file item copies to the file's own name", fileItem(JobMode::Copy),
            u"copyto /a.jpg /b/a.jpg"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common },
        { "a file item moves to the file's own name", fileItem(JobMode::Move),
            u"moveto /a.jpg /b/a.jpg"_s + counts + u" --fast-list --use-server-modtime --metadata --update"_s + common
                + u" --checksum"_s },
        { "a one-way sync of a file item copies it", fileItem(JobMode::SyncOneWay),
            u"copyto /a.jpg /b/a.jpg"_s + counts + u" --fast-list --use-server-modtime --metadata"_s + common },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string, so that a mismatch prints both command lines as plain text.
        EXPECT_EQ(RcloneClient::buildTransferArguments(*c.job).join(u' ').toStdString(), c.expected.toStdString());
    }
}

// Two outcomes are kept apart: nullopt for a line that carries no statistics object, and a
// JobProgress for one that does, however little of it can be used.
TEST(StatsLineTest, ReadsTheStatisticsAndDefaultsWhatIsMissingOrMistyped)
{
    struct Case {
        const char *name;
        QString line;
        std::optional<JobProgress> expected;
    };
    // A member of the wrong kind falls back alone and does not spoil the line: bytes 1.5 becomes
    // 0, eta 2.5 becomes absent and errors true becomes 0. Speed is the exception that takes both
    // kinds of number, so 1024 is read as 1024.0. A null eta, which rclone prints when it has no
    // estimate, counts as absent.
    const Case cases[] = {
        { "the worked example",
            uR"({"level":"info","stats":{"bytes":1048576,"totalBytes":4194304,"transfers":1,"totalTransfers":4,
                "speed":524288.5,"eta":6,"errors":0,"transferring":[{"name":"photos/a.jpg"}]}})"_s,
            JobProgress { 1048576, 4194304, 1, 4, 524288.5, 6, u"photos/a.jpg"_s, 0 } },
        { "an empty stats object", uR"({"stats":{}})"_s, JobProgress {} },
        { "no stats", uR"({"level":"info","msg":"copied"})"_s, std::nullopt },
        { "stats that are no object", uR"({"stats":5})"_s, std::nullopt },
        { "not JSON", u"2026/01/01 NOTICE: hello"_s, std::nullopt },
        { "an integer speed and a null eta", uR"({"stats":{"speed":1024,"eta":null}})"_s,
            JobProgress { 0, 0, 0, 0, 1024.0, std::nullopt, std::nullopt, 0 } },
        { "fractions and texts are the wrong kind",
            uR"({"stats":{"bytes":1.5,"totalBytes":"9","eta":2.5,"speed":"fast","errors":true}})"_s, JobProgress {} },
        { "an empty transferring list", uR"({"stats":{"transferring":[]}})"_s, JobProgress {} },
        { "a transferring entry without a name", uR"({"stats":{"transferring":[{"size":3}]}})"_s, JobProgress {} },
        // What rclone 1.60.1 itself printed at the end of a small local copy.
        { "a real statistics line",
            uR"({"level":"info","msg":"  195.312 KiB / 195.312 KiB, 100%, 0 B/s, ETA -\n","source":"accounting/stats.go:482","stats":{"bytes":200000,"checks":0,"deletedDirs":0,"deletes":0,"elapsedTime":0.324364993,"errors":0,"eta":null,"fatalError":false,"renames":0,"retryError":false,"speed":0,"totalBytes":200000,"totalChecks":0,"totalTransfers":1,"transferTime":0,"transfers":1},"time":"2026-12-17T14:46:35.245256+00:00"})"_s,
            JobProgress { 200000, 200000, 1, 1, 0.0, std::nullopt, std::nullopt, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RcloneClient::parseStatsLine(c.line), c.expected);
    }
}

// What a started transfer reported, gathered on the main thread.
struct Reports {
    QStringList lines;
    QList<JobProgress> progress;
    // Empty until the exit handler has run, which is what awaitExit watches. The number is an exit
    // status, or the signal's number when the flag is true.
    std::optional<std::pair<int, bool>> exit;

    // This handler and the two below capture this, so a Reports must stay where it is and outlive
    // the transfer it was handed to.
    RcloneClient::ProgressHandler onProgress()
    {
        return [this](const JobProgress &p) { progress.append(p); };
    }
    RcloneClient::LineHandler onLine()
    {
        return [this](const QString &line) { lines.append(line); };
    }
    RcloneClient::ExitHandler onExit()
    {
        return [this](int status, bool signalled) { exit = std::pair { status, signalled }; };
    }
    bool awaitExit(int timeoutMs = 300000)
    {
        // qWaitFor keeps the event loop turning, without which the handlers would not be called
        // while the test waits. It gives false on a timeout, after five minutes by default.
        return QTest::qWaitFor([this] { return exit.has_value(); }, timeoutMs);
    }
};

// Starts transfers with an owner object and a home of the test's own. The program override is
// cleared after each test because it would otherwise stay in force for the whole process.
class StartTransferTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
#ifdef VELMORA_TEST_BUILD
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
#endif
    }

    CloudHome m_home;
    QObject m_owner;
};

TEST_F(StartTransferTest, StandardErrorIsSplitAndParsedAndStandardOutputOnlyPassedOn)
{
#ifndef VELMORA_TEST_BUILD
    GTEST_SKIP() << "the candidates' override exists only in test builds";
#else
    const QString program = m_home.file(u"fake/rclone"_s);
    CloudHome::writeProgram(program,
        "printf 'first\\n\\nsecond\\n' >&2\n"
        "printf '{\"stats\":{\"bytes\":7}}\\n' >&2\n"
        "printf '{\"stats\":{\"bytes\":9}}\\n'\n"
        "exit 3");
    PlatformTools::setRcloneCandidatesForTesting(QStringList { program });
    Reports reports;
    const auto started = RcloneClient::startTransfer(*jobOf(JobMode::Copy, u"/a"_s, u"/b"_s),
        reports.onProgress(),
        reports.onLine(),
        reports.onExit(),
        &m_owner);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(reports.awaitExit());
    EXPECT_EQ(reports.exit, (std::pair { 3, false }));
    QStringList sorted = reports.lines;
    // The two streams are separate pipes with no fixed order between them, so the lines are sorted
    // before they are compared. The blank line must be missing from the list.
    sorted.sort();
    EXPECT_EQ(sorted,
        QStringList({ u"first"_s, u"second"_s, uR"({"stats":{"bytes":7}})"_s, uR"({"stats":{"bytes":9}})"_s }));
    // One report and not two: the line with 9 bytes came on standard output and is passed on as
    // text without being parsed.
    ASSERT_EQ(reports.progress.size(), 1);
    EXPECT_EQ(reports.progress[0].bytesTransferred, 7);
#endif
}

TEST_F(StartTransferTest, WithoutRcloneOrWithAnOptionLikeSideNothingStarts)
{
#ifndef VELMORA_TEST_BUILD
    GTEST_SKIP() << "the candidates' override exists only in test builds";
#else
    // Both ways to an rclone are closed: the fixed locations are emptied here and PATH leads to an
    // empty folder, so an installed one cannot be found.
    PlatformTools::setRcloneCandidatesForTesting(QStringList {});
    m_home.environment.set("PATH", m_home.folder(u"empty"_s));
    Reports reports;
    const auto missing = RcloneClient::startTransfer(
        *jobOf(JobMode::Copy, u"/a"_s, u"/b"_s), reports.onProgress(), reports.onLine(), reports.onExit(), &m_owner);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(message(missing.error()), u"rclone is not installed. Install with: sudo apt install rclone"_s);
    const auto optionLike = RcloneClient::startTransfer(*jobOf(JobMode::Copy, u"--files-from=/etc/passwd"_s, u"/b"_s),
        reports.onProgress(),
        reports.onLine(),
        reports.onExit(),
        &m_owner);
    ASSERT_FALSE(optionLike.ok());
    // rclone is still missing at this point, yet the message names the source, so the sides are
    // checked before the program is looked for.
    EXPECT_TRUE(message(optionLike.error()).contains(u"--files-from=/etc/passwd"_s));
    // A refused start reports through its return value, and the exit handler is not called for it.
    EXPECT_FALSE(reports.exit.has_value());
#endif
}

TEST_F(StartTransferTest, ACopyToAWebDavAccountArrivesWithItsTotalAndATerminationIsASignal)
{
    const QString source = m_home.folder(u"source"_s);
    qint64 total = 0;
    for (int i = 0; i < 5; ++i) {
        // The five sizes run from 100000 to 100004 bytes, so files that changed places would show,
        // and the total comes to 500010. arg() fills in both %1 marks, giving paths such as "sub
        // 2/file 2.bin".
        const QByteArray content(100000 + i, char('a' + i));
        ASSERT_TRUE(CloudHome::writeFile(source + u"/sub %1/file %1.bin"_s.arg(i), content));
        total += content.size();
    }
    const QString served = m_home.folder(u"served"_s);
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url"_s, server.url(), u"vendor"_s, u"other"_s },
        &status);
    ASSERT_EQ(status, 0);

    Reports reports;
    const auto started = RcloneClient::startTransfer(
        *jobOf(JobMode::Copy, source, u"dav:backup"_s), reports.onProgress(), reports.onLine(), reports.onExit(), &m_owner);
    ASSERT_TRUE(started.ok()) << message(started.error()).toStdString();
    ASSERT_TRUE(reports.awaitExit());
    EXPECT_EQ(reports.exit, (std::pair { 0, false })) << reports.lines.join(u'\n').toStdString();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QFileInfo(served + u"/backup/sub %1/file %1.bin"_s.arg(i)).size(), 100000 + i);
    // One matching report is enough: rclone is still finding files when the first statistics come,
    // so early totals may be smaller.
    const bool totalSeen = std::any_of(reports.progress.cbegin(), reports.progress.cend(), [total](const JobProgress &p) {
        return p.bytesTotal == total;
    });
    EXPECT_TRUE(totalSeen) << reports.lines.join(u'\n').toStdString();

    // A slow copy, stopped by its owner.
    ASSERT_TRUE(CloudHome::writeFile(source + u"/big.bin"_s, QByteArray(4 * 1024 * 1024, 'z')));
    const auto slow = jobOf(JobMode::Copy, source, u"dav:slow"_s);
    slow->bandwidthLimit = u"64k"_s;
    Reports stopped;
    const auto running = RcloneClient::startTransfer(*slow, stopped.onProgress(), stopped.onLine(), stopped.onExit(), &m_owner);
    ASSERT_TRUE(running.ok());
    // Waits for a first line as the sign that rclone is up and logging, so the signal meets a
    // running transfer and not a child that is still starting.
    ASSERT_TRUE(QTest::qWaitFor([&stopped] { return !stopped.lines.isEmpty(); }, 60000));
    running.value()->terminate();
    ASSERT_TRUE(stopped.awaitExit());
    // A child ended by a signal has no exit status of its own, so the pair carries SIGTERM with
    // the flag true. An ordinary failure, as with the 3 above, has the flag false.
    EXPECT_EQ(stopped.exit, (std::pair { SIGTERM, true }));
}

} // namespace
