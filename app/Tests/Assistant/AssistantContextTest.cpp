// The facts text handed to the language model, line by line from seeded stores.
#include <ctime>

#include <gtest/gtest.h>

#include <QLocale>

#include "Assistant/AssistantContext.h"
#include "QuestionPathFixture.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// Fixes the three things that the text would otherwise take from the machine running the test:
// time zone, locale and present time.
class AssistantContextTest : public QuestionPathFixture
{
protected:
    void SetUp() override
    {
        m_env.set("TZ", u"Europe/Paris"_s);
        // Makes the C library read TZ again, so it must follow the change of the variable.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The example's last run at 11:05 lies three hours before this moment, which gives "about
        // 3 hr. ago".
        m_now = QDateTime(QDate(2025, 6, 6), QTime(14, 5), QTimeZone("Europe/Paris"));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so it is put back for the tests that
        // run after this one.
        QLocale::setDefault(QLocale::c());
    }

    // Builds the sources anew from the fixture's fields on every call, so a test sets its fields
    // first and calls this afterwards.
    QStringList lines()
    {
        const AssistantSources sources(services());
        return assistantContext(sources).split(u'\n');
    }

    ScopedEnvironment m_env;
};

TEST_F(AssistantContextTest, TheExampleMacGivesTheExampleTextLineByLine)
{
    m_status = exampleStatus();
    // The word in brackets decides the wording: it makes this "an automatic scheduled run" and
    // brings in the warning that no figure exists for a single run.
    m_status->lastRun = u"2025-06-06 11:05 (scheduled)"_s;
    m_roots = { { u"iCloud Drive"_s, u"/home/icloud"_s } };
    m_bigApps = { 3, 14 };
    // Bytes in decimal units: 48,200,000,000 divided by a thousand million is 48.2 GB.
    m_lifetime = 48'200'000'000;
    // Figures that are not in the status are worked out: 494 - 120 = 374 GB used, 120 of 494 is
    // 24% free, and 931 - 850 = 81 GB used on the drive. The order of the lines is part of what is
    // checked.
    const QStringList expected = {
        u"Mac internal disk: about 120 GB free of 494 GB total (about 374 GB used, 24% free)."_s,
        u"Disk headroom: plenty of headroom."_s,
        u"External fast drive: connected, about 850 GB free of 931 GB total (about 81 GB used)."_s,
        u"Automatic actions: on."_s,
        u"Automatic-move rules configured: 2."_s,
        u"Automatic scheduled clean-ups: run on their own at around 3 AM."_s,
        u"Connected cloud accounts: 1."_s,
        u"Large apps that could be moved to the fast drive: 3 (about 14 GB)."_s,
        u"Most recent clean-up: about 3 hr. ago, an automatic scheduled run. A per-run freed figure is NOT recorded "
        u"for scheduled runs — cite the all-time total, never a single-run number, for this clean-up."_s,
        u"Total space freed all-time: 48.2 GB — this is the running TOTAL across every clean-up ever, NOT a single "
        u"run; never describe it as the last run."_s,
        u"Nothing is running right now."_s,
        u"Other background activity: nothing else of note recently — just the clean-up above."_s,
        u"System resources right now: Total memory (RAM): about 16 GB. Memory in use: about 61% (normal memory "
        u"pressure). CPU: 10 cores, currently mostly idle. Temperature: normal."_s,
        u"This Mac's name: Office Mac."_s,
        u"This Mac's hardware model identifier: Mac14,9."_s,
        u"This Mac's chip / processor: Apple M2 Pro."_s,
        u"macOS version on this Mac: Version 14.5 (Build 23F79)."_s,
        u"Current date and time on this Mac: Friday, June 6, 2025 at 2:05 PM (time zone Europe/Paris)."_s,
    };
    const QStringList got = lines();
    // Must stop the test on a mismatch, since the loop reads both lists by the same index.
    ASSERT_EQ(got.size(), expected.size()) << got.join(u'\n').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got.at(i), expected.at(i)) << "line " << i + 1;
}

TEST_F(AssistantContextTest, WithoutAStatusTheLoadingLineIsFollowedByTheAccountsLine)
{
    // m_status is left unset, which stands for a status not yet loaded. A lifetime total of 0
    // prints as a dash, not as "0 GB".
    m_lifetime = 0;
    const QStringList got = lines();
    ASSERT_GE(got.size(), 2);
    EXPECT_EQ(got.at(0), u"Storage status is still loading."_s);
    EXPECT_TRUE(got.at(1).startsWith(u"Connected cloud accounts: 0."_s));
    // Lines that need the status must be missing altogether, not filled with zeros.
    for (const QString &line : got) {
        EXPECT_FALSE(line.startsWith(u"External fast drive"_s) || line.startsWith(u"Automatic"_s)) << line.toStdString();
        if (line.startsWith(u"Total space freed all-time: "_s))
            EXPECT_TRUE(line.startsWith(u"Total space freed all-time: — — this is"_s)) << line.toStdString();
    }
}

