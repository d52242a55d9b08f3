/*
 * Checks how a service status becomes the labelled rows of the popover, and the small rules beside
 * them: when rules may run, how counts and the daily hour are worded, and which sync states count
 * as active. The row table changes one base status per case, builds the full row list and picks
 * out a single row by its label. Separate tests then cover which rows appear and in what order,
 * since the table does not look at the other rows.
 */
#include "Popover/ServiceRows.h"

#include <functional>

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace ServiceRows;

namespace
{

// Leaves the quiet mode, battery, meeting and last run fields unset, so that rows can test what
// their absence means. This status yields four rows.
ServiceStatus base()
{
    ServiceStatus s;
    s.nvmePath = u"/Volumes/NVMe"_s;
    s.mounted = true;
    s.markerOk = true;
    s.autoEnabled = true;
    s.quietHoursBlocked = u"9-19"_s;
    s.idleSecs = 42;
    return s;
}

// Returns the value of the first row with this label. The colour is written only on a match, so a
// caller's starting value survives when the row is missing.
QString valueOf(const QList<StatusRow> &rows, const QString &label, PopoverColour *colour = nullptr)
{
    for (const StatusRow &row : rows) {
        if (row.label == label) {
            if (colour)
                *colour = row.colour;
            return row.value;
        }
    }
    // A text no row is expected to show, so that a missing row cannot pass for one with an empty
    // value.
    return u"<no row>"_s;
}

QStringList labels(const QList<StatusRow> &rows)
{
    QStringList out;
    for (const StatusRow &row : rows)
        out << row.label;
    return out;
}

struct RowCase {
    const char *name;
    std::function<void(ServiceStatus &)> change;
    // Selects the row to compare; the value and colour below belong to that row alone.
    QString label;
    QString value;
    PopoverColour colour;
};

// An absent quiet mode and an unknown one both read as the plain schedule. In the schedule and
// smart modes an active quiet period changes text and colour together.
const RowCase kRowCases[] = {
    { "MountedWithMarker", [](ServiceStatus &) {}, u"NVMe"_s, u"Mounted at /Volumes/NVMe"_s, PopoverColour::Primary },
    { "NotMountedWithMarkerIsDisconnected", [](ServiceStatus &s) { s.mounted = false; }, u"NVMe"_s,
        u"Disconnected"_s, PopoverColour::Red },
    { "MountedWithoutMarker", [](ServiceStatus &s) { s.markerOk = false; }, u"NVMe"_s,
        u"Mounted but marker missing"_s, PopoverColour::Red },
    { "PausedWinsOverDisabled",
        [](ServiceStatus &s) {
            // Both conditions hold at once, and the pause is the one reported.
            s.paused = true;
            s.autoEnabled = false;
        },
        u"Auto-actions"_s, u"Paused"_s, PopoverColour::Orange },
    { "Enabled", [](ServiceStatus &) {}, u"Auto-actions"_s, u"Enabled"_s, PopoverColour::Primary },
    { "MonitorOnly", [](ServiceStatus &s) { s.autoEnabled = false; }, u"Auto-actions"_s,
        u"Disabled (monitor only)"_s, PopoverColour::Primary },
    { "ScheduleWhenModeAbsent", [](ServiceStatus &) {}, u"Quiet hours"_s, u"9-19"_s, PopoverColour::Primary },
    { "ScheduleActiveNow", [](ServiceStatus &s) { s.quietHours = true; }, u"Quiet hours"_s,
        u"9-19  \u2022 active now"_s, PopoverColour::Orange },
    { "UnknownModeReadsAsSchedule", [](ServiceStatus &s) { s.quietMode = u"always"_s; }, u"Quiet hours"_s,
        u"9-19"_s, PopoverColour::Primary },
    { "AlwaysOnColourFollowsQuietHoursAlone",
        [](ServiceStatus &s) {
            // In this mode the text ignores the active quiet hours, but the colour still turns
            // orange because of them.
            s.quietMode = u"always-on"_s;
            s.quietHours = true;
        },
        u"Quiet hours"_s, u"Always on \u2022 never quiet"_s, PopoverColour::Orange },
    { "SmartOkToRun", [](ServiceStatus &s) { s.quietMode = u"smart"_s; }, u"Quiet hours"_s,
        u"Smart \u2022 OK to run"_s, PopoverColour::Primary },
    { "SmartActiveWithoutReasonIsUserBusy",
        [](ServiceStatus &s) {
            // With no reason set, the row falls back to the words "user busy".
            s.quietMode = u"smart"_s;
            s.quietHours = true;
        },
        u"Quiet hours"_s, u"Smart \u2022 active \u2014 user busy"_s, PopoverColour::Orange },
    { "SmartActiveWithAnEmptyReasonStaysEmpty",
        [](ServiceStatus &s) {
            s.quietMode = u"smart"_s;
            s.quietHours = true;
            // Setting an empty reason is not the same as leaving it unset: the fallback words do
            // not appear and the text ends after the dash.
            s.quietReason = QString();
        },
        u"Quiet hours"_s, u"Smart \u2022 active \u2014 "_s, PopoverColour::Orange },
    { "SmartActiveWithReason",
        [](ServiceStatus &s) {
            s.quietMode = u"smart"_s;
            s.quietHours = true;
            s.quietReason = u"battery 12% < 30%"_s;
        },
        u"Quiet hours"_s, u"Smart \u2022 active \u2014 battery 12% < 30%"_s, PopoverColour::Orange },
    { "PowerAllAbsent", [](ServiceStatus &s) { s.quietMode = u"smart"_s; }, u"Power"_s,
        u"\u2014 \u2022 on AC \u2022 no meeting"_s, PopoverColour::Secondary },
    { "PowerAllPresent",
        [](ServiceStatus &s) {
            // The Power row exists only in smart mode, so the mode has to be set even though the
            // case is about the battery and the meeting.
            s.quietMode = u"smart"_s;
            s.batteryPct = 57;
            s.onBattery = true;
            s.meetingActive = true;
        },
        u"Power"_s, u"57% \u2022 on battery \u2022 in a meeting"_s, PopoverColour::Secondary },
    { "IdleStaysInSeconds", [](ServiceStatus &s) { s.idleSecs = 3600; }, u"Idle"_s, u"3600s"_s,
        PopoverColour::Secondary },
    { "LastRunVerbatim", [](ServiceStatus &s) { s.lastRun = u"2026-03-01 03:00 (manual)"_s; }, u"Last run"_s,
        u"2026-03-01 03:00 (manual)"_s, PopoverColour::Secondary },
    // Values are shown as text: markup and control characters stay what they are.
    { "MarkupInThePathStaysText", [](ServiceStatus &s) { s.nvmePath = u"/mnt/<b>x</b>\t$(id)"_s; }, u"NVMe"_s,
        u"Mounted at /mnt/<b>x</b>\t$(id)"_s, PopoverColour::Primary },
};

class StatusRowTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(StatusRowTest, ValueAndColour)
{
    const RowCase &c = GetParam();
    ServiceStatus s = base();
    c.change(s);
    // No row in the table expects Accent, so a missing row fails the colour check too.
    PopoverColour colour = PopoverColour::Accent;
    EXPECT_EQ(valueOf(statusRows(s), c.label, &colour), c.value);
    EXPECT_EQ(colour, c.colour);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusRowTest, ::testing::ValuesIn(kRowCases),
    [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

TEST(StatusRowsTest, RowsAppearInOrderOnlyWhenTheirFieldsAsk)
{
    ServiceStatus s = base();
    EXPECT_EQ(labels(statusRows(s)), (QStringList { u"NVMe"_s, u"Auto-actions"_s, u"Quiet hours"_s, u"Idle"_s }));
    // Smart mode alone adds the Power row, with no battery data at all, taking the count from four
    // to five.
    s.quietMode = u"smart"_s;
    EXPECT_EQ(labels(statusRows(s)).size(), 5);
    s.lastRun = u"2026-03-01 03:00 (app-cache)"_s;
    // Compares the order as well: Power goes between Quiet hours and Idle, and Last run comes at
    // the end.
    EXPECT_EQ(labels(statusRows(s)),
        (QStringList { u"NVMe"_s, u"Auto-actions"_s, u"Quiet hours"_s, u"Power"_s, u"Idle"_s, u"Last run"_s }));
}

TEST(StatusRowsTest, RulesRunOnlyUnpausedOnAMountedDriveWithItsMarker)
{
    ServiceStatus s = base();
    EXPECT_TRUE(rulesRunnable(s));
    s.markerOk = false;
    EXPECT_FALSE(rulesRunnable(s));
    // Starting again from the base makes sure each refusal has a single cause.
    s = base();
    s.mounted = false;
    EXPECT_FALSE(rulesRunnable(s));
    s = base();
    s.paused = true;
    EXPECT_FALSE(rulesRunnable(s));
}

TEST(CountersTest, PlainDecimalsWithoutGroupingOrPadding)
{
    ServiceStatus s = base();
    // A count that was never set reads as zero.
    EXPECT_EQ(ruleCountText(s), u"0 rules"_s);
    s.ruleCount = 12345;
    s.appCachePathCount = 7;
    // A single-digit hour is printed without a leading zero, as 3:00.
    s.autoRelocateHour = 3;
    EXPECT_EQ(ruleCountText(s), u"12345 rules"_s);
    EXPECT_EQ(appCountText(s), u"7 apps"_s);
    EXPECT_EQ(dailyRunText(s), u"Daily run at 3:00"_s);
    s.autoRelocateHour = 23;
    EXPECT_EQ(dailyRunText(s), u"Daily run at 23:00"_s);
}

TEST(SyncStatesTest, UnfinishedStatesCountAsActive)
{
    // The names must match exactly, including case: "Running" in the second list is not active. A
    // paused or waiting sync is unfinished and so still counts.
    for (const QString &state : { u"queued"_s, u"preparing"_s, u"running"_s, u"paused"_s, u"waiting_for_drive"_s })
        EXPECT_TRUE(isActiveSyncState(state)) << state.toStdString();
    for (const QString &state : { u"completed"_s, u"failed"_s, u"canceled"_s, u"Running"_s, QString() })
        EXPECT_FALSE(isActiveSyncState(state)) << state.toStdString();
    // One unfinished state in the list is enough, wherever it stands.
    EXPECT_FALSE(anyActiveSyncState({ u"completed"_s, u"canceled"_s }));
    EXPECT_TRUE(anyActiveSyncState({ u"canceled"_s, u"paused"_s }));
}

} // namespace
