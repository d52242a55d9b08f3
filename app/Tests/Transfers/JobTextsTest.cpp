// The texts of the job row and detail pane, computed from a job alone.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Transfers/JobTexts.h"

using namespace Qt::StringLiterals;

namespace
{

// Below 60 seconds only seconds show, below 3600 minutes with two-digit seconds, and from there
// hours with two-digit minutes. The hour form drops the seconds: 3725 is 1 hour, 2 minutes and 5
// seconds and reads "1h 02m". Hours do not roll over into days.
TEST(JobTextsTest, DurationsSwitchFormAtTheMinuteAndTheHour)
{
    const std::pair<qint64, const char16_t *> cases[] = {
        { 1, u"1s" }, { 45, u"45s" }, { 59, u"59s" }, { 60, u"1m 00s" }, { 125, u"2m 05s" }, { 3599, u"59m 59s" },
        { 3600, u"1h 00m" }, { 3725, u"1h 02m" }, { 25 * 3600 + 60, u"25h 01m" },
    };
    for (const auto &[seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(JobTexts::durationText(seconds), QString::fromUtf16(text));
    }
}

// An unknown, zero or negative estimate gives an empty text. The bullet is part of the text, so it
// disappears together with the estimate.
TEST(JobTextsTest, AnEtaShowsOnlyFromOneSecond)
{
    const std::pair<std::optional<qint64>, const char16_t *> cases[] = {
        { std::nullopt, u"" }, { 0, u"" }, { -5, u"" }, { 1, u"• ETA 1s" }, { 3600, u"• ETA 1h 00m" },
    };
    for (const auto &[eta, text] : cases) {
        JobProgress progress;
        progress.etaSeconds = eta;
        // The -99 only labels the case without a value in a failure message.
        EXPECT_EQ(JobTexts::etaText(progress), QString::fromUtf16(text)) << eta.value_or(-99);
    }
}

TEST(JobTextsTest, SpeedsAreWholeBytesPerSecondOrADash)
{
    // The dash stands for every speed that is not a positive number fitting a qint64. 9.3e18 is
    // just above that type's largest value, about 9.22e18, and converting such a double to an
    // integer is undefined in C++.
    const std::pair<double, const char16_t *> cases[] = {
        { 0, u"—" },
        { -3, u"—" },
        { std::nan(""), u"—" },
        { std::numeric_limits<double>::infinity(), u"—" },
        { 9.3e18, u"—" },
        { 2'500'000, u"2.5 MB/s" },
        // Truncated, not rounded: 999.9 bytes stay below a kilobyte.
        { 999.9, u"999 bytes/s" },
    };
    for (const auto &[speed, text] : cases) {
        JobProgress progress;
        progress.speedBytesPerSec = speed;
        EXPECT_EQ(JobTexts::speedText(progress), QString::fromUtf16(text)) << speed;
    }
}

TEST(JobTextsTest, TheFractionIsCappedAndEmptyWithoutATotal)
{
    struct Case {
        qint64 done, total;
        double fraction;
    };
    // Without a positive total the fraction is 0, even when bytes have been sent (500 of 0). More
    // sent than expected, 3000 of 1000, stays at 1.
    const Case cases[] = { { 0, 0, 0 }, { 500, 0, 0 }, { 5, -1, 0 }, { 250, 1000, 0.25 }, { 1000, 1000, 1 },
        { 3000, 1000, 1 } };
    for (const Case &c : cases) {
        JobProgress progress;
        progress.bytesTransferred = c.done;
        progress.bytesTotal = c.total;
        EXPECT_DOUBLE_EQ(JobTexts::progressFraction(progress), c.fraction) << c.done << "/" << c.total;
    }
}

TEST(JobTextsTest, BytesAndFilesAreWrittenAsPairs)
{
    JobProgress progress;
    progress.bytesTransferred = 1'200'000'000;
    progress.bytesTotal = 3'400'000'000'000;
    progress.filesTransferred = 12000;
    progress.filesTotal = 34000;
    // A terabyte-sized count stays in GB; file counts carry no grouping.
    EXPECT_EQ(JobTexts::byteText(progress), u"1.2 GB / 3,400 GB"_s);
    EXPECT_EQ(JobTexts::fileText(progress), u"12000 / 34000 files"_s);
    // Compared with byteCount(0) instead of a literal, so this line checks just how the two halves
    // are joined; the wording of zero is fixed by the last check.
    EXPECT_EQ(JobTexts::byteText(JobProgress()), JobTexts::byteCount(0) + u" / "_s + JobTexts::byteCount(0));
    // A job that has sent nothing yet reads as a figure like the others.
    progress.bytesTransferred = 0;
    EXPECT_EQ(JobTexts::byteText(progress), u"0 bytes / 3,400 GB"_s);
}

TEST(JobTextsTest, EveryStateHasItsLabel)
{
    // A new JobState needs a row of its own here, as the loop sees only the states listed.
    const std::pair<JobState, const char16_t *> cases[] = {
        { JobState::Queued, u"Queued" },
        { JobState::Preparing, u"Preparing" },
        { JobState::Running, u"Running" },
        { JobState::Paused, u"Paused" },
        { JobState::Completed, u"Completed" },
        { JobState::Failed, u"Failed" },
        { JobState::Canceled, u"Canceled" },
        { JobState::WaitingForDrive, u"Waiting for drive" },
    };
    for (const auto &[state, label] : cases)
        EXPECT_EQ(JobTexts::stateLabel(state), QString::fromUtf16(label)) << rawValue(state).toStdString();
}

TEST(JobTextsTest, OnlyTheHomePrefixBecomesATilde)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        { u"/home/me/Music", u"~/Music" },
        { u"/home/me", u"~" },
        // The plain prefix test: a sibling whose name starts the same is shortened too.
        { u"/home/meg/x", u"~g/x" },
        { u"/Volumes/Drive/x", u"/Volumes/Drive/x" },
        { u"drive-work:/home/me", u"drive-work:/home/me" },
        { u"", u"" },
    };
    // The home directory is passed in, so the result does not depend on the account that runs the
    // test.
    for (const auto &[path, shown] : cases)
        EXPECT_EQ(JobTexts::homeRelativePath(QString::fromUtf16(path), u"/home/me"_s), QString::fromUtf16(shown));
}

TEST(JobTextsTest, TheLogTailKeepsTheLastTwoHundredLines)
{
    // Of 250 lines the last 200 remain, so the first one shown is number 51.
    QStringList log;
    for (int i = 1; i <= 250; ++i)
        log << u"line %1"_s.arg(i);
    const QStringList shown = JobTexts::logTail(log).split(u'\n');
    ASSERT_EQ(shown.size(), 200);
    EXPECT_EQ(shown.first(), u"line 51"_s);
    EXPECT_EQ(shown.last(), u"line 250"_s);
    // A log below the limit is kept whole, joined by newlines with none at the end.
    EXPECT_EQ(JobTexts::logTail(log.mid(0, 3)), u"line 1\nline 2\nline 3"_s);
    EXPECT_EQ(JobTexts::logTail({}), QString());
}

} // namespace
