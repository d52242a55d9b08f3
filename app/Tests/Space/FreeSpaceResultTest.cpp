// The result: reloads on a changed time only, bad files, the banner, the heartbeat credit and
// the measured size of the applications folder.
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Foundation/HeartbeatManager.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Space/FreeSpaceResult.h"
#include "Space/SpaceStubs.h"

using namespace Qt::StringLiterals;

namespace
{

// In nanoseconds, the unit of the file times in these tests.
constexpr qint64 kSecond = 1'000'000'000;
constexpr int kResultWaitMs = 20000;

class FreeSpaceResultTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The tool path belongs to no object of the fixture, so without this reset a stub from one
        // test would still be used by the next.
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    }
    QString path() const
    {
        return SpaceStubs::summaryPath(m_home);
    }
    // The summary file with this text and modification time.
    void write(const QByteArray &text, qint64 modifiedNs)
    {
        // An ASSERT ends only this helper: the calling test goes on, with the failure recorded.
        ASSERT_TRUE(SpaceStubs::writeBytes(path(), text));
        // Comes after the write, which stamps the file with the current time.
        ASSERT_TRUE(SpaceStubs::setModified(path(), modifiedNs));
    }
    // This total is shared by the whole process, so the tests compare it with an earlier reading
    // and never with zero.
    static qint64 pending()
    {
        return HeartbeatManager::shared().pendingStorageSavedBytes();
    }
    static qint64 nowNs()
    {
        return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    }

    // Declared before m_result, so it is built first and destroyed last, and the result does not
    // outlive the home its file lies in.
    TempHome m_home;
    FreeSpaceResult m_result;
};

TEST_F(FreeSpaceResultTest, ParsesOnlyWhenTheTimeChangesToTheNanosecond)
{
    m_result.reload();
    EXPECT_FALSE(m_result.latest()) << "no file yet";
    const qint64 t = nowNs() - 100 * kSecond;
    write("files_moved=1\n", t);
    m_result.reload();
    ASSERT_TRUE(m_result.latest());
    EXPECT_EQ(m_result.latest()->filesMoved, 1);
    EXPECT_EQ(m_result.fileModTime(), t);

    // New contents under the same time are not read again.
    write("files_moved=2\n", t);
    m_result.reload();
    EXPECT_EQ(m_result.latest()->filesMoved, 1);

    // One nanosecond later is a new file.
    write("files_moved=3\n", t + 1);
    // A time kept in milliseconds or as a double would lose this one nanosecond, and the count
    // would stay at 1.
    m_result.reload();
    EXPECT_EQ(m_result.latest()->filesMoved, 3);

    // Gone: nothing changes.
    ASSERT_TRUE(QFile::remove(path()));
    m_result.reload();
    EXPECT_EQ(m_result.latest()->filesMoved, 3);
}

