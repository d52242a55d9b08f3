/*
 * Runs the transfer event store against a real file in a temporary home, with the test setting the
 * clock. Events enter through record(), wait in memory for the flush delay or for flushNow(), and
 * land in the file as one JSON line each; loadEvents() or refresh() then reads them back. File
 * work is refused on the main thread, so the tests call the static file functions through
 * onWorker(). The derived fixtures add files of an exact byte size for the trim, and a fixed time
 * zone for the totals per day.
 */
#include "Foundation/TransferEventStore.h"

#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/RecordJson.h"
#include "Support/FileChecks.h"
#include "Support/HeldRename.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WorkerCalls.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// In seconds, to fit QDateTime::addSecs().
constexpr qint64 kDay = 86400;

// Gives the line with its closing line feed, through the same toJson() and RecordJson::line() path
// the tests expect of the store. A change of format would therefore move both sides together,
// which is why the first test compares with literal text instead.
QByteArray lineOf(const TransferEvent &event)
{
    return RecordJson::line(event.toJson());
}

// Creates the parent folder first, as the store may not have made it yet. The ASSERT macros return
// from this helper only: after a failure here the calling test still runs on, already marked as
// failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class TransferEventStoreTest : public ::testing::Test
{
protected:
    QString eventsPath() const
    {
        return m_home.file(u".velmora/state/transfer-events.ndjson"_s);
    }

    // The delay decides what a test can prove. A short one lets batches leave by themselves, while
    // one of 30 seconds or an hour means that anything found in the file early got there another
    // way.
    std::unique_ptr<TransferEventStore> makeStore(std::chrono::milliseconds delay = std::chrono::milliseconds(1000))
    {
        TransferEventStore::Options options;
        options.path = eventsPath();
        // Reads m_now at the time of the call, so a test moves the store's time by assigning
        // m_now. It captures the fixture, which must outlive the store.
        options.clock = [this] {
            return m_now;
        };
        options.flushDelay = delay;
        // A refresh replaces the events in memory, so one at the start could remove what a test
        // has just recorded. The test that needs a refresh calls it itself.
        options.refreshAtStart = false;
        return std::make_unique<TransferEventStore>(options);
    }

    // Counts line feeds, so a last line without one would not be counted. A missing file comes
    // back from contentOf() as the text "<missing>" and counts as 0, which lets the waits poll
    // before the file exists.
    int linesInFile() const
    {
        const QByteArray content = contentOf(eventsPath());
        return content == "<missing>" ? 0 : int(content.count('\n'));
    }

    TempHome m_home;
    // 2025-01-02T03:04:05Z, the timestamp that appears in the literal lines below. It stands still
    // unless a test moves it.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC);
};

TEST_F(TransferEventStoreTest, LoneEventReachesTheFileAfterTheDelayInPrivateFolderAndFile)
{
    auto store = makeStore();
    store->record(TransferService::StorageInspector, TransferDirection::Out, 4096);
    EXPECT_EQ(store->events().size(), 1);
    // Recording wrote nothing on the caller's path, and nothing before the wait is over.
    QTest::qWait(300);
    // A mode of -1 means there is no file; 300 ms is well inside the 1000 ms delay.
    EXPECT_EQ(modeOf(eventsPath()), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesInFile() == 1; }, 5000));
    EXPECT_EQ(contentOf(eventsPath()),
        R"({"ts":"2025-01-02T03:04:05Z","service":"storage_inspector","direction":"out","bytes":4096})"
        "\n");
    EXPECT_EQ(modeOf(eventsPath()), 0600);
    EXPECT_EQ(modeOf(m_home.file(u".velmora/state"_s)), 0700);
    EXPECT_EQ(modeOf(m_home.file(u".velmora"_s)), 0700);
}

