// The status headline's rule over every case the service's state can be in, and the lines
// the header shows over it.
#include "SimpleHome/StatusHeadline.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

using Tone = StatusHeadline::Tone;

// Builds a status from the fields these tests vary. With the default levels a case names only its
// free space: 21 is judged against a warning at 50 and a critical level at 20. The disk's total is
// left as ServiceStatus sets it, so a case that depends on the disk's size has to go through
// onDisk.
ServiceStatus status(
    bool mounted, bool marker, bool paused, std::int64_t free, std::int64_t warn = 50, std::int64_t critical = 20)
{
    ServiceStatus s;
    s.mounted = mounted;
    s.markerOk = marker;
    s.paused = paused;
    s.internalFreeGb = free;
    s.lowSpaceWarnGb = warn;
    s.lowSpaceCriticalGb = critical;
    return s;
}

// Takes the status by value and returns the changed copy, so it can wrap a status() call inside a
// table row.
ServiceStatus onDisk(ServiceStatus s, std::int64_t totalGB)
{
    s.internalTotalGb = totalGB;
    return s;
}

// The expected titles, spelled out here rather than taken from StatusHeadline, so a change of
// wording there fails the tests. The set-up and almost-full titles serve both tests.
const QString kSetUp = u"Getting set up\u2026"_s;
const QString kPaused = u"Automatic actions are paused."_s;
const QString kAlmostFull = u"Your startup disk is almost full."_s;
const QString kGettingFull = u"Your startup disk is getting full."_s;
const QString kGood = u"Your Mac is in good shape."_s;
const QString kNoDrive = u"Your external drive isn't connected."_s;

// The rows that meet two conditions at once fix the order: paused beats a missing drive and a full
// disk, and a missing drive beats a full disk. Reordering the rules breaks those rows even where
// each rule alone still holds.
TEST(StatusHeadlineTest, TheFirstRuleThatAppliesDecidesColourAndLines)
{
    struct Case {
        const char *name;
        bool installed;
        bool loaded;
        // Empty stands for a status not read yet, which gives the set-up lines even when the
        // service is installed and loaded.
        std::optional<ServiceStatus> status;
        Tone tone;
        QString title;
    };
    // Both levels are inclusive: 20 is red and 21 orange, 50 is orange and 51 green. The same
    // comparison covers zero levels, where 0 free is red but 3 is green. On a 1000 GB disk the
    // shares are 100 and 50, which replace the lower 40 and 15. On a 100 GB disk they are only 10
    // and 5, so the given 50 stands and 21 is orange.
    const std::vector<Case> cases = {
        { "no status read yet", true, true, std::nullopt, Tone::Secondary, kSetUp },
        { "not installed", false, true, status(true, true, false, 200), Tone::Secondary, kSetUp },
        { "installed, not loaded", true, false, status(true, true, false, 200), Tone::Secondary, kSetUp },
        { "paused", true, true, status(true, true, true, 200), Tone::Orange, kPaused },
        { "paused wins over a missing drive", true, true, status(false, false, true, 200), Tone::Orange, kPaused },
        { "paused wins over a full disk", true, true, status(true, true, true, 1), Tone::Orange, kPaused },
        { "below the critical level", true, true, status(true, true, false, 19), Tone::Red, kAlmostFull },
        { "at the critical level", true, true, status(true, true, false, 20), Tone::Red, kAlmostFull },
        { "one above the critical level", true, true, status(true, true, false, 21), Tone::Orange, kGettingFull },
        { "at the warning level", true, true, status(true, true, false, 50), Tone::Orange, kGettingFull },
        { "one above the warning level", true, true, status(true, true, false, 51), Tone::Green, kGood },
        { "drive not mounted", true, true, status(false, true, false, 200), Tone::Red, kNoDrive },
        { "mounted without its marker", true, true, status(true, false, false, 200), Tone::Red, kNoDrive },
        { "a full disk without a drive", true, true, status(false, false, false, 1), Tone::Red, kNoDrive },
        { "negative free space", true, true, status(true, true, false, -5), Tone::Red, kAlmostFull },
        { "thresholds missing (0)", true, true, status(true, true, false, 0, 0, 0), Tone::Red, kAlmostFull },
        { "thresholds missing, space free", true, true, status(true, true, false, 3, 0, 0), Tone::Green, kGood },
        { "negative thresholds", true, true, status(true, true, false, 0, -1, -10), Tone::Green, kGood },
        // As the storage watch judges a disk: never by less than a tenth and a twentieth of it.
        { "within a tenth of the disk", true, true, onDisk(status(true, true, false, 100, 40, 15), 1000), Tone::Orange,
            kGettingFull },
        { "within a twentieth of the disk", true, true, onDisk(status(true, true, false, 50, 40, 15), 1000), Tone::Red,
            kAlmostFull },
        { "over a tenth of the disk", true, true, onDisk(status(true, true, false, 101, 40, 15), 1000), Tone::Green,
            kGood },
        { "levels above the disk's shares", true, true, onDisk(status(true, true, false, 21), 100), Tone::Orange,
            kGettingFull },
    };
    for (const Case &c : cases) {
        // Adds the row's name to any failure inside this pass; the EXPECT checks don't stop the
        // loop, so one run reports every failing row.
        SCOPED_TRACE(c.name);
        const StatusHeadline headline = StatusHeadline::of(c.installed, c.loaded, c.status);
        EXPECT_EQ(headline.tone, c.tone);
        EXPECT_EQ(headline.title, c.title);
        // Each row only needs some detail; the exact wording is checked once per outcome after the
        // loop.
        EXPECT_FALSE(headline.detail.isEmpty());
    }
    // The detail lines as the rules write them.
    EXPECT_EQ(StatusHeadline::of(true, true, std::nullopt).detail, u"Velmora is starting."_s);
    EXPECT_EQ(StatusHeadline::of(true, true, status(true, true, false, 20)).detail,
        u"Run Quillo now to keep your Mac running smoothly."_s);
    EXPECT_EQ(StatusHeadline::of(true, true, status(true, true, false, 50)).detail,
        u"A quick Quillo will give you room to breathe."_s);
    EXPECT_EQ(StatusHeadline::of(true, true, status(true, true, false, 90)).detail,
        u"Everything's running smoothly. Run Quillo any time to tidy up."_s);
    EXPECT_EQ(StatusHeadline::of(true, true, status(false, false, false, 90)).detail,
        u"Plug it back in, or set one up to start freeing space."_s);
    // 90 free with a drive would be green, so the paused flag alone brings this line.
    EXPECT_EQ(StatusHeadline::of(true, true, status(true, true, true, 90)).detail,
        u"Resume them in the advanced view when you're ready."_s);
}

