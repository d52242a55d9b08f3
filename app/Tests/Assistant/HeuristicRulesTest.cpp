/*
 * Pins the rule-based assistant's visible results: signals, trend facts and typed text go through
 * HeuristicRules, and wording, chosen action and order are compared exactly. The recommendation
 * and plan tables start from one healthy baseline that with() alters in a field or two, so a row
 * shows just the signals that decide its result. Table loops name the current row through
 * SCOPED_TRACE and use non-fatal expectations, so one run reports all failing rows. No state
 * passes between the tests. A changed sentence, limit or rule order in HeuristicRules needs
 * matching changes to the rows here.
 */
#include "Assistant/HeuristicRules.h"

#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A connected drive with room to spare, nothing to move, nothing paused.
HomeSignals healthy()
{
    // Fields not set below keep their HomeSignals defaults. The rows rely on those defaults
    // meaning not paused, and on apps, snapshots and cloud accounts adding nothing by themselves.
    HomeSignals s;
    // 200 GB free is far above 40, the highest free-space limit the rows probe, so no space rule
    // fires unless a row lowers it.
    s.internalFreeGB = 200;
    s.internalTotalGB = 500;
    // This has to be set: a default HomeSignals counts as disconnected, and that rule would hide
    // the space, apps and backups rows.
    s.driveConnected = true;
    return s;
}

// The title is a plain UTF-16 pointer so that u"" literals fit in the table, and it becomes a
// QString only when compared. An estimatedGB of nullopt demands that there is no estimate at all;
// an estimate of 0 would fail.
struct RecommendationCase {
    const char *name;
    HomeSignals home;
    const char16_t *title;
    SimpleActionID action;
    std::optional<std::int64_t> estimatedGB;
};

// The change works on a fresh copy of healthy(), so rows cannot affect one another. An empty
// std::function must not be passed, since calling one throws std::bad_function_call.
HomeSignals with(std::function<void(HomeSignals &)> change)
{
    HomeSignals s = healthy();
    change(s);
    return s;
}

// The rows follow the priority of the rules: paused, disconnected, low space, apps to move, old
// backups, all good. Some rows satisfy two rules at once, so they fail if the order is swapped. On
// this 500 GB disk both space limits are inclusive: 15 GB free is almost full, 40 is getting full,
// and 41 is neither.
TEST(HeuristicRulesTest, EachRecommendationRowAndItsEstimate)
{
    const RecommendationCase cases[] = {
        { "paused and disconnected is the paused row",
            with([](HomeSignals &s) {
                // Both conditions hold here. The paused title and FreeUpSpace must win over
                // ManageDrive, so the pause is looked at before the drive.
                s.paused = true;
                s.driveConnected = false;
            }),
            u"Automatic actions are paused.",
            SimpleActionID::FreeUpSpace,
            std::nullopt },
        { "disconnected comes before low space",
            with([](HomeSignals &s) {
                // 1 GB free would count as almost full if the drive were connected, so this row
                // fails if space is tested first.
                s.driveConnected = false;
                s.internalFreeGB = 1;
            }),
            u"Your external drive isn't connected.",
            SimpleActionID::ManageDrive,
            std::nullopt },
        { "free equal to critical is almost full",
            with([](HomeSignals &s) { s.internalFreeGB = 15; }),
            u"Your startup disk is almost full.",
            SimpleActionID::FreeUpSpace,
            std::nullopt },
        { "free equal to low is getting full",
            with([](HomeSignals &s) { s.internalFreeGB = 40; }),
            u"Your startup disk is getting full.",
            SimpleActionID::FreeUpSpace,
            std::nullopt },
        { "low space with 12 GB of apps and 2 snapshots estimates 17",
            with([](HomeSignals &s) {
                // 30 lies above 15 and within 40, hence getting full. The estimate is 12 GB of
                // apps plus 5 for the snapshots, which makes 17. The 5 is a flat amount and not a
                // figure per snapshot, as the next row gets the same 5 from a single one.
                s.internalFreeGB = 30;
                s.bigAppGB = 12;
                s.snapshotCount = 2;
            }),
            u"Your startup disk is getting full.",
            SimpleActionID::FreeUpSpace,
            17 },
        { "almost full with only snapshots estimates 5",
            with([](HomeSignals &s) {
                // With no apps to add, the flat 5 for snapshots is the whole estimate.
                s.internalFreeGB = 3;
                s.snapshotCount = 1;
            }),
            u"Your startup disk is almost full.",
            SimpleActionID::FreeUpSpace,
            5 },
        { "one GB above low goes on to the later rows",
            with([](HomeSignals &s) {
                // 41 is one past the low limit, so the space rules let go and 20 GB of apps is
                // enough for the apps row. Its estimate is the size of the apps alone.
                s.internalFreeGB = 41;
                s.bigAppGB = 20;
            }),
            u"You could move 20 GB of apps.",
            SimpleActionID::ReviewApps,
            20 },
        { "19 GB of apps with 6 snapshots is the backups row",
            with([](HomeSignals &s) {
                // 19 GB just misses the apps row that 20 GB reaches, which lets 6 snapshots
                // decide. This row carries no estimate, although snapshots do add to the one given
                // for low space.
                s.bigAppGB = 19;
                s.snapshotCount = 6;
            }),
            u"Old backups are holding space.",
            SimpleActionID::ReclaimSnapshots,
            std::nullopt },
        { "4 snapshots and 10 GB of apps is all good",
            with([](HomeSignals &s) {
                // Neither signal is strong enough alone, and they are not added together: 10 GB is
                // short of the 20 for apps, and 4 snapshots are too few where 6 are enough.
                s.bigAppGB = 10;
                s.snapshotCount = 4;
            }),
            u"Everything's in its place.",
            SimpleActionID::AllGood,
            std::nullopt },
    };
    for (const RecommendationCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Recommendation r = HeuristicRules::recommendation(c.home);
        EXPECT_EQ(r.title, QString::fromUtf16(c.title));
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.estimatedGB, c.estimatedGB);
        // The detail text only has to be present in these rows. The next test pins one detail word
        // for word.
        EXPECT_FALSE(r.detail.isEmpty());
    }
}

