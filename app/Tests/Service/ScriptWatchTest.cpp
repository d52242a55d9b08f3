// The watch loop on a real drive, and the daily one-shot commands.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Returns 0 when the file cannot be read by stat, which waitTicks() takes as "no file just now"
// and not as a change.
ino_t inodeOf(const QString &path)
{
    // The word struct is needed here, because stat also names the function called below.
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs the script's watch loop as a child process against a drive that tests can unplug and
// replug. SetUp() presets the environment, configure() writes the configuration and start()
// launches bash. The tests then judge the loop only by what it leaves on disk: log lines, queued
// notices and new versions of the status file. Environment and configuration have to be in place
// before start().
class WatchTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The name given here has to match the ending of base(), where the tests look for the
        // script's folder on the drive.
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.fakeTool(u"PGREP"_s, u"exit 0"_s); // the application runs: no fallback notices
        // Noon lies past the hour 4 that the daily test configures, so the hour alone does not
        // hold a run back.
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        m_script.setEnv(u"VL_FSTAB"_s, m_home.file(u"fstab"_s));
        // The tests count ticks and wait for what a tick does: the loop need not sleep a second between.
        m_script.setEnv(u"VL_WATCH_TICK_SECS"_s, u"0.25"_s);
        // SetUp() runs before a test body can check for the drive, so the path is only touched
        // when there is one.
        if (m_drive.isAvailable())
            ScriptHarness::markWorkingFolder(m_drive.path());
    }
    // A failed ASSERT leaves the test body early with the loop still running. Stopping it here
    // ends it before the fixture's drive goes away.
    void TearDown() override
    {
        stop();
    }
    QString base() const
    {
        return m_drive.path() + u"/VELM-Lab"_s;
    }
    void configure(const QString &extra = {})
    {
        // One retry without backoff keeps a failed remount short, and lets the unplug test expect
        // exactly one attempt in the log.
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path()
            + u"\"\nWATCH_INTERVAL_SECS=1\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\n"_s + extra);
    }
    void start()
    {
        // The environment is copied at this moment. A setEnv() after start() does not reach the
        // running loop, so tests that change a preset stop and start again.
        m_loop.setProcessEnvironment(m_script.environment());
        m_loop.setProcessChannelMode(QProcess::MergedChannels);
        m_loop.start(u"/bin/bash"_s, { ScriptHarness::scriptPath(), u"watch"_s });
        // A failure here returns from start() only. The calling test goes on and fails at its next
        // wait.
        ASSERT_TRUE(m_loop.waitForStarted());
    }
    void stop()
    {
        // Makes a second call harmless: tests stop the loop themselves and TearDown() stops it
        // again.
        if (m_loop.state() == QProcess::NotRunning)
            return;
        // The kill cannot be caught, so the loop ends wherever it stands, and tests wait for a
        // finished tick first if they need its results. The wait afterwards matters for restarts,
        // since a QProcess that still runs refuses to start.
        m_loop.kill();
        m_loop.waitForFinished(5000);
    }
    QString log() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.log"_s);
    }
    QStringList queueTitles() const
    {
        QStringList titles;
        for (const QString &line :
            m_script.readFile(m_script.statePath(u"notifications.queue"_s)).split(u'\n', Qt::SkipEmptyParts)) {
            // Parsing runs without exceptions. A broken line becomes the title "<bad>", so it
            // shows up in the comparison instead of being dropped.
            const auto json = nlohmann::json::parse(line.toStdString(), nullptr, false);
            titles << (json.is_discarded() ? u"<bad>"_s : QString::fromStdString(json.value("title", "")));
        }
        return titles;
    }
    bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 30000);
    }
    // Waits until the loop has written its status file `ticks` more times.
    bool waitTicks(int ticks)
    {
        // A tick is recognised by a new inode, which relies on the script replacing the file and
        // not rewriting it in place. The inode found now is the baseline, so a file left by an
        // earlier run does not count. With inodes 70, 71, none, 72 the count goes 0, 1, 1, 2. Two
        // replacements between two looks count once, so the wait can last longer than asked but
        // does not end early.
        const QString path = m_script.statePath(u"status.json"_s);
        ino_t last = inodeOf(path);
        int seen = 0;
        return QTest::qWaitFor(
            [&] {
                const ino_t now = inodeOf(path);
                if (now != 0 && now != last) {
                    last = now;
                    ++seen;
                }
                return seen >= ticks;
            },
            30000);
    }

    // Declared before the loop so that it is destroyed after it.
    DriveFixture m_drive;
    QProcess m_loop;
};