TEST_F(AssistantContextTest, EdgeFiguresDivideNothingAndPickTheirWords)
{
    // A total of 0 must give 0% and not a division by zero. 15 of 100 is still critical and 16 is
    // the first value that is not, so the limit itself belongs to the lower band. With 900 free of
    // 500 the used figure stops at 0 and does not become -400. Drives with 5 or 10 GB free read as
    // not connected.
    const struct {
        const char *name;
        std::int64_t free, total, drive;
        std::optional<std::int64_t> driveTotal;
        QString disk, headroom, driveLine;
    } cases[] = {
        { "a total of 0", 0, 0, 5, 0, u"Mac internal disk: about 0 GB free of 0 GB total (about 0 GB used, 0% free)."_s,
            u"Disk headroom: critically low."_s, u"External fast drive: not connected right now."_s },
        { "free at the critical level", 15, 100, 10, std::nullopt,
            u"Mac internal disk: about 15 GB free of 100 GB total (about 85 GB used, 15% free)."_s,
            u"Disk headroom: critically low."_s, u"External fast drive: not connected right now."_s },
        { "one above critical", 16, 100, 900, 500,
            u"Mac internal disk: about 16 GB free of 100 GB total (about 84 GB used, 16% free)."_s,
            u"Disk headroom: getting tight."_s,
            u"External fast drive: connected, about 900 GB free of 500 GB total (about 0 GB used)."_s },
    };
    // Every case starts from a new example status, so nothing set for one case carries into the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_status = exampleStatus();
        m_status->internalFreeGb = c.free;
        m_status->internalTotalGb = c.total;
        m_status->nvmeFreeGb = c.drive;
        m_status->nvmeTotalGb = c.driveTotal;
        const QStringList got = lines();
        EXPECT_EQ(got.at(0), c.disk);
        EXPECT_EQ(got.at(1), c.headroom);
        EXPECT_EQ(got.at(2), c.driveLine);
    }
}

TEST_F(AssistantContextTest, AttentionGivesAtMostFourBulletsAndRecentWorkFiveEntriesNeverFreeUpSpace)
{
    m_status = exampleStatus();
    m_status->paused = true;
    // Only the number of snapshots reaches the text, so empty ones will do.
    m_snapshots = std::vector<LocalSnapshot>(2);
    // Six kinds need attention, the fifth with no message at all (a failed run without summary).
    const JobKind failing[] = { JobKind::AutoSync, JobKind::FileMoves, JobKind::AppsRelocator, JobKind::CloudTransfers,
        JobKind::FreeUpSpace, JobKind::OptimiseCloud };
    for (JobKind kind : failing)
        m_jobs.recordIssue(kind, u"Problem in /Users/me/%1"_s.arg(rawValue(kind)));
    // Gives every kind a recent run, Free Up Space included, so its absence from the recent line
    // is the text's choice and not a lack of data. The successful runs do not clear the issues
    // recorded above.
    for (JobKind kind : kAllJobKinds)
        m_jobs.recordRun(kind, JobOutcome::Ok, u"Did %1"_s.arg(rawValue(kind)), 1, 1);
    m_jobs.setRunningKinds({ JobKind::StorageWatch });
    const QStringList got = lines();
    EXPECT_TRUE(got.contains(u"Automatic actions: paused."_s));
    EXPECT_TRUE(got.contains(u"Automatic scheduled clean-ups: paused right now."_s));
    EXPECT_TRUE(got.contains(u"Local APFS snapshots on this Mac: 2."_s));
    EXPECT_TRUE(got.contains(u"Running now: Storage watch."_s));
    // Names all six kinds, although the bullets below stop at four: the limit applies to the
    // details and not to this list.
    EXPECT_TRUE(got.contains(u"Needs attention: Auto-sync, File moves, Apps relocator, Transfers, Free Up Space, "
                             u"Optimise Cloud Storage."_s));
    qsizetype bullets = 0;
    // The bool counts as 0 or 1, so this adds up the bullet lines.
    for (const QString &line : got)
        bullets += line.startsWith(u"• "_s);
    EXPECT_EQ(bullets, 4);
    const auto recent = std::find_if(got.cbegin(), got.cend(),
        [](const QString &line) { return line.startsWith(u"Other recent background activity: "_s); });
    ASSERT_NE(recent, got.cend());
    // Each entry holds one dash between its name and its result, so counting dashes counts
    // entries.
    EXPECT_EQ(recent->count(u" — "_s), 5) << recent->toStdString();
    EXPECT_FALSE(recent->contains(u"Free Up Space"_s));
}

} // namespace
