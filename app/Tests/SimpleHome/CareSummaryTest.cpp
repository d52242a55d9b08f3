// The care run's summary sentences, the facts and the fallback text.
#include <gtest/gtest.h>

#include "Platform/UserDefaults.h"
#include "SimpleHome/SmartCareRunner.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using Steps = std::vector<CareStep>;
// Pins the wording SmartCareRunner gives a care run, comparing whole strings, so a changed word or
// comma fails a test. The early tests check the headline, coverage, old-backup and Trash sentences
// alone; the later ones check how summaryTexts joins them into facts and a fallback. Those calls
// take plain numbers and step lists and need no runner object. The last test goes through the
// shared UserDefaults instead, so it sets up a temporary home first.
const CareStep kFreeUp = CareStep::run(SimpleActionID::FreeUpSpace);
const CareStep kSnapshots = CareStep::run(SimpleActionID::ReclaimSnapshots);
const CareStep kCloud = CareStep::run(SimpleActionID::OptimizeCloud);
// A reclaim step names a category where a run step names an action; both kinds mix freely in one
// Steps list.
const CareStep kDev = CareStep::reclaim(ReclaimCategory::Devcaches);
const CareStep kSys = CareStep::reclaim(ReclaimCategory::Syslog);
const CareStep kTrash = CareStep::reclaim(ReclaimCategory::Trash);

