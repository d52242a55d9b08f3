/*
 * Checks the text helpers of the diagnostics display: relative ages, byte counts, the spaced PIN
 * and the look of each targeting status. Three of the tests walk a local table of inputs and
 * expected results and stream a field of the row into the failure message, so a broken row can be
 * told from its neighbours. No window is opened and nothing is fetched, and the tests share no
 * state.
 */
#include "Preferences/DiagnosticsTexts.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using Kind = DebugTargetingStatus::Kind;

namespace
{

// The rows sit in pairs around the unit limits, because units are cut off and not rounded: 59999
// ms is still 59 s, and one millisecond more turns it into 1 min.
TEST(DiagnosticsTextsTest, AgesCountWholeUnitsAndTheFutureIsJustNow)
{
    const QDateTime now = QDateTime::fromString(u"2026-12-19T12:00:00Z"_s, Qt::ISODate);
    const struct {
        qint64 msAgo;
        const char *text;
    } cases[] = {
        { 0, "just now" },
        { 4900, "just now" },
        { 5000, "5s ago" },
        { 30000, "30s ago" },
        { 59999, "59s ago" },
        { 60000, "1 min ago" },
        { 3599000, "59 min ago" },
        { 3600000, "1 h ago" },
        { 86399000, "23 h ago" },
        { 86400000, "1 d ago" },
        { 25 * 3600000LL, "1 d ago" },
        { 400 * 86400000LL, "400 d ago" },
        { -10000, "just now" },
        { -400 * 86400000LL, "just now" },
    };
    // The age is subtracted, so a negative row lies after now: -10000 gives a time ten seconds
    // ahead.
    for (const auto &c : cases)
        EXPECT_EQ(relativeAgeText(now.addMSecs(-c.msAgo), now), QString::fromUtf8(c.text)) << c.msAgo << " ms ago";
    // Without a given now it measures from the clock.
    EXPECT_EQ(relativeAgeText(QDateTime::currentDateTimeUtc().addSecs(-7200)), u"2 h ago"_s);
}

// The unit is chosen from the byte count before rounding. 1048575 is one byte short of a megabyte,
// so it stays in KB, and 1023.999 rounds up to 1024.0.
TEST(DiagnosticsTextsTest, ByteCountsUseBinaryUnitsWithOneDecimalAndNoGigabytes)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        { -5, "-5 B" },
        { 0, "0 B" },
        { 512, "512 B" },
        { 1023, "1023 B" },
        { 1024, "1.0 KB" },
        { 1536, "1.5 KB" },
        { 1048575, "1024.0 KB" },
        { 1048576, "1.0 MB" },
        { 2516582, "2.4 MB" },
        { 3LL * 1024 * 1024 * 1024, "3072.0 MB" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(DiagnosticsTextsTest, OnlyAnEightCharacterPinGetsTheBlank)
{
    EXPECT_EQ(pinDisplayText(u"12345678"_s), u"1234 5678"_s);
    EXPECT_EQ(pinDisplayText(u"1234567"_s), u"1234567"_s);
    EXPECT_EQ(pinDisplayText(u"123456789"_s), u"123456789"_s);
    EXPECT_EQ(pinDisplayText(QString()), QString());
}

TEST(DiagnosticsTextsTest, EachStatusHasItsSymbolTintAndTitle)
{
    using Tint = TargetingLook::Tint;
    const struct {
        Kind kind;
        const char *symbol;
        Tint tint;
        const char *title;
    } cases[] = {
        { Kind::Targeted, "checkmark.circle.fill", Tint::Green, "Debug uploads · Not enabled" },
        { Kind::NoManifest, "info.circle", Tint::Secondary, "Debug uploads · Not enabled" },
        { Kind::NoDebugTargetsField, "info.circle", Tint::Secondary, "Debug uploads · Not enabled" },
        { Kind::NoTargets, "info.circle", Tint::Secondary, "Debug uploads · Not enabled" },
        { Kind::PinEntryUnreadable, "exclamationmark.octagon.fill", Tint::Red, "Debug uploads · Action needed" },
        { Kind::PinMismatch, "exclamationmark.triangle.fill", Tint::Orange, "Debug uploads · Action needed" },
        { Kind::NotOnList, "exclamationmark.triangle.fill", Tint::Orange, "Debug uploads · Action needed" },
    };
    for (const auto &c : cases) {
        const TargetingLook look = targetingLook(c.kind);
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol)) << c.title;
        EXPECT_EQ(look.tint, c.tint) << c.symbol;
        EXPECT_EQ(look.title, QString::fromUtf8(c.title)) << c.symbol;
    }
}

} // namespace
