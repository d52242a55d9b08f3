// The popover's free-space result block over real summary files: the banner's state, headline
// and detail line, the dismissal that lasts until a newer summary, and the tips under it.
#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "PopoverFixture.h"
#include "Platform/PlatformTools.h"
#include "Popover/FreeSpaceBanner.h"
#include "Popover/Views/FreeSpaceResultBlock.h"
#include "Popover/Views/PopoverButton.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for the waits, not a fixed delay: qWaitFor returns as soon as its condition holds,
// so only a failing run takes the full 20 seconds.
constexpr int kResultWaitMs = 20000;

} // namespace

// Each test writes a real summary file, lets m_freeSpace read it, and then checks what the widgets
// under m_view show. The modification time of the file matters as much as its text, because a
// dismissed result returns only for a newer file.
class FreeSpaceResultBlockTest : public PopoverFixture
{
protected:
    void TearDown() override
    {
        PlatformTools::setOpensSystemSettingsPanesForTesting(std::nullopt);
        PopoverFixture::TearDown();
    }

    // Writes the summary file with a modification time `age` from now and reads it.
    void writeSummary(const QByteArray &text, qint64 ageSeconds = 0)
    {
        // The offset is added to the current time, so a negative value lies in the past: -60 dates
        // the file one minute ago, 5 dates it five seconds ahead. Setting the time explicitly
        // keeps the order of two files independent of how fast the test runs.
        const QString path = FreeSpaceResult::summaryPath();
        writeTestFile(path, text);
        QFile file(path);
        // ReadWrite keeps the text just written, where WriteOnly alone would truncate it. The file
        // has to be open for setFileTime to work.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(ageSeconds), QFileDevice::FileModificationTime));
        file.close();
        m_freeSpace.reload();
        ASSERT_TRUE(m_freeSpace.latest().has_value());
    }

    // isVisible() also depends on the parents, so this is false until the popover's content itself
    // is shown.
    bool blockShown() const
    {
        return m_view->freeSpaceResultPlace()->isVisible();
    }

    // Reads the rows in the order the block returns them, so comparing the list checks the order
    // of the tips as well as their wording.
    QStringList tipTexts() const
    {
        QStringList texts;
        for (QAbstractButton *row : m_view->freeSpaceResultBlock()->tipRows())
            texts << row->accessibleName();
        return texts;
    }
};

TEST_F(FreeSpaceResultBlockTest, StatesAndDetailLinesFollowTheSummary)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    EXPECT_FALSE(blockShown()) << "shown without a summary";
    struct Case {
        const char *name;
        QByteArray file;
        QString icon;
        QString headline;
        QString detail;
    };
    // Sizes are decimal: 2000000000 moved plus 500000000 cleaned reads as 2.5 GB. Files moved
    // without any byte count get the "Cleaned" headline and no bracketed gain. Cloud bytes alone
    // appear as the gain in the detail line but leave the headline at "Already optimized". With
    // nothing moved or freed, the free space is left out even though the file has it, and a
    // missing finish time becomes "run finished".
    const Case cases[] = {
        { "moved and freed",
            "finished_at=2026-12-20 03:00\nfiles_moved=3\ncaches_cleaned=1\nbytes_moved=2000000000\n"
            "bytes_cleaned=500000000\nafter_free_bytes=100000000000\n",
            u"checkmark.seal.fill"_s, u"Freed 2.5 GB \u2014 3 files moved, 1 caches cleaned"_s,
            u"2026-12-20 03:00 \u00b7 internal free at run end: 100 GB (+2.5 GB)"_s },
        { "moved, nothing freed", "finished_at=2026-12-20 03:05\nfiles_moved=3\nafter_free_bytes=50000000000\n",
            u"sparkles"_s, u"Cleaned 3 files and 0 caches"_s,
            u"2026-12-20 03:05 \u00b7 internal free at run end: 50 GB"_s },
        { "only cloud freed", "finished_at=2026-12-20 03:10\ncloud_bytes_freed=1500000000\nafter_free_bytes=50000000000\n",
            u"info.circle.fill"_s, u"Already optimized \u2014 nothing to clean up"_s,
            u"2026-12-20 03:10 \u00b7 internal free at run end: 50 GB (+1.5 GB)"_s },
        { "nothing at all", "finished_at=2026-12-20 <b>03:15</b>\nafter_free_bytes=50000000000\n", u"info.circle.fill"_s,
            u"Already optimized \u2014 nothing to clean up"_s, u"2026-12-20 <b>03:15</b>"_s },
        { "nothing, no finish time", "after_free_bytes=50000000000\n", u"info.circle.fill"_s,
            u"Already optimized \u2014 nothing to clean up"_s, u"run finished"_s },
    };
    // Raised by 5 before each write, so the five files are dated -95 to -75 seconds: each is newer
    // than the one before, and none lies in the future.
    qint64 age = -100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSummary(c.file, age += 5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return blockShown(); }, kResultWaitMs));
        FreeSpaceResultBlock *block = m_view->freeSpaceResultBlock();
        EXPECT_EQ(block->iconName(), c.icon);
        EXPECT_EQ(block->headline(), c.headline);
        EXPECT_EQ(block->detail(), c.detail);
        const QLabel *detail = block->findChild<QLabel *>(u"freeSpaceDetail"_s);
        ASSERT_TRUE(detail);
        // The finish time comes straight from the file, and one case puts <b> tags in it. Plain
        // text shows them as characters, whereas a QLabel left on automatic detection could render
        // them as markup.
        EXPECT_EQ(detail->textFormat(), Qt::PlainText);
        // One picture is enough, so only the first case saves it. The std::string makes this a
        // comparison of text rather than of pointers.
        if (std::string(c.name) == "moved and freed") {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), kResultWaitMs));
            // Runs the event loop a little longer after exposure, so that pending paints can reach
            // the screen before it is captured.
            QTest::qWait(50);
            WidgetChecks::saveScreenImage(u"popover-free-space-result"_s,
                QRect(m_view->mapToGlobal(QPoint(0, 0)), m_view->size()));
        }
    }
}