TEST_F(WatchTest, UnplugAndReplugQueueTheDriveNotices)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    start();
    ASSERT_TRUE(waitFor([&] { return log().contains(u"NVMe present at startup."_s); })) << log().toStdString();
    EXPECT_TRUE(log().contains(u"watch loop start (pid="_s));
    EXPECT_TRUE(QFile::exists(m_script.statePath(u"status.json"_s)));
    // One more tick gives a wrong notice time to appear before the queue is checked to be empty.
    ASSERT_TRUE(waitTicks(1));
    EXPECT_TRUE(queueTitles().isEmpty());

    ASSERT_TRUE(m_drive.unplug());
    // The wait accepts two or more titles. The exact list after it then catches a wrong order or a
    // surplus notice.
    ASSERT_TRUE(waitFor([&] { return queueTitles().size() >= 2; })) << log().toStdString();
    EXPECT_EQ(queueTitles(), (QStringList { u"NVMe disconnected"_s, u"NVMe still missing"_s }));
    EXPECT_TRUE(log().contains(u"NVMe disappeared."_s));
    // While the drive stays away nothing more is tried.
    ASSERT_TRUE(waitTicks(2));
    // Two further ticks have passed without the drive, so a loop that retried on each tick would
    // show more than one attempt here.
    EXPECT_EQ(log().count(u"Attempting remount"_s), 1);
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"mounted\": false"_s));

    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(waitFor([&] { return queueTitles().size() >= 3; }));
    EXPECT_EQ(queueTitles().last(), u"NVMe restored"_s);
    EXPECT_TRUE(log().contains(u"NVMe present.\n"_s));
    // Index 2 is the third notice, which the wait above has made sure of.
    const QString line = m_script.readFile(m_script.statePath(u"notifications.queue"_s)).split(u'\n')[2];
    // Compares the whole line to pin the order of the fields, and that thread and severity are
    // written even when empty.
    EXPECT_EQ(line,
        u"{\"title\":\"NVMe restored\",\"body\":\"All systems normal.\",\"sound\":\"Tink\",\"thread\":\"\",\"severity\":\"\"}"_s);
}

// As installed: the LaunchAgent runs the loop, the launchctl stand-in supervises it.
TEST_F(WatchTest, RunsAsTheServiceUnderLaunchctl)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    // The service object starts the loop here in place of start(), so m_loop stays idle and
    // TearDown() finds nothing to stop.
    const LoadedService service(m_script.writeServicePlist());
    ASSERT_TRUE(service.isRunning());
    ASSERT_TRUE(waitFor([&] { return log().contains(u"NVMe present at startup."_s); }))
        << m_script.readFile(m_script.velmoraDir() + u"/velmora.launchd.log"_s).toStdString();
    EXPECT_EQ(runLaunchctl({ u"list"_s, u"com.velmora.service"_s }), 0);
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(waitFor([&] { return queueTitles().size() >= 2; })) << log().toStdString();
    EXPECT_EQ(queueTitles(), (QStringList { u"NVMe disconnected"_s, u"NVMe still missing"_s }));
    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(waitFor([&] { return queueTitles().size() >= 3; }));
    EXPECT_EQ(queueTitles().last(), u"NVMe restored"_s);
}

// A drive missing from the beginning is reported in the log only. The later "restored" notice
// therefore comes without a "disconnected" before it.
TEST_F(WatchTest, StartWithTheDriveAbsentQueuesNothing)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    ASSERT_TRUE(m_drive.unplug());
    start();
    ASSERT_TRUE(waitFor([&] { return log().contains(u"Startup mount failed"_s); })) << log().toStdString();
    EXPECT_TRUE(log().contains(u"NVMe not mounted at startup — attempting to mount via keychain-stored passphrase."_s));
    ASSERT_TRUE(waitTicks(2));
    EXPECT_TRUE(queueTitles().isEmpty());

    ASSERT_TRUE(m_drive.replug());
    ASSERT_TRUE(waitFor([&] { return !queueTitles().isEmpty(); }));
    EXPECT_EQ(queueTitles(), QStringList { u"NVMe restored"_s });
}

