// The local snapshots window on a real display, through the snapshot manager and a scripted or
// the real tmutil, with relocated folders the test lays out.
#include "Charts/Views/SnapshotsView.h"

#include <iostream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include "Charts/ScriptedTmutil.h"
#include "Charts/SnapperVolume.h"
#include "Foundation/SnapshotManager.h"
#include "Charts/ToolRun.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit in milliseconds, not a delay: each wait ends as soon as its condition holds.
constexpr int kSnapshotsViewWaitMs = 20000;

// Reads a stamp such as 2024-05-01-093000 as wall-clock time. Setting the zone keeps the clock
// reading and does not convert it.
QDateTime local(const char *stamp)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(stamp), u"yyyy-MM-dd-HHmmss"_s);
    date.setTimeZone(QTimeZone::systemTimeZone());
    return date;
}

// A missing completion time is passed on as an empty optional, which the estimate counts whatever
// the last reclaim was.
RelocatedItem folder(qint64 sizeKB, RelocatedItem::Integrity integrity, std::optional<QDateTime> completedAt)
{
    RelocatedItem item;
    item.manifest.id = QUuid::createUuid();
    item.manifest.srcSizeKB = sizeKB;
    item.manifest.completedAt = completedAt;
    item.integrity = integrity;
    return item;
}

// A label that is missing, hidden itself or inside a hidden parent gives an empty string, so
// callers check for "not shown" by comparing with QString(). Visibility is judged relative to
// root, so root itself need not be on screen.
QString labelText(const QWidget &root, const QString &name)
{
    const auto *label = root.findChild<QLabel *>(name);
    return label && label->isVisibleTo(&root) ? label->text() : QString();
}

