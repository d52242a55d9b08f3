// The storage gauges' figures: the percentage, the fill with its stub, the tooltip and the
// hover card's lines, for sound, absurd and missing status figures.
#include <gtest/gtest.h>

#include "SimpleHome/GaugeFigures.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Checks how a GaugeReading turns free and total gigabytes into a percentage, a fill height, a
// tooltip and card lines. The first two tests build readings by hand to reach odd figures; the
// last makes them from a ServiceStatus through mac() and drive(). Expected fills are shares of
// this 118-high bar, with 4 as the smallest one drawn.
constexpr double kGaugeTestBar = 118;
constexpr std::int64_t kMaxGB = std::numeric_limits<std::int64_t>::max();

// The last field marks the reading as connected, so here missing or useless figures alone can lead
// to "not connected".
GaugeReading macReading(std::optional<std::int64_t> free, std::optional<std::int64_t> total)
{
    return GaugeReading { u"Your Mac"_s, u"Mac"_s, free, total, true };
}

} // namespace

TEST(GaugeFiguresTest, FiguresFollowTheGivenValuesAndAbsurdOnesClampOrReadAsNone)
{
    struct Case {
        const char *name;
        GaugeReading reading;
        QString percentage;
        // No value means no fill at all, which differs from the stub of 4.
        std::optional<double> fill;
        QString tooltip;
        QStringList card;
    };
    // Has sound figures on purpose: being unmounted outranks them.
    GaugeReading unmounted { u"External drive"_s, u"Drive"_s, 100, 500, false };
    // With 7 of 8 free, 1 is used: 12.5% shows as 13%, but the fill uses the unrounded share,
    // 0.125 × 118 = 14.75. One of 1000 used would fill 0.118 and is raised to 4. Free above total
    // makes used 0 instead of -4. With -10 free of 100 the texts keep -10 and 110 used, while
    // percentage and fill stop at full. In the huge row total minus free doesn't fit in 64 bits,
    // so used stays at the largest value.
    const std::vector<Case> cases = {
        { "7 of 8 free", macReading(7, 8), u"13%"_s, 14.75, u"Your Mac — 7 GB free of 8 GB (1 GB used)"_s,
            { u"7 GB free"_s, u"1 GB used · 8 GB total"_s, u"13% full"_s } },
        { "free above total", macReading(12, 8), u"0%"_s, 4, u"Your Mac — 12 GB free of 8 GB (0 GB used)"_s,
            { u"12 GB free"_s, u"0 GB used · 8 GB total"_s, u"0% full"_s } },
        { "total 0", macReading(0, 0), u"0%"_s, 4, u"Your Mac — not connected"_s, { u"Not connected"_s } },
        { "negative total", macReading(5, -3), u"0%"_s, 4, u"Your Mac — not connected"_s, { u"Not connected"_s } },
        { "full", macReading(0, 494), u"100%"_s, 118, u"Your Mac — 0 GB free of 494 GB (494 GB used)"_s,
            { u"0 GB free"_s, u"494 GB used · 494 GB total"_s, u"100% full"_s } },
        { "a sliver used", macReading(999, 1000), u"0%"_s, 4, u"Your Mac — 999 GB free of 1000 GB (1 GB used)"_s,
            { u"999 GB free"_s, u"1 GB used · 1000 GB total"_s, u"0% full"_s } },
        { "negative free", macReading(-10, 100), u"100%"_s, 118, u"Your Mac — -10 GB free of 100 GB (110 GB used)"_s,
            { u"-10 GB free"_s, u"110 GB used · 100 GB total"_s, u"100% full"_s } },
        { "free missing", macReading(std::nullopt, 100), u"0%"_s, 4, u"Your Mac — not connected"_s, { u"Not connected"_s } },
        { "huge figures", macReading(-kMaxGB, kMaxGB), u"100%"_s, 118,
            u"Your Mac — %1 GB free of %2 GB (%2 GB used)"_s.arg(-kMaxGB).arg(kMaxGB),
            { u"%1 GB free"_s.arg(-kMaxGB), u"%1 GB used · %1 GB total"_s.arg(kMaxGB), u"100% full"_s } },
        { "drive unmounted", unmounted, u"—"_s, std::nullopt, u"External drive — not connected"_s, { u"Not connected"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reading.percentageText(), c.percentage);
        EXPECT_EQ(c.reading.fillHeight(kGaugeTestBar), c.fill);
        EXPECT_EQ(c.reading.tooltipText(), c.tooltip);
        EXPECT_EQ(c.reading.detailLines(), c.card);
    }
}

TEST(GaugeFiguresTest, PercentagesRoundHalvesAwayFromZero)
{
    struct Case {
        std::int64_t free;
        std::int64_t total;
        int percentage;
    };
    // 12.5 → 13, 37.5 → 38, 0.5 → 1, 99.5 → 100, 0.4 → 0.
    for (const Case &c : std::vector<Case> { { 7, 8, 13 }, { 5, 8, 38 }, { 199, 200, 1 }, { 1, 200, 100 }, { 996, 1000, 0 } })
        EXPECT_EQ(macReading(c.free, c.total).usedPercentage(), c.percentage) << c.free << " of " << c.total;
}

TEST(GaugeFiguresTest, TheHomeGaugesComeFromTheStatusAndReadAsNoneWithoutOne)
{
    // Without a status the two gauges differ: the Mac shows 0% with a stub, the drive a dash and
    // no fill.
    const GaugeReading noMac = GaugeReading::mac(std::nullopt);
    const GaugeReading noDrive = GaugeReading::drive(std::nullopt);
    EXPECT_EQ(noMac.percentageText(), u"0%"_s);
    EXPECT_EQ(noMac.fillHeight(kGaugeTestBar), 4.0);
    EXPECT_EQ(noMac.tooltipText(), u"Your Mac — not connected"_s);
    EXPECT_EQ(noDrive.percentageText(), u"—"_s);
    EXPECT_EQ(noDrive.fillHeight(kGaugeTestBar), std::nullopt);

    ServiceStatus status;
    status.internalFreeGb = 33;
    status.internalTotalGb = 494;
    status.nvmeFreeGb = 1200;
    status.nvmeTotalGb = 2000;
    // Concerns the drive alone; the Mac's reading comes from the internal figures.
    status.mounted = true;
    EXPECT_EQ(GaugeReading::mac(status).tooltipText(), u"Your Mac — 33 GB free of 494 GB (461 GB used)"_s);
    EXPECT_EQ(GaugeReading::drive(status).tooltipText(), u"External drive — 1200 GB free of 2000 GB (800 GB used)"_s);
    EXPECT_EQ(GaugeReading::drive(status).percentageText(), u"40%"_s);
    // The drive's figures stay in the status, so the dash comes from this flag and not from
    // missing numbers.
    status.mounted = false;
    EXPECT_EQ(GaugeReading::drive(status).percentageText(), u"—"_s);
    EXPECT_EQ(GaugeReading::drive(status).tooltipText(), u"External drive — not connected"_s);
}
