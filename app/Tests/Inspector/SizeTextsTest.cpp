/*
 * Checks the texts for byte counts and durations against tables of inputs and exact results, with
 * most entries sitting on either side of a change of unit.
 */
#include "Inspector/SizeTexts.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

TEST(SizeTexts, ByteCountsInBase1000WithTheUnitChosenBeforeRounding)
{
    // 999,999 bytes stay in KB although 999.999 rounds to 1000.0. Negative counts stay in plain
    // bytes, and TB is the largest unit, so bigger values just grow.
    const struct {
        qint64 bytes;
        QString text;
    } cases[] = {
        { 0, u"0 B"_s },
        { 999, u"999 B"_s },
        { -1, u"-1 B"_s },
        { -5000, u"-5000 B"_s },
        { 1000, u"1.0 KB"_s },
        { 1536000, u"1.5 MB"_s },
        { 999999, u"1000.0 KB"_s },
        { 1000000000, u"1.0 GB"_s },
        { 1000000000000000LL, u"1000.0 TB"_s },
        { 1000000000000000000LL, u"1000000.0 TB"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatBytes(c.bytes), c.text);
    }
}

TEST(SizeTexts, DurationsNeverShowSecondsBesideHours)
{
    // 3659 seconds are 1 hour, 0 minutes and 59 seconds: the seconds are dropped and the zero
    // minutes are left out. Zero and negative durations give a dash.
    const struct {
        qint64 seconds;
        QString text;
    } cases[] = {
        { -5, u"—"_s },
        { 0, u"—"_s },
        { 1, u"1s"_s },
        { 59, u"59s"_s },
        { 60, u"1m"_s },
        { 61, u"1m 1s"_s },
        { 3599, u"59m 59s"_s },
        { 3600, u"1h"_s },
        { 3659, u"1h"_s },
        { 3660, u"1h 1m"_s },
        { 7261, u"2h 1m"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatDuration(c.seconds), c.text);
    }
}