void saveScreenshot(QWidget &view, const QString &name)
{
    // Pending layout and paint work has to run first, or the picture would show the state before
    // the last change.
    QCoreApplication::processEvents();
    const QPixmap screenshot = view.window()->grab();
    // A fatal check here leaves this helper but not the calling test, which goes on.
    ASSERT_FALSE(screenshot.isNull());
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    // The platform name keeps pictures from different display backends apart; a repeated run on
    // the same one overwrites its file.
    const QString path = folder + u"/SnapshotsView-"_s + name + u"-"_s + QGuiApplication::platformName() + u".png"_s;
    EXPECT_TRUE(screenshot.save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// The tests share one process-wide SnapshotManager, so the fixture resets it before and after each
// test. A test steers it through the tool's scripted answers, capacities and items, then triggers
// a refresh and reads the widgets by object name.
class SnapshotsViewTest : public ::testing::Test
{
protected:
    SnapshotsViewTest()
        : tool(home.file(u"fake-tmutil"_s))
    {
        manager.resetForTesting();
        // The reader looks at the member when called, so a test changes capacities and refreshes
        // instead of installing a new reader.
        manager.setCapacityReaderForTesting([this] { return capacities; });
        // The starting answers describe a machine with no snapshots, no destination and no latest
        // backup; tests override just what they need.
        tool.answer(u"listlocalsnapshots"_s, "Snapshots for disk /:\n");
        tool.answer(u"destinationinfo"_s, "No destinations configured.\n", 1);
        tool.answer(u"latestbackup"_s, "", 1);
    }
    ~SnapshotsViewTest() override
    {
        // The manager outlives the fixture, and this body runs while the members its callbacks
        // refer to still exist.
        manager.resetForTesting();
    }

    // The view gets a callback that reads items on demand, so a test can replace the folders after
    // the view is built. The returned view refers to the fixture and must be gone before it, which
    // a local in the test body ensures.
    std::unique_ptr<SnapshotsView> makeView()
    {
        auto view = std::make_unique<SnapshotsView>(manager, [this] { return items; });
        view->resize(720, 540);
        view->show();
        // The fatal form can't be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return view;
    }
    // Until the refresh the showing started (or any other) has published.
    void settle()
    {
        // Both conditions are needed: the manager is also idle before its first refresh begins,
        // and a completed first load says nothing about a refresh now running.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return manager.hasLoadedOnce() && !manager.isWorking(); }, kSnapshotsViewWaitMs));
        // New rows are shown by a queued call of their layout's.
        QCoreApplication::processEvents();
    }
    void refresh(SnapshotsView &view)
    {
        // The completion callback marks this very refresh as finished. The loaded-once flag can't
        // do that, as it is already set by the time a view has settled.
        bool done = false;
        manager.refresh([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kSnapshotsViewWaitMs));
        QCoreApplication::processEvents();
        (void)view;
    }
    // Returns at once if a message is already showing, so a test expecting a second message must
    // dismiss the first beforehand.
    void awaitStatus(SnapshotsView &view)
    {
        ASSERT_TRUE(QTest::qWaitFor([&view] { return view.statusMessage().has_value(); }, kSnapshotsViewWaitMs));
    }
    QStringList rowNames(const SnapshotsView &view) const
    {
        QStringList names;
        for (const QWidget *row : view.findChildren<QWidget *>()) {
            // Rows are recognised by the prefix "row:" in their object name; cutting its four
            // characters leaves the snapshot name.
            if (row->objectName().startsWith(u"row:"_s))
                names << row->objectName().mid(4);
        }
        return names;
    }
    // Null when no such row exists. Look a row up again after a refresh instead of keeping the
    // pointer.
    QWidget *row(const SnapshotsView &view, const QString &name) const
    {
        return view.findChild<QWidget *>(u"row:"_s + name);
    }

    // The order of these members matters: the scripted tool's path is built from home, so home
    // must come first. Destruction runs the other way round.
    TempHome home;
    ScopedEnvironment environment;
    SnapshotManager &manager = SnapshotManager::shared();
    ScriptedTmutil tool;
    // The reclaimable figure is the first number minus the second, so an equal pair means there is
    // nothing to reclaim.
    std::optional<SnapshotManager::VolumeCapacities> capacities = SnapshotManager::VolumeCapacities { 100, 100 };
    std::vector<RelocatedItem> items;
};

} // namespace

TEST_F(SnapshotsViewTest, HeaderLinesFollowTheDestination)
{
    // Each case replaces the tool's answers under one open view. Without a mount point, the
    // latest-backup answer has no effect: the Cloud case supplies a dated path and still expects
    // the "no backups detected" note. The expected date goes through the same formatter as the
    // view, so the check holds in any locale.
    const struct {
        const char *name;
        QByteArray destination;
        int status;
        QByteArray latest;
        std::optional<qint64> reclaimable;
        QString line;
        QString note;
        QString holding;
    } cases[] = {
        { "NoDestination",
            "No destinations configured.\n",
            1,
            "",
            std::nullopt,
            u"Time Machine destination not configured."_s,
            u"All local snapshots are local-only — deleting them loses state that isn't backed up anywhere."_s,
            {} },
        { "NoLatestBackup",
            "Name : Backups\nMount Point : /Volumes/Backups\n",
            0,
            "",
            2'500'000'000,
            u"Time Machine destination: Backups · /Volumes/Backups"_s,
            u"No TM backups detected yet — every local snapshot is treated as local-only."_s,
            u"Holding about 2.5 GB you can reclaim · 2 snapshots"_s },
        { "NoMountPoint",
            "Name : Cloud\n",
            0,
            "/x/2024-05-01-093000.backup",
            std::nullopt,
            u"Time Machine destination: Cloud"_s,
            u"No TM backups detected yet — every local snapshot is treated as local-only."_s,
            {} },
        { "LatestBackup",
            "Name : Backups\nMount Point : /Volumes/Backups\n",
            0,
            "/Volumes/Backups/2024-05-01-093000\n",
            std::nullopt,
            u"Time Machine destination: Backups · /Volumes/Backups"_s,
            u"Latest TM backup: "_s
                + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short)
                      .string(local("2024-05-01-093000")),
            {} },
    };
    // Answered before the view exists, because showing it starts the first refresh. Both names
    // count towards the "2 snapshots" of the holding line, the system-update one included.
    tool.answer(u"listlocalsnapshots"_s, "com.apple.TimeMachine.2024-04-01-000000.local\ncom.apple.os.update-1\n");
    auto view = makeView();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tool.answer(u"destinationinfo"_s, c.destination, c.status);
        // An empty path goes with a failing status, as in the fixture's starting answers.
        tool.answer(u"latestbackup"_s, c.latest, c.latest.isEmpty() ? 1 : 0);
        // With 2,500,000,000 reclaimable the pair is 12.5 and 10 billion, whose difference reads
        // 2.5 GB. The equal pair leaves zero, and the holding line is then expected to be hidden.
        capacities = c.reclaimable
            ? SnapshotManager::VolumeCapacities { 10'000'000'000 + *c.reclaimable, 10'000'000'000 }
            : SnapshotManager::VolumeCapacities { 5, 5 };
        refresh(*view);
        EXPECT_EQ(labelText(*view, u"destinationLine"_s), c.line);
        EXPECT_EQ(labelText(*view, u"destinationNote"_s), c.note);
        EXPECT_EQ(labelText(*view, u"holding"_s), c.holding);
    }
}