TEST_F(TransferEventStoreTest, EventsWithinTheSecondAreAppendedTogetherAtOnce)
{
    // A long delay: the batch can only arrive early because the second event cut the wait short.
    auto store = makeStore(std::chrono::seconds(30));
    store->record(TransferService::CloudSync, TransferDirection::In, 1);
    QTest::qWait(100);
    // The store sees exactly one second between the two events although only about 100 ms pass, so
    // this is the upper edge of what still counts as close together.
    m_now = m_now.addSecs(1);
    store->record(TransferService::AutoSync, TransferDirection::Out, 2);
    // Gives up after 10 seconds, well before the 30 second delay could end, so a plain timed flush
    // cannot make this pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesInFile() > 0; }, 10000));
    const auto loaded = onWorker([&] { return TransferEventStore::loadEvents(eventsPath()); });
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].service, TransferService::CloudSync);
    EXPECT_EQ(loaded[1].service, TransferService::AutoSync);
}

TEST_F(TransferEventStoreTest, FlushNowWritesWhatIsStillWaiting)
{
    auto store = makeStore(std::chrono::seconds(30));
    store->record(TransferService::AppsRelocator, TransferDirection::Out, 10);
    store->record(TransferService::AppsRelocator, TransferDirection::In, 20);
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(linesInFile(), 2);
    // Nothing is written twice by the waits that were cut short.
    QTest::qWait(100);
    // With nothing waiting, a flush still reports success and leaves the file alone.
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(linesInFile(), 2);
}

TEST_F(TransferEventStoreTest, RefreshReplacesEventsWithTheFile)
{
    // One good line, then an empty line, a line that is not JSON and one with fractional seconds.
    // Only the first can become an event.
    writeFile(eventsPath(),
        lineOf({ m_now, TransferService::Tier, TransferDirection::Out, 5 }) + "\nnot json\n"
            + R"({"ts":"2025-01-02T03:04:05.5Z","service":"tier","direction":"out","bytes":1})"
              "\n");
    auto store = makeStore();
    // This event exists in memory only. Finding a single Tier event after the refresh shows that
    // the list was replaced and not merged.
    store->record(TransferService::CloudSync, TransferDirection::In, 99);
    QSignalSpy refreshed(store.get(), &TransferEventStore::lastRefreshChanged);
    ASSERT_TRUE(waitForFuture(store->refresh()));
    EXPECT_EQ(refreshed.size(), 1);
    ASSERT_EQ(store->events().size(), 1);
    EXPECT_EQ(store->events()[0].service, TransferService::Tier);
    EXPECT_EQ(store->lastRefresh(), m_now);
}

TEST_F(TransferEventStoreTest, ALineThatIsNotUtf8IsSkippedAloneAndTheFileIsStillTrimmed)
{
    // 200 days before m_now is past the 90 days the trim keeps, by the real clock as well.
    const QByteArray old = lineOf({ m_now.addSecs(-200 * kDay), TransferService::Tier, TransferDirection::Out, 1 });
    // Taken from the real clock, because appendEvents() is static and is given no clock. Whole
    // seconds are needed too: the file drops milliseconds, and the comparison with the loaded
    // event would fail.
    const TransferEvent recent { QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60, Qt::UTC),
        TransferService::Tier,
        TransferDirection::In,
        7 };
    const QByteArray broken = "{\"ts\":\"\xff\xfe\",\"service\":\"tier\"}\n";
    // This line alone is over the 100,000 byte threshold, so the next append has to trim.
    const QByteArray padding = QByteArray(100001, 'x') + '\n';
    writeFile(eventsPath(), old + broken + lineOf(recent) + padding);
    const auto loaded = onWorker([&] { return TransferEventStore::loadEvents(eventsPath()); });
    // The reader does not apply the age limit: the old event is still loaded, and only the broken
    // line and the padding are passed over.
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].bytes, 1);
    EXPECT_EQ(loaded[1], recent);
    // Past the threshold the old line goes; the lines that do not read stay as they are.
    const TransferEvent event { QDateTime::currentDateTimeUtc(), TransferService::Tier, TransferDirection::Out, 1 };
    onWorker([&] { TransferEventStore::appendEvents({ event }, eventsPath()); });
    EXPECT_EQ(contentOf(eventsPath()), broken + lineOf(recent) + padding + lineOf(event));
}

