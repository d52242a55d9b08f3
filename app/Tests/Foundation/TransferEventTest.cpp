/*
 * Checks how one transfer event turns into a JSON line and back, without any file. A table of
 * lines fixes what fromLine() accepts, and further tests cover the exact text written, the id
 * built from the event's fields, and the raw names of services and directions. Time precision
 * differs between the two forms: the line keeps whole seconds, while the id keeps the fraction.
 */
#include "Foundation/TransferEvent.h"

#include <ostream>

#include <gtest/gtest.h>

#include "Foundation/RecordJson.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The name serves both as the test's suffix and as the text in failure messages, so it must be
// unique and made of letters, digits or underscores.
struct LineCase {
    const char *name;
    const char *line;
    bool reads;

    // GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of
    // the struct.
    friend void PrintTo(const LineCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Each rejected line that is a JSON object differs from a valid one in a single point, so a
// failure names the rule that broke. The limit for bytes is tested on both sides:
// 9223372036854775807 is the largest signed 64-bit value and reads, one more does not. The offset
// case is the same instant as the valid one, 04:04:05 at +01:00 being 03:04:05 UTC.
const LineCase kLines[] = {
    { "Valid", R"({"ts":"2025-01-02T03:04:05Z","service":"cloud_sync","direction":"in","bytes":42})", true },
    { "NumericOffset", R"({"ts":"2025-01-02T04:04:05+01:00","service":"tier","direction":"out","bytes":1})", true },
    { "ExtraKeysIgnored",
        R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":1,"note":"x"})",
        true },
    { "LargestBytes",
        R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":9223372036854775807})",
        true },
    { "FractionalSeconds", R"({"ts":"2025-01-02T03:04:05.250Z","service":"tier","direction":"out","bytes":1})", false },
    { "BytesWithFraction", R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":1.5})", false },
    { "BytesBeyond64Bits",
        R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":9223372036854775808})",
        false },
    { "BytesFarBeyond", R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":1e30})", false },
    { "BytesAsText", R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out","bytes":"1"})", false },
    { "UnknownService", R"({"ts":"2025-01-02T03:04:05Z","service":"apps","direction":"out","bytes":1})", false },
    { "ServiceWrongCase", R"({"ts":"2025-01-02T03:04:05Z","service":"Tier","direction":"out","bytes":1})", false },
    { "UnknownDirection", R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"up","bytes":1})", false },
    { "MissingBytes", R"({"ts":"2025-01-02T03:04:05Z","service":"tier","direction":"out"})", false },
    { "MissingTs", R"({"service":"tier","direction":"out","bytes":1})", false },
    { "NotJson", "tier out 1", false },
    { "NotAnObject", "[1,2,3]", false },
};

class TransferEventLineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(TransferEventLineTest, ReadsOnlyCompleteValidLines)
{
    // Looks only at whether an event comes back; the values read are compared in the round trip
    // test below.
    const LineCase &c = GetParam();
    EXPECT_EQ(TransferEvent::fromLine(QByteArray(c.line)).has_value(), c.reads);
}

INSTANTIATE_TEST_SUITE_P(Lines, TransferEventLineTest, ::testing::ValuesIn(kLines), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(TransferEventTest, WritesTheFourKeysInOrderAndReadsBackToTheWholeSecond)
{
    // The extra 250 ms must vanish in the text, so the event read back is not equal to this one
    // and its fields are compared one by one.
    const TransferEvent event {
        QDateTime::fromMSecsSinceEpoch(1735787045250, Qt::UTC), TransferService::AutoSync, TransferDirection::In, 7
    };
    const QByteArray line = RecordJson::line(event.toJson());
    EXPECT_EQ(line,
        R"({"ts":"2025-01-02T03:04:05Z","service":"auto_sync","direction":"in","bytes":7})"
        "\n");
    // Takes off the line feed, since fromLine() is given the text of a line without its ending.
    const auto back = TransferEvent::fromLine(line.chopped(1));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ts, QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC));
    EXPECT_EQ(back->service, TransferService::AutoSync);
    EXPECT_EQ(back->direction, TransferDirection::In);
    EXPECT_EQ(back->bytes, 7);
}

TEST(TransferEventTest, IdentityIsSecondsServiceDirectionAndBytes)
{
    const TransferEvent whole { QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
        TransferService::StorageInspector,
        TransferDirection::Out,
        1024 };
    // A whole second is still written with ".0", so the seconds always look like a decimal number.
    EXPECT_EQ(whole.id(), u"1700000000.0-storage_inspector-out-1024"_s);
    const TransferEvent fraction {
        QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC), TransferService::CloudSync, TransferDirection::In, -3
    };
    // 250 ms becomes ".25" without a trailing zero. The double hyphen is the separator followed by
    // the minus sign of -3, so the id cannot simply be split at hyphens.
    EXPECT_EQ(fraction.id(), u"1700000000.25-cloud_sync-in--3"_s);
}

TEST(TransferEventTest, RawValuesRoundTripAndUnknownTextIsNoService)
{
    // Goes through the full list, so a service added there is covered without a change here.
    for (const TransferService service : kAllTransferServices)
        EXPECT_EQ(transferServiceFromRaw(rawValue(service)), service);
    EXPECT_EQ(rawValue(TransferService::FreeUpSpace), u"free_up_space"_s);
    EXPECT_FALSE(transferServiceFromRaw(u"Unknown"_s).has_value());
    EXPECT_EQ(transferDirectionFromRaw(u"out"_s), TransferDirection::Out);
    // Raw names are matched with their case: "out" reads, "OUT" does not.
    EXPECT_FALSE(transferDirectionFromRaw(u"OUT"_s).has_value());
}

} // namespace