TEST(CareSummaryTest, Headlines)
{
    struct Case {
        qint64 moved;
        qint64 freed;
        QString text;
    };
    // Byte counts read in decimal units: 1'500'000'000 is "1.5 GB", where 1024-based units would
    // give 1.4. A zero amount drops its half of the sentence, and negative amounts count as
    // nothing rather than showing a minus sign.
    const Case cases[] = {
        { 0, 0, u"Your Mac was already optimized \u2014 there was nothing to clear."_s },
        { 0, 1'500'000'000, u"Quillo freed about 1.5 GB on this Mac."_s },
        { 2'400'000'000, 0, u"Quillo moved about 2.4 GB to your fast drive."_s },
        { 2'400'000'000, 300'000'000,
            u"Quillo moved about 2.4 GB to your fast drive and freed about 300 MB on this Mac."_s },
        { -5, -5, u"Your Mac was already optimized \u2014 there was nothing to clear."_s },
    };
    for (const Case &c : cases) {
        // Names the failing row by its expected text, since the rows share one assertion.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SmartCareRunner::headline(c.moved, c.freed), c.text);
    }
}

TEST(CareSummaryTest, CoverageNamesEachKindOfStepOnce)
{
    struct Case {
        Steps steps;
        QString text;
    };
    // The sentence's order is fixed, whatever order the steps ran in: the fourth row lists them
    // nearly backwards, with Trash twice, and each kind still appears once in its usual place. The
    // caches clause stands even for an empty list or a lone BackUp step, which adds no words. Two
    // clauses join with "and" alone, three or more with commas and a final ", and".
    const Case cases[] = {
        { {}, u"It cleared caches and rarely-used files."_s },
        { { kFreeUp, kDev, kSys },
            u"It cleared caches and rarely-used files, cleared developer caches, and cleared system and log clutter."_s },
        { { kFreeUp, kSnapshots },
            u"It cleared caches and rarely-used files and reclaimed space from old local backups."_s },
        { { kCloud, kTrash, kTrash, kSnapshots, kSys, kDev, kFreeUp },
            u"It cleared caches and rarely-used files, cleared developer caches, cleared system and log clutter, "
            u"emptied old Trash items, reclaimed space from old local backups, and kept your cloud files "
            u"online-only."_s },
        { { CareStep::run(SimpleActionID::BackUp) }, u"It cleared caches and rarely-used files."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SmartCareRunner::coverageSentence(c.steps), c.text);
    }
}

TEST(CareSummaryTest, BackupsSentenceAndTrashTipStartAtFiftyMegabytes)
{
    // The limit is inclusive: one byte under 50 MB gives nothing, 50 MB exactly gives the
    // sentence. Nothing is nullopt here but an empty string for the Trash tip, so callers test the
    // two differently.
    EXPECT_EQ(SmartCareRunner::backupsSentence(49'999'999), std::nullopt);
    EXPECT_EQ(SmartCareRunner::backupsSentence(50'000'000),
        u"It also tidied about 50 MB of reclaimable space from old local backups \u2014 that space was already "
        u"counted as available, so your free-space figure doesn't change."_s);
    EXPECT_EQ(SmartCareRunner::trashTip(49'999'999), QString());
    EXPECT_EQ(SmartCareRunner::trashTip(3'000'000'000),
        u"You could free about 3 GB more: I left your old Trash alone because \u201conly move, never delete\u201d is "
        u"on \u2014 turn it off in Settings \u2192 Free Up Space and I'll clear it too."_s);
}

TEST(CareSummaryTest, FallbackOfTheWorkedExample)
{
    // The arguments are bytes moved, bytes freed, old backups, old Trash, the steps and the
    // all-time total. The amounts share a number type, so swapping two of them still compiles and
    // shows up just in the text.
    const auto texts = SmartCareRunner::summaryTexts(0, 1'500'000'000, 0, 0, { kFreeUp, kDev }, 12'300'000'000);
    EXPECT_EQ(texts.fallback,
        u"Quillo freed about 1.5 GB on this Mac.\n"
        u"It cleared caches and rarely-used files and cleared developer caches.\n"
        u"Your Mac's in good shape \u2014 that's about 12.3 GB reclaimed all-time. I'll keep it tidy on my own."_s);
    // Each facts line ends with a newline, the last one included, while the fallback has newlines
    // between its lines alone.
    EXPECT_EQ(texts.facts,
        u"Quillo freed about 1.5 GB on this Mac.\n"
        u"It cleared caches and rarely-used files and cleared developer caches.\n"
        u"All-time, Velmora has reclaimed about 12.3 GB on this Mac.\n"_s);
}

TEST(CareSummaryTest, NoAllTimeTotalAndEveryOptionalLine)
{
    // A zero all-time total removes the facts line about it and shortens the fallback's closing
    // sentence, rather than reporting 0 GB. Both 50 MB and 60 MB reach the limit, so both optional
    // lines appear.
    const auto texts = SmartCareRunner::summaryTexts(0, 0, 50'000'000, 60'000'000, { kSnapshots }, 0);
    EXPECT_EQ(texts.facts,
        u"Your Mac was already optimized \u2014 there was nothing to clear.\n"
        u"It cleared caches and rarely-used files and reclaimed space from old local backups.\n"_s
            + *SmartCareRunner::backupsSentence(50'000'000)
            + u"\nAbout 60 MB is sitting in old Trash that was left untouched because the 'only move, never "
              u"delete' setting is on.\n"_s);
    const QStringList lines = texts.fallback.split(u'\n');
    // Fatal on a wrong count, because the at() calls below need five lines. The Trash tip comes
    // after the closing sentence, not beside the backups line.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(2), *SmartCareRunner::backupsSentence(50'000'000));
    EXPECT_EQ(lines.at(3),
        u"Your Mac's in good shape. I'll keep it tidy on my own."_s);
    EXPECT_EQ(lines.at(4), SmartCareRunner::trashTip(60'000'000));
}

TEST(CareSummaryTest, StoredCoverageReadsBackAndMistypedReadsAbsent)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    const QString key = QString::fromUtf16(SmartCareRunner::kLastRunCoverageKey);
    EXPECT_EQ(SmartCareRunner::lastRunCoverage(), std::nullopt);
    // A number under the key is not turned into the text "12"; it reads as if nothing were stored.
    defaults.setValue(key, 12);
    EXPECT_EQ(SmartCareRunner::lastRunCoverage(), std::nullopt);
    defaults.setValue(key, u"It cleared caches and rarely-used files."_s);
    EXPECT_EQ(SmartCareRunner::lastRunCoverage(), u"It cleared caches and rarely-used files."_s);

    // A new runner shows the stored summary; a mistyped one reads as none.
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastSummaryKey), u"Last time."_s);
    EXPECT_EQ(SmartCareRunner().careSummary(), u"Last time."_s);
    defaults.setValue(QString::fromUtf16(SmartCareRunner::kLastSummaryKey), 3.5);
    EXPECT_EQ(SmartCareRunner().careSummary(), QString());
}

} // namespace