TEST_F(FreeSpaceResultTest, BadFilesKeepTheLastSummaryAndCreditNothing)
{
    // `plant` replaces a good summary with something that must not be taken. Each version holds
    // files_moved=9 somewhere, so one accepted by mistake would read 9 instead of 2.
    struct BadCase {
        const char *name;
        std::function<void(const QString &)> plant;
    };
    // Binary gives its length, 14 characters of text and 3 bytes, because the array would
    // otherwise end at the NUL. OverOneMebibyte puts 1024 * 1024 newlines after a valid summary,
    // so its size is the only thing wrong with it.
    const std::vector<BadCase> cases {
        { "NotUtf8", [](const QString &p) { SpaceStubs::writeBytes(p, "files_moved=9\nstarted_at=\xff\xfe\n"); } },
        { "Binary", [](const QString &p) { SpaceStubs::writeBytes(p, QByteArray("files_moved=9\n\0\x01\x02", 17)); } },
        { "OverOneMebibyte",
            [](const QString &p) {
                SpaceStubs::writeBytes(p, "files_moved=9\nbytes_moved=9000\n" + QByteArray(1024 * 1024, '\n'));
            } },
        { "AFolder",
            [](const QString &p) {
                QFile::remove(p);
                QDir().mkpath(p);
                SpaceStubs::writeBytes(p + u"/x"_s, "files_moved=9\n");
            } },
        { "Unreadable",
            [](const QString &p) {
                SpaceStubs::writeBytes(p, "files_moved=9\nbytes_moved=9000\n");
                QFile::setPermissions(p, QFileDevice::Permissions());
            } },
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "Unreadable" && ::geteuid() == 0)
            continue; // root reads any file
        QDir(path()).removeRecursively();
        QFile::remove(path());
        // A new result for each row, so that no time or summary is carried over from the row
        // before.
        FreeSpaceResult result;
        const qint64 t = nowNs() - 50 * kSecond;
        write("files_moved=2\nbytes_moved=2000\n", t);
        result.reload();
        ASSERT_TRUE(result.latest());
        // Taken after the good summary was reloaded, so a difference later on can only come from
        // the planted file.
        const qint64 credited = pending();
        c.plant(path());
        // The time has to move on: under the old one the reload would pass over the file as
        // unchanged, and the row would prove nothing.
        SpaceStubs::setModified(path(), t + kSecond);
        result.reload();
        ASSERT_TRUE(result.latest());
        EXPECT_EQ(result.latest()->filesMoved, 2);
        EXPECT_EQ(pending(), credited);
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST_F(FreeSpaceResultTest, ANewerFileReArmsTheDismissedBanner)
{
    write("files_moved=1\n", nowNs() - 100 * kSecond);
    m_result.reload();
    EXPECT_TRUE(m_result.hasUnacknowledgedResult());
    m_result.setAcknowledgedAt(QDateTime::currentDateTime());
    EXPECT_FALSE(m_result.hasUnacknowledgedResult());
    m_result.reload();
    EXPECT_FALSE(m_result.hasUnacknowledgedResult()) << "the same file stays dismissed";

    // Five seconds ahead of the clock, so the file is later than the dismissal made just before.
    write("files_moved=2\n", nowNs() + 5 * kSecond);
    m_result.reload();
    EXPECT_TRUE(m_result.hasUnacknowledgedResult());
    // The dismissal is cleared, not merely outdated by the newer file.
    EXPECT_FALSE(m_result.acknowledgedAt());
}

TEST_F(FreeSpaceResultTest, EachNewTimeIsCreditedToTheHeartbeatOnce)
{
    const qint64 t = nowNs() - 100 * kSecond;
    write("bytes_moved=1000\nbytes_cleaned=200\ncloud_bytes_freed=30\n", t);
    const qint64 before = pending();
    m_result.reload();
    // 1000 + 200 + 30: the moved, the cleaned and the cloud bytes all count.
    EXPECT_EQ(pending(), before + 1230);
    EXPECT_EQ(UserDefaults::shared().value(FreeSpaceResult::kHeartbeatDefaultsKey).toString(), QString::number(t));

    // A second instance (the next launch) finds it credited already.
    FreeSpaceResult relaunched;
    relaunched.reload();
    EXPECT_EQ(pending(), before + 1230);

    // The same contents touched later are credited again: the credit follows the time.
    SpaceStubs::setModified(path(), t + kSecond);
    m_result.reload();
    // 2460 is 1230 twice: the full sum again, not the growth since the last credit.
    EXPECT_EQ(pending(), before + 2460);

    // A summary that freed nothing credits nothing and leaves the default alone.
    write("bytes_moved=0\nfiles_moved=4\n", t + 2 * kSecond);
    m_result.reload();
    EXPECT_EQ(pending(), before + 2460);
    // The file's own time is now t + 2 * kSecond. The default holds the last time that was
    // credited, not the last one read.
    EXPECT_EQ(UserDefaults::shared().value(FreeSpaceResult::kHeartbeatDefaultsKey).toString(),
        QString::number(t + kSecond));
}

TEST_F(FreeSpaceResultTest, ABurstOfMoveNoticesRunsOneMeasurementAfterTheLast)
{
    const QString log = m_home.file(u"du-runs"_s);
    const QString du = m_home.file(u"du"_s);
    // The stub logs its arguments, one line for each run, and prints a size in KiB, a tab and the
    // folder. 3145728 / 1048576 is 3, the value awaited below.
    SpaceStubs::writeBytes(du, (u"#!/bin/bash\necho \"$*\" >> '"_s + log + u"'\nprintf '3145728\\t%s\\n' \"$2\"\n"_s).toUtf8());
    QFile::setPermissions(du, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    PlatformTools::setToolPathForTesting(Tool::Du, du);

    QElapsedTimer sinceLast;
    bool measured = false;
    qint64 measuredAfterMs = -1;
    // sinceLast restarts at each notice, so this records the delay from the latest one. A
    // measurement timed from the first notice could come out shorter than kFootprintDelayMs.
    QObject::connect(&m_result, &FreeSpaceResult::footprintMeasurementStarted, &m_result, [&] {
        measured = true;
        measuredAfterMs = sinceLast.elapsed();
    });
    // A failed move asks for nothing.
    AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove, {}, { { u"success"_s, false } });
    // QVariant would convert the text "true" to a true bool, so the type of the value has to be
    // checked too.
    AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove, {}, { { u"success"_s, u"true"_s } });
    // Lets pending events run first, so that a request made by mistake has the chance to show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_result.footprintPending());

    // The middle notice is a restore and the others are moves: both kinds share one delay and one
    // measurement.
    for (int i = 0; i < 3; ++i) {
        AppBus::shared().post(i == 1 ? AppRelocatorEngine::kDidCompleteRestore : AppRelocatorEngine::kDidCompleteMove,
            {}, { { u"success"_s, true } });
        sinceLast.start();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_result.liveAppsGB() == 3; }, kResultWaitMs));
    EXPECT_TRUE(measured);
    EXPECT_GE(measuredAfterMs, FreeSpaceResult::kFootprintDelayMs);
    QFile runs(log);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    // The whole log is compared, so a second run would fail here by adding a second line.
    EXPECT_EQ(runs.readAll(), (u"-sk "_s + PlatformPaths::applicationsFolder() + u"\n"_s).toUtf8());
}