// The disconnected rule comes before the space rules, so the result does not hang on which
// free-space numbers a default HomeSignals holds.
TEST(HeuristicRulesTest, TheMissingStatusDefaultsRecommendTheDrive)
{
    // What the home screen hands over before the service has reported anything.
    const Recommendation r = HeuristicRules::recommendation(HomeSignals {});
    EXPECT_EQ(r.title, u"Your external drive isn't connected."_s);
    EXPECT_EQ(r.detail, u"Plug it back in, or set one up to give your Mac one space that's bigger than its disk."_s);
}

// Steps and suggestions are compared as vectors, so their length and order are part of what a row
// fixes, not just their members.
struct PlanCase {
    const char *name;
    HomeSignals home;
    const char16_t *title;
    std::vector<CareStep> steps;
    std::vector<SimpleActionID> suggested;
    const char16_t *subtitle;
};

// FreeUpSpace leads in all rows; snapshots add ReclaimSnapshots and cloud accounts add
// OptimizeCloud after it. The title is picked separately: a disconnected drive first, then low
// space, then more than one step, and otherwise the quick tune-up. Cloud accounts also put
// CloudTransfers into the suggestions, just before UsageHistory.
TEST(HeuristicRulesTest, CarePlans)
{
    using A = SimpleActionID;
    const PlanCase cases[] = {
        { "healthy with nothing else is a quick tune-up",
            healthy(),
            u"A quick tune-up",
            { CareStep::run(A::FreeUpSpace) },
            { A::ReviewApps, A::WhatsUsingSpace, A::BrowseTier, A::UsageHistory },
            u"I'll clear caches and rarely-used files." },
        { "disconnected drive tidies up whatever the space",
            with([](HomeSignals &s) {
                // 2 GB would give the urgent title on a connected drive. Here the missing drive
                // takes the title, while steps and suggestions stay those of the healthy row.
                s.driveConnected = false;
                s.internalFreeGB = 2;
            }),
            u"Let's tidy up your Mac",
            { CareStep::run(A::FreeUpSpace) },
            { A::ReviewApps, A::WhatsUsingSpace, A::BrowseTier, A::UsageHistory },
            u"I'll clear caches and rarely-used files." },
        { "low space with snapshots and cloud has all three steps",
            with([](HomeSignals &s) {
                // 40 is still low, as the limit is inclusive. Being paused changes nothing in a
                // plan, unlike in a recommendation, where it comes first. The snapshot step does
                // not need many snapshots either: the next row gets it with one.
                s.internalFreeGB = 40;
                s.snapshotCount = 3;
                s.cloudAccountCount = 2;
                s.paused = true;
            }),
            u"Let's free up space now",
            { CareStep::run(A::FreeUpSpace), CareStep::run(A::ReclaimSnapshots), CareStep::run(A::OptimizeCloud) },
            { A::ReviewApps, A::WhatsUsingSpace, A::BrowseTier, A::CloudTransfers, A::UsageHistory },
            u"I'll clear caches and rarely-used files, reclaim space from old local backups and keep cloud files "
            u"online-only." },
        { "two steps with room is recommended",
            with([](HomeSignals &s) { s.snapshotCount = 1; }),
            u"Recommended for you",
            { CareStep::run(A::FreeUpSpace), CareStep::run(A::ReclaimSnapshots) },
            { A::ReviewApps, A::WhatsUsingSpace, A::BrowseTier, A::UsageHistory },
            u"I'll clear caches and rarely-used files and reclaim space from old local backups." },
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPlan plan = HeuristicRules::smartPlan(c.home);
        EXPECT_EQ(plan.title, QString::fromUtf16(c.title));
        EXPECT_EQ(plan.steps, c.steps);
        EXPECT_EQ(plan.suggestedActions, c.suggested);
        EXPECT_EQ(plan.subtitle, QString::fromUtf16(c.subtitle));
    }
}

