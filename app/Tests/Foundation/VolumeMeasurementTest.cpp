/*
 * Compares VolumeMeasurement with df on a mounted test drive, then covers paths that do not exist
 * and the log line for slow queries. The timing cases pass in a scripted clock, so no query has to
 * be slow in reality, and capture the system log around each measurement.
 */
#include "Foundation/VolumeMeasurement.h"

#include <gtest/gtest.h>

#include "Platform/SystemLog.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A clock that answers these readings in turn.
VolumeMeasurement::Clock readings(std::vector<double> values)
{
    // The closure owns the list and its position, and repeats the last reading once the list is
    // used up. The list needs at least one value, since size() - 1 wraps round on an empty one.
    return [values = std::move(values), next = std::size_t(0)]() mutable {
        return values[std::min(next++, values.size() - 1)];
    };
}

// The measurement agrees with df on the same real ext4 mount.
TEST(VolumeMeasurementTest, DriveMountAgreesWithDf)
{
    TempHome home;
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(TreeFiles::writeFile(drive.path() + u"/some.bin"_s, QByteArray(3 * 1024 * 1024, 'x')));

    QString df;
    // -B1 makes df print bytes, so the figures can be compared exactly.
    ASSERT_TRUE(TreeFiles::run(u"/usr/bin/df"_s, { u"-B1"_s, u"--output=size,avail"_s, drive.path() }, &df));
    const std::optional<VolumeMeasurement> measured = VolumeMeasurement::measure(drive.path());
    ASSERT_TRUE(measured.has_value());

    // The figures are on the second line, below df's heading. Without that line value(1) is empty
    // and the size check stops the test before figures[1] is read.
    const QStringList figures = df.split(u'\n', Qt::SkipEmptyParts).value(1).simplified().split(u' ');
    ASSERT_EQ(figures.size(), 2) << df.toStdString();
    EXPECT_EQ(measured->path, drive.path());
    EXPECT_EQ(measured->totalBytes, figures[0].toLongLong());
    EXPECT_EQ(measured->availableBytes, figures[1].toLongLong());
    EXPECT_EQ(measured->freeBytes, measured->availableBytes);
    EXPECT_GT(measured->totalBytes, measured->availableBytes);
    EXPECT_TRUE(measured->measuredAt.isValid());
}

TEST(VolumeMeasurementTest, MissingPathIsAbsentAndLeftOutOfAll)
{
    TempHome home;
    const QString missing = home.file(u"gone/away"_s);
    EXPECT_FALSE(VolumeMeasurement::measure(missing).has_value());
    EXPECT_FALSE(VolumeMeasurement::measure(QString()).has_value());

    const QString file = home.file(u"file.txt"_s);
    ASSERT_TRUE(TreeFiles::writeFile(file, "x"));
    const QMap<QString, VolumeMeasurement> all = VolumeMeasurement::measureAll({ home.path(), missing, file });
    // QMap keeps its keys sorted, so the folder comes before the file inside it whatever order was
    // asked.
    EXPECT_EQ(all.keys(), (QStringList { home.path(), file }));
    EXPECT_EQ(all.value(file).path, file);
}

TEST(VolumeMeasurementTest, SlowQueriesAreLoggedWithTheirTime)
{
    TempHome home;
    const QString missing = home.file(u"missing"_s);
    struct Case {
        const char *name;
        QString path;
        std::vector<double> clock;
        QStringList lines;
    };
    // The elapsed time is the second reading minus the first: 11.0 - 10.0 is exactly 1 and stays
    // unlogged, while 12.34 - 10.0 = 2.34 is logged as 2.3s.
    const Case cases[] = {
        { "ExactlyOneSecond", home.path(), { 10.0, 11.0 }, {} },
        { "FastQuery", home.path(), { 10.0, 10.2 }, {} },
        { "SlowQuery",
            home.path(),
            { 10.0, 12.34 },
            { u"[SpaceCalculator] SLOW measure(%1) took 2.3s — a statfs stall this long freezes the UI if it runs on "
              "the main thread."_s.arg(home.path()) } },
        { "SlowFailure",
            missing,
            { 0.0, 1.26 },
            { u"[SpaceCalculator] SLOW measure(%1) took 1.3s — a statfs stall this long freezes the UI if it runs on "
              "the main thread."_s.arg(missing) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SystemLog::Capture log;
        const std::optional<VolumeMeasurement> measured = VolumeMeasurement::measure(c.path, readings(c.clock));
        // A slow failure is logged as well, though it gives no measurement.
        EXPECT_EQ(measured.has_value(), c.path == home.path());
        EXPECT_EQ(log.lines(), c.lines);
    }
}

} // namespace
