/*
 * Pins down the two ways HistoryFile changes the history on disk: a repair of drive rows with a
 * false zero, done once, and the append of a single line. The repair leaves a marker file, and as
 * long as that exists a later call does nothing, so each test needs the fresh home its fixture
 * brings. Tests write raw bytes through the fixture, call HistoryFile or start a SnapshotWriter,
 * and then compare the file's bytes, since a change to an unrelated row would be lost data.
 */
#include "Charts/HistoryFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Charts/HistoryFixture.h"
#include "Charts/HistorySnapshot.h"
#include "Foundation/CanonicalJson.h"
#include "Platform/SystemLog.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A drive row: total and free (none: no free key), at hour `hour`.
QByteArray row(int hour, qint64 total, std::optional<qint64> free)
{
    // The hour is padded to two digits, as the time would not parse otherwise: 1 gives
    // 2026-03-01T01:00:00Z.
    QByteArray text = "{\"ts\":\"2026-03-01T" + QByteArray::number(hour).rightJustified(2, '0')
        + ":00:00Z\",\"nvme_total_gb\":" + QByteArray::number(total);
    // Leaving the key out differs from writing 0, and the repair has to treat both as free space
    // that is not known.
    if (free)
        text += ",\"nvme_free_gb\":" + QByteArray::number(*free);
    return text + "}";
}

struct RepairCase {
    const char *name;
    QList<QByteArray> rows;
    // The free space each row has afterwards; none: the row is left exactly as it was.
    QList<std::optional<qint64>> freeAfter;
    int repaired;
};

// Follow the first case: 120 is good and fills rows 2 and 3, then 118 in row 4 becomes the last
// good value and fills row 5, which makes 3 repairs. A zero with nothing good before it has no
// value to take, and one on a drive of size 0 is not false, so both stay.
const RepairCase kRepairCases[] {
    { "FalseZerosTakeTheLastGoodFree",
        { row(1, 500, 120), row(2, 500, 0), row(3, 500, std::nullopt), row(4, 500, 118), row(5, 500, 0) },
        { 120, 120, 120, 118, 118 },
        3 },
    { "ALeadingZeroBeforeAnyGoodFreeStays", { row(1, 500, 0), row(2, 500, 90), row(3, 500, 0) }, { 0, 90, 90 }, 1 },
    { "ADriveWithNoSizeStays", { row(1, 500, 70), row(2, 0, 0) }, { std::nullopt, std::nullopt }, 0 },
    { "NegativeFreeIsAFalseZero", { row(1, 500, 70), row(2, 500, -1) }, { 70, 70 }, 1 },
    { "AnUnparsableLineStaysAsItWas", { row(1, 500, 70), "not json {", row(3, 500, 0) }, { 70, std::nullopt, 70 }, 1 },
};

// HistoryTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RepairTest : public HistoryTest, public ::testing::WithParamInterface<RepairCase>
{
};

