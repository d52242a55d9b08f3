// How the care runner reads the service script's reclaim answers, and how the scan extends
// the plan.
#include <ostream>

#include <gtest/gtest.h>

#include "SimpleHome/SmartCareRunner.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct ReadCase {
    const char *name;
    QString output;
    QString category;
    qint64 bytes;
    bool deleteDisabled;

    friend void PrintTo(const ReadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const QString kDevcaches = u"{\"category\":\"devcaches\",\"freed_bytes\":2000000000,\"items\":4}"_s;
const QString kTrashSkipped = u"{\"category\":\"trash\",\"freed_bytes\":3000000000,\"items\":9,\"skipped\":\"delete_disabled\"}"_s;

const ReadCase kReadCases[] = {
    { "PlainLine", kDevcaches + u'\n', u"devcaches"_s, 2'000'000'000, false },
    { "BlankAfterMarker", u"{\"category\":\"devcaches\",\"freed_bytes\": 12,\"items\":1}"_s, u"devcaches"_s, 0, false },
    { "Negative", u"{\"category\":\"syslog\",\"freed_bytes\":-5,\"items\":1}"_s, u"syslog"_s, 0, false },
    { "AboveSigned64", u"{\"category\":\"syslog\",\"freed_bytes\":9223372036854775808,\"items\":1}"_s, u"syslog"_s, 0,
        false },
    { "LargestSigned64", u"{\"category\":\"syslog\",\"freed_bytes\":9223372036854775807,\"items\":1}"_s, u"syslog"_s,
        9'223'372'036'854'775'807, false },
    { "NonAsciiDigits", u"{\"category\":\"syslog\",\"freed_bytes\":\u0661\u0662,\"items\":1}"_s, u"syslog"_s, 0, false },
    { "DigitsEndAtComma", u"{\"category\":\"syslog\",\"freed_bytes\":77,\"items\":1}"_s, u"syslog"_s, 77, false },
    { "CrLfLikeLf",
        u"[10:00:00] reclaim: devcaches\r\n"_s + kDevcaches + u"\r\n{\"category\":\"trash\",\"freed_bytes\":5,\"items\":1}\r\n"_s,
        u"trash"_s, 5, false },
    { "BareCarriageReturns", u"log\r{\"category\":\"trash\",\"freed_bytes\":6,\"items\":1}\rmore"_s, u"trash"_s, 6, false },
    { "UnicodeSeparators", u"a\u2028{\"category\":\"trash\",\"freed_bytes\":7,\"items\":1}\u0085b\u2029c\vd\f"_s,
        u"trash"_s, 7, false },
    { "FirstLineWithBytesDecides",
        u"{\"category\":\"devcaches\",\"items\":1}\n{\"category\":\"devcaches\",\"freed_bytes\":10,\"items\":1}\n"
        u"{\"category\":\"devcaches\",\"freed_bytes\":20,\"items\":1}"_s,
        u"devcaches"_s, 10, false },
    { "FirstOfCategoryDecidesTheMarker",
        u"{\"category\":\"trash\",\"freed_bytes\":1,\"items\":1}\n"_s + kTrashSkipped, u"trash"_s, 1, false },
    { "SkipMarker", kTrashSkipped, u"trash"_s, 3'000'000'000, true },
    { "LongerNameIsAnother", u"{\"category\":\"trash2\",\"freed_bytes\":99,\"items\":1,\"skipped\":\"delete_disabled\"}"_s,
        u"trash"_s, 0, false },
    { "NameMustBeTheMember", u"{\"note\":\"trash\",\"freed_bytes\":99}"_s, u"trash"_s, 0, false },
    { "NoLineForCategory", kDevcaches, u"trash"_s, 0, false },
    { "Empty", QString(), u"devcaches"_s, 0, false },
    { "ErrorObject", u"{\"error\":\"paused\"}\n"_s, u"devcaches"_s, 0, false },
    { "LogLinesOnly", u"[10:00:00] reclaim: devcaches\n[10:00:01] removed 3 entries\n\n\n"_s, u"devcaches"_s, 0, false },
    { "Binary", QString::fromLatin1(QByteArray("\x01\x02\xff\xfe{\"category\"\x00:\"devcaches\"", 28)), u"devcaches"_s, 0,
        false },
};

class ReclaimReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReclaimReadTest, ReadsTheCategorysLine)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(SmartCareRunner::reclaimedBytes(c.output, c.category), c.bytes);
    EXPECT_EQ(SmartCareRunner::isDeleteDisabled(c.output, c.category), c.deleteDisabled);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReclaimReadTest, ::testing::ValuesIn(kReadCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(ReclaimReadTest, HugeOutputOfLogLinesReadsZero)
{
    QString output;
    for (int i = 0; i < 200'000; ++i)
        output += u"[10:00:00] walking /home/user/.cache/pip/http/entry-"_s + QString::number(i) + u'\n';
    output += u"{\"category\":\"devcaches\",\"freed_bytes\":1234,\"items\":1}"_s;
    EXPECT_EQ(SmartCareRunner::reclaimedBytes(output, u"devcaches"_s), 1234);
    EXPECT_EQ(SmartCareRunner::reclaimedBytes(output, u"syslog"_s), 0);
}

// ---- The plan after the scan ----

using Scan = SmartCareRunner::ScanResult;
using Steps = std::vector<CareStep>;

Scan scanOf(qint64 devcaches, qint64 syslog, qint64 trash, bool trashBlocked = false)
{
    return { { ReclaimCategory::Devcaches, { devcaches, false } },
        { ReclaimCategory::Syslog, { syslog, false } },
        { ReclaimCategory::Trash, { trash, trashBlocked } } };
}

const CareStep kFreeUp = CareStep::run(SimpleActionID::FreeUpSpace);
const CareStep kSnapshots = CareStep::run(SimpleActionID::ReclaimSnapshots);
const CareStep kDev = CareStep::reclaim(ReclaimCategory::Devcaches);
const CareStep kSys = CareStep::reclaim(ReclaimCategory::Syslog);
const CareStep kTrash = CareStep::reclaim(ReclaimCategory::Trash);

struct PlanCase {
    const char *name;
    Steps plan;
    Scan scan;
    Steps expected;
    qint64 deferred;

    friend void PrintTo(const PlanCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const PlanCase kPlanCases[] = {
    { "LargestFirstAfterTheFirstStep", { kFreeUp, kSnapshots }, scanOf(2'000'000'000, 80'000'000, 0),
        { kFreeUp, kDev, kSys, kSnapshots }, 0 },
    { "ThresholdIsInclusive", { kFreeUp }, scanOf(50'000'000, 49'999'999, 0), { kFreeUp, kDev }, 0 },
    { "EqualSizesKeepCategoryOrder", { kFreeUp }, scanOf(60'000'000, 60'000'000, 60'000'000),
        { kFreeUp, kDev, kSys, kTrash }, 0 },
    { "TrashLargestGoesFirst", { kFreeUp }, scanOf(60'000'000, 0, 90'000'000), { kFreeUp, kTrash, kDev }, 0 },
    { "BlockedTrashIsDeferredNotRun", { kFreeUp }, scanOf(0, 0, 3'000'000'000, true), { kFreeUp }, 3'000'000'000 },
    { "BlockedCountsBelowTheThresholdToo", {}, scanOf(0, 0, 10, true), {}, 10 },
    { "EmptyPlanGetsOnlyReclaims", {}, scanOf(70'000'000, 90'000'000, 0), { kSys, kDev }, 0 },
    { "NothingSelected", {}, scanOf(0, 0, 0), {}, 0 },
    { "ReclaimStepsAlreadyThereAreNotLookedFor", { kDev }, scanOf(70'000'000, 0, 0), { kDev, kDev }, 0 },
};

class CarePlanTest : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(CarePlanTest, ExtendsThePlan)
{
    const PlanCase &c = GetParam();
    EXPECT_EQ(SmartCareRunner::extendedPlan(c.plan, c.scan), c.expected);
    EXPECT_EQ(SmartCareRunner::deferredBytes(c.scan), c.deferred);
}

INSTANTIATE_TEST_SUITE_P(Scans, CarePlanTest, ::testing::ValuesIn(kPlanCases), [](const auto &info) {
    return std::string(info.param.name);
});

} // namespace
