/*
 * Compares the drive figures in a recorded line with what df reports for the same mount, then
 * unplugs the drive and expects zeros. The status file must name the drive before recording
 * starts, and the drive must stay mounted until df has run.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "Charts/HistoryFixture.h"
#include "Charts/SnapshotWriter.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct DfFigures {
    // -1 stays in place when df fails, times out or prints something unexpected.
    qint64 size = -1;
    qint64 avail = -1;
};

// GNU df's size and available bytes of the file system at `path`.
DfFigures dfOf(const QString &path)
{
    QProcess df;
    df.start(u"df"_s, { u"-B1"_s, u"--output=size,avail"_s, path });
    DfFigures figures;
    if (!df.waitForFinished(30000) || df.exitCode() != 0)
        return figures;
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList fields = lines.value(1).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() == 2) {
        figures.size = fields[0].toLongLong();
        figures.avail = fields[1].toLongLong();
    }
    return figures;
}

nlohmann::json lastLine(const HistoryFixture &fixture)
{
    const QByteArray line = fixture.lines().value(fixture.lines().size() - 1);
    return nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
}

class SnapshotWriterDriveTest : public HistoryTest
{
protected:
    // Big enough for whole gigabytes.
    DriveFixture m_drive { DriveFixture::Options { .mountPath = {}, .sizeMiB = 2100 } };
};

TEST_F(SnapshotWriterDriveTest, AMountedDriveIsMeasuredAsDfReportsItAndAPulledOneGivesZero)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    m_fixture.writeStatus(m_drive.path());
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    const DfFigures df = dfOf(m_drive.path());
    // Without this check a failed df would go unnoticed: -1 / 1'000'000'000 is 0, the same as an
    // absent drive.
    ASSERT_GT(df.size, 0);
    const nlohmann::json mounted = lastLine(m_fixture);
    EXPECT_EQ(mounted["nvme_total_gb"], df.size / 1'000'000'000);
    EXPECT_EQ(mounted["nvme_free_gb"], df.avail / 1'000'000'000);
    EXPECT_GE(mounted["nvme_total_gb"].get<qint64>(), 1);
    const DfFigures root = dfOf(u"/"_s);
    EXPECT_EQ(mounted["internal_total_gb"], root.size / 1'000'000'000);

    // Pulled: its empty mount-point folder stays behind and must not count as the drive.
    ASSERT_TRUE(m_drive.unplug());
    // Forced, because the clock has not moved and this hour already has its line.
    ASSERT_EQ(m_fixture.record(*writer, true).outcome, SnapshotWriter::Recording::Outcome::Written);
    const nlohmann::json pulled = lastLine(m_fixture);
    EXPECT_EQ(pulled["nvme_free_gb"], 0);
    EXPECT_EQ(pulled["nvme_total_gb"], 0);
    EXPECT_EQ(m_fixture.lines().size(), 2);
}

} // namespace
