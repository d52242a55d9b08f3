// The window's rules that need no drive: labels, shortened paths, snapshot groups and the
// checkpoint sentence.
#include "RestorePoints/TimeMachineWindowState.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Each trigger is checked by two routes: triggerLabel directly, and title on a point that has only
// its trigger set. With no summary to show, title falls back to the trigger's label, so a
// FreeUpSpace point without a summary is titled "Free Up Space".
TEST(TimeMachineWindowStateTest, EveryTriggerHasItsLabel)
{
    const struct {
        RestoreTrigger trigger;
        QString label;
    } cases[] = {
        { RestoreTrigger::Tier, u"Moved files"_s },
        { RestoreTrigger::AppMove, u"Moved an app"_s },
        { RestoreTrigger::Offload, u"Offloaded an app"_s },
        { RestoreTrigger::MoveBack, u"Moved items back"_s },
        { RestoreTrigger::SmartCare, u"Quillo run"_s },
        { RestoreTrigger::AutoSync, u"Auto-sync"_s },
        { RestoreTrigger::FreeUpSpace, u"Free Up Space"_s },
        { RestoreTrigger::Manual, u"Manual checkpoint"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.trigger).toStdString());
        EXPECT_EQ(TimeMachineWindowState::triggerLabel(c.trigger), c.label);
        RestorePoint point;
        point.trigger = c.trigger;
        EXPECT_EQ(TimeMachineWindowState::title(point), c.label) << "an empty summary";
    }
}

// The home path is replaced as plain text, not folder by folder. That is why "/Users/owner2/a"
// becomes "~2/a", and why a match in the middle of a path loses its leading slash:
// "/Volumes/NVMe/Users/owner/Music" turns into "/Volumes/NVMe~/Music".
TEST(TimeMachineWindowStateTest, TheHomePathIsShortenedWhereverItOccurs)
{
    const QString home = u"/Users/owner"_s;
    const struct {
        const char *name;
        QString path;
        QString shown;
    } cases[] = {
        { "inside", u"/Users/owner/Documents"_s, u"~/Documents"_s },
        { "the home itself", u"/Users/owner"_s, u"~"_s },
        { "elsewhere", u"/Volumes/NVMe/Documents"_s, u"/Volumes/NVMe/Documents"_s },
        { "twice", u"/Users/owner/backup/Users/owner/x"_s, u"~/backup~/x"_s },
        { "not only at the start", u"/Volumes/NVMe/Users/owner/Music"_s, u"/Volumes/NVMe~/Music"_s },
        { "a longer name that begins like it", u"/Users/owner2/a"_s, u"~2/a"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeMachineWindowState::abbreviatedPath(c.path, home), c.shown);
    }
    // A home of "/" shortens nothing. Replacing it like other homes would turn both slashes into
    // tildes and give "~etc~x".
    EXPECT_EQ(TimeMachineWindowState::abbreviatedPath(u"/etc/x"_s, u"/"_s), u"/etc/x"_s);
}

TEST(TimeMachineWindowStateTest, CopiedFilesGroupByExactNameInNameOrder)
{
    RestorePointConfig config;
    // The two "b" files are not next to each other, so grouping has to gather them by name: 5 + 1
    // gives a group of 2 files and 6. "B" stays apart because the match is case-sensitive.
    config.copiedFiles = {
        { u"/h/z"_s, u"z"_s, 5, u"b"_s },
        { u"/h/a"_s, u"a"_s, 10, u"B"_s },
        { u"/h/c"_s, u"c"_s, 1, u"b"_s },
        { u"/h/d"_s, u"d"_s, 2, u"Settings"_s },
    };
    const std::vector<TimeMachineWindowState::ConfigGroup> groups = TimeMachineWindowState::groupedConfigFiles(config);
    // Names sort by character code, so capitals come before small letters: "B", "Settings", then
    // "b".
    const std::vector<TimeMachineWindowState::ConfigGroup> expected {
        { u"B"_s, 1, 10 },
        { u"Settings"_s, 1, 2 },
        { u"b"_s, 2, 6 },
    };
    EXPECT_EQ(groups, expected);
    // Only the text up to the bracket is compared, which pins the singular and plural wording but
    // leaves the formatted size open.
    EXPECT_TRUE(TimeMachineWindowState::groupCountText(groups[0]).startsWith(u"· 1 file saved ("_s));
    EXPECT_TRUE(TimeMachineWindowState::groupCountText(groups[2]).startsWith(u"· 2 files saved ("_s));
    EXPECT_TRUE(TimeMachineWindowState::groupedConfigFiles({}).empty());
}

TEST(TimeMachineWindowStateTest, CheckpointSentences)
{
    // A negative count reads the same as zero, and only 1 takes the singular "item".
    const struct {
        int saved;
        QString message;
    } cases[] = {
        { -1, u"There’s nothing on your fast drive to checkpoint yet — move some folders or apps first."_s },
        { 0, u"There’s nothing on your fast drive to checkpoint yet — move some folders or apps first."_s },
        { 1, u"Saved a restore point of 1 moved item."_s },
        { 5, u"Saved a restore point of 5 moved items."_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeMachineWindowState::checkpointMessage(c.saved), c.message) << c.saved;
}

TEST(TimeMachineWindowStateTest, ItemNotesAndSizes)
{
    RestorePoint point;
    RestorePointItem item;
    item.sizeKB = 3'000'000'000; // past 32 bits once in bytes
    point.items.push_back(item);
    // The first item is already in the point as its own copy, so these changes shape only the
    // second one.
    item.reversible = false;
    item.sizeKB = 1;
    point.items.push_back(item);
    // The sum is 3,000,000,001 KB, or 3,072,000,001,024 bytes, so both the adding and the
    // multiplying need 64 bits.
    EXPECT_EQ(TimeMachineWindowState::totalBytes(point), 3'000'000'001LL * 1024);
    EXPECT_EQ(TimeMachineWindowState::itemNote(point.items[0]), QString());
    EXPECT_EQ(TimeMachineWindowState::itemNote(point.items[1]), u"· can’t roll back"_s);
    // A reason takes the place of the stock note instead of being added to it: "· can’t roll back"
    // becomes "· Gone.".
    point.items[1].reason = u"Gone."_s;
    EXPECT_EQ(TimeMachineWindowState::itemNote(point.items[1]), u"· Gone."_s);
}

} // namespace