// The sentence is joined from one phrase per step, with commas between and a plain "and" before
// the last. Steps without a phrase are left out before joining.
TEST(HeuristicRulesTest, PlanSentences)
{
    using A = SimpleActionID;
    EXPECT_EQ(HeuristicRules::planSentence({}), u"Give your Mac a quick tidy-up."_s);
    EXPECT_EQ(HeuristicRules::planSentence({ CareStep::run(A::AllGood) }), u"Give your Mac a quick tidy-up."_s);
    // Four steps give three phrases: ReviewApps adds none and must leave no stray comma where it
    // stood.
    EXPECT_EQ(HeuristicRules::planSentence({ CareStep::reclaim(ReclaimCategory::Trash),
                  CareStep::run(A::ReviewApps),
                  CareStep::reclaim(ReclaimCategory::Devcaches),
                  CareStep::reclaim(ReclaimCategory::Syslog) }),
        u"I'll empty old items from your Trash, clear developer and package caches and clear system and log clutter."_s);
}

// The change is the latest free space minus the earliest. Above 1 GB it is freed, below -1 it is
// used, and from -1 to 1 it holds steady. For 120 and 135 the change is -15, reported as 15 GB
// more used.
TEST(HeuristicRulesTest, TrendSentences)
{
    struct Case {
        const char *name;
        TrendFacts facts;
        const char16_t *sentence;
    };
    const QString mac = u"your Mac"_s;
    // The facts are given as place, latest free GB, earliest free GB and days. The history
    // sentence replaces any figure when the days are zero or negative, or when neither point is
    // above zero. Thus 10 and 80 over 0 days must not be told as 70 GB used, while 0 and 30 over 2
    // days is a real drop of 30. A single day reads "the last day", without a number.
    const Case cases[] = {
        { "drop of 8 GB over 7 days",
            { mac, 42, 50, 7 },
            u"You've used about 8 GB more on your Mac over the last 7 days — Quillo can win some back." },
        { "change of exactly 1 GB over a day holds steady",
            { mac, 51, 50, 1 },
            u"Your free space on your Mac has held steady over the last day." },
        { "a 2 GB rise is freed",
            { mac, 52, 50, 1 },
            u"You've freed about 2 GB on your Mac over the last day. Nice work." },
        { "a 2 GB drop is used",
            { mac, 48, 50, 3 },
            u"You've used about 2 GB more on your Mac over the last 3 days — Quillo can win some back." },
        { "both points zero",
            { mac, 0, 0, 5 },
            u"We'll show how your space changes as Velmora gathers a little history." },
        { "no days", { mac, 10, 80, 0 }, u"We'll show how your space changes as Velmora gathers a little history." },
        { "days below zero", { mac, 10, 80, -3 }, u"We'll show how your space changes as Velmora gathers a little history." },
        { "both points below zero", { mac, -4, -9, 3 }, u"We'll show how your space changes as Velmora gathers a little history." },
        { "the worked example: latest 120, earliest 135, 6 days",
            { mac, 120, 135, 6 },
            u"You've used about 15 GB more on your Mac over the last 6 days — Quillo can win some back." },
        { "a drop of exactly 1 GB holds steady",
            { mac, 49, 50, 4 },
            u"Your free space on your Mac has held steady over the last 4 days." },
        { "no change on a drive over one day",
            { u"External drive"_s, 700, 700, 1 },
            u"Your free space on External drive has held steady over the last day." },
        { "one point zero still counts",
            { mac, 0, 30, 2 },
            u"You've used about 30 GB more on your Mac over the last 2 days — Quillo can win some back." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeuristicRules::trendLine(c.facts), QString::fromUtf16(c.sentence));
    }
}