TEST_F(FreeSpaceResultBlockTest, DismissingHidesBannerAndTipsUntilANewerSummary)
{
    writeStatus(healthyStatus());
    refreshModel();
    // The 40 GB of documents is there to produce a tip; without one the tips card would be hidden
    // from the start and its dismissal could not be checked.
    writeSummary("finished_at=2026-12-20 03:00\nfiles_moved=2\nbytes_moved=3000000000\ndocuments_gb=40\n", -60);
    showContent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return blockShown(); }, kResultWaitMs));
    EXPECT_TRUE(m_view->freeSpaceResultBlock()->tipsCard()->isVisible());
    click(m_view->freeSpaceResultBlock()->dismissButton());
    // The dismissal is recorded in m_freeSpace and not just in the widget, which is what lets it
    // outlast the refresh below.
    ASSERT_TRUE(m_freeSpace.acknowledgedAt().has_value());
    EXPECT_FALSE(blockShown());
    EXPECT_FALSE(m_view->freeSpaceResultBlock()->tipsCard()->isVisible());

    // Re-reading the same file keeps it dismissed; a newer one brings both back.
    m_freeSpace.reload();
    m_view->refresh();
    EXPECT_FALSE(blockShown());
    // Five seconds ahead of the clock puts this file after both the first summary and the click
    // that dismissed it.
    writeSummary("finished_at=2026-12-20 04:00\nfiles_moved=1\nbytes_moved=1000000000\ndocuments_gb=40\n", 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blockShown(); }, kResultWaitMs));
    EXPECT_TRUE(m_view->freeSpaceResultBlock()->tipsCard()->isVisible());
    // The first 16 characters are the date and time, which prove that the new summary is shown and
    // not the old one again.
    EXPECT_EQ(m_view->freeSpaceResultBlock()->detail().left(16), u"2026-12-20 04:00"_s);
}

