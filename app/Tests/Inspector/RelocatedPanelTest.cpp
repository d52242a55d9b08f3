// The relocated-items panel, its rules and the move-back sheet under the house's Xvfb, fed
// with items of every verdict; the sheet and the panel are photographed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Inspector/MoveBackPreparation.h"
#include "Inspector/MoveBackProgress.h"
#include "Inspector/MoveDestination.h"
#include "Inspector/RelocatedItemRules.h"
#include "Inspector/SizeTexts.h"
#include "Inspector/Views/AppsInUseSectionView.h"
#include "Inspector/Views/MoveBackConfirmView.h"
#include "Inspector/Views/MoveBackProgressView.h"
#include "Inspector/Views/RelocatedPanelView.h"
#include "Inspector/Views/RowSyncIconButton.h"
#include "InspectorTestSupport.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using Integrity = RelocatedItem::Integrity;
using RelocatedItemRules::SyncIconState;

namespace
{

// Builds an item without touching the disk, so neither path has to exist. The move counts as
// completed three hours ago, or as having no completion time when the flag is false.
RelocatedItem itemOf(const QString &src, Integrity integrity, qint64 kib = 2048, bool completed = true)
{
    RelocatedItem item;
    item.manifest.id = QUuid::createUuid();
    item.manifest.src = src;
    // The cut starts at the last slash and keeps it: /home/u/Photos gives .../Home/Photos.
    item.manifest.finalDst = u"/media/NVMe/VELM-Lab/Home"_s + src.mid(src.lastIndexOf(u'/'));
    item.manifest.srcSizeKB = kib;
    if (completed)
        item.manifest.completedAt = QDateTime::currentDateTime().addSecs(-3 * 3600);
    item.integrity = integrity;
    return item;
}

AutoSyncPolicy policyFor(const QString &path, bool enabled)
{
    AutoSyncPolicy policy = AutoSyncPolicy::created(path, u"/media/NVMe/VELM-Lab/Home"_s);
    // Overwrites whatever created() chose, so the helper does not depend on its default.
    policy.enabled = enabled;
    return policy;
}

TEST(RelocatedItemRulesTest, EachVerdictOffersItsActionsAndWarning)
{
    struct Case {
        Integrity integrity;
        bool moveBack;
        bool remove;
        QString symbol; // empty: no warning
        bool severe;
    };
    // Moving back needs data on the drive, so it is not offered for Missing and Empty. Deleting is
    // offered for the three broken verdicts. Orphaned is the one verdict with both, as its data is
    // there but the link to it is not.
    const Case cases[] = {
        { Integrity::Intact, true, false, {}, false },
        { Integrity::Orphaned, true, true, u"exclamationmark.triangle.fill"_s, false },
        { Integrity::Missing, false, true, u"xmark.octagon.fill"_s, true },
        { Integrity::Empty, false, true, u"xmark.octagon.fill"_s, true },
        { Integrity::LayoutMismatch, true, false, u"exclamationmark.triangle.fill"_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.integrity).toStdString());
        EXPECT_EQ(RelocatedItemRules::moveBackOffered(c.integrity), c.moveBack);
        EXPECT_EQ(RelocatedItemRules::deleteOffered(c.integrity), c.remove);
        // The rule for deleting and the item's own isBroken() have to agree; a new verdict added
        // to one and not to the other fails here. The manifest is left empty because the verdict
        // alone decides.
        EXPECT_EQ(RelocatedItemRules::deleteOffered(c.integrity), (RelocatedItem { {}, c.integrity }.isBroken()));
        const auto warning = RelocatedItemRules::warning(c.integrity);
        // Fatal, so a warning that is missing or unexpected stops the case before its fields are
        // compared.
        ASSERT_EQ(warning.has_value(), !c.symbol.isEmpty());
        if (warning) {
            EXPECT_EQ(warning->symbol, c.symbol);
            EXPECT_EQ(warning->severe, c.severe);
        }
    }
    EXPECT_EQ(RelocatedItemRules::warning(Integrity::Empty)->text,
        u"NVMe folder is empty. The data was likely deleted outside Velmora."_s);
}