TEST_P(RepairTest, RepairsFalseZeroDriveRowsOnce)
{
    const RepairCase &c = GetParam();
    const QByteArray before = c.rows.join('\n') + '\n';
    m_fixture.writeHistory(before);
    // Has to exist before the repair runs, or the line it logs would not be caught.
    SystemLog::Capture log;
    EXPECT_EQ(HistoryFile::repairDriveFreeSpaceOnce(), c.repaired);
    // The marker is expected even when no row needed repair, as the run itself is what may happen
    // only once.
    EXPECT_TRUE(QFileInfo(HistoryFile::repairMarkerPath()).isFile());
    const QByteArray after = FileChecks::contentOf(m_fixture.historyPath());
    if (c.repaired == 0) {
        // Nothing to repair: the file byte for byte as it was, and no log line.
        EXPECT_EQ(after, before);
        EXPECT_FALSE(log.contains(u"one-time NVMe history recovery"_s));
        return;
    }
    EXPECT_TRUE(log.contains(
        u"[SnapshotWriter] one-time NVMe history recovery: repaired %1 false-zero NVMe row(s)."_s.arg(c.repaired)))
        << log.lines().join(u'\n').toStdString();
    QList<QByteArray> lines = after.split('\n');
    ASSERT_TRUE(after.endsWith('\n'));
    // The closing newline leaves an empty last piece, which is no row.
    lines.removeLast();
    ASSERT_EQ(lines.size(), c.rows.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // With exceptions turned off, a line that is not JSON gives a discarded value, and the row
        // can be compared as raw bytes.
        const auto json = nlohmann::json::parse(lines[i].toStdString(), nullptr, false);
        if (json.is_discarded()) {
            EXPECT_EQ(lines[i], c.rows[i]);
            continue;
        }
        ASSERT_TRUE(c.freeAfter[i].has_value());
        // The default of -999 appears in no case, so a missing key fails here instead of matching
        // a real 0.
        EXPECT_EQ(json.value("nvme_free_gb", -999), *c.freeAfter[i]);
        // Rewritten in the writer's own form.
        EXPECT_EQ(CanonicalJson::serialize(json), lines[i].toStdString());
    }

    // A second run does nothing, even with a new false zero.
    const QByteArray withNewZero = after + row(23, 500, 0) + '\n';
    m_fixture.writeHistory(withNewZero);
    // No value means the repair did not run; 0 would mean that it ran and found nothing.
    EXPECT_EQ(HistoryFile::repairDriveFreeSpaceOnce(), std::nullopt);
    EXPECT_EQ(FileChecks::contentOf(m_fixture.historyPath()), withNewZero);
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(HistoryFileTest,
    RepairTest,
    ::testing::ValuesIn(kRepairCases),
    [](const ::testing::TestParamInfo<RepairCase> &info) { return std::string(info.param.name); });

// A missing history counts as a finished run with 0 repairs. The marker is left, so a history
// written later is not repaired either.
TEST_F(HistoryTest, WithNoFileTheRepairOnlyLeavesItsMarker)
{
    EXPECT_EQ(HistoryFile::repairDriveFreeSpaceOnce(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_fixture.historyPath()));
    EXPECT_TRUE(QFileInfo(HistoryFile::repairMarkerPath()).isFile());
    EXPECT_EQ(FileChecks::contentOf(HistoryFile::repairMarkerPath()), QByteArray());
}

// The writer's start-up: the repair runs on the first start only.
TEST_F(HistoryTest, ASecondStartUpTouchesNothing)
{
    const QByteArray rows = row(1, 500, 120) + '\n' + row(2, 500, 0) + '\n';
    m_fixture.writeHistory(rows);
    {
        auto writer = m_fixture.makeWriter();
        QFuture<void> done = writer->repairAndReload();
        // Waits by running the event loop, so work that the writer queues on this thread can
        // finish; blocking on the future could stall it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
        ASSERT_EQ(m_fixture.history.snapshots().size(), 2);
        EXPECT_EQ(m_fixture.history.snapshots()[1].nvmeFreeGB, 120);
    }
    // Row 3 has a false zero that the first start would have filled with 120. Now the bytes must
    // stay, while the reload still reads the three rows.
    const QByteArray later = FileChecks::contentOf(m_fixture.historyPath()) + row(3, 500, 0) + '\n';
    m_fixture.writeHistory(later);
    auto writer = m_fixture.makeWriter();
    QFuture<void> done = writer->repairAndReload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    EXPECT_EQ(FileChecks::contentOf(m_fixture.historyPath()), later);
    EXPECT_EQ(m_fixture.history.snapshots().size(), 3);
}

TEST_F(HistoryTest, AnAppendRefusesALinkInThePlaceOfTheFile)
{
    const QString target = m_fixture.home.file(u"elsewhere"_s);
    QFile(target).open(QIODevice::WriteOnly);
    // The folder has to be there before the link can be made in it.
    QDir().mkpath(HistoryFile::stateFolder());
    ASSERT_TRUE(QFile::link(target, m_fixture.historyPath()));
    const auto appended = HistoryFile::appendLine(nlohmann::json { { "ts", "2026-03-01T14:00:00Z" } }, 720);
    EXPECT_FALSE(appended.ok());
    // The error alone is not enough: the link's target must still be empty, which shows that
    // nothing was written through the link.
    EXPECT_EQ(FileChecks::contentOf(target), QByteArray());
}

TEST_F(HistoryTest, AnAppendAfterALineCutOffStartsALineOfItsOwn)
{
    // A line cut off by a crash: the new line must not be glued to it and lost with it.
    m_fixture.writeHistory("{\"ts\":\"2026-03-01T13:00:00Z\"}\n{\"ts\":\"2026-03-");
    const auto appended = HistoryFile::appendLine(nlohmann::json { { "ts", "2026-03-01T14:00:00Z" } }, 720);
    ASSERT_TRUE(appended.ok());
    EXPECT_EQ(appended.value(), QByteArray("{\"ts\":\"2026-03-01T14:00:00Z\"}"));
    const QList<HistorySnapshot> read = HistoryStore::readFile(m_fixture.historyPath());
    // The file now has three lines, but the piece cut off in the middle does not parse and is
    // dropped on reading.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].ts, QDateTime(QDate(2026, 3, 1), QTime(14, 0), Qt::UTC));
    EXPECT_TRUE(
        FileChecks::contentOf(m_fixture.historyPath()).endsWith("\"2026-03-\n{\"ts\":\"2026-03-01T14:00:00Z\"}\n"));
    // The fixture made the file and folder without setting a mode, so the append itself must
    // narrow both to the owner.
    EXPECT_EQ(FileChecks::modeOf(m_fixture.historyPath()), 0600);
    EXPECT_EQ(FileChecks::modeOf(HistoryFile::stateFolder()), 0700);
}

} // namespace