TEST_F(TransferEventStoreTest, FolderInPlaceOfTheFileFailsQuietlyAndLaterWritesWork)
{
    // A folder at the file's own path makes each write fail.
    ASSERT_TRUE(QDir().mkpath(eventsPath()));
    auto store = makeStore(std::chrono::milliseconds(10));
    store->record(TransferService::Tier, TransferDirection::Out, 1);
    // True here means that the waiting work is finished, not that it reached the disk. The event
    // also stays in memory.
    EXPECT_TRUE(store->flushNow());
    EXPECT_EQ(modeOf(eventsPath()) & 0700, 0700);
    EXPECT_EQ(store->events().size(), 1);
    ASSERT_TRUE(QDir(eventsPath()).removeRecursively());
    store->record(TransferService::Tier, TransferDirection::In, 2);
    EXPECT_TRUE(store->flushNow());
    // One line, not two: the batch that failed is dropped from the file work and is not tried
    // again with the next one.
    EXPECT_EQ(linesInFile(), 1);
}

TEST_F(TransferEventStoreTest, FileWorkRefusesToRunOnTheMainThread)
{
    const TransferEvent event { m_now, TransferService::Tier, TransferDirection::Out, 1 };
    // Called on the main thread this returns without creating anything, as the mode of -1
    // confirms.
    TransferEventStore::appendEvents({ event }, eventsPath());
    EXPECT_EQ(modeOf(eventsPath()), -1);
    onWorker([&] { TransferEventStore::appendEvents({ event }, eventsPath()); });
    EXPECT_EQ(linesInFile(), 1);
    // The file holds one line by now, so the empty result comes from the thread check and not from
    // an empty file.
    EXPECT_TRUE(TransferEventStore::loadEvents(eventsPath()).isEmpty());
    EXPECT_EQ(onWorker([&] { return TransferEventStore::loadEvents(eventsPath()); }).size(), 1);
}

TEST_F(TransferEventStoreTest, AppendsLandInRequestOrderWhileAnEarlierOneIsHeld)
{
    // The first write of a new file is atomic: hold it before its rename while the next batch queues.
    HeldRename held;
    auto store = makeStore(std::chrono::milliseconds(10));
    store->record(TransferService::Tier, TransferDirection::Out, 1);
    ASSERT_TRUE(held.waitUntilHeld());
    store->record(TransferService::Tier, TransferDirection::Out, 2);
    // Ten times the flush delay, so the second batch is due while the first is still held.
    QTest::qWait(100);
    held.release();
    // The hold must be released before this call, since both batches have to be in the file when
    // it returns.
    EXPECT_TRUE(store->flushNow());
    const auto loaded = onWorker([&] { return TransferEventStore::loadEvents(eventsPath()); });
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].bytes, 1);
    EXPECT_EQ(loaded[1].bytes, 2);
}

// The trim at 100,000 bytes: lines are sized so that the append leaves the file at exactly
// the threshold or one byte over it.
class TransferEventTrimTest : public TransferEventStoreTest
{
protected:
    // The file before the append, the whole file expected after append and trim, and the event to
    // append.
    struct Fixture {
        QByteArray before;
        QByteArray expectedAfterTrim;
        TransferEvent appended;
    };

    // Builds a file that reaches finalSize bytes once the appended line is added. finalSize must
    // be larger than all the fixed lines together, as the padding fills the difference.
    Fixture build(qint64 finalSize) const
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // 91 and 89 days lie on either side of the 90 day limit, with a day to spare for the time
        // that passes between this call and the append.
        const QByteArray old = lineOf({ now.addSecs(-91 * kDay), TransferService::Tier, TransferDirection::Out, 1 });
        const QByteArray recent =
            lineOf({ now.addSecs(-89 * kDay), TransferService::CloudSync, TransferDirection::In, 2 });
        const QByteArray future =
            lineOf({ now.addSecs(30 * kDay), TransferService::AutoSync, TransferDirection::Out, 3 });
        // Three of these carry a date in 2000 and would go if age were read from the text. Each
        // has one flaw that stops decoding: an unknown service, fractional seconds or fractional
        // bytes.
        const QByteArray unreadable[] = {
            "not json at all\n",
            R"({"ts":"2000-01-02T03:04:05Z","service":"backups","direction":"out","bytes":1})"
            "\n",
            R"({"ts":"2000-01-02T03:04:05.5Z","service":"tier","direction":"out","bytes":1})"
            "\n",
            R"({"ts":"2000-01-02T03:04:05Z","service":"tier","direction":"out","bytes":1.5})"
            "\n",
        };
        Fixture fixture;
        fixture.appended = { now, TransferService::StorageInspector, TransferDirection::Out, 4 };
        const QByteArray appendedLine = lineOf(fixture.appended);

