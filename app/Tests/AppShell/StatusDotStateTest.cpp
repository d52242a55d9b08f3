/*
 * Checks the status dot in two steps: which state statusDotState picks from the installed flag, an
 * optional service status and the disk access flag, and which colour and blink statusDotLook gives
 * that state when busy and when idle. The first part runs a table through a parameterized test,
 * with status() building the readings. The second walks its own table and asks for both looks of a
 * state.
 */
#include "AppShell/StatusDotState.h"

#include <ostream>

#include <gtest/gtest.h>

namespace
{

struct DotCase {
    const char *name;
    bool installed;
    std::optional<ServiceStatus> status;
    bool fullDiskAccess;
    StatusDotState expected;

    // googletest finds this by argument lookup and prints the case name; without it a failure
    // would show the raw bytes of the struct.
    friend void PrintTo(const DotCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The thresholds are fixed at 40 and 15, so a case varies only the free space around them: 41 is
// healthy, 40 and 20 are low, 15 and 0 are critical.
ServiceStatus status(bool mounted, bool marker, std::int64_t freeGb, bool paused = false)
{
    ServiceStatus s;
    s.mounted = mounted;
    s.markerOk = marker;
    s.paused = paused;
    s.internalFreeGb = freeGb;
    s.lowSpaceWarnGb = 40;
    s.lowSpaceCriticalGb = 15;
    return s;
}

// Several rows meet more than one condition, to fix the order of the checks. With 20 free and no
// disk access, both LowSpace and NeedsFullDiskAccess could apply, and LowSpace is expected.
const DotCase kDotCases[] = {
    { "NotInstalledWinsOverEverything", false, status(true, true, 100), true, StatusDotState::NotInstalled },
    { "NotInstalledWithoutStatus", false, std::nullopt, true, StatusDotState::NotInstalled },
    { "NoStatusRead", true, std::nullopt, true, StatusDotState::NoStatus },
    { "PausedBeforeTheMissingDrive", true, status(false, false, 1, true), true, StatusDotState::Paused },
    { "PausedOnAHealthyDrive", true, status(true, true, 100, true), true, StatusDotState::Paused },
    { "MarkerFalseIsDriveMissingWhateverTheSpace", true, status(true, false, 1), true, StatusDotState::DriveMissing },
    { "NotMountedIsDriveMissing", true, status(false, true, 100), true, StatusDotState::DriveMissing },
    { "FreeEqualToWarnIsLow", true, status(true, true, 40), true, StatusDotState::LowSpace },
    { "FreeJustAboveWarnIsHealthy", true, status(true, true, 41), true, StatusDotState::Healthy },
    { "FreeEqualToCriticalIsCritical", true, status(true, true, 15), true, StatusDotState::CriticalSpace },
    { "FreeBelowCriticalIsCritical", true, status(true, true, 0), true, StatusDotState::CriticalSpace },
    { "LowSpaceBeforeMissingAccess", true, status(true, true, 20), false, StatusDotState::LowSpace },
    { "HealthyWithoutAccessAsksForIt", true, status(true, true, 100), false, StatusDotState::NeedsFullDiskAccess },
};

class StatusDotStateTest : public ::testing::TestWithParam<DotCase>
{
};

TEST_P(StatusDotStateTest, FirstMatchWins)
{
    const DotCase &c = GetParam();
    EXPECT_EQ(statusDotState(c.status, c.installed, c.fullDiskAccess), c.expected);
}

// The case name becomes part of the test name, so it has to be unique and without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(Cases,
    StatusDotStateTest,
    ::testing::ValuesIn(kDotCases),
    [](const ::testing::TestParamInfo<DotCase> &info) { return std::string(info.param.name); });

TEST(StatusDotLookTest, ColourAndBlinkPerStateBusyAndIdle)
{
    using Colour = StatusDotLook::Colour;
    struct Row {
        StatusDotState state;
        std::optional<StatusDotLook> busy;
        std::optional<StatusDotLook> idle;
    };
    const Row rows[] = {
        { StatusDotState::Healthy, StatusDotLook { Colour::Green, true }, std::nullopt },
        { StatusDotState::NoStatus, StatusDotLook { Colour::Green, true }, std::nullopt },
        { StatusDotState::LowSpace, StatusDotLook { Colour::Orange, false }, StatusDotLook { Colour::Orange, false } },
        { StatusDotState::Paused, StatusDotLook { Colour::Orange, false }, StatusDotLook { Colour::Orange, false } },
        { StatusDotState::NeedsFullDiskAccess, StatusDotLook { Colour::Yellow, false },
            StatusDotLook { Colour::Yellow, false } },
        { StatusDotState::CriticalSpace, StatusDotLook { Colour::Red, false }, StatusDotLook { Colour::Red, false } },
        { StatusDotState::DriveMissing, StatusDotLook { Colour::Red, false }, StatusDotLook { Colour::Red, false } },
        { StatusDotState::NotInstalled, std::nullopt, std::nullopt },
    };
    for (const Row &row : rows) {
        // Names the failing row by the number of its state, since the loop shares one assertion
        // line.
        SCOPED_TRACE(static_cast<int>(row.state));
        EXPECT_EQ(statusDotLook(row.state, true), row.busy);
        EXPECT_EQ(statusDotLook(row.state, false), row.idle);
    }
}

} // namespace