TEST_F(WatchTest, DailyRunHappensOncePerDayAndOnlyWhenAllowed)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString old = m_home.file(u"Downloads/old.zip"_s);
    QDir().mkpath(m_home.file(u"Downloads"_s));
    // The temporary QFile creates an empty file and closes it within this statement, so no later
    // write disturbs the time set below.
    QFile(old).open(QIODevice::WriteOnly);
    // 40 * 86400 is 3,456,000 seconds, which puts the file well past the 30 in the archive_old
    // rule.
    const qint64 when = QDateTime::currentSecsSinceEpoch() - 40 * 86400;
    struct timeval times[2] = { { when, 0 }, { when, 0 } };
    ::utimes(QFile::encodeName(old).constData(), times);
    const QString rules = u"RULES=(\"archive_old|$HOME/Downloads|Downloads-Archive|30|\")\nQUIET_MODE=always-on\n"
                          "AUTO_RELOCATE_HOUR=4\n"_s;
    // Only the ticks' count matters here, not their pace.
    m_script.setEnv(u"VL_WATCH_TICK_SECS"_s, u"0.05"_s);

    // Paused, switched off or before the hour: no run.
    configure(rules + u"ENABLE_AUTO_ACTIONS=0\n"_s);
    // Each of the three starts has a single obstacle: actions switched off at hour 12, then hour 3
    // before the configured 4, then a pause at hour 12. Two ticks each time show that the loop
    // really went round without running the rules.
    start();
    ASSERT_TRUE(waitTicks(2));
    stop();
    configure(rules + u"ENABLE_AUTO_ACTIONS=1\n"_s);
    m_script.setEnv(u"VL_HOUR"_s, u"3"_s);
    start();
    ASSERT_TRUE(waitTicks(2));
    stop();
    m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
    m_script.run({ u"pause"_s });
    start();
    ASSERT_TRUE(waitTicks(2));
    stop();
    // A day file left by a blocked run would also make the wait below succeed at once.
    EXPECT_FALSE(QFile::exists(m_script.statePath(u"last-auto-day"_s)));
    EXPECT_TRUE(QFile::exists(old));

    m_script.run({ u"resume"_s });
    start();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(m_script.statePath(u"last-auto-day"_s)); })) << log().toStdString();
    // The day file alone does not prove that the rules have finished, and stop() kills outright,
    // so another status write is awaited first.
    ASSERT_TRUE(waitTicks(1));
    stop();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(base() + u"/Downloads-Archive/old.zip"_s));
    // This is the local date, while the backup folder below is named by the UTC date. At 01:00 on
    // 5 May in a zone two hours ahead of UTC, the file holds the 5th and the folder the 4th.
    EXPECT_EQ(m_script.readFile(m_script.statePath(u"last-auto-day"_s)),
        QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u'\n');
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"last-auto-run"_s)).endsWith(u" (scheduled)\n"_s));
    EXPECT_EQ(log().count(u"starting daily auto-relocate run (scheduled 4:00, running at 12:00)"_s), 1);
    // The self-backup of the day went along.
    EXPECT_TRUE(QFile::exists(base() + u"/Velmora-Backup/"_s + QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd"_s)
        + u"/manifest.txt"_s));

    // A restart the same day does not run the rules again.
    start();
    ASSERT_TRUE(waitTicks(3));
    stop();
    // The log carries over from the earlier starts, so a count of one covers the whole test.
    EXPECT_EQ(log().count(u"starting daily auto-relocate run"_s), 1);
}

// The command lines of the children of a process, arguments joined by blanks.
QStringList childCommands(qint64 parent)
{
    QStringList commands;
    // Entries that are not processes have no stat file, and a process may end after the listing.
    // Both fail to open and are passed over.
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid …: the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        // Cutting after the last parenthesis keeps the name from shifting the fields: "412 (a b)
        // c) S 77 1" leaves "S 77 1", with the parent at index 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The size check also covers a process that vanished before the read, where empty text
        // yields a single empty field.
        if (fields.size() < 2 || fields[1].toLongLong() != parent)
            continue;
        QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
        // Arguments are separated by zero bytes, so "sleep", "3" comes out as "sleep 3". A process
        // that has ended but is not yet reaped gives an empty string, which the caller's prefix
        // test ignores.
        if (cmdline.open(QIODevice::ReadOnly))
            commands << QString::fromLocal8Bit(cmdline.readAll()).split(QChar(0), Qt::SkipEmptyParts).join(u' ');
    }
    return commands;
}