        QByteArray kept = future;
        for (const QByteArray &line : unreadable)
            kept += line;
        // Padding goes into an extra key of a recent line, which the trim keeps byte for byte.
        const QByteArray padHead =
            lineOf({ now.addSecs(-kDay), TransferService::Tier, TransferDirection::Out, 9 }).chopped(2) + R"(,"pad":")";
        const QByteArray padTail = "\"}\n";
        // The old line counts twice because it appears twice below, and the 1 is the empty line.
        // Anything added to the file must be added here as well, or the size misses the threshold.
        const qint64 fixed =
            2 * old.size() + recent.size() + 1 + kept.size() + padHead.size() + padTail.size() + appendedLine.size();
        const QByteArray padded = padHead + QByteArray(finalSize - fixed, 'p') + padTail;

        // An empty line too: it is no line, and the trim leaves it out.
        fixture.before = old + recent + "\n" + old + kept + padded;
        // The second old line sits in the middle of the file, so cutting off only the start would
        // not give this result.
        fixture.expectedAfterTrim = recent + kept + padded + appendedLine;
        return fixture;
    }
};

TEST_F(TransferEventTrimTest, NothingIsTrimmedAtTheThreshold)
{
    const Fixture fixture = build(TransferEventStore::kTrimThresholdBytes);
    writeFile(eventsPath(), fixture.before);
    onWorker([&] { TransferEventStore::appendEvents({ fixture.appended }, eventsPath()); });
    // At exactly the threshold even the expired lines and the empty line stay.
    EXPECT_EQ(contentOf(eventsPath()), fixture.before + lineOf(fixture.appended));
    EXPECT_EQ(contentOf(eventsPath()).size(), TransferEventStore::kTrimThresholdBytes);
}

TEST_F(TransferEventTrimTest, OneByteOverDropsOnlyDecodableOldLines)
{
    const Fixture fixture = build(TransferEventStore::kTrimThresholdBytes + 1);
    writeFile(eventsPath(), fixture.before);
    // Checks the fixture itself: a wrong size would make the test pass or fail for the wrong
    // reason.
    ASSERT_EQ(fixture.before.size() + lineOf(fixture.appended).size(), TransferEventStore::kTrimThresholdBytes + 1);
    onWorker([&] { TransferEventStore::appendEvents({ fixture.appended }, eventsPath()); });
    const QByteArray after = contentOf(eventsPath());
    EXPECT_EQ(after, fixture.expectedAfterTrim);
    EXPECT_TRUE(after.endsWith("}\n"));
    EXPECT_EQ(modeOf(eventsPath()), 0600);
}

TEST_F(TransferEventTrimTest, TrimOfOnlyOldLinesLeavesOneLineFeed)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    writeFile(eventsPath(), lineOf({ now.addSecs(-100 * kDay), TransferService::Tier, TransferDirection::Out, 1 }));
    onWorker([&] { TransferEventStore::pruneEvents(eventsPath(), 90, now); });
    // With no line left the file holds a single line feed and is not empty.
    EXPECT_EQ(contentOf(eventsPath()), "\n");
}

// Day totals in a zone east of UTC, where local midnight is not UTC midnight.
class TransferEventTotalsTest : public TransferEventStoreTest
{
protected:
    // tzset() makes the C library read TZ again; setting the variable alone need not change local
    // times already in use.
    void SetUp() override
    {
        m_environment.set("TZ", u"Pacific/Auckland"_s);
        ::tzset();
    }
    void TearDown() override
    {
        m_environment.restore();
        ::tzset();
    }

    // record() takes no time, so the event's time is set through the clock.
    void recordAt(const QDateTime &when, TransferService service, TransferDirection direction, qint64 bytes)
    {
        m_now = when;
        m_store->record(service, direction, bytes);
    }