// Matching ignores case and word boundaries: "happened" contains "app", "bathroom" contains "room"
// and "frontier" contains "tier", and all three find an action. Several texts mention a drive as
// well as a backup, so they also fix which keyword is tried first. Text without a keyword, and
// empty text, gives no action.
TEST(HeuristicRulesTest, KeywordActions)
{
    struct Case {
        const char16_t *text;
        std::optional<SimpleActionID> action;
    };
    using A = SimpleActionID;
    const Case cases[] = {
        { u"How much space do snapshots take?", A::ReclaimSnapshots },
        { u"Is iCloud syncing?", A::OptimizeCloud },
        { u"hello", std::nullopt },
        { u"", std::nullopt },
        { u"back up to my spare drive", A::BackUp },
        { u"back up my Mac to a spare drive", A::BackUp },
        { u"which backups are on my external drive", A::ReclaimSnapshots },
        { u"find my old backups", A::ReclaimSnapshots },
        { u"CLONE everything", A::BackUp },
        { u"What happened?", A::ReviewApps },
        { u"the bathroom", A::FreeUpSpace },
        { u"the frontier", A::BrowseTier },
        { u"show me a chart", A::UsageHistory },
        { u"my nvme", A::ManageDrive },
        { u"go online", A::OptimizeCloud },
        { u"switch drive please", A::ManageDrive },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(HeuristicRules::keywordAction(QString::fromUtf16(c.text)), c.action);
    }
}

TEST(HeuristicRulesTest, ActionKeywordsRoundTripExactlyAndInOrder)
{
    // This is fatal on purpose, because front() and back() below are undefined on an empty
    // container. A new action has to raise the count and keep freeUpSpace first and allGood last.
    ASSERT_EQ(allSimpleActions().size(), 14U);
    EXPECT_EQ(rawKeyword(allSimpleActions().front()), u"freeUpSpace"_s);
    EXPECT_EQ(rawKeyword(allSimpleActions().back()), u"allGood"_s);
    // The round trip also shows that keywords are distinct: if two actions shared one, at least
    // one of them would come back as the other.
    for (SimpleActionID action : allSimpleActions())
        EXPECT_EQ(simpleActionFromKeyword(rawKeyword(action)), action);
    // Keywords are matched exactly, so neither a different case nor a trailing space is forgiven.
    // The category names below are just as strict.
    EXPECT_EQ(simpleActionFromKeyword(u"FreeUpSpace"_s), std::nullopt);
    EXPECT_EQ(simpleActionFromKeyword(u"freeUpSpace "_s), std::nullopt);
    EXPECT_EQ(reclaimCategoryFromRaw(u"trash"_s), ReclaimCategory::Trash);
    EXPECT_EQ(reclaimCategoryFromRaw(u"Trash"_s), std::nullopt);
    // Equality has to tell the two kinds of step apart, or a plan holding the wrong kind could
    // pass a comparison of steps.
    EXPECT_FALSE(CareStep::run(SimpleActionID::FreeUpSpace) == CareStep::reclaim(ReclaimCategory::Devcaches));
}

} // namespace