// Between ticks the loop sleeps the preset, whatever interval the configuration asks for.
TEST_F(WatchTest, TheTickPresetPacesTheLoop)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // Replaces the 0.25 from SetUp(). A longer sleep is easier to catch in the process list.
    m_script.setEnv(u"VL_WATCH_TICK_SECS"_s, u"3"_s);
    // Written without configure(), which sets the interval to 1. With 30 here and 3 above, the
    // sleep's argument tells which of them was used.
    m_script.writeConfig(u"NVMe=\""_s + m_drive.path() + u"\"\nWATCH_INTERVAL_SECS=30\n"_s);
    start();
    QStringList seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &command : childCommands(m_loop.processId())) {
                if (command.startsWith(u"sleep "_s))
                    seen << command;
            }
            return !seen.isEmpty();
        },
        60000))
        << log().toStdString();
    EXPECT_EQ(seen.first(), u"sleep 3"_s);
    // The log still names the configured interval, although the preset decides the sleep.
    EXPECT_TRUE(log().contains(u"interval=30s)"_s)) << log().toStdString();
}

struct TickCase {
    const char *name;
    // Null and empty are separate cases: null leaves the variable out, "" sets it to nothing.
    const char *tick; // VL_WATCH_TICK_SECS, unset when null
    const char *poll; // VL_XFER_POLL_SECS, unset when null
    QString config;
    QString expected; // the loop's tick, a blank, the supervisor's poll
    friend void PrintTo(const TickCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A rejected tick falls back to the configured interval and a rejected poll to 0.2. So "-1" and
// ".5" with an interval of 7 give "7 0.2", while "0.05" and "0.01" come through as written.
const TickCase kTickCases[] = {
    { "UnsetTakesTheConfiguredInterval", nullptr, nullptr, u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "FractionsOfASecond", "0.05", "0.01", u"WATCH_INTERVAL_SECS=7\n"_s, u"0.05 0.01"_s },
    { "WholeSeconds", "2", "3", u"WATCH_INTERVAL_SECS=7\n"_s, u"2 3"_s },
    { "ZeroWouldSpin", "0", "0.00", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "SignsAndLooseDots", "-1", ".5", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "TrailingDotAndTwoDots", "1.", "1.2.3", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "ShellWords", "1; touch \"$HOME/ran\"", "$(touch \"$HOME/ran\")", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "LinesAndBlanks", "1\n2", "1 2", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    { "EmptyIsUnset", "", "", u"WATCH_INTERVAL_SECS=7\n"_s, u"7 0.2"_s },
    // The configuration is the user's: it never sets the test presets.
    { "NotFromTheConfiguration",
        nullptr,
        nullptr,
        u"WATCH_INTERVAL_SECS=7\nVL_WATCH_TICK_SECS=0.01\nVL_XFER_POLL_SECS=0.01\n"_s,
        u"7 0.2"_s },
    { "BadIntervalFallsBackToThirty", nullptr, nullptr, u"WATCH_INTERVAL_SECS=soon\n"_s, u"30 0.2"_s },
};

// Does without the WatchTest fixture, whose SetUp() presets a tick that would hide the unset
// cases.
class WatchTickTest : public ScriptCaseTest<TickCase>
{
};

TEST_P(WatchTickTest, PresetsAreTakenOnlyAsPositiveSeconds)
{
    const TickCase &c = GetParam();
    if (c.tick)
        m_script.setEnv(u"VL_WATCH_TICK_SECS"_s, QString::fromUtf8(c.tick));
    if (c.poll)
        m_script.setEnv(u"VL_XFER_POLL_SECS"_s, QString::fromUtf8(c.poll));
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s + c.config);
    // The configuration is loaded before the two functions are asked, so a preset smuggled in
    // through it would show in the output. The loop itself is not started.
    const auto result = m_script.eval(u"load_cfg; printf '%s %s' \"$(_watch_tick_secs)\" \"$(_xfer_poll_secs)\""_s);
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_EQ(result.output, c.expected);
    // The ShellWords case would create this file if either value were run as a command instead of
    // being checked as text.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u"ran"_s)));
}

INSTANTIATE_TEST_SUITE_P(Service, WatchTickTest, ::testing::ValuesIn(kTickCases), CaseName {});

TEST_F(WatchTest, BackupSelfKeepsSevenDatedFoldersAndLeavesPrivateFilesHome)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure();
    const QString state = m_script.velmoraDir() + u"/state"_s;
    QDir().mkpath(state + u"/ruzoda"_s);
    QDir().mkpath(state + u"/junk-media"_s);
    for (const QString &name : { u"keep.json"_s,
             u"service.log"_s,
             u"ruzoda/identity.key"_s,
             u"vault.key"_s,
             u"junk-items.ndjson"_s,
             u"junk-media/a.png"_s,
             u"junk-search-index.json"_s }) {
        // The file object goes out of scope in each round, which writes its content out before the
        // script runs.
        QFile f(state + u'/' + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    const QString root = base() + u"/Velmora-Backup"_s;
    // Creates 2020-01-01 to 2020-01-08. Today's backup makes nine dated folders, so keeping seven
    // has to remove the two oldest.
    for (int i = 1; i <= 8; ++i)
        QDir().mkpath(root + u"/2020-01-0%1"_s.arg(i));
    // A name that is no date must neither be deleted nor take one of the seven places.
    QDir().mkpath(root + u"/notes"_s);
    const auto result = m_script.run({ u"backup-self"_s });
    EXPECT_EQ(result.status, 0);
    const QString day = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd"_s);
    EXPECT_EQ(result.output, u"Self-backup written to: "_s + root + u'/' + day + u'\n');
    const QString backup = root + u'/' + day;
    EXPECT_TRUE(QFile::exists(backup + u"/velmora.conf"_s));
    EXPECT_TRUE(QFile::exists(backup + u"/state/keep.json"_s));
    for (const QString &left : { u"service.log"_s,
             u"ruzoda"_s,
             u"vault.key"_s,
             u"junk-items.ndjson"_s,
             u"junk-media"_s,
             u"junk-search-index.json"_s })
        EXPECT_FALSE(QFileInfo::exists(backup + u"/state/"_s + left)) << left.toStdString();
    const QStringList manifest = m_script.readFile(backup + u"/manifest.txt"_s).split(u'\n');
    // Guards the three index accesses that follow.
    ASSERT_GE(manifest.size(), 3);
    EXPECT_EQ(manifest[0], u"backup_date="_s + day);
    EXPECT_TRUE(manifest[1].startsWith(u"host="_s));
    EXPECT_EQ(manifest[2], u"version=1"_s);
    QStringList dated = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(dated.contains(u"notes"_s));
    dated.removeAll(u"notes"_s);
    EXPECT_EQ(dated.size(), 7);
    EXPECT_FALSE(dated.contains(u"2020-01-01"_s));
    EXPECT_FALSE(dated.contains(u"2020-01-02"_s));
    EXPECT_TRUE(dated.contains(day));

    ASSERT_TRUE(m_drive.unplug());
    // A missing drive is a normal outcome for this command: it says so and still exits with 0.
    const auto skipped = m_script.run({ u"backup-self"_s });
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.output, u"NVMe not mounted — skipping self-backup.\n"_s);
}

TEST_F(WatchTest, SnapshotAppendsARowAndTrimsTheHistory)
{
    // The drive path leads nowhere, which is why the row below expects zero for both drive sizes.
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\nHISTORY_MAX_DAYS=3\n"_s);
    QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
    QDir().mkpath(m_home.file(u"Downloads"_s));
    QFile big(m_home.file(u"Downloads/big.bin"_s));
    big.open(QIODevice::WriteOnly);
    // 3 * 1024 * 1024 bytes appear as 3 for ~/Downloads in the row's dirs_mb.
    big.write(QByteArray(3 * 1024 * 1024, 'x'));
    big.close();
    QFile history(m_script.statePath(u"history.ndjson"_s));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    // The history is already at its limit of three. The new row makes four, the oldest is dropped,
    // and the row with n=2 moves to the front. These rows carry no date, so it is the number of
    // rows that counts.
    history.write("{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    history.close();
    QFile saved(m_script.statePath(u"cumulative-saved-bytes"_s));
    saved.open(QIODevice::WriteOnly);
    // The line break at the end must not end up in the row, where the bare number is expected.
    saved.write("12345\n");
    saved.close();
    const auto result = m_script.run({ u"snapshot"_s });
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output.startsWith(u"Snapshot written: "_s));
    const QStringList lines =
        m_script.readFile(m_script.statePath(u"history.ndjson"_s)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"{\"n\":2}"_s);
    const QString row = lines[2];
    EXPECT_TRUE(row.startsWith(u"{\"ts\":\""_s)) << row.toStdString();
    EXPECT_TRUE(row.contains(
        u",\"nvme_free_gb\":0,\"nvme_total_gb\":0,\"cumulative_saved_bytes\":12345,\"dirs_mb\":{\"~/Downloads\":3,\"~/.cache\":0}}"_s))
        << row.toStdString();
    // The text checks above could pass on a row that is not valid JSON, so it is parsed as well.
    const auto json = nlohmann::json::parse(row.toStdString(), nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    // The size differs from machine to machine, so only its type can be checked.
    EXPECT_TRUE(json["internal_total_gb"].is_number_integer());
}

} // namespace
