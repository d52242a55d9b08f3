// What a scan row offers, the protected application data and the auto-sync texts.
#include "Inspector/ScanRowRules.h"

#include <gtest/gtest.h>

#include <QDir>

#include "AppCatalogue/AppDataDenylist.h"
#include "Inspector/AutoSyncTexts.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using ScanRowRules::Control;
using ScanRowRules::SizeTone;

namespace
{

// The label is the last path component, so "/home/u/.config/Code" gives "Code". Every call makes a
// new id, so two rows built from one path still differ by id. Rows are actionable unless a case
// says otherwise.
StorageScan::Row rowOf(const QString &path, qint64 size, bool actionable = true)
{
    return StorageScan::Row { QUuid::createUuid(), path, path.section(u'/', -1), size, actionable };
}

// The home member is constructed before the test body runs, and h() asks for the home directory at
// each call, so the paths follow the home in force while the test runs.
class ScanRowRulesTest : public ::testing::Test
{
protected:
    QString h(const QString &relative) const
    {
        return QDir::homePath() + u'/' + relative;
    }
    TempHome home;
};

TEST_F(ScanRowRulesTest, TrailingControlCases)
{
    // One relocated folder serves every case. "Movies/Clips" must count as lying inside it, while
    // "Movies2" merely shares its leading characters and must still be offered the move.
    const QSet<QString> relocated { h(u"Movies"_s) };
    struct Case {
        const char *name;
        StorageScan::Row row;
        bool inFlight;
        Control expected;
    };
    // The cases pin down the order of the checks. A move in flight beats everything, then
    // protection applies whatever the size or actionable flag: ".config/Code/User" has 1 byte, is
    // not actionable and is still Protected. The size limit comes after that and is inclusive: 100
    // * 1024 * 1024 = 104,857,600 bytes gets MoveToDrive, one byte less gets None.
    const Case cases[] = {
        { "exactly 100 MiB", rowOf(h(u"Downloads"_s), 104'857'600), false, Control::MoveToDrive },
        { "a byte under", rowOf(h(u"Downloads"_s), 104'857'599), false, Control::None },
        { "not actionable", rowOf(h(u"Downloads"_s), 500'000'000, false), false, Control::None },
        { "relocated itself", rowOf(h(u"Movies"_s), 500'000'000), false, Control::None },
        { "inside a relocated folder", rowOf(h(u"Movies/Clips"_s), 500'000'000), false, Control::None },
        { "a sibling sharing the prefix", rowOf(h(u"Movies2"_s), 500'000'000), false, Control::MoveToDrive },
        { "protected application data", rowOf(h(u".config/Code"_s), 500'000'000), false, Control::Protected },
        { "inside protected data", rowOf(h(u".config/Code/User"_s), 1, false), false, Control::Protected },
        { "the state folder", rowOf(h(u".velmora"_s), 500'000'000), false, Control::Protected },
        { "in flight wins over protected", rowOf(h(u".config/Code"_s), 1), true, Control::Moving },
        { "in flight wins over relocated", rowOf(h(u"Movies"_s), 1, false), true, Control::Moving },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanRowRules::trailing(c.row, relocated, c.inFlight).control, c.expected);
    }
}

TEST_F(ScanRowRulesTest, HelpTextsSayWhatTheControlDoes)
{
    // Both calls use the same path and a size above the 104,857,600-byte limit, so the in-flight
    // flag alone accounts for the different text.
    EXPECT_EQ(ScanRowRules::trailing(rowOf(h(u"D"_s), 200'000'000), {}, true).help,
        u"Move in progress — click to re-open the progress dialog."_s);
    EXPECT_EQ(ScanRowRules::trailing(rowOf(h(u"D"_s), 200'000'000), {}, false).help,
        u"Relocate this folder to NVMe (will create a symlink)"_s);
    const DenylistVerdict verdict = AppDataDenylist::shared().verdict(h(u".config/Code"_s));
    // This has to be an assertion that stops the test, because the verdict's entry is dereferenced
    // right after it.
    ASSERT_TRUE(verdict.isDenied());
    EXPECT_EQ(verdict.entry->appName, u"Visual Studio Code"_s);
    // For protected data the help is the denylist entry's own reason, so a changed reason there
    // shows up in the row without a second text to edit.
    EXPECT_EQ(ScanRowRules::trailing(rowOf(h(u".config/Code"_s), 1), {}, false).help, verdict.entry->reason);
}