// A recommendation wins whether or not the model has loaded. Without one, the loaded flag picks
// between the checking lines and the headline's own.
TEST(StatusHeadlineTest, TheLinesComeFromTheRecommendationThenTheRuleOnceLoaded)
{
    const StatusHeadline red = StatusHeadline::of(true, true, status(true, true, false, 10));
    // Its title and detail differ from the red headline's, so a match shows which source the lines
    // came from.
    const Recommendation rec {
        u"Move Big Apps"_s, u"Three apps could go to the drive."_s, SimpleActionID::ReviewApps, 12
    };
    struct Case {
        const char *name;
        std::optional<Recommendation> rec;
        bool loaded;
        StatusHeadline::Texts texts;
    };
    const std::vector<Case> cases = {
        { "before the model has loaded",
            std::nullopt,
            false,
            { u"Checking your Mac\u2026"_s, u"One moment while I look at your storage."_s } },
        { "loaded without a recommendation", std::nullopt, true, { kAlmostFull, red.detail } },
        { "a recommendation, loaded", rec, true, { rec.title, rec.detail } },
        { "a recommendation before loading", rec, false, { rec.title, rec.detail } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusHeadline::texts(red, c.rec, c.loaded), c.texts);
    }
    // Set up but no status yet: once loaded, the set-up lines.
    const StatusHeadline grey = StatusHeadline::of(true, true, std::nullopt);
    // The parentheses around the braced Texts are needed: the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    EXPECT_EQ(
        StatusHeadline::texts(grey, std::nullopt, true), (StatusHeadline::Texts { kSetUp, u"Velmora is starting."_s }));
}

} // namespace
