/*
 * Chooses recommendations, care plans, actions and sentences from fixed thresholds and word lists.
 * The choices are made by ordered tests in which the first match wins, so moving a test or a
 * keyword group changes results even when its content stays the same. smartPlan() builds its steps
 * first and has planSentence() describe them; containsAny() does the matching for keywordAction().
 * Nothing here keeps changing state, so the functions can run on several threads at once.
 */
#include "Assistant/HeuristicRules.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace HeuristicRules
{

namespace
{

// `words` does not own its array, so a group must not outlive the braced list it was built from.
struct KeywordGroup {
    std::initializer_list<const char16_t *> words;
    SimpleActionID action;
};

// The estimate of a low-space recommendation: the movable apps, plus about 5 GB when old
// snapshots exist.
std::optional<std::int64_t> lowSpaceEstimate(const HomeSignals &home)
{
    // The 5 is added once, however many snapshots there are: 12 GB of apps and 3 snapshots give
    // 17.
    const std::int64_t estimate = home.bigAppGB + (home.snapshotCount > 0 ? 5 : 0);
    // No estimate instead of a zero, so a recommendation never promises 0 GB.
    if (estimate <= 0)
        return std::nullopt;
    return estimate;
}

} // namespace

// Case-sensitive, so callers lower-case the text first and the words must be written in lower
// case. An empty list matches nothing.
bool containsAny(QStringView text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

// The tests run from most to least pressing. A paused state hides everything below it, and a
// missing drive is reported even when the startup disk is nearly full.
Recommendation recommendation(const HomeSignals &home)
{
    if (home.paused)
        return { u"Automatic actions are paused."_s,
            u"Resume them when you're ready, or free up space manually."_s,
            SimpleActionID::FreeUpSpace,
            std::nullopt };
    if (!home.driveConnected)
        return { u"Your external drive isn't connected."_s,
            u"Plug it back in, or set one up to give your Mac one space that's bigger than its disk."_s,
            SimpleActionID::ManageDrive,
            std::nullopt };
    // Must stay ahead of the low-space test, which would otherwise take these cases too. Both
    // limits are inclusive: with limits of 10 and 25, 10 GB free is "almost full", 25 is "getting
    // full" and 26 goes on to the next tests.
    if (home.internalFreeGB <= home.criticalFreeGB)
        return { u"Your startup disk is almost full."_s,
            u"Free up space now to keep your Mac running smoothly."_s,
            SimpleActionID::FreeUpSpace,
            lowSpaceEstimate(home) };
    if (home.internalFreeGB <= home.lowFreeGB)
        return { u"Your startup disk is getting full."_s,
            u"A quick clean-up will give you room to breathe."_s,
            SimpleActionID::FreeUpSpace,
            lowSpaceEstimate(home) };
    // Reached only with enough free space and a connected drive, which the advice to move apps
    // relies on. The same figure appears in the title and as the estimate.
    if (home.bigAppGB >= 20)
        return { u"You could move "_s + QString::number(home.bigAppGB) + u" GB of apps."_s,
            u"Moving large apps to your external drive frees space — they still open normally."_s,
            SimpleActionID::ReviewApps,
            home.bigAppGB };
    // Four snapshots or fewer are not worth a recommendation of their own, though even one raises
    // the low-space estimate.
    if (home.snapshotCount >= 5)
        return { u"Old backups are holding space."_s,
            u"Reclaim space macOS is keeping from past local backups."_s,
            SimpleActionID::ReclaimSnapshots,
            std::nullopt };
    return { u"Everything's in its place."_s,
        u"Your Mac, drives, and cloud are working as one — and in sync across your devices. Move, sync, or reclaim any time."_s,
        SimpleActionID::AllGood,
        std::nullopt };
}

std::optional<SimpleActionID> keywordAction(const QString &text)
{
    const QString q = text.toLower();
    // Words that suggest asking about or removing something that exists. They matter only for the
    // backup wording below, where they overrule a destination.
    const bool lookUp = containsAny(q,
        { u"what",
            u"which",
            u"where",
            u"how much",
            u"how many",
            u"biggest",
            u"largest",
            u"large",
            u"huge",
            u"old",
            u"stale",
            u"taking",
            u"holding",
            u"using",
            u"hogging",
            u"eating",
            u"clear",
            u"remove",
            u"delete",
            u"reclaim",
            u"free up",
            u"show",
            u"list",
            u"find",
            u"are there",
            u"is there" });
    // Settles clear snapshot wording before the general "backup" test below, which also matches
    // "local backup" and "old backup".
    if (containsAny(q, { u"snapshot", u"time machine", u"local backup", u"old backup" }))
        return SimpleActionID::ReclaimSnapshots;
    if (containsAny(q, { u"backup", u"backups", u"back up", u"back-up" })) {
        const bool destination = containsAny(q,
            { u"back up to",
                u"backup to",
                u"back-up to",
                u"to a drive",
                u"to another",
                u"to a disk",
                u"to an external",
                u"to my drive",
                u"spare drive",
                u"spare disk",
                u"second drive",
                u"external drive",
                u"make a backup",
                u"create a backup",
                u"clone" });
        return destination && !lookUp ? SimpleActionID::BackUp : SimpleActionID::ReclaimSnapshots;
    }
    // Specific phrases stand before the general words they contain: "google drive" must come
    // before "drive", and "cloud transfer" before "cloud". Topics also come before question words,
    // so "what apps are biggest" gives ReviewApps and not WhatsUsingSpace. Add a new group with
    // both in mind.
    static const std::initializer_list<KeywordGroup> groups = {
        { { u"clone", u"copy everything", u"spare drive" }, SimpleActionID::BackUp },
        { { u"free", u"clean", u"junk", u"cache", u"tidy", u"speed up", u"room" }, SimpleActionID::FreeUpSpace },
        { { u"app", u"application", u"move app", u"xcode", u"program" }, SimpleActionID::ReviewApps },
        { { u"icloud",
              u"dropbox",
              u"google drive",
              u"onedrive",
              u"cloud storage",
              u"offload cloud",
              u"optimise cloud",
              u"optimize cloud" },
            SimpleActionID::OptimizeCloud },
        { { u"transfer to", u"switch drive", u"new drive", u"bigger drive", u"move to a new drive", u"change drive" },
            SimpleActionID::ManageDrive },
        { { u"both drives", u"browse", u"tier", u"two pane", u"two-pane" }, SimpleActionID::BrowseTier },
        { { u"what", u"where", u"using space", u"biggest", u"hog", u"large file", u"taking up", u"what's taking" },
            SimpleActionID::WhatsUsingSpace },
        { { u"sync", u"upload", u"download", u"cloud transfer", u"rclone" }, SimpleActionID::CloudTransfers },
        { { u"history", u"over time", u"chart", u"graph", u"trend" }, SimpleActionID::UsageHistory },
        { { u"drive", u"disk", u"external", u"nvme" }, SimpleActionID::ManageDrive },
        { { u"cloud", u"online" }, SimpleActionID::OptimizeCloud },
    };
    for (const KeywordGroup &group : groups) {
        if (containsAny(q, group.words))
            return group.action;
    }
    return std::nullopt;
}

SmartPlan smartPlan(const HomeSignals &home)
{
    SmartPlan plan;
    // This step is unconditional, so a plan is never empty and its subtitle always names at least
    // one thing.
    plan.steps.push_back(CareStep::run(SimpleActionID::FreeUpSpace));
    if (home.snapshotCount > 0)
        plan.steps.push_back(CareStep::run(SimpleActionID::ReclaimSnapshots));
    if (home.cloudAccountCount > 0)
        plan.steps.push_back(CareStep::run(SimpleActionID::OptimizeCloud));

    // Offered beside the plan and not part of its steps, so they do not appear in the subtitle.
    plan.suggestedActions = { SimpleActionID::ReviewApps, SimpleActionID::WhatsUsingSpace, SimpleActionID::BrowseTier };
    if (home.cloudAccountCount > 0)
        plan.suggestedActions.push_back(SimpleActionID::CloudTransfers);
    plan.suggestedActions.push_back(SimpleActionID::UsageHistory);

    // The title is picked after the steps are complete, because one case depends on their number.
    // A missing drive takes precedence over low space.
    if (!home.driveConnected)
        plan.title = u"Let's tidy up your Mac"_s;
    else if (home.internalFreeGB <= home.criticalFreeGB || home.internalFreeGB <= home.lowFreeGB)
        plan.title = u"Let's free up space now"_s;
    else if (plan.steps.size() == 1)
        plan.title = u"A quick tune-up"_s;
    else
        plan.title = u"Recommended for you"_s;
    plan.subtitle = planSentence(plan.steps);
    return plan;
}

// A step's kind decides which of its fields is read: the category for a reclaim step, the action
// for the others. Phrases follow the order of the steps, and repeated steps are not merged.
QString planSentence(const std::vector<CareStep> &steps)
{
    QStringList phrases;
    for (const CareStep &step : steps) {
        if (step.kind == CareStep::Kind::Reclaim) {
            switch (step.category) {
            case ReclaimCategory::Devcaches:
                phrases << u"clear developer and package caches"_s;
                break;
            case ReclaimCategory::Syslog:
                phrases << u"clear system and log clutter"_s;
                break;
            case ReclaimCategory::Trash:
                phrases << u"empty old items from your Trash"_s;
                break;
            }
            continue;
        }
        switch (step.action) {
        case SimpleActionID::FreeUpSpace:
            phrases << u"clear caches and rarely-used files"_s;
            break;
        case SimpleActionID::ReclaimSnapshots:
            phrases << u"reclaim space from old local backups"_s;
            break;
        case SimpleActionID::OptimizeCloud:
            phrases << u"keep cloud files online-only"_s;
            break;
        // Other actions add no phrase. If no step adds one, the general sentence below is used, as
        // it is for an empty list.
        default:
            break;
        }
    }
    if (phrases.isEmpty())
        return u"Give your Mac a quick tidy-up."_s;
    if (phrases.size() == 1)
        return u"I'll "_s + phrases.front() + u'.';
    const QString last = phrases.takeLast();
    return u"I'll "_s + phrases.join(u", "_s) + u" and "_s + last + u'.';
}

QString trendLine(const TrendFacts &facts)
{
    // One positive reading is enough to go on, so a start at 0 GB and an end at 40 GB is reported
    // as 40 GB freed.
    if (facts.days <= 0 || (facts.latestFreeGB <= 0 && facts.earliestFreeGB <= 0))
        return u"We'll show how your space changes as Velmora gathers a little history."_s;
    const QString period =
        facts.days == 1 ? u"the last day"_s : u"the last "_s + QString::number(facts.days) + u" days"_s;
    // Positive means more free space now than at the start. From 120 GB to 95 GB over 7 days the
    // change is -25, worded as about 25 GB more used over the last 7 days.
    const std::int64_t change = facts.latestFreeGB - facts.earliestFreeGB;
    const std::int64_t magnitude = change < 0 ? -change : change;
    // A difference of 1 GB in either direction counts as steady, so the smallest change reported
    // is 2 GB.
    if (magnitude <= 1)
        return u"Your free space on "_s + facts.placeName + u" has held steady over "_s + period + u'.';
    if (change < 0)
        return u"You've used about "_s + QString::number(magnitude) + u" GB more on "_s + facts.placeName + u" over "_s
            + period + u" — Quillo can win some back."_s;
    return u"You've freed about "_s + QString::number(magnitude) + u" GB on "_s + facts.placeName + u" over "_s + period
        + u". Nice work."_s;
}

} // namespace HeuristicRules