TEST_F(SnapshotsViewTest, RowsAndTheDeleteAllStateFollowTheBackupStates)
{
    // The names straddle the latest backup of 2024-05-01-093000: one equal to it and one a month
    // older count as backed up, one a single second later does not. Month 13 can't be read as a
    // date, so that state is undetermined.
    tool.answer(u"listlocalsnapshots"_s,
        "com.apple.TimeMachine.2024-05-01-093000.local\ncom.apple.TimeMachine.2024-05-01-093001.local\n"
        "com.apple.TimeMachine.2024-13-01-000000.local\ncom.apple.os.update-ABC\n"
        "com.apple.TimeMachine.2024-04-01-000000.local\n");
    tool.answer(u"destinationinfo"_s, "Name : Backups\nMount Point : /Volumes/Backups\n");
    tool.answer(u"latestbackup"_s, "/Volumes/Backups/2024-05-01-093000.backup\n");
    // 10,000 − 6,000 leaves 4,000 reclaimable bytes.
    capacities = SnapshotManager::VolumeCapacities { 10'000, 6'000 };
    auto view = makeView();
    const struct {
        QString name;
        QString state;
        QString caption;
        bool deletable;
        bool required;
    } rows[] = {
        { u"com.apple.TimeMachine.2024-05-01-093000.local"_s,
            u"backedUp"_s,
            u"Already backed up to Time Machine — safe to delete."_s,
            true,
            false },
        { u"com.apple.TimeMachine.2024-05-01-093001.local"_s,
            u"notBackedUp"_s,
            u"Local only — not yet on Time Machine. Deleting will lose state."_s,
            true,
            false },
        { u"com.apple.TimeMachine.2024-13-01-000000.local"_s,
            u"undetermined"_s,
            u"Couldn't determine backup status — treat as local only."_s,
            true,
            false },
        { u"com.apple.os.update-ABC"_s,
            u"requiredByMacOS"_s,
            u"macOS system update snapshot — required, cannot be deleted."_s,
            false,
            true },
        { u"com.apple.TimeMachine.2024-04-01-000000.local"_s,
            u"backedUp"_s,
            u"Already backed up to Time Machine — safe to delete."_s,
            true,
            false },
    };
    EXPECT_EQ(rowNames(*view).size(), 5);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        QWidget *line = row(*view, r.name);
        ASSERT_NE(line, nullptr);
        // The label's tooltip carries the state's identifier, which lets the state be checked
        // apart from the caption's wording.
        EXPECT_EQ(line->findChild<QLabel *>(u"state"_s)->toolTip(), r.state);
        EXPECT_EQ(labelText(*line, u"caption"_s), r.caption);
        const auto *remove = line->findChild<QPushButton *>(u"delete"_s);
        // A required snapshot has no delete button at all, not a disabled one.
        EXPECT_EQ(remove != nullptr, r.deletable);
        EXPECT_EQ(line->findChild<QLabel *>(u"required"_s) != nullptr, r.required);
        // 4,000 reclaimable bytes over four deletable snapshots.
        EXPECT_EQ(labelText(*line, u"estimate"_s), r.deletable ? u"~1.0 KB"_s : QString());
    }
    // A stamp that is no valid date is shown as it stands, and an update snapshot shows what
    // follows its prefix.
    EXPECT_EQ(labelText(*row(*view, rows[2].name), u"when"_s), u"2024-13-01-000000"_s);
    EXPECT_EQ(labelText(*row(*view, rows[3].name), u"when"_s), u"ABC"_s);
    // The total counts all five snapshots, while the per-row estimate divides by the four
    // deletable ones.
    EXPECT_EQ(labelText(*view, u"holding"_s), u"Holding about 4.0 KB you can reclaim · 5 snapshots"_s);

    // This pointer is used again after the next refresh, so the button has to survive a refresh;
    // the rows are looked up anew.
    const auto *deleteAll = view->findChild<QPushButton *>(u"deleteAll"_s);
    EXPECT_TRUE(deleteAll->isEnabled());
    // The leading space matters: without it, "12 snapshots match." would pass too.
    EXPECT_TRUE(deleteAll->toolTip().endsWith(u" 2 snapshots match."_s));
    saveScreenshot(*view, u"states"_s);

    // Without a destination nothing is backed up.
    tool.answer(u"destinationinfo"_s, "No destinations configured.\n", 1);
    // The latest-backup answer is still in place, so the lost destination alone turns the first
    // row from backedUp to notBackedUp.
    refresh(*view);
    EXPECT_FALSE(deleteAll->isEnabled());
    EXPECT_TRUE(deleteAll->toolTip().endsWith(u" 0 snapshots match."_s));
    EXPECT_EQ(row(*view, rows[0].name)->findChild<QLabel *>(u"state"_s)->toolTip(), u"notBackedUp"_s);

    // Confirmed after a refresh left nothing backed up, the delete-all says so.
    view->deleteAllBackedUp();
    awaitStatus(*view);
    EXPECT_EQ(view->statusMessage(), u"Nothing to delete — no snapshots are already backed up."_s);
}

