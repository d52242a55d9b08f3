/*
 * Checks the wording of the chart labels against fixed tables, with rows on both sides of the
 * points where the unit, the decimals or a fallback changes. The functions take plain values, so
 * no history file, window or clock is needed.
 */
#include <gtest/gtest.h>

#include "Charts/StorageChartTexts.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(StorageChartTextsTest, SavedAndTransferValuesReadInTheirUnits)
{
    struct Case {
        double v;
        bool inGB;
        QString saved;
        QString transfer;
    };
    // The number of decimals is picked before rounding: 9.96 is still below 10, so it keeps one
    // and reads 10.0, while 10 itself has none. In megabytes the two functions differ: 0.5 is 0.50
    // MB as a saving but 500 KB as a transfer.
    const Case cases[] = {
        { 0, true, u"0.00 GB"_s, u"0.00 GB"_s },
        { 0.5, true, u"0.50 GB"_s, u"0.50 GB"_s },
        { 1, true, u"1.0 GB"_s, u"1.0 GB"_s },
        { 9.96, true, u"10.0 GB"_s, u"10.0 GB"_s },
        { 10, true, u"10 GB"_s, u"10 GB"_s },
        { 1234.4, true, u"1234 GB"_s, u"1234 GB"_s },
        { 0, false, u"0.00 MB"_s, u"0 KB"_s },
        { 0.5, false, u"0.50 MB"_s, u"500 KB"_s },
        { 2.5, false, u"2.5 MB"_s, u"2.50 MB"_s },
        { 12, false, u"12 MB"_s, u"12.0 MB"_s },
        { 100, false, u"100 MB"_s, u"100 MB"_s },
        { 99.9, false, u"100 MB"_s, u"99.9 MB"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        SCOPED_TRACE(c.inGB);
        EXPECT_EQ(StorageChartTexts::savedValue(c.v, c.inGB), c.saved);
        EXPECT_EQ(StorageChartTexts::transferAxis(c.v, c.inGB), c.transfer);
    }
}

TEST(StorageChartTextsTest, FolderSizesSwitchToGigabytesAt1024Megabytes)
{
    // The divisor is 1024, so 1536 gives 1.5. There is no larger unit: 10'485'760 still reads as
    // gigabytes.
    const std::pair<qint64, QString> cases[] = {
        { 0, u"0 MB"_s },
        { 512, u"512 MB"_s },
        { 1023, u"1023 MB"_s },
        { 1024, u"1.0 GB"_s },
        { 1536, u"1.5 GB"_s },
        { 10'485'760, u"10240.0 GB"_s },
    };
    for (const auto &[megabytes, text] : cases)
        EXPECT_EQ(StorageChartTexts::directorySize(megabytes), text) << megabytes;
}

TEST(StorageChartTextsTest, UsedAgainstFreeAtItsEdges)
{
    struct Case {
        const char *name;
        qint64 total;
        qint64 free;
        QString text;
        double fraction;
    };
    // The total is raised to the free space and to at least 1, so the used part cannot go negative
    // and the fraction has a divisor: 150 free of 100 gives a total of 150 with 0 used.
    const Case cases[] = {
        { "Typical", 500, 120, u"380 GB used · 120 GB free · 500 GB total"_s, 380.0 / 500 },
        { "FreeAboveTotal", 100, 150, u"0 GB used · 150 GB free · 150 GB total"_s, 0 },
        { "NothingMeasured", 0, 0, u"0 GB used · 0 GB free · 1 GB total"_s, 0 },
        { "Full", 2000, 0, u"2000 GB used · 0 GB free · 2000 GB total"_s, 1 },
        { "OneFree", 1, 1, u"0 GB used · 1 GB free · 1 GB total"_s, 0 },
        { "Huge", 9'000'000'000'000'000LL, 1, u"8999999999999999 GB used · 1 GB free · 9000000000000000 GB total"_s, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StorageChartTexts::UsedFree block = StorageChartTexts::usedFree(c.total, c.free);
        EXPECT_EQ(block.text, c.text);
        EXPECT_NEAR(block.fraction, c.fraction, 1e-9);
    }
}

TEST(StorageChartTextsTest, TheTooltipShowsADashForAnUnmeasuredDriveEvenBesideAZeroValue)
{
    // The total alone decides on the dash: 500 free of 0 is unmeasured, 0 free of 1 is a full
    // drive.
    EXPECT_EQ(StorageChartTexts::tooltipNvme(0, 0), u"—"_s);
    EXPECT_EQ(StorageChartTexts::tooltipNvme(500, 0), u"—"_s);
    EXPECT_EQ(StorageChartTexts::tooltipNvme(0, 1), u"0 GB"_s);
    EXPECT_EQ(StorageChartTexts::tooltipNvme(812, 1000), u"812 GB"_s);
    EXPECT_EQ(StorageChartTexts::tooltipInternal(0), u"0 GB"_s);
}

TEST(StorageChartTextsTest, EveryFeatureHasItsLegendLabel)
{
    const QString labels[] = { u"Storage Inspector"_s, u"Tier"_s, u"Apps Relocator"_s, u"Auto-sync"_s, u"Cloud sync"_s,
        u"Free Up Space"_s, u"Other"_s };
    // Labels are matched by position, so the array needs the order and the length of
    // kAllTransferServices.
    for (size_t i = 0; i < kAllTransferServices.size(); ++i)
        EXPECT_EQ(StorageChartTexts::serviceLabel(kAllTransferServices[i]), labels[i]);
}

} // namespace