TEST(RelocatedItemRulesTest, TheDeleteMessageFollowsTheVerdict)
{
    // The quotes and the line feed must come through unchanged: the message shows the last part of
    // the path as it stands.
    const QString src = u"/home/u/My \"Music\"\nlive"_s;
    RelocatedItem item = itemOf(src, Integrity::Orphaned);
    const QString dst = item.manifest.finalDst;
    const QString name = u"(My \"Music\"\nlive)"_s;
    // With no item chosen there is an empty text and not a sentence about nothing.
    EXPECT_EQ(RelocatedItemRules::deleteConfirmationMessage(std::nullopt), QString());
    EXPECT_EQ(RelocatedItemRules::deleteConfirmationMessage(item),
        name + u" — the data on NVMe at "_s + dst
            + u" will be permanently deleted, and the stored manifest is removed. There is no symlink at the original "
              "location to restore. This cannot be undone."_s);
    // The same item gets another verdict, so a changed message can come from nothing else. The
    // path named changes with it: the drive copy for Orphaned and Empty, the link's place for
    // Missing.
    item.integrity = Integrity::Missing;
    EXPECT_EQ(RelocatedItemRules::deleteConfirmationMessage(item),
        name + u" — only the dangling symlink at "_s + src
            + u" and the stored manifest will be removed. The NVMe path was already empty / missing."_s);
    item.integrity = Integrity::Empty;
    EXPECT_EQ(RelocatedItemRules::deleteConfirmationMessage(item),
        name + u" — the empty NVMe folder at "_s + dst
            + u", the original symlink, and the stored manifest will all be removed."_s);
    // The two verdicts that offer no delete still get a plain sentence, in case the message is
    // asked for anyway.
    for (const Integrity whole : { Integrity::Intact, Integrity::LayoutMismatch }) {
        item.integrity = whole;
        EXPECT_EQ(RelocatedItemRules::deleteConfirmationMessage(item), u"Delete isn't available for this item."_s);
    }
}

TEST(RelocatedItemRulesTest, TheSyncIconFollowsThePolicy)
{
    // No policy and a policy that is switched off are different states: the first offers to enrol,
    // the second to resume.
    EXPECT_EQ(RelocatedItemRules::syncIconState(std::nullopt), SyncIconState::NotEnrolled);
    EXPECT_EQ(RelocatedItemRules::syncIconState(policyFor(u"/a"_s, true)), SyncIconState::On);
    EXPECT_EQ(RelocatedItemRules::syncIconState(policyFor(u"/a"_s, false)), SyncIconState::Paused);
    EXPECT_EQ(RelocatedItemRules::symbol(SyncIconState::Paused), u"pause.circle.fill"_s);
    EXPECT_EQ(RelocatedItemRules::helpText(SyncIconState::On), u"Auto-sync is ON. Click to pause."_s);
    EXPECT_EQ(RelocatedItemRules::helpText(SyncIconState::Paused), u"Auto-sync is paused. Click to resume."_s);
}

