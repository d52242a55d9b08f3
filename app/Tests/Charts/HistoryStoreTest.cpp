#include "Charts/HistoryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHistoryStoreWaitMs = 10000;

QByteArray sample(const char *ts, int free)
{
    return "{\"ts\":\"" + QByteArray(ts) + "\",\"internal_free_gb\":" + QByteArray::number(free) + "}";
}

class HistoryStoreTest : public ::testing::Test
{
protected:
    void writeHistory(const QByteArray &bytes)
    {
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        QFile file(HistoryStore::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // load(), and the list as its future's continuation would see it.
    QList<HistorySnapshot> load()
    {
        QFuture<void> loaded = m_store.load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.isFinished(); }, kHistoryStoreWaitMs));
        return m_store.snapshots();
    }

    TempHome m_home;
    HistoryStore m_store;
};

struct EmptyCase {
    const char *name;
    std::optional<QByteArray> content; // nothing: no file
};

class EmptyHistoryTest : public HistoryStoreTest, public ::testing::WithParamInterface<EmptyCase>
{
};

const EmptyCase kEmptyCases[] {
    { "Missing", std::nullopt },
    { "Empty", QByteArray() },
    { "BlankLinesOnly", QByteArray("\n\n   \n\t\n") },
    // One bad byte makes the whole file unreadable text, as the writer's own reader sees it.
    { "NotUtf8", sample("2026-03-01T14:00:00Z", 1) + "\n" + sample("2026-03-01T15:00:00Z", 2) + "\xff\n" },
    { "OnlyDamagedLines", QByteArray("{\"ts\":\"2026-03-01T14:05\"}\nnull\n[]\n{\"ts\":\n") },
};

TEST_P(EmptyHistoryTest, GivesAnEmptyListAndNoError)
{
    if (GetParam().content)
        writeHistory(*GetParam().content);
    // A list from an earlier load is replaced, not kept.
    const QList<HistorySnapshot> list = load();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(m_store.latest(), std::nullopt);
    EXPECT_EQ(m_store.loadError(), std::nullopt);
    ASSERT_TRUE(m_store.lastRefresh().has_value());
    EXPECT_LE(m_store.lastRefresh()->secsTo(QDateTime::currentDateTimeUtc()), 60);
}

INSTANTIATE_TEST_SUITE_P(HistoryStoreTest,
    EmptyHistoryTest,
    ::testing::ValuesIn(kEmptyCases),
    [](const ::testing::TestParamInfo<EmptyCase> &info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, StartsEmptyWithNothingLoaded)
{
    EXPECT_TRUE(m_store.snapshots().isEmpty());
    EXPECT_EQ(m_store.lastRefresh(), std::nullopt);
    EXPECT_EQ(m_store.loadError(), std::nullopt);
    EXPECT_EQ(m_store.latest(), std::nullopt);
}

TEST_F(HistoryStoreTest, SortsByTimeKeepingTiesInFileOrder)
{
    writeHistory(sample("2026-03-01T16:00:00Z", 3) + "\n" + sample("2026-03-01T14:00:00Z", 1) + "\n"
        + sample("2026-03-01T15:00:00Z", 21) + "\n" + sample("2026-03-01T15:00:00Z", 22) + "\n"
        + sample("2026-03-01T16:00:00+01:00", 20) + "\n");
    const QList<HistorySnapshot> list = load();
    QList<qint64> order;
    for (const HistorySnapshot &s : list)
        order << s.internalFreeGB;
    // 16:00+01:00 is 15:00Z: the third of that hour, in file order.
    EXPECT_EQ(order, (QList<qint64> { 1, 21, 22, 20, 3 }));
    ASSERT_TRUE(m_store.latest().has_value());
    EXPECT_EQ(m_store.latest()->internalFreeGB, 3);
}

// Damaged lines never stop a load: the good lines around them load.
TEST_F(HistoryStoreTest, BadLinesAreDroppedAndTheRestLoads)
{
    const QByteArray huge = "{\"ts\":\"2026-03-01T13:00:00Z\",\"pad\":\"" + QByteArray(6 * 1024 * 1024, 'x') + "\"}";
    writeHistory(sample("2026-03-01T14:00:00Z", 1) + "\n" + "garbage \x01\x02\n" + huge + "\n"
        + "{\"ts\":\"2026-03-01T14:30:00.5Z\"}\n" + "\r\n"
        + "{\"ts\":\"2026-03-01T15:00:00Z\",\"internal_free"
        // The last line still being appended: cut off, no line feed.
        + "\n" + sample("2026-03-01T16:00:00Z", 3) + "\n" + "{\"ts\":\"2026-03-01T17:0");
    const QList<HistorySnapshot> list = load();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].ts, QDateTime(QDate(2026, 3, 1), QTime(13, 0), Qt::UTC));
    EXPECT_EQ(list[1].internalFreeGB, 1);
    EXPECT_EQ(list[2].internalFreeGB, 3);
}

TEST_F(HistoryStoreTest, AFolderOrLinkInThePlaceOfTheFileIsAnEmptyHistory)
{
    writeHistory(sample("2026-03-01T14:00:00Z", 1) + "\n");
    EXPECT_EQ(load().size(), 1);

    const QString elsewhere = m_home.file(u"elsewhere.ndjson"_s);
    ASSERT_TRUE(QFile::rename(HistoryStore::filePath(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, HistoryStore::filePath()));
    EXPECT_TRUE(load().isEmpty());

    ASSERT_TRUE(QFile::remove(HistoryStore::filePath()));
    ASSERT_TRUE(QDir().mkpath(HistoryStore::filePath()));
    EXPECT_TRUE(load().isEmpty());
    EXPECT_EQ(m_store.loadError(), std::nullopt);
}

TEST_F(HistoryStoreTest, EveryLoadPublishesOnceAfterItsRead)
{
    writeHistory(sample("2026-03-01T14:00:00Z", 1) + "\n");
    QSignalSpy changed(&m_store, &HistoryStore::changed);
    QFuture<void> first = m_store.load();
    // Nothing is published before the worker has read the file. A worker that read it before the
    // continuation was attached has it published at once, on this thread: only an unfinished load
    // tells.
    if (!first.isFinished())
        EXPECT_TRUE(m_store.snapshots().isEmpty());
    writeHistory(sample("2026-03-01T14:00:00Z", 1) + "\n" + sample("2026-03-01T15:00:00Z", 2) + "\n");
    QFuture<void> second = m_store.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, kHistoryStoreWaitMs));
    EXPECT_EQ(m_store.snapshots().size(), 2);
    EXPECT_GE(changed.count(), 1);
    EXPECT_LE(changed.count(), 2);
}

TEST_F(HistoryStoreTest, ThePathIsUnderTheHome)
{
    EXPECT_EQ(HistoryStore::filePath(), m_home.file(u".velmora/state/history.ndjson"_s));
}

} // namespace