TEST_F(SnapshotsViewTest, TheCustomAmountIsClampedToItsCeilingAtOnce)
{
    auto view = makeView();
    auto *field = view->findChild<QDoubleSpinBox *>(u"customReclaim"_s);
    ASSERT_NE(field, nullptr);
    // The amount starts at 10; the reclaim tests rely on it for their 10 GB texts.
    EXPECT_EQ(view->customReclaimGB(), 10);
    const struct {
        std::optional<qint64> reclaimable;
        QString typed;
        double kept;
    } cases[] = {
        { std::nullopt, u"0"_s, 1 },
        { std::nullopt, u"900"_s, 500 },
        { 300'000'000, u"7"_s, 1 },
        { 1'200'000'000, u"900"_s, 2 },
        { 600'000'000'000, u"900"_s, 500 },
        { 600'000'000'000, u"12.5"_s, 12.5 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The difference sets the ceiling: 1,200,000,000 bytes round up to 2 GB, so a typed 900
        // ends as 2.
        capacities = c.reclaimable
            ? SnapshotManager::VolumeCapacities { 1'000'000'000'000 + *c.reclaimable, 1'000'000'000'000 }
            : SnapshotManager::VolumeCapacities { 5, 5 };
        // The new ceiling must be in force before the keys are typed.
        refresh(*view);
        auto *edit = field->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        field->setFocus();
        // Selecting everything makes the typed digits replace the old amount instead of adding to
        // it.
        field->selectAll();
        // Typed as the current locale writes it, so 12.5 becomes 12,5 where the comma is the
        // decimal sign.
        QTest::keyClicks(edit, QLocale().toString(c.typed.toDouble(), 'f', c.typed.contains(u'.') ? 1 : 0));
        QCoreApplication::processEvents();
        // The view's amount and the field's own value are checked separately, as they could drift
        // apart.
        EXPECT_EQ(view->customReclaimGB(), c.kept);
        EXPECT_EQ(field->value(), c.kept);
    }
    // A shrinking reclaimable figure pulls the amount down with it.
    view->setCustomReclaimGB(400);
    capacities = SnapshotManager::VolumeCapacities { 3'000'000'000, 1'000'000'000 };
    refresh(*view);
    EXPECT_EQ(view->customReclaimGB(), 2);
}

TEST_F(SnapshotsViewTest, TheReclaimCardCountsFoldersSinceTheLastReclaim)
{
    using I = RelocatedItem::Integrity;
    const QDateTime reclaimedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Size and count follow different rules. In the last case one folder completed after the
    // reclaim, so 1000 × 1024 = 1,024,000 bytes read 1.0 MB, yet the detail speaks of all three
    // folders. For 2441 KB the 2,499,584 bytes read 2.5 MB in the title but 2 MB on the button,
    // which uses the rounded form.
    const struct {
        const char *name;
        std::vector<RelocatedItem> items;
        double lastReclaim;
        bool shown;
        QString title;
        QString detailStart;
        QString button;
    } cases[] = {
        { "Hidden", {}, 0, false, {}, {}, {} },
        { "OnlyBrokenFolders",
            { folder(100, I::Missing, std::nullopt), folder(100, I::Empty, std::nullopt) },
            0,
            false,
            {},
            {},
            {} },
        { "OneFolderSits",
            { folder(2441, I::Intact, std::nullopt) },
            0,
            true,
            u"2.5 MB freed by past relocations may still be pinned"_s,
            u"1 folder sits on NVMe"_s,
            u"Reclaim 2 MB"_s },
        { "CountIncludesBrokenOnes",
            { folder(1000, I::Intact, reclaimedAt.addSecs(1)),
                folder(1000, I::Intact, reclaimedAt),
                folder(50, I::Missing, std::nullopt) },
            double(reclaimedAt.toSecsSinceEpoch()),
            true,
            u"1.0 MB freed by past relocations may still be pinned"_s,
            u"3 folders sit on NVMe"_s,
            u"Reclaim 1 MB"_s },
    };
    auto view = makeView();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        items = c.items;
        UserDefaults::shared().setValue(QString::fromUtf16(SnapshotManager::kLastReclaimKey), c.lastReclaim);
        // The folders and the stored reclaim time must both be in place before this call, which
        // makes the view work out the card again.
        view->relocatedItemsChanged();
        const auto *card = view->findChild<QFrame *>(u"reclaimCard"_s);
        EXPECT_EQ(card->isVisibleTo(view.get()), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(labelText(*view, u"cardTitle"_s), c.title);
        EXPECT_TRUE(labelText(*view, u"cardDetail"_s).startsWith(c.detailStart));
        EXPECT_EQ(view->findChild<QPushButton *>(u"reclaimPinned"_s)->text(), c.button);
    }
}

TEST_F(SnapshotsViewTest, ReclaimsReportTheToolsOutputOrTheirOwnLine)
{
    // Relocated an hour ago: any successful thin from now on covers it.
    items = { folder(2441, RelocatedItem::Integrity::Intact, QDateTime::currentDateTime().addSecs(-3600)) };
    auto view = makeView();
    // Blank output falls back to the view's own line, real output is shown trimmed, and a failure
    // quotes the command with its status and output. The pinned reclaim asks for the exact 2441 ×
    // 1024 = 2499584 bytes although its text says 2 MB.
    const struct {
        const char *name;
        bool pinned;
        QByteArray out;
        int status;
        QString message;
    } cases[] = {
        { "PinnedBlank",
            true,
            "\n  \n",
            0,
            u"Reclaim of 2 MB requested. macOS expired snapshots as needed — re-check df."_s },
        { "CustomBlank", false, "\n\n", 0, u"Thin requested for 10 GB. macOS expired snapshots as needed."_s },
        { "CustomOutput", false, "  Thinned 3 snapshots\n", 0, u"Thinned 3 snapshots"_s },
        { "PinnedFailed",
            true,
            "no room\n",
            1,
            u"Reclaim failed: Time Machine command failed (1): tmutil thinlocalsnapshots / 2499584 4\nno room\n"_s },
        { "CustomFailed",
            false,
            "no room\n",
            1,
            u"Thin failed: Time Machine command failed (1): tmutil thinlocalsnapshots / 10000000000 4\nno room\n"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Before each case: the folder's move came after the last reclaim.
        UserDefaults::shared().setValue(QString::fromUtf16(SnapshotManager::kLastReclaimKey), 0.0);
        view->relocatedItemsChanged();
        tool.answer(u"thinlocalsnapshots"_s, c.out, c.status);
        // Earlier calls, including the first refresh's listing, would otherwise spoil the check on
        // whether this case refreshed.
        tool.clearCalls();
        // Without this, awaitStatus would return at once with the previous case's message.
        view->dismissStatus();
        if (c.pinned)
            view->reclaimPinned();
        else
            view->reclaimCustom();
        // The flag must be up as soon as the call returns, before the event loop runs again.
        EXPECT_TRUE(c.pinned ? view->isReclaimingPinned() : view->isReclaimingCustom());
        awaitStatus(*view);
        EXPECT_EQ(view->statusMessage(), c.message);
        EXPECT_FALSE(view->isReclaimingPinned());
        EXPECT_FALSE(view->isReclaimingCustom());
        // Only a success refreshes.
        EXPECT_EQ(tool.calls().contains(u"listlocalsnapshots /"_s), c.status == 0);
        // A success stores a reclaim time later than the folder's completion, so the estimate
        // falls to 0. A failure leaves the stored 0 alone and the folder still counts.
        EXPECT_EQ(view->pinnedBytesEstimate() == 0, c.status == 0);
    }
}

TEST_F(SnapshotsViewTest, ADeleteThatHangsEndsInTheFailureLineWithoutARefresh)
{
    tool.answer(u"listlocalsnapshots"_s, "com.apple.TimeMachine.2024-05-01-093000.local\n");
    auto view = makeView();
    // Just the delete hangs; a listing would still be answered and would show up among the
    // recorded calls.
    tool.hang(u"deletelocalsnapshots"_s);
    // Set after the first refresh is through, so that one ran under normal timing. The hung delete
    // has to reach its time limit within the wait that awaitStatus allows.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.02"_s);
    tool.clearCalls();
    QWidget *line = row(*view, u"com.apple.TimeMachine.2024-05-01-093000.local"_s);
    ASSERT_NE(line, nullptr);
    // The click deletes nothing yet: it opens a confirmation, and the delete starts from that
    // alert's button.
    QTest::mouseClick(line->findChild<QPushButton *>(u"delete"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->presentedAlert() != nullptr; }, kSnapshotsViewWaitMs));
    QMessageBox *alert = view->presentedAlert();
    EXPECT_EQ(alert->text(),
        u"This snapshot has NOT been backed up to Time Machine yet. Deleting it will lose any state that hasn't been "
        u"archived."_s);
    ASSERT_TRUE(view->pendingDelete());
    saveScreenshot(*view, u"confirm-delete"_s);
    // The alert is a window of its own, so grabbing the view's window does not include it.
    saveScreenshot(*alert, u"confirm-delete-alert"_s);
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == u"Delete"_s)
            button->click();
    }
    // The pending snapshot is cleared by the click itself, before the tool has finished.
    EXPECT_FALSE(view->pendingDelete());
    awaitStatus(*view);
    EXPECT_EQ(view->statusMessage(),
        u"Delete failed: Time Machine command timed out: tmutil deletelocalsnapshots 2024-05-01-093000"_s);
    // Exactly one call since clearCalls means no listing followed the failure. The tool is given
    // the bare stamp, without the name's prefix and suffix.
    EXPECT_EQ(tool.calls(), QStringList { u"deletelocalsnapshots 2024-05-01-093000"_s });
    EXPECT_EQ(rowNames(*view), QStringList { u"com.apple.TimeMachine.2024-05-01-093000.local"_s });
}

TEST_F(SnapshotsViewTest, WithTheRealStandInAndNoSnapperTheHonestLinuxState)
{
    // Takes the scripted tool out of use. This, the config and the reader have to be set before
    // the view is shown, since showing it starts a refresh.
    PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
    environment.set("VELMORA_TEST_SNAPPER_CONFIG", absentSnapperConfig());
    // An empty reader replaces the fixture's, so the test's capacities no longer feed the figures.
    manager.setCapacityReaderForTesting({});
    auto view = makeView();
    EXPECT_EQ(labelText(*view, u"destinationLine"_s), u"Time Machine destination not configured."_s);
    EXPECT_EQ(labelText(*view, u"emptyList"_s),
        u"No local snapshots found. macOS will create one on the next Time Machine cycle."_s);
    EXPECT_EQ(labelText(*view, u"holding"_s), QString());
    EXPECT_TRUE(rowNames(*view).isEmpty());
    saveScreenshot(*view, u"linux-empty"_s);
}

TEST_F(SnapshotsViewTest, EndToEndOnSnapperAsAUserSeesIt)
{
    SnapperVolume volume;
    VELMORA_REQUIRE_SNAPPER(volume);
    ASSERT_GT(volume.create(u"single"_s, u"first"_s), 0);
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // Snapshot names carry a time in whole seconds, so two made within one second would share a
    // name. The clock is read after the first is created, and the wait lasts until it has moved
    // past that second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > second; }, 3000));
    ASSERT_GT(volume.create(u"single"_s, u"second"_s), 0);
    ASSERT_GT(volume.create(u"pre"_s, u"update"_s), 0);
    PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
    environment.set("VELMORA_TEST_SNAPPER_CONFIG", volume.config());
    manager.setCapacityReaderForTesting({});

    // A folder relocated before the reclaim, one after it (its completion still to come).
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    // An end one hour ahead stays later than any reclaim this test runs, so this folder keeps
    // counting while the other drops out.
    items = { folder(5000, RelocatedItem::Integrity::Intact, before),
        folder(3000, RelocatedItem::Integrity::Intact, QDateTime::currentDateTime().addSecs(3600)) };
    UserDefaults::shared().setValue(QString::fromUtf16(SnapshotManager::kLastReclaimKey), 0.0);

    auto shown = std::make_unique<SnapshotsView>(manager, [this] { return items; });
    shown->setWindowTitle(u"Velmora — Local Snapshots"_s);
    shown->resize(720, 540);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    settle();
    QCoreApplication::processEvents();
    const QStringList listed = rowNames(*shown);
    ASSERT_EQ(listed.size(), 3) << listed.join(u'\n').toStdString();
    EXPECT_EQ(listed.filter(u"com.apple.TimeMachine."_s).size(), 2);
    EXPECT_EQ(listed.filter(u"com.apple.os.update-"_s).size(), 1);
    for (const QString &name : listed) {
        const QString state = row(*shown, name)->findChild<QLabel *>(u"state"_s)->toolTip();
        // No destination is known here, so everything except the system-update snapshot is
        // notBackedUp.
        EXPECT_EQ(state, name.startsWith(u"com.apple.os.update-"_s) ? u"requiredByMacOS"_s : u"notBackedUp"_s);
    }
    // Both folders count at first: (5000 + 3000) × 1024 = 8,192,000 bytes.
    EXPECT_EQ(labelText(*shown, u"cardTitle"_s), u"8.2 MB freed by past relocations may still be pinned"_s);
    saveScreenshot(*shown, u"snapper-before"_s);

    // A custom reclaim: the thin runs, the time is stored, the job run recorded, nothing deleted.
    const auto jobs = BackgroundJobsStore::shared().jobs();
    // The job may have no entry yet, and at() throws for a missing key, so that case counts as
    // zero runs.
    const qint64 runsBefore = jobs.count(JobKind::LocalSnapshots) ? jobs.at(JobKind::LocalSnapshots).totalRuns : 0;
    const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QTest::mouseClick(shown->findChild<QPushButton *>(u"reclaimNow"_s), Qt::LeftButton);
    awaitStatus(*shown);
    EXPECT_EQ(shown->statusMessage(), u"Thin requested for 10 GB. macOS expired snapshots as needed."_s);
    // The one second of slack allows for a stored time cut to whole seconds, which could lie just
    // before the start.
    EXPECT_GE(shown->lastReclaimAtEpoch(), started - 1);
    EXPECT_EQ(BackgroundJobsStore::shared().jobs().at(JobKind::LocalSnapshots).totalRuns, runsBefore + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowNames(*shown), listed);
    // The folder relocated before the reclaim no longer counts.
    EXPECT_EQ(labelText(*shown, u"cardTitle"_s), u"3.1 MB freed by past relocations may still be pinned"_s);
    // The size falls to 3000 × 1024 = 3,072,000 bytes, but the count still covers both folders.
    EXPECT_TRUE(labelText(*shown, u"cardDetail"_s).startsWith(u"2 folders sit"_s));
    saveScreenshot(*shown, u"snapper-reclaimed"_s);

    // Deleting one from its row removes that one only.
    const QString doomed = listed.filter(u"com.apple.TimeMachine."_s).first();
    // The reclaim's message must go first, or awaitStatus would accept it as the delete's.
    shown->dismissStatus();
    QTest::mouseClick(row(*shown, doomed)->findChild<QPushButton *>(u"delete"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->presentedAlert() != nullptr; }, kSnapshotsViewWaitMs));
    for (QAbstractButton *button : shown->presentedAlert()->buttons()) {
        if (button->text() == u"Delete"_s)
            button->click();
    }
    awaitStatus(*shown);
    EXPECT_EQ(shown->statusMessage(), u"Deleted "_s + doomed);
    // The message can appear before the list has been read again, so the rows are checked once the
    // manager is idle.
    settle();
    QCoreApplication::processEvents();
    QStringList rest = listed;
    rest.removeAll(doomed);
    // The comparison includes order, so the remaining rows must also keep their places.
    EXPECT_EQ(rowNames(*shown), rest);
    saveScreenshot(*shown, u"snapper-deleted"_s);
}