TEST_F(FreeSpaceResultTest, AMeasurementThatFailsReadsZero)
{
    struct DuCase {
        const char *name;
        QByteArray body; // empty: no program
        qint64 gb;
    };
    // In Whole, 2097151 KiB is one short of 2 * 1048576, and the part above a whole gibibyte is
    // dropped, which leaves 1. In NotUtf8 the digits after the bad byte would give 2 if that byte
    // were merely skipped. Missing points the tool at a file that was never written.
    const std::vector<DuCase> cases {
        { "Whole", "printf '2097151\\t/x\\n'", 1 },
        { "NotANumber", "echo 'many\t/x'", 0 },
        { "Nothing", "exit 1", 0 },
        { "NotUtf8", "printf '\\xff2097152\\t/x\\n'", 0 },
        { "Missing", "", 0 },
    };
    for (const DuCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString du = m_home.file(u"du-"_s + QString::fromLatin1(c.name));
        if (!c.body.isEmpty()) {
            SpaceStubs::writeBytes(du, "#!/bin/bash\n" + c.body + "\n");
            QFile::setPermissions(du, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        PlatformTools::setToolPathForTesting(Tool::Du, du);
        EXPECT_EQ(FreeSpaceResult::measureFootprintGB(m_home.path()), c.gb);
    }
    // The real du over a small folder: well under a gibibyte.
    PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    SpaceStubs::writeBytes(m_home.file(u"apps/a"_s), QByteArray(4096, 'a'));
    EXPECT_EQ(FreeSpaceResult::measureFootprintGB(m_home.file(u"apps"_s)), 0);
}

} // namespace