    static QDateTime local(int year, int month, int day, int hour, int minute, int second)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    }

    ScopedEnvironment m_environment;
    // Built before SetUp() changes the zone. The one hour delay keeps timed writes out of these
    // tests, which look at memory only.
    std::unique_ptr<TransferEventStore> m_store = makeStore(std::chrono::hours(1));
};

TEST_F(TransferEventTotalsTest, DaysSplitAtLocalMidnightIncludeBothEndsAndComeInOrder)
{
    // Both ends are at noon, so the first and last days are only partly covered; their totals
    // still carry local midnight as the day.
    const QDateTime from = local(2026, 12, 14, 12, 0, 0);
    const QDateTime to = local(2026, 12, 16, 12, 0, 0);
    // Out of order on purpose; the first two sit on either side of local midnight.
    recordAt(local(2026, 12, 16, 0, 0, 0), TransferService::CloudSync, TransferDirection::Out, 10);
    recordAt(local(2026, 12, 15, 23, 59, 59), TransferService::CloudSync, TransferDirection::Out, 20);
    recordAt(to, TransferService::Tier, TransferDirection::Out, 1);
    recordAt(from, TransferService::CloudSync, TransferDirection::Out, 300);
    recordAt(local(2026, 12, 15, 23, 0, 0), TransferService::CloudSync, TransferDirection::Out, 5);
    // Outside the range or the other direction: not counted.
    recordAt(from.addSecs(-1), TransferService::CloudSync, TransferDirection::Out, 1000);
    recordAt(to.addSecs(1), TransferService::CloudSync, TransferDirection::Out, 1000);
    recordAt(local(2026, 12, 15, 10, 0, 0), TransferService::CloudSync, TransferDirection::In, 1000);

    const QList<DailyServiceTotals> totals = m_store->dailyTotals(TransferDirection::Out, from, to);
    ASSERT_EQ(totals.size(), 3);
    EXPECT_EQ(totals[0].day, local(2026, 12, 14, 0, 0, 0));
    EXPECT_EQ(totals[0].totals, (std::map<TransferService, qint64> { { TransferService::CloudSync, 300 } }));
    EXPECT_EQ(totals[1].day, local(2026, 12, 15, 0, 0, 0));
    // 20 at 23:59:59 plus 5 at 23:00 gives 25; the 10 recorded one second after the first of these
    // belongs to the next day.
    EXPECT_EQ(totals[1].totals, (std::map<TransferService, qint64> { { TransferService::CloudSync, 25 } }));
    EXPECT_EQ(totals[2].day, local(2026, 12, 16, 0, 0, 0));
    EXPECT_EQ(totals[2].totals,
        (std::map<TransferService, qint64> { { TransferService::Tier, 1 }, { TransferService::CloudSync, 10 } }));
    // Auckland is 13 hours ahead in December: the local day starts the UTC day before.
    EXPECT_EQ(totals[2].day.toUTC(), QDateTime(QDate(2026, 12, 15), QTime(11, 0), Qt::UTC));
}

TEST_F(TransferEventTotalsTest, ActiveServicesComeInCaseOrder)
{
    const QDateTime from = local(2026, 12, 1, 0, 0, 0);
    const QDateTime to = local(2026, 12, 31, 0, 0, 0);
    recordAt(local(2026, 12, 2, 0, 0, 0), TransferService::CloudSync, TransferDirection::Out, 1);
    recordAt(local(2026, 12, 3, 0, 0, 0), TransferService::StorageInspector, TransferDirection::Out, 1);
    recordAt(local(2026, 12, 4, 0, 0, 0), TransferService::CloudSync, TransferDirection::Out, 1);
    recordAt(local(2026, 12, 4, 0, 0, 0), TransferService::AutoSync, TransferDirection::In, 1);
    // StorageInspector comes first although it was recorded second, and CloudSync appears once for
    // its two events. AutoSync has only an incoming event and is left out.
    EXPECT_EQ(m_store->activeServices(TransferDirection::Out, from, to),
        (QList<TransferService> { TransferService::StorageInspector, TransferService::CloudSync }));
    EXPECT_TRUE(m_store->activeServices(TransferDirection::Out, to.addSecs(1), to.addSecs(2)).isEmpty());
}

} // namespace