TEST_F(ScanRowRulesTest, TheDenylistHasThirteenEntriesMatchingWholeComponents)
{
    const AppDataDenylist &list = AppDataDenylist::shared();
    ASSERT_EQ(list.baseline().size(), 13u);
    // The first entry alone carries a help anchor, so the order of the baseline matters here: an
    // entry put in front of it, or an anchor on a later one, fails this test.
    EXPECT_EQ(list.baseline().front().helpAnchor.has_value(), true);
    for (std::size_t i = 1; i < list.baseline().size(); ++i)
        EXPECT_FALSE(list.baseline()[i].helpAnchor) << i;
    // "Codex" starts with "Code" but is a different component, and ".config" is merely a parent of
    // protected data, so neither is denied. A path below a protected folder is denied.
    EXPECT_FALSE(list.verdict(h(u".config/Codex"_s)).isDenied());
    EXPECT_FALSE(list.verdict(h(u".config"_s)).isDenied());
    EXPECT_TRUE(list.verdict(h(u".thunderbird/profile"_s)).isDenied());
}

TEST(ScanRowSizeToneTest, ThresholdsAreExclusive)
{
    // These limits are decimal, unlike the binary 100 MiB limit for the move control. A size equal
    // to a limit keeps the lower tone: 1,000,000,000 is still Accent and one byte more is Orange.
    const std::pair<qint64, SizeTone> cases[] = {
        { 100'000'000, SizeTone::Secondary },
        { 100'000'001, SizeTone::Accent },
        { 1'000'000'000, SizeTone::Accent },
        { 1'000'000'001, SizeTone::Orange },
        { 5'000'000'000, SizeTone::Orange },
        { 5'000'000'001, SizeTone::Red },
    };
    for (const auto &[bytes, tone] : cases)
        EXPECT_EQ(ScanRowRules::sizeTone(bytes), tone) << bytes;
}

TEST(AutoSyncTextsTest, SummaryAndLastScan)
{
    // The second argument is the number of enrolled folders. The long hint depends on that being
    // 0, not on the active count, as 0 of 2 still gives the short form.
    EXPECT_EQ(AutoSyncTexts::summary(0, 0), u"Auto-sync: no folders enrolled. Toggle is on the Move to NVMe sheet."_s);
    EXPECT_EQ(AutoSyncTexts::summary(1, 2), u"Auto-sync: 1 of 2 active"_s);
    EXPECT_EQ(AutoSyncTexts::summary(0, 2), u"Auto-sync: 0 of 2 active"_s);

    // One captured time serves both the scan's stamp and the call, so the age is exactly 300
    // seconds, or 5 minutes, however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    AutoSyncManager::ScanSummary scan;
    // A summary without a scan time yields no text at all.
    EXPECT_EQ(AutoSyncTexts::lastScan(scan, now), std::nullopt);
    scan.scannedAt = now.addSecs(-300);
    // The in-use count is still at its default here, and its part of the text is left out.
    scan.filesQueued = 1;
    EXPECT_EQ(AutoSyncTexts::lastScan(scan, now), std::optional(u"Last scan 5 minutes ago · queued 1 file"_s));
    scan.filesQueued = 3;
    scan.skippedInUse = 2;
    EXPECT_EQ(AutoSyncTexts::lastScan(scan, now),
        std::optional(u"Last scan 5 minutes ago · queued 3 files · skipped 2 in use"_s));
}

TEST(AutoSyncTextsTest, HelpText)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A newly created policy is enabled and has no last scan, which gives the "not yet run" line
    // and no "Moved so far" line.
    AutoSyncPolicy policy = AutoSyncPolicy::created(u"/h/Downloads"_s, u"/Volumes/NVMe/VELM-Lab/Home/Downloads"_s);
    EXPECT_EQ(AutoSyncTexts::helpText(policy, now),
        u"Auto-sync is ON for this folder.\nNew files apps write here will be moved to NVMe in the background when no "
        "app is using them.\nLast scan: not yet run\n\nClick to pause."_s);
    // 7200 seconds read as 2 hours, and 1500 bytes as 1.5 KB, since sizes count in thousands.
    policy.enabled = false;
    policy.lastScanAt = now.addSecs(-7200);
    policy.totalFilesMoved = 1;
    policy.totalBytesMoved = 1500;
    EXPECT_EQ(AutoSyncTexts::helpText(policy, now),
        u"Auto-sync is paused for this folder.\nClick to resume.\nLast scan: 2 hours ago\nMoved so far: 1 file "
        "(1.5 KB)\n\nClick to resume."_s);
    policy.totalFilesMoved = 2;
    EXPECT_TRUE(AutoSyncTexts::helpText(policy, now).contains(u"Moved so far: 2 files (1.5 KB)"_s));
}

} // namespace