TEST_F(FreeSpaceResultBlockTest, TipsByTheirThresholds)
{
    using FreeSpaceBanner::SnapshotList;
    struct Case {
        const char *name;
        QByteArray file;
        // Empty means the size in the summary is used; a value replaces it, whether larger or
        // smaller.
        std::optional<qint64> liveAppsGB;
        SnapshotList snapshots;
        bool settingsPanes;
        QStringList texts;
    };
    const QString tier = u"Documents uses 30 GB \u2014 move large subfolders to NVMe"_s;
    const QString iCloud = u"\u2026or if Documents is iCloud-synced, evict downloaded copies"_s;
    // The size limits are inclusive: 29 GB gives no tip, 30 GB does. A live size of 31 beats 10 in
    // the file, and a live 12 suppresses the file's 40. For snapshots the file's count decides
    // whether there can be a tip, so 4 gives none even with 9 loaded. From 5 on, a loaded list
    // supplies the number shown, and a loaded 0 removes the tip.
    const Case cases[] = {
        { "apps at 29", "files_moved=1\napps_gb=29\n", std::nullopt, {}, false, {} },
        { "apps at 30", "files_moved=1\napps_gb=30\n", std::nullopt, {}, false, { u"/Applications uses 30 GB"_s } },
        { "live size wins", "files_moved=1\napps_gb=10\n", 31, {}, false, { u"/Applications uses 31 GB"_s } },
        { "live size below", "files_moved=1\napps_gb=40\n", 12, {}, false, {} },
        { "documents, no settings app", "files_moved=1\ndocuments_gb=30\n", std::nullopt, {}, false, { tier } },
        { "documents, settings app", "files_moved=1\ndocuments_gb=30\n", std::nullopt, {}, true, { tier, iCloud } },
        { "snapshots not loaded", "apfs_snapshot_count=5\n", std::nullopt, { false, 0 }, false,
            { u"5 APFS local snapshots"_s } },
        { "snapshots loaded", "apfs_snapshot_count=5\n", std::nullopt, { true, 2 }, false, { u"2 APFS local snapshots"_s } },
        { "snapshots loaded empty", "apfs_snapshot_count=5\n", std::nullopt, { true, 0 }, false, {} },
        { "four snapshots", "apfs_snapshot_count=4\n", std::nullopt, { true, 9 }, false, {} },
        { "all", "apps_gb=50\ndocuments_gb=31\napfs_snapshot_count=7\n", std::nullopt, {}, false,
            { u"/Applications uses 50 GB"_s, u"Documents uses 31 GB \u2014 move large subfolders to NVMe"_s,
                u"7 APFS local snapshots"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FreeSpaceSummary summary = FreeSpaceSummary::parse(QString::fromUtf8(c.file));
        QStringList texts;
        for (const FreeSpaceBanner::Tip &tip : FreeSpaceBanner::tips(summary, c.liveAppsGB, c.snapshots, c.settingsPanes))
            texts << tip.text;
        // Comparing whole lists also catches an extra tip or a changed order: applications,
        // documents, then snapshots.
        EXPECT_EQ(texts, c.texts);
    }

    // In the popover: the card follows its tips, each row runs its window, and this system,
    // having no settings panes, never offers the iCloud settings.
    writeStatus(healthyStatus());
    refreshModel();
    // Each value reaches its limit, so all three rows appear.
    writeSummary("files_moved=1\nbytes_moved=1\napps_gb=30\ndocuments_gb=30\napfs_snapshot_count=6\n", -30);
    showContent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return blockShown(); }, kResultWaitMs));
    EXPECT_EQ(tipTexts(), (QStringList { u"/Applications uses 30 GB"_s, tier, u"6 APFS local snapshots"_s }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), kResultWaitMs));
    QTest::qWait(50);
    WidgetChecks::saveScreenImage(u"popover-free-space-tips"_s, QRect(m_view->mapToGlobal(QPoint(0, 0)), m_view->size()));
    for (QAbstractButton *row : m_view->freeSpaceResultBlock()->tipRows())
        click(row);
    // Only the first two rows report through m_opened; the snapshots row is counted separately in
    // the next check.
    EXPECT_EQ(m_opened, (QStringList { u"apps"_s, u"tier"_s }));
    EXPECT_EQ(m_localSnapshotsCalls, 1);

    // Ten seconds newer than the previous file, with applications far below 30 GB and no other tip
    // values.
    writeSummary("files_moved=1\napps_gb=3\n", -20);
    // The block is already on screen here, so the wait is for the tips to go. The banner must then
    // stay without its card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tipTexts().isEmpty(); }, kResultWaitMs));
    EXPECT_TRUE(blockShown());
    EXPECT_FALSE(m_view->freeSpaceResultBlock()->tipsCard()->isVisible());
}
