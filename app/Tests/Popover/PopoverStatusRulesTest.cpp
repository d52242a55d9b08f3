/*
 * Checks table by table which icon, colour and sentence a service state leads to, and which
 * figures the two capacity cards show. A row starts from one healthy status, changes a few fields
 * and states the expected results; a parameterised test body per table then compares them. The
 * current time and the answer about the drive's presence are handed to text() as arguments, so the
 * age and drive rules can be tested without a real clock or disk. Expected strings are compared
 * exactly, while the used fraction is allowed a small tolerance.
 */
#include "Popover/PopoverStatusRules.h"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace PopoverStatusRules;

namespace
{

// Ages in the rule rows are measured from this instant. The healthy timestamp, 09:14:30Z, is
// therefore 30 seconds old.
const QDateTime kNow = QDateTime::fromString(u"2026-03-01T09:15:00Z"_s, Qt::ISODate);

// A healthy status: drive mounted with its marker, plenty of room, written just now.
ServiceStatus healthy()
{
    ServiceStatus s;
    s.timestamp = u"2026-03-01T09:14:30Z"_s;
    s.nvmePath = u"/Volumes/NVMe"_s;
    s.mounted = true;
    s.markerOk = true;
    // Free space of 100 lies above both limits below, and 400 of 500 used gives the fraction 0.8.
    // The byte fields stay unset here, so an unchanged status exercises the gigabyte fallback.
    s.internalFreeGb = 100;
    s.internalTotalGb = 500;
    s.lowSpaceWarnGb = 40;
    s.lowSpaceCriticalGb = 15;
    return s;
}

// Rows are filled by position, so a new field has to be added to each row in the same place.
struct RuleCase {
    const char *name;
    bool installed;
    bool loaded;
    // A function rather than a value: the status is built when the test runs, and an empty
    // optional stands for no status yet.
    std::function<std::optional<ServiceStatus>()> status;
    bool drivePresent;
    QString icon;
    PopoverColour colour;
    QString text;
};

// The returned closure holds its own copy of the change, so it stays valid after this call, and
// each call edits a new healthy status.
std::function<std::optional<ServiceStatus>()> with(std::function<void(ServiceStatus &)> change)
{
    return [change] {
        ServiceStatus s = healthy();
        change(s);
        return std::optional<ServiceStatus>(s);
    };
}

const auto kNoStatus = [] { return std::optional<ServiceStatus>(); };

// The rows pin the order of the rules as well as their limits. A timestamp of 09:11:59Z is 181
// seconds old and reads as 3m, while 09:12:00Z is exactly 180 and falls through to the next rule.
// 10:05:00+01:00 is 09:05:00Z, hence 10m. A timestamp that does not parse, or lies in the future,
// does not trigger the age rule.
const RuleCase kRuleCases[] = {
    { "NotInstalled", false, false, kNoStatus, true, u"questionmark.circle"_s, PopoverColour::Secondary,
        u"Service not installed"_s },
    { "NotInstalledWinsOverAStatus", false, true, with([](ServiceStatus &) {}), true, u"questionmark.circle"_s,
        PopoverColour::Secondary, u"Service not installed"_s },
    { "AgentNotLoaded", true, false, with([](ServiceStatus &) {}), true, u"stop.circle.fill"_s,
        PopoverColour::Secondary, u"Service stopped \u2014 click Start to begin"_s },
    { "BeforeTheFirstStatus", true, true, kNoStatus, true, u"hourglass"_s, PopoverColour::Blue,
        u"Service starting\u2026"_s },
    { "AllNormal", true, true, with([](ServiceStatus &) {}), true, u"checkmark.circle.fill"_s, PopoverColour::Green,
        u"All systems normal"_s },
    { "StatusOf181SecondsIsNotResponding", true, true,
        with([](ServiceStatus &s) { s.timestamp = u"2026-03-01T09:11:59Z"_s; }), true, u"checkmark.circle.fill"_s,
        PopoverColour::Green, u"Background service not responding (3m) \u2014 open Services"_s },
    { "StatusOfExactly180SecondsFallsThrough", true, true,
        with([](ServiceStatus &s) { s.timestamp = u"2026-03-01T09:12:00Z"_s; }), true, u"checkmark.circle.fill"_s,
        PopoverColour::Green, u"All systems normal"_s },
    { "AnOffsetTimestampCounts", true, true,
        with([](ServiceStatus &s) { s.timestamp = u"2026-03-01T10:05:00+01:00"_s; }), true,
        u"checkmark.circle.fill"_s, PopoverColour::Green,
        u"Background service not responding (10m) \u2014 open Services"_s },
    { "FractionalSecondsDoNotParse", true, true,
        with([](ServiceStatus &s) { s.timestamp = u"2026-03-01T08:00:00.5Z"_s; }), true, u"checkmark.circle.fill"_s,
        PopoverColour::Green, u"All systems normal"_s },
    { "GarbageTimestampSkipsTheAgeRule", true, true, with([](ServiceStatus &s) { s.timestamp = u"yesterday"_s; }),
        true, u"checkmark.circle.fill"_s, PopoverColour::Green, u"All systems normal"_s },
    { "EmptyTimestampSkipsTheAgeRule", true, true, with([](ServiceStatus &s) { s.timestamp.clear(); }), true,
        u"checkmark.circle.fill"_s, PopoverColour::Green, u"All systems normal"_s },
    { "AFutureTimestampIsFresh", true, true, with([](ServiceStatus &s) { s.timestamp = u"2027-01-01T00:00:00Z"_s; }),
        true, u"checkmark.circle.fill"_s, PopoverColour::Green, u"All systems normal"_s },
    { "PausedWithAMissingDriveReadsPaused", true, true,
        with([](ServiceStatus &s) {
            // Paused and unmounted together: the pause decides the icon, the colour and the text.
            s.paused = true;
            s.mounted = false;
        }),
        false, u"pause.circle.fill"_s, PopoverColour::Orange, u"Paused \u2014 automatic actions disabled"_s },
    { "AnUnpluggedDriveIsDisconnected", true, true,
        with([](ServiceStatus &s) {
            s.mounted = false;
            s.markerOk = false;
        }),
        false, u"exclamationmark.triangle.fill"_s, PopoverColour::Red, u"External drive disconnected"_s },
    // The service still reports the drive mounted, but it is gone from the mount table.
    { "ADriveGoneSinceTheLastTickIsDisconnected", true, true, with([](ServiceStatus &) {}), false,
        u"checkmark.circle.fill"_s, PopoverColour::Green, u"External drive disconnected"_s },
    { "EmptyDrivePathSkipsBothDriveRules", true, true,
        with([](ServiceStatus &s) {
            // The drive is reported absent, but without a path neither drive sentence applies. The
            // text moves on to the space rule, where 10 is under the critical limit of 15.
            s.nvmePath.clear();
            s.internalFreeGb = 10;
        }),
        false, u"exclamationmark.octagon.fill"_s, PopoverColour::Red, u"Critical \u2014 internal disk full"_s },
    { "MountedWithoutMarkerIsTheWrongDisk", true, true, with([](ServiceStatus &s) { s.markerOk = false; }), true,
        u"exclamationmark.triangle.fill"_s, PopoverColour::Red, u"Wrong disk at /Volumes/NVMe"_s },
    { "FreeEqualToWarningIsLow", true, true, with([](ServiceStatus &s) { s.internalFreeGb = 40; }), true,
        u"exclamationmark.triangle.fill"_s, PopoverColour::Orange, u"Internal disk low"_s },
    { "FreeJustAboveWarningIsNormal", true, true, with([](ServiceStatus &s) { s.internalFreeGb = 41; }), true,
        u"checkmark.circle.fill"_s, PopoverColour::Green, u"All systems normal"_s },
    { "FreeEqualToCriticalIsCritical", true, true, with([](ServiceStatus &s) { s.internalFreeGb = 15; }), true,
        u"exclamationmark.octagon.fill"_s, PopoverColour::Red, u"Critical \u2014 internal disk full"_s },
    { "LowWithTheDriveMissingIsRedTriangle", true, true,
        with([](ServiceStatus &s) {
            // 30 lies between the limits 15 and 40, so the text says low. Clearing the path keeps
            // the text off the drive rules, yet the unmounted drive still turns the colour red
            // instead of the orange of a plain low disk.
            s.internalFreeGb = 30;
            s.nvmePath.clear();
            s.mounted = false;
        }),
        false, u"exclamationmark.triangle.fill"_s, PopoverColour::Red, u"Internal disk low"_s },
};

class StatusRulesTest : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(StatusRulesTest, IconColourAndTextFollowTheFirstRuleThatApplies)
{
    const RuleCase &c = GetParam();
    // The status is built once, so the icon, colour and text are judged on the same input.
    const Inputs in { c.installed, c.loaded, c.status() };
    // Records each path text() asks about, for the check after the three comparisons.
    QStringList asked;
    const DrivePresence presence = [&](const QString &path) {
        asked << path;
        return c.drivePresent;
    };
    // icon() and colour() receive neither the time nor the presence callback. That is why a stale
    // status, or a drive gone since the last tick, keeps its green check mark while the text
    // already reports the trouble.
    EXPECT_EQ(icon(in), c.icon);
    EXPECT_EQ(colour(in), c.colour);
    EXPECT_EQ(text(in, kNow, presence), c.text);
    // Rows that settle before the drive is looked up leave the list empty and skip this loop, so a
    // row without a status is not dereferenced as long as text() asks nothing for it.
    for (const QString &path : asked)
        EXPECT_EQ(path, in.status->nvmePath);
}

// The row name becomes part of the test name, so it must be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, StatusRulesTest, ::testing::ValuesIn(kRuleCases),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

struct CardCase {
    const char *name;
    std::function<void(ServiceStatus &)> change;
    // A fraction from 0 to 1, not a percentage.
    double used;
    PopoverColour colour;
    QString freeText;
    QString usageText;
};

// Sizes are decimal, 1 GB being 1'000'000'000 bytes. The fallback works per field: a row that sets
// just the free bytes, 40 GB, still takes its total from the 500 gigabytes, giving 460 / 500 =
// 0.92. Free space equal to a limit already counts as having reached it.
const CardCase kInternalCases[] = {
    { "BytesWinOverGigabytes",
        [](ServiceStatus &s) {
            s.internalFreeBytes = 100'500'000'000;
            s.internalTotalBytes = 500'000'000'000;
        },
        0.799, PopoverColour::Accent, u"100.5 GB free"_s, u"399.5 GB used of 500 GB"_s },
    { "AbsentBytesFallBackToGigabytes", [](ServiceStatus &) {}, 0.8, PopoverColour::Accent, u"100 GB free"_s,
        u"400 GB used of 500 GB"_s },
    { "FreeAtTheWarningIsOrange", [](ServiceStatus &s) { s.internalFreeBytes = 40'000'000'000; }, 0.92,
        PopoverColour::Orange, u"40 GB free"_s, u"460 GB used of 500 GB"_s },
    { "FreeAtTheCriticalIsRed", [](ServiceStatus &s) { s.internalFreeBytes = 15'000'000'000; }, 0.97,
        PopoverColour::Red, u"15 GB free"_s, u"485 GB used of 500 GB"_s },
    { "ZeroTotalGivesAnEmptyBar",
        [](ServiceStatus &s) {
            // A zero total must give an empty bar rather than a division by zero. The limits go to
            // -1 because 0 free would otherwise reach them and change the colour.
            s.internalTotalGb = 0;
            s.internalFreeGb = 0;
            s.lowSpaceWarnGb = -1;
            s.lowSpaceCriticalGb = -1;
        },
        0, PopoverColour::Accent, u"Zero KB free"_s, u"Zero KB used of Zero KB"_s },
    { "FreeAboveTotalShowsNoNegativeUse",
        [](ServiceStatus &s) {
            // Plain subtraction would give -100 GB used; the card is expected to stop at zero.
            s.internalFreeBytes = 600'000'000'000;
            s.internalTotalBytes = 500'000'000'000;
        },
        0, PopoverColour::Accent, u"600 GB free"_s, u"Zero KB used of 500 GB"_s },
    { "HugeGigabytesStayAtTheLimit",
        [](ServiceStatus &s) {
            // Multiplying this by a billion does not fit in 64 bits. The expected 9,223,372.04 TB
            // is the largest signed 64-bit number taken as bytes, so the conversion has to stop at
            // the limit instead of wrapping.
            s.internalFreeGb = std::numeric_limits<std::int64_t>::max();
            s.internalTotalGb = std::numeric_limits<std::int64_t>::max();
        },
        0, PopoverColour::Accent, u"9,223,372.04 TB free"_s, u"Zero KB used of 9,223,372.04 TB"_s },
};

void expectCard(const CapacityCard &card, const QString &title, const CardCase &c)
{
    EXPECT_EQ(card.title, title);
    // The fraction comes from a floating-point division, so it is compared within 0.001.
    EXPECT_NEAR(card.usedFraction, c.used, 0.001);
    EXPECT_EQ(card.colour, c.colour);
    EXPECT_EQ(card.freeText, c.freeText);
    EXPECT_EQ(card.usageText, c.usageText);
}

class InternalCardTest : public ::testing::TestWithParam<CardCase>
{
};

TEST_P(InternalCardTest, Figures)
{
    ServiceStatus s = healthy();
    GetParam().change(s);
    expectCard(internalCard(s), u"Internal"_s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cards, InternalCardTest, ::testing::ValuesIn(kInternalCases),
    [](const ::testing::TestParamInfo<CardCase> &info) { return std::string(info.param.name); });

// healthy() sets no drive sizes, so the unchanged row shows zeros. A drive that is unmounted or
// lacks its marker shows a dash instead of any figure.
const CardCase kDriveCases[] = {
    { "AbsentFiguresCountAsZero", [](ServiceStatus &) {}, 0, PopoverColour::Accent, u"Zero KB free"_s,
        u"Zero KB used of Zero KB"_s },
    { "GigabytesWhenNoBytes",
        [](ServiceStatus &s) {
            s.nvmeFreeGb = 750;
            s.nvmeTotalGb = 1000;
        },
        0.25, PopoverColour::Accent, u"750 GB free"_s, u"250 GB used of 1 TB"_s },
    { "BytesWinOverGigabytes",
        [](ServiceStatus &s) {
            // The gigabytes alone would give 0.5. The expected 0.25 can come only from the bytes,
            // 0.5 TB used of 2 TB.
            s.nvmeFreeGb = 1;
            s.nvmeTotalGb = 2;
            s.nvmeFreeBytes = 1'500'000'000'000;
            s.nvmeTotalBytes = 2'000'000'000'000;
        },
        0.25, PopoverColour::Accent, u"1.5 TB free"_s, u"500 GB used of 2 TB"_s },
    { "NotMountedIgnoresTheSizes",
        [](ServiceStatus &s) {
            s.mounted = false;
            s.nvmeFreeBytes = 1;
            s.nvmeTotalBytes = 2;
        },
        0, PopoverColour::Secondary, u"\u2014"_s, u"Not mounted"_s },
    { "MarkerMissingIsNotMounted",
        [](ServiceStatus &s) {
            // The drive is still mounted here; the missing marker alone is enough to drop the
            // figures, although a total is known.
            s.markerOk = false;
            s.nvmeTotalBytes = 2'000'000'000'000;
        },
        0, PopoverColour::Secondary, u"\u2014"_s, u"Not mounted"_s },
};

// A class of its own, although the parameter type is the same as for the internal card, so that
// these rows run through driveCard().
class DriveCardTest : public ::testing::TestWithParam<CardCase>
{
};

TEST_P(DriveCardTest, Figures)
{
    ServiceStatus s = healthy();
    GetParam().change(s);
    expectCard(driveCard(s), u"NVMe"_s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cards, DriveCardTest, ::testing::ValuesIn(kDriveCases),
    [](const ::testing::TestParamInfo<CardCase> &info) { return std::string(info.param.name); });

} // namespace