TEST(RelocatedItemRulesTest, ARecordedSizeTooLargeForBytesIsTheLargestCount)
{
    EXPECT_EQ(bytesFromKiB(3), 3072);
    EXPECT_EQ(bytesFromKiB(-5), 0);
    // The smallest value that no longer fits: the limit divided by 1024, plus one, is 2^53, and
    // 2^53 KiB are 2^63 bytes, one more than a qint64 holds. The result stops at the limit and
    // does not wrap to a negative size.
    EXPECT_EQ(bytesFromKiB(std::numeric_limits<qint64>::max() / 1024 + 1), std::numeric_limits<qint64>::max());
    EXPECT_EQ(bytesFromKiB(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(MoveBackPreparationTest, CountsRegularFilesSkippingHiddenOnesAndLinks)
{
    TempHome home;
    const QString root = home.file(u"Walk"_s);
    ASSERT_TRUE(QDir().mkpath(root + u"/sub/deeper"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/.hidden"_s));
    // The five bytes here and the ten in sub/deeper make up the expected total of 2 files and 15
    // bytes. What is written after them is hidden or linked and must not count.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a.txt"_s, "12345", 0644));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/sub/deeper/line\nfeed \"$(x)\""_s, "1234567890", 0644));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/.DS_Store"_s, "xx", 0644));
    // The file's own name is not hidden, but its folder is, so the walk must not enter hidden
    // folders either.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/.hidden/inside.txt"_s, "xxxxxx", 0644));
    ASSERT_TRUE(TreeFiles::makeLink(root + u"/a.txt"_s, root + u"/link.txt"_s));
    // A link to a folder is not walked into.
    ASSERT_TRUE(QDir().mkpath(home.file(u"Elsewhere"_s)));
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u"Elsewhere/far.bin"_s), "far", 0644));
    ASSERT_TRUE(TreeFiles::makeLink(home.file(u"Elsewhere"_s), root + u"/sub/out"_s));
    EXPECT_EQ(MoveBackPreparation::countRegularFiles(root), std::make_pair(2, qint64(15)));
    // A missing root is not an error; it counts as nothing.
    EXPECT_EQ(MoveBackPreparation::countRegularFiles(home.file(u"Nothing here"_s)), std::make_pair(0, qint64(0)));
    // The root has to be a folder. Given a file, the count is zero and not one.
    EXPECT_EQ(MoveBackPreparation::countRegularFiles(root + u"/a.txt"_s), std::make_pair(0, qint64(0)));
    // A folder that cannot be read counts nothing, and an unreadable subfolder is skipped.
    if (::geteuid() != 0) {
        // Run as root the check is skipped, because root can read the folder whatever its mode.
        // Without access to sub, its ten-byte file drops out and a.txt is left: 1 file, 5 bytes.
        ASSERT_EQ(::chmod(QFile::encodeName(root + u"/sub"_s).constData(), 0), 0);
        EXPECT_EQ(MoveBackPreparation::countRegularFiles(root), std::make_pair(1, qint64(5)));
        // The mode is given back so that the temporary home can be removed afterwards.
        ASSERT_EQ(::chmod(QFile::encodeName(root + u"/sub"_s).constData(), 0755), 0);
    }
}

TEST(MoveBackProgressTest, TheLogHeaderNamesBothSidesAndTheAutoSyncStep)
{
    // 1,000 KiB are 1,024,000 bytes, the number the size line is checked against.
    RelocatedItem item = itemOf(u"/home/u/Projects"_s, Integrity::Intact, 1000);
    const QStringList lines = MoveBackProgress::logHeader(u"10:11:12"_s, item.manifest, true).split(u'\n');
    // Eleven lines, and an empty last part because the text ends with a line feed.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.at(0), u"[10:11:12] Queuing move back of Projects"_s);
    EXPECT_EQ(lines.at(2), u"Source:      "_s + item.manifest.finalDst + u"  (NVMe)"_s);
    EXPECT_EQ(lines.at(3), u"Destination: /home/u/Projects  (internal)"_s);
    EXPECT_EQ(lines.at(4), u"Size hint:   "_s + MoveDestination::sizeText(1024000));
    EXPECT_EQ(lines.at(6), u"Mover:       LocalFolderMover (same engine as forward move)"_s);
    // Just the label is compared, since the path of rsync depends on the machine.
    EXPECT_TRUE(lines.at(7).startsWith(u"Rsync:       "_s));
    EXPECT_EQ(lines.at(8), u"Strategy:    Override + restore to internal + disable auto-sync"_s);
    EXPECT_EQ(lines.at(10), u"Watching progress…"_s);
    EXPECT_EQ(lines.at(11), QString());
    // Without auto-sync the strategy line must not announce a step that will not be taken.
    EXPECT_EQ(MoveBackProgress::logHeader(u"x"_s, item.manifest, false).split(u'\n').at(8),
        u"Strategy:    Override + restore to internal"_s);
}

TEST(MoveBackProgressTest, TheDialogTellsWhereTheDataIsWhenAMoveBackStops)
{
    // The texts are read without building a dialog, so this holds apart from the model's state.
    const MoveDialogView::Texts texts = MoveBackProgressView::texts();
    EXPECT_EQ(texts.runningTitle, u"Moving back to internal disk…"_s);
    EXPECT_EQ(texts.failedLine, u"Move back did not complete — your data is still on NVMe."_s);
    EXPECT_EQ(texts.partlyLinkedLine,
        u"Move back did not complete — your folder is back on internal disk; part of the NVMe copy may already be "
        "removed."_s);
}

// Keeps a temporary home in place while the panel exists. The items use made-up paths, which the
// panel shows without needing them on the disk.
class RelocatedPanelTest : public ::testing::Test
{
protected:
    TempHome home;
};

TEST_F(RelocatedPanelTest, RowsShowTheirVerdictsActionsAndAutoSyncIcons)
{
    RelocatedPanelView panel;
    // Both moveBack and remove add to this list, so the order of its entries tells which click
    // came first.
    std::vector<RelocatedItem> moved;
    std::optional<QString> revealed;
    int toggles = 0;
    std::optional<AutoSyncPolicy> toggledPolicy;
    std::optional<RelocatedItem> toggledItem;
    RelocatedRowView::Actions actions;
    actions.moveBack = [&](const RelocatedItem &item) { moved.push_back(item); };
    actions.remove = [&](const RelocatedItem &item) { moved.push_back(item); };
    actions.reveal = [&](const QString &path) { revealed = path; };
    actions.toggleAutoSync = [&](const QString &, const std::optional<AutoSyncPolicy> &policy,
                                 const std::optional<RelocatedItem> &item) {
        ++toggles;
        toggledPolicy = policy;
        toggledItem = item;
    };
    panel.setActions(actions);
    // A panel that was given no items yet already shows its count and the empty state.
    EXPECT_EQ(panel.countText(), u"0 items"_s);
    EXPECT_TRUE(panel.showsEmptyState());

    // The five verdicts, and a second Orphaned item that will be marked as busy. The others add a
    // tab and quotes in a name, a move without a completion time and the largest possible size.
    const std::vector<RelocatedItem> items = {
        itemOf(u"/home/u/Photos"_s, Integrity::Intact, 1'500'000),
        itemOf(u"/home/u/Odd \"name\"\twith tab"_s, Integrity::Orphaned),
        itemOf(u"/home/u/Gone"_s, Integrity::Missing),
        itemOf(u"/home/u/Hollow"_s, Integrity::Empty, 4, false),
        itemOf(u"/home/u/Elsewhere"_s, Integrity::LayoutMismatch, std::numeric_limits<qint64>::max()),
        itemOf(u"/home/u/Busy"_s, Integrity::Orphaned),
    };
    const std::vector<AutoSyncPolicy> policies = { policyFor(u"/home/u/Photos"_s, true),
        policyFor(u"/home/u/Gone"_s, false), policyFor(u"/home/u/Elsewhere/"_s, true) };
    // The second argument holds the IDs of the items being worked on; here it is the last one. The
    // time is passed in, so the ages in the rows are counted from it.
    panel.setItems(items, { items[5].id() }, policies, QDateTime::currentDateTime());
    panel.resize(420, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.countText(), u"6 items"_s);
    EXPECT_FALSE(panel.showsEmptyState());
    const QList<RelocatedRowView *> rows = panel.rows();
    ASSERT_EQ(rows.size(), 6);

    struct Expect {
        bool moveBack;
        bool inert;
        bool remove;
        bool busy;
        SyncIconState icon;
    };
    // The inert badge takes the place of the move-back button where the verdict does not offer it.
    // The busy row is Orphaned and would offer both actions, but it shows the indicator and
    // neither button.
    const Expect expected[] = {
        { true, false, false, false, SyncIconState::On },
        { true, false, true, false, SyncIconState::NotEnrolled },
        { false, true, true, false, SyncIconState::Paused },
        { false, true, true, false, SyncIconState::NotEnrolled },
        // A policy that differs by a trailing slash is not this folder's.
        { true, false, false, false, SyncIconState::NotEnrolled },
        { false, false, false, true, SyncIconState::NotEnrolled },
    };
    // Rows keep the order of the items, so one index serves the item, its row and its expectation.
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->pathText().toStdString());
        EXPECT_EQ(rows[i]->pathText(), items[size_t(i)].manifest.src);
        EXPECT_EQ(rows[i]->moveBackButton() != nullptr, expected[i].moveBack);
        EXPECT_EQ(rows[i]->inertBadge() != nullptr, expected[i].inert);
        EXPECT_EQ(rows[i]->deleteButton() != nullptr, expected[i].remove);
        EXPECT_EQ(rows[i]->busyIndicator() != nullptr, expected[i].busy);
        EXPECT_EQ(rows[i]->syncIcon()->state(), expected[i].icon);
        // Revealing stays possible in each row, even for the busy item and for those whose copy is
        // missing or empty.
        EXPECT_NE(rows[i]->revealButton(), nullptr);
        const auto warning = RelocatedItemRules::warning(items[size_t(i)].integrity);
        EXPECT_EQ(rows[i]->warningText(), warning ? warning->text : QString());
    }
    EXPECT_EQ(rows[0]->titleText(), u"Photos"_s);
    EXPECT_EQ(rows[0]->sizeText(), formatBytes(1'500'000LL * 1024));
    EXPECT_TRUE(rows[0]->movedText().startsWith(u"Moved "_s)) << rows[0]->movedText().toStdString();
    // The three hours come from itemOf(), measured against the time given to setItems().
    EXPECT_TRUE(rows[0]->movedText().contains(u"3 hours ago"_s)) << rows[0]->movedText().toStdString();
    EXPECT_EQ(rows[1]->titleText(), u"Odd \"name\"\twith tab"_s);
    // Without a completion time the row leaves the text empty instead of showing a made-up age.
    EXPECT_EQ(rows[3]->movedText(), QString());
    // The recorded KiB would overflow as bytes, so the row shows the largest count, the same limit
    // bytesFromKiB() keeps.
    EXPECT_EQ(rows[4]->sizeText(), formatBytes(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(rows[2]->inertBadge()->toolTip(), RelocatedItemRules::warning(Integrity::Missing)->text);
    EXPECT_EQ(rows[1]->syncIcon()->toolTip(),
        u"Enrol this folder in NVMe auto-sync. Opens Move to NVMe with auto-sync pre-armed.\n\n"_s
            + RelocatedItemRules::kNotEnrolledRowHelp);
    InspectorTestSupport::saveScreenshot(panel, u"relocated-panel"_s);

    QTest::mouseClick(rows[0]->moveBackButton(), Qt::LeftButton);
    // Row 0 has no delete button and row 2 no move-back button, so the two entries cannot have
    // come from the wrong action.
    QTest::mouseClick(rows[2]->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].id(), items[0].id());
    EXPECT_EQ(moved[1].id(), items[2].id());
    QTest::mouseClick(rows[1]->revealButton(), Qt::LeftButton);
    // Reveal is given the place of the copy on the drive, not the original folder.
    EXPECT_EQ(revealed, items[1].manifest.finalDst);

    // A tap runs the action at once with the captured lookups and releases 0.15 s later;
    // taps are not debounced.
    RowSyncIconButton *icon = rows[0]->syncIcon();
    QTest::mouseClick(icon, Qt::LeftButton);
    // Checked right after the click, without running the event loop, so the action may not wait
    // for the release.
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(icon->isPressedNow());
    ASSERT_TRUE(toggledPolicy);
    EXPECT_EQ(toggledPolicy->id, policies[0].id);
    ASSERT_TRUE(toggledItem);
    EXPECT_EQ(toggledItem->id(), items[0].id());
    // Clicked again while the icon is still pressed, and the action has to run a second time.
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_EQ(toggles, 2);
    // Two seconds is a generous limit for the release after 0.15 s, so a slow machine does not
    // fail the case.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !icon->isPressedNow(); }, 2000));
    // An exact comparison, so the animation has to end on 1.0 itself and not close to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon->scale() == 1.0; }, 2000));

    panel.setRefreshing(true);
    EXPECT_TRUE(panel.showsScanning());
    // A refresh shows its sign above the old rows; it must not empty the list while it runs.
    EXPECT_EQ(panel.rows().size(), 6);
    panel.setRefreshing(false);
    EXPECT_FALSE(panel.showsScanning());
    // A new list replaces the old one whole, and a single item takes the singular.
    panel.setItems({ items[0] }, {}, {}, QDateTime::currentDateTime());
    EXPECT_EQ(panel.countText(), u"1 item"_s);
}

class MoveBackSheetTest : public ::testing::Test
{
protected:
    TempHome home;
};

TEST_F(MoveBackSheetTest, TheSheetNamesBothSidesNoticesAndForceHidesTheAppsList)
{
    // Filled by hand, so no folder is walked and no process is looked up; the sheet shows what the
    // payload says.
    MoveBackConfirmPayload payload;
    payload.item = itemOf(u"/home/u/Projects \"2024\""_s, Integrity::Intact, 3'000'000'000LL);
    payload.newFileCount = 1;
    payload.newFileBytes = 2500;
    FolderInUseEntry holder;
    holder.name = u"Editor"_s;
    holder.pids = { 4242 };
    payload.appsInUse = { holder };
    MoveBackConfirmView sheet(payload);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.fromText(), payload.item.manifest.finalDst);
    EXPECT_EQ(sheet.toText(), u"/home/u/Projects \"2024\""_s);
    // 3,000,000,000 KiB is shown in GB, the largest unit allowed.
    EXPECT_TRUE(sheet.sizeText().endsWith(u"GB"_s)) << sheet.sizeText().toStdString();
    // One file takes the singular, and the plural is checked on the next line.
    EXPECT_EQ(sheet.newFilesText(), u"1 new file ("_s + MoveDestination::sizeText(2500) + u") added since the original move"_s);
    // The first twelve characters are "2 new files " with the blank; the bracket with the size is
    // cut off.
    EXPECT_EQ(MoveBackConfirmView::newFilesTitle(2, 10).left(12), u"2 new files "_s);
    EXPECT_FALSE(sheet.showsAutoSyncNotice());
    EXPECT_TRUE(sheet.sectionView()->showsSection());
    EXPECT_EQ(sheet.sectionView()->statusLine(), MoveBackConfirmView::kAppsHint);
    EXPECT_EQ(sheet.confirmButton()->text(), u"Move back"_s);
    InspectorTestSupport::saveScreenshot(sheet, u"move-back-sheet"_s);

    // Forcing makes the list of apps pointless, so it goes and the button names the stronger
    // action. Switching it off again must bring the list back, so the entries are kept meanwhile.
    sheet.setForceMoveBack(true);
    EXPECT_FALSE(sheet.sectionView()->showsSection());
    EXPECT_EQ(sheet.confirmButton()->text(), u"Force move back"_s);
    // A short run of the event loop lets the sheet lay itself out again before it is photographed.
    QTest::qWait(50);
    InspectorTestSupport::saveScreenshot(sheet, u"move-back-sheet-force"_s);
    sheet.setForceMoveBack(false);
    EXPECT_TRUE(sheet.sectionView()->showsSection());

    // An optional tells "not confirmed yet" apart from "confirmed without force". Force was
    // switched on and off above, so Return has to report false.
    std::optional<bool> confirmed;
    QObject::connect(&sheet, &MoveBackConfirmView::confirmed, [&](bool force) { confirmed = force; });
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(confirmed, false);
    bool cancelled = false;
    QObject::connect(&sheet, &MoveBackConfirmView::cancelled, [&] { cancelled = true; });
    // The sheet is still there after Return, because nothing here closes it on the signal.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(cancelled);

    // No new files and nobody holding the copy: neither block shows.
    payload.newFileCount = 0;
    // Bytes without a file: the count decides whether the line is shown, so 99 bytes alone must
    // not bring it up.
    payload.newFileBytes = 99;
    payload.appsInUse.clear();
    MoveBackConfirmView bare(payload);
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    EXPECT_EQ(bare.newFilesText(), QString());
    EXPECT_FALSE(bare.sectionView()->showsSection());
    // The list was empty from the start, so there is nothing the sheet could report as released.
    EXPECT_FALSE(bare.sectionView()->showsReleasedNotice());
}

} // namespace
