/*
 * Checks that an hourly storage line still measures a drive when the status file gives no usable
 * path. Each case mounts a test drive at the default path, puts its own status content in the
 * state folder, or none, and then records one line. The figures in that line must be those of a
 * drive that is really there, not the zeros of an absent one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Charts/HistoryFixture.h"
#include "Charts/SnapshotWriter.h"
#include "Foundation/StateFiles.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct StatusCase {
    const char *name;
    std::optional<QByteArray> status; // nothing: no status file
};

const StatusCase kStatusCases[] {
    { "NoStatusFile", std::nullopt },
    { "NotJson", QByteArray("nvme_path=/elsewhere") },
    { "NotAnObject", QByteArray("[\"/elsewhere\"]") },
    { "PathNotText", QByteArray("{\"nvme_path\":5}") },
    { "PathEmpty", QByteArray("{\"nvme_path\":\"\"}") },
    { "PathRelative", QByteArray("{\"nvme_path\":\"elsewhere\"}") },
};

// With no usable drive path in the status file, the drive at the default path is the one
// measured.
class DefaultDrivePathTest : public HistoryTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(DefaultDrivePathTest, MeasuresTheDriveAtTheDefaultPath)
{
    // 2100 MiB is 2,202,009,600 bytes, so the total stays above one decimal gigabyte even after
    // the file system takes its share.
    DriveFixture drive(DriveFixture::Options { .mountPath = QString::fromUtf16(kDefaultDrivePath), .sizeMiB = 2100 });
    VELMORA_REQUIRE_DRIVE(drive);
    QDir().mkpath(m_fixture.home.file(u".velmora/state"_s));
    if (GetParam().status) {
        QFile file(stateURL(u"status.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes at the end of this block, so its bytes are flushed before the writer
        // runs.
        file.write(*GetParam().status);
    }
    auto writer = m_fixture.makeWriter();
    ASSERT_EQ(m_fixture.record(*writer, false).outcome, SnapshotWriter::Recording::Outcome::Written);
    const nlohmann::json line = parsedLine(m_fixture.lines().value(0));
    EXPECT_GE(line["nvme_total_gb"].get<qint64>(), 1);
    EXPECT_GE(line["nvme_free_gb"].get<qint64>(), 1);
}

INSTANTIATE_TEST_SUITE_P(SnapshotWriterDefaultDriveTest,
    DefaultDrivePathTest,
    ::testing::ValuesIn(kStatusCases),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

} // namespace
