// The restore-points window under Xvfb over the real manager and store on a loop drive:
// what it shows for each state and the roads a user takes through it (a checkpoint, lazy rows,
// reopening, the store revealed). The settings section and the two sheets have a file of their own.
#include "RestorePoints/Views/TimeMachineWindow.h"

#include "TimeMachineWindowFixture.h"

using namespace Qt::StringLiterals;
using namespace TimeMachineWindowTests;

namespace
{

// Every state the window draws, each set up on the drive and read back from the widgets.
TEST_F(TimeMachineWindowTest, EachStateOfTheWindowAsDrawn)
{
    // The checks are lambdas over the fixture, so the states can share one test and one loop. A
    // failed ASSERT inside a check leaves only that lambda, and the loop below has to notice it.
    struct Case {
        const char *name;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "no points: the empty state ends with the retention note naming the cap",
            [this] {
                open();
                EXPECT_EQ(page(), u"noPoints"_s);
                QWidget *empty = window->findChild<QWidget *>(u"noPoints"_s);
                EXPECT_EQ(empty->findChild<QLabel *>(u"heading"_s)->text(), u"No restore points yet"_s);
                // The cap depends on the drive's free space, so the expected sentence is built
                // from the manager's own figure.
                const QString cap = bytes(manager().insights().capBytes);
                // The text comparison alone would also pass with a cap of zero, as both sides use
                // the same number.
                EXPECT_GT(manager().insights().capBytes, 0);
                EXPECT_EQ(empty->findChild<QLabel *>(u"retentionNote"_s)->text(),
                    u"Keeps the last 50 batches and up to 30 days, within "_s + cap
                        + u" on your drive (between 5 GB and 25 GB depending on free space). The five most recent "
                          u"are always kept. Older records tidy themselves away."_s);
                // With no points there is nothing to roll back, yet a first checkpoint can still
                // be made, so the two buttons differ here.
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
                EXPECT_TRUE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
                EXPECT_FALSE(window->findChild<QWidget *>(u"stat.Last rollback"_s)->isVisible());
                shoot(*window, u"no-points"_s);
            } },
        { "drive unplugged: disconnected state, both buttons off, toggle and figures stay",
            [this] {
                put({ pointOf({ folderItem(u"Music"_s) }), pointOf({ folderItem(u"Films"_s) }) });
                open();
                // The list has to be showing before the drive goes, so that the page seen
                // afterwards comes from the unplugging.
                ASSERT_EQ(page(), u"list"_s);
                ASSERT_TRUE(drive->unplug());
                ASSERT_TRUE(reload());
                EXPECT_EQ(page(), u"disconnected"_s);
                QWidget *empty = window->findChild<QWidget *>(u"disconnected"_s);
                EXPECT_EQ(
                    empty->findChild<QLabel *>(u"heading"_s)->text(), u"Connect your drive to see restore points"_s);
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
                EXPECT_FALSE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
                EXPECT_TRUE(window->findChild<QCheckBox *>(u"enabled"_s)->isVisible());
                QWidget *points = window->findChild<QWidget *>(u"stat.Restore points"_s);
                EXPECT_TRUE(points->isVisible());
                // The count still reads 2, the number of points loaded before the drive was
                // unplugged.
                EXPECT_EQ(points->findChild<QLabel *>(u"value"_s)->text(), u"2"_s);
                shoot(*window, u"disconnected"_s);
            } },
        { "badges, titles, meta lines and item notes",
            [this] {
                // Neither of these two items can be rolled back. One has no reason and gets the
                // stock note, the other shows its own reason.
                RestorePointItem gone = folderItem(u"Old Stuff"_s, false);
                RestorePointItem explained = folderItem(u"Kept"_s, false);
                explained.reason = u"Moved back by hand."_s;
                // The home path twice in one path: each place is shortened.
                RestorePointItem twice = folderItem(u"Nested"_s);
                twice.originalPath = home.path() + u"/copy"_s + home.path();
                // This point has no summary, so its title in the table below is the trigger's
                // label. The last argument of pointOf is the age in seconds: 30 reads "just now",
                // 200 reads "3 min ago" (200 / 60 = 3.3, rounded down), and 400000 reads "4 days
                // ago" (400000 / 86400 = 4.6).
                const RestorePoint canRollBack =
                    pointOf({ folderItem(u"Music"_s), twice }, RestorePointStatus::Active, {}, 30);
                const RestorePoint partly = pointOf(
                    { folderItem(u"Photos"_s) }, RestorePointStatus::PartiallyRolledBack, u"Moved photos"_s, 200);
                // The status here is Complete, but the badge reads "Needs attention" because no
                // item in the point can be rolled back.
                const RestorePoint attention =
                    pointOf({ gone, explained }, RestorePointStatus::Complete, u"Moved old things"_s, 7200);
                const RestorePoint failed =
                    pointOf({ folderItem(u"Broken"_s) }, RestorePointStatus::Failed, u"Failed move"_s, 9000);
                const RestorePoint rolled =
                    pointOf({ folderItem(u"Back"_s, false) }, RestorePointStatus::RolledBack, u"Gone back"_s, 90000);
                const RestorePoint recording =
                    pointOf({ folderItem(u"Fresh"_s) }, RestorePointStatus::Creating, u"Recording now"_s, 10);
                // A quarantined point is still listed, even with no items, and its meta line then
                // shows "0 items" and a size of zero.
                const RestorePoint setAside = pointOf({}, RestorePointStatus::Quarantined, u"Set aside"_s, 400000);
                put({ canRollBack, partly, attention, failed, rolled, recording, setAside });
                open();
                ASSERT_EQ(manager().points().size(), 7u);
                // One row per point. An invalid colour means the badge uses the muted secondary
                // colour, and an empty meta list means the meta line is not compared. Sizes follow
                // from 3 KB for each folder item, so the two items of the first point come to 6 *
                // 1024 bytes.
                const struct {
                    QUuid id;
                    QString title;
                    QString badge;
                    QColor colour;
                    QStringList meta;
                } rows[] = {
                    { canRollBack.id,
                        u"Moved files"_s,
                        u"Can roll back"_s,
                        QColor(40, 167, 69),
                        { u"Moved files"_s, u"·"_s, u"just now"_s, u"·"_s, u"2 items"_s, u"·"_s, bytes(6 * 1024) } },
                    { partly.id,
                        u"Moved photos"_s,
                        u"Partly rolled back"_s,
                        QColor(230, 126, 0),
                        { u"Moved files"_s, u"·"_s, u"3 min ago"_s, u"·"_s, u"1 item"_s, u"·"_s, bytes(3 * 1024) } },
                    { attention.id, u"Moved old things"_s, u"Needs attention"_s, QColor(230, 126, 0), {} },
                    { failed.id, u"Failed move"_s, u"Failed"_s, QColor(215, 45, 40), {} },
                    { rolled.id, u"Gone back"_s, u"Rolled back"_s, {}, {} },
                    { recording.id, u"Recording now"_s, u"Recording"_s, {}, {} },
                    { setAside.id,
                        u"Set aside"_s,
                        u"Set aside"_s,
                        {},
                        { u"Moved files"_s, u"·"_s, u"4 days ago"_s, u"·"_s, u"0 items"_s, u"·"_s, bytes(0) } },
                };
                for (const auto &expected : rows) {
                    SCOPED_TRACE(expected.title.toStdString());
                    RestorePointRow *shown = row(expected.id);
                    ASSERT_NE(shown, nullptr);
                    EXPECT_EQ(shown->findChild<QLabel *>(u"title"_s)->text(), expected.title);
                    const QLabel *badge = shown->findChild<QLabel *>(u"badge"_s);
                    EXPECT_EQ(badge->text(), expected.badge);
                    // The badge publishes its colour as a property, so the test can read it
                    // without sampling pixels. Comparing rgb() leaves the alpha out.
                    const QColor colour = badge->property("colour").value<QColor>();
                    if (expected.colour.isValid()) {
                        EXPECT_EQ(colour.rgb(), expected.colour.rgb());
                    } else {
                        // The secondary colour is recognised by being partly transparent, so its
                        // exact shade is free to follow the palette.
                        EXPECT_LT(colour.alphaF(), 1.0) << "secondary";
                    }
                    if (!expected.meta.isEmpty()) {
                        EXPECT_EQ(labelsOf(shown->findChild<QWidget *>(u"meta"_s)), expected.meta);
                    }
                }
                // The newest point can be rolled back; Roll Back Last Batch is on.
                EXPECT_TRUE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());

                // Both points are expanded before their item lists are looked up, as the lists
                // belong to the opened detail of a row.
                expand(canRollBack.id);
                expand(attention.id);
                const auto *items = row(canRollBack.id)->findChild<RestorePointItemList *>();
                ASSERT_NE(items, nullptr);
                EXPECT_EQ(items->rowText(0), u"~/Music → fast drive"_s);
                // The original path is the home path, "/copy" and the home path again, so both
                // places shrink and "~/copy~" is left.
                EXPECT_EQ(items->rowText(1), u"~/copy~ → fast drive"_s);
                EXPECT_EQ(items->item(0)->data(RestorePointItemList::SymbolRole).toString(), u"folder"_s);
                const auto *noted = row(attention.id)->findChild<RestorePointItemList *>();
                ASSERT_NE(noted, nullptr);
                EXPECT_EQ(noted->rowText(0), u"~/Old Stuff → fast drive · can’t roll back"_s);
                EXPECT_EQ(noted->rowText(1), u"~/Kept → fast drive · Moved back by hand."_s);
                // The item rows' texts can be taken: selected rows copy as lines.
                auto *copying = const_cast<RestorePointItemList *>(noted);
                // Selecting and copying need a non-const list, hence the cast above. The two
                // selected rows reach the clipboard as two lines joined by a newline, with their
                // notes included.
                copying->selectAll();
                QTest::keySequence(copying, QKeySequence::Copy);
                EXPECT_EQ(QGuiApplication::clipboard()->text(),
                    u"~/Old Stuff → fast drive · can’t roll back\n~/Kept → fast drive · Moved back by hand."_s);
                // Rolling back needs at least one reversible item, and this point has none. Delete
                // has no such condition and stays on for the same row.
                EXPECT_FALSE(button(row(attention.id), u"rollBackToHere"_s)->isEnabled());
                EXPECT_TRUE(button(row(canRollBack.id), u"rollBackToHere"_s)->isEnabled());
                EXPECT_TRUE(button(row(attention.id), u"delete"_s)->isEnabled());
                // No snapshot: no settings section.
                EXPECT_EQ(row(canRollBack.id)->findChild<QWidget *>(u"settingsSection"_s), nullptr);
                shoot(*window, u"list-expanded"_s);
            } },
        { "the newest point rolled back: Roll Back Last Batch arms the sheet for the older one",
            [this] {
                // Partly rolled back still counts as a candidate while an item is reversible. The
                // newest point is already rolled back, so the button has to step over it to this
                // one.
                const RestorePoint older =
                    pointOf({ folderItem(u"Older"_s) }, RestorePointStatus::PartiallyRolledBack, u"Older"_s, 600);
                const RestorePoint newest =
                    pointOf({ folderItem(u"Newest"_s, false) }, RestorePointStatus::RolledBack, u"Newest"_s, 60);
                put({ older, newest });
                open();
                shoot(*window, u"list-collapsed"_s);
                click(button(window.get(), u"rollBackLastBatch"_s));
                // The click only opens the sheet and records its target. The id is compared
                // because the sheet being visible does not tell which of the two points was
                // picked.
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().showRollbackSheet(); }, kWaitMs));
                EXPECT_EQ(window->state().rollbackTargetID(), older.id);
                EXPECT_TRUE(sheet(u"rollbackSheet"_s)->isVisible());
            } },
        { "every point rolled back or without a reversible item: Roll Back Last Batch is off",
            [this] {
                // Each point fails a different condition: the first is Active but its item is not
                // reversible, the second has a reversible item but is already rolled back. Testing
                // only the status or only the items would wrongly turn the button on.
                put({ pointOf({ folderItem(u"A"_s, false) }, RestorePointStatus::Active, u"A"_s, 60),
                    pointOf({ folderItem(u"B"_s) }, RestorePointStatus::RolledBack, u"B"_s, 120) });
                open();
                EXPECT_EQ(page(), u"list"_s);
                EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
            } },
        { "a last rollback shows among the figures; the list ends with the retention note",
            [this] {
                RestorePoint rolled =
                    pointOf({ folderItem(u"Back"_s, false) }, RestorePointStatus::RolledBack, u"Back"_s, 7200);
                // The point is two hours old (7200 seconds) but was completed three hours ago. The
                // figure "3 hr. ago" can therefore come only from completedAt, not from the age of
                // the point.
                rolled.completedAt = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
                put({ rolled });
                open();
                QWidget *cell = window->findChild<QWidget *>(u"stat.Last rollback"_s);
                // The value is optional, and the cell stays hidden while it is not set, so its
                // presence is asserted before the cell is read.
                ASSERT_TRUE(manager().insights().lastRollbackAt);
                EXPECT_TRUE(cell->isVisible());
                EXPECT_EQ(cell->findChild<QLabel *>(u"value"_s)->text(), u"3 hr. ago"_s);
                EXPECT_EQ(window->findChild<QWidget *>(u"stat.Space used"_s)->findChild<QLabel *>(u"value"_s)->text(),
                    bytes(manager().insights().bytesUsed) + u" of "_s + bytes(manager().insights().capBytes));
                // The empty page has a label named retentionNote too, so the search starts from
                // the list page to get the right one.
                QWidget *list = window->findChild<QWidget *>(u"list"_s);
                EXPECT_TRUE(list->findChild<QLabel *>(u"retentionNote"_s)->text().startsWith(u"Keeps the last 50"_s));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and manager for each state.
        window.reset();
        // The window is already gone at this point, so no widgets from the previous state react
        // while the manager is cleared.
        manager().resetForTesting();
        // The clock is given to the manager again after each reset, so that ages are counted from
        // the fixture's now. Capturing this rather than a copy of the time lets a later change of
        // now take effect.
        manager().setClockForTesting([this] { return now; });
        // The disconnected state leaves the drive unplugged. It has to be back before the store
        // folder is removed, since that folder lies on the drive.
        if (!drive->isPlugged()) {
            ASSERT_TRUE(drive->replug());
        }
        // Removing a folder that does not exist also returns true, so the first round passes even
        // if no store has been written yet.
        ASSERT_TRUE(QDir(perMac() + u"/.timemachine"_s).removeRecursively());
        c.check();
        // A fatal failure inside check() returns from the lambda alone. Without this test the loop
        // would carry on with a state that was only half set up.
        if (HasFatalFailure())
            return;
    }
}

// A checkpoint reports in the alert what it saved: nothing, one item, several.
TEST_F(TimeMachineWindowTest, CheckpointAlertSaysWhatWasSaved)
{
    // The inventory lambda below holds this by reference, so setting it before each click decides
    // how many apps the next checkpoint finds.
    int apps = 0;
    RelocatedInventory inventory;
    // The inventory always reports that it is idle, and its refresh does nothing, so a checkpoint
    // has no scan to wait for.
    inventory.isRefreshing = [] {
        return false;
    };
    inventory.refresh = [] {
    };
    inventory.folders = [] {
        return std::vector<MoveManifest> {};
    };
    inventory.apps = [&apps, this] {
        std::vector<RelocatedAppRecord> records;
        for (int i = 0; i < apps; ++i) {
            const QString copy = perMac() + u"/Apps/App"_s + QString::number(i) + u".app"_s;
            // The moved copy is created on the drive, while the original path under home is only
            // named in the record.
            QDir().mkpath(copy);
            records.push_back(
                { QUuid::createUuid(), home.file(u"Applications/App"_s + QString::number(i) + u".app"_s), copy, 10 });
        }
        return records;
    };
    manager().setRelocatedInventory(inventory);
    open();
    const struct {
        int apps;
        QString message;
    } cases[] = {
        { 0, u"There’s nothing on your fast drive to checkpoint yet — move some folders or apps first."_s },
        { 1, u"Saved a restore point of 1 moved item."_s },
        { 5, u"Saved a restore point of 5 moved items."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.apps);
        apps = c.apps;
        QPushButton *create = button(window.get(), u"createRestorePoint"_s);
        // While it saves: the progress line, and no second checkpoint.
        bool sawSaving = false;
        // This object ties the connection to one round. It is declared after sawSaving and so
        // destroyed before it, which ends the connection before the lambda's references go out of
        // scope.
        QObject watching;
        QObject::connect(&window->state(), &TimeMachineWindowState::changed, &watching, [&] {
            if (window->state().isCreatingPoint())
                sawSaving = sawSaving
                    || (!create->isEnabled()
                        && window->findChild<QWidget *>(u"creatingPoint"_s)->isVisibleTo(window.get()));
        });
        click(create);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().showAlert(); }, kWaitMs));
        // Saving must already be over when the alert appears, not only after it is dismissed.
        EXPECT_FALSE(window->state().isCreatingPoint());
        EXPECT_TRUE(sawSaving);
        auto *alert = window->findChild<QMessageBox *>(u"alert"_s);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), u"Restore point"_s);
        EXPECT_EQ(alert->informativeText(), c.message);
        if (c.apps == 5)
            shoot(*alert, u"checkpoint-alert"_s);
        QTest::mouseClick(alert->findChild<QPushButton *>(u"ok"_s), Qt::LeftButton);
        // The state's flag is checked only once the box has closed, which shows that OK also
        // clears showAlert and lets the next round wait for a new alert.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert->isVisible(); }, kWaitMs));
        EXPECT_FALSE(window->state().showAlert());
        ASSERT_TRUE(settle());
        // A minute passes between rounds, so the saved points carry different times and their
        // order is certain. Without it the five-item point might not sort ahead of the one-item
        // point.
        now = now.addSecs(60);
    }
    // The two checkpoints that saved something are listed, newest first.
    ASSERT_EQ(manager().points().size(), 2u);
    // The first round saved nothing, the second one item and the third five, so the point at the
    // front is the one with five.
    EXPECT_EQ(manager().points()[0].items.size(), 5u);
    EXPECT_EQ(row(manager().points()[0].id)->findChild<QLabel *>(u"badge"_s)->text(), u"Can roll back"_s);
}

// Deleting removes the point from the list and the drive at once, unless its rollback runs.
TEST_F(TimeMachineWindowTest, DeleteIsIgnoredWhileThatPointRollsBack)
{
    // The rollback of this item stops until the test calls held, which gives a steady moment to
    // inspect the window while a rollback is running.
    const RestorePointItem app = heldAppItem();
    const RestorePoint rolling = pointOf({ app }, RestorePointStatus::Active, u"Moved an app"_s, 60);
    const RestorePoint other = pointOf({ folderItem(u"Other"_s) }, RestorePointStatus::Active, u"Other"_s, 300);
    put({ rolling, other });
    open();
    expand(rolling.id);
    expand(other.id);
    const auto *items = row(rolling.id)->findChild<RestorePointItemList *>();
    EXPECT_EQ(items->item(0)->data(RestorePointItemList::SymbolRole).toString(), u"app"_s);

    bool finished = false;
    manager().rollBack(rolling.id, [&](const RollbackResult &) { finished = true; });
    // Once held is set, the rollback has reached the app item and is waiting there. Checking the
    // buttons before that could catch the window before the rollback had started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    ASSERT_TRUE(manager().isRollingBack());
    EXPECT_TRUE(window->findChild<QWidget *>(u"rollingBack"_s)->isVisible());
    EXPECT_FALSE(button(row(rolling.id), u"delete"_s)->isEnabled());
    // One running rollback blocks more than its own row: the other point cannot be rolled back, no
    // checkpoint can be made, and the last batch cannot be rolled back either.
    EXPECT_FALSE(button(row(other.id), u"rollBackToHere"_s)->isEnabled());
    EXPECT_FALSE(button(window.get(), u"createRestorePoint"_s)->isEnabled());
    EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
    // The row's Delete button is disabled, so the state is called directly to prove that it
    // refuses as well. Index 0 is the point being rolled back, as it is 60 seconds old and the
    // other one 300. The list, the file and the row must all survive.
    window->state().deletePoint(manager().points()[0]);
    EXPECT_EQ(manager().points().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(pointFile(rolling.id)));
    EXPECT_NE(row(rolling.id), nullptr);

    // Calling held with no value lets the stopped rollback run to its end, after which its
    // callback sets finished.
    held(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(window->findChild<QWidget *>(u"rollingBack"_s)->isVisible());
    // Once it has ended, Delete takes the other point off the list and the drive.
    const int pointsBefore = static_cast<int>(manager().insights().pointCount);
    click(button(row(other.id), u"delete"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(other.id) == nullptr; }, kWaitMs));
    EXPECT_FALSE(QFileInfo::exists(pointFile(other.id)));
    EXPECT_EQ(manager().points().size(), 1u);
    // The figures are waited for separately, because the row can disappear before the count has
    // been worked out again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().insights().pointCount == pointsBefore - 1; }, kWaitMs));
    EXPECT_EQ(window->findChild<QWidget *>(u"stat.Restore points"_s)->findChild<QLabel *>(u"value"_s)->text(),
        QString::number(pointsBefore - 1));
}

// Rows are made as they scroll into view and drawn again only when their own point changes;
// a point of thousands of items opens without a widget per item.
TEST_F(TimeMachineWindowTest, RowsAreMadeAsTheyScrollIntoViewAndRedrawnOnlyWhenTheirPointChanges)
{
    // Ages run from 60 seconds for batch 0 to 2400 for batch 39. The list is newest first, so the
    // index used here is also the index in manager().points().
    std::vector<RestorePoint> points;
    for (int i = 0; i < 40; ++i) {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = home.file(u"Folder"_s + QString::number(i));
        item.relocatedPath = perMac() + u"/Home/Folder"_s + QString::number(i);
        ASSERT_TRUE(QDir().mkpath(item.relocatedPath));
        std::vector<RestorePointItem> items { item };
        if (i == 0) {
            // The 3000 extra items share the first item's moved path but have their own ids and
            // original paths. Together with the first one they make 3001.
            for (int n = 0; n < 3000; ++n) {
                RestorePointItem many = item;
                many.id = QUuid::createUuid();
                many.originalPath = home.file(u"Many/"_s + QString::number(n));
                items.push_back(many);
            }
        }
        points.push_back(pointOf(items, RestorePointStatus::Active, u"Batch "_s + QString::number(i), 60 + i * 60));
        // A summary long enough to wrap, that must not push the badge out.
        if (i == 1)
            points.back().summary = QString(u"A very long summary of a batch of moves "_s).repeated(6);
        // A run of 300 letters has no space to wrap at, so unlike the long sentence of batch 1 it
        // tests a summary that cannot be broken between words.
        if (i == 2)
            points.back().summary = QString(300, u'x');
    }
    put(points);
    open();
    ASSERT_EQ(manager().points().size(), 40u);
    // Taken before any scrolling: more than three rows shows that the visible area was filled,
    // fewer than 40 that the rest were left for later.
    const std::size_t first = window->rows().size();
    EXPECT_GT(first, 3u);
    EXPECT_LT(first, 40u) << "rows beyond the visible area were made";
    QScrollArea *scroll = window->findChild<QScrollArea *>(u"scroll"_s);
    // Making rows can change the height of the content, so the maximum is read anew in each step.
    // The limit of 100 steps turns a stalled list into a failed check below instead of an endless
    // loop.
    for (int step = 0; step < 100 && window->rows().size() < 40; ++step) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(window->rows().size(), 40u);
    for (int i : { 1, 2 }) {
        SCOPED_TRACE(i);
        const QLabel *badge = row(manager().points()[i].id)->findChild<QLabel *>(u"badge"_s);
        // The badge's right edge is converted to window coordinates, as its position within its
        // own row would not show whether it had been pushed out of sight.
        EXPECT_LE(badge->mapTo(window.get(), QPoint(badge->width(), 0)).x(), window->width());
    }
    EXPECT_LE(window->findChild<QWidget *>(u"rows"_s)->width(), window->width());

    // The draw counts are noted only after every row exists and the view is back at the top, so
    // that scrolling adds nothing to the comparison below.
    scroll->verticalScrollBar()->setValue(0);
    std::map<QUuid, int> draws;
    for (const auto &[id, shown] : window->rows())
        draws[id] = shown->drawCount();
    const QUuid big = manager().points()[0].id;
    expand(big);
    const auto *items = row(big)->findChild<RestorePointItemList *>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->count(), 3001);
    // The height is bounded by kVisibleRows, allowing up to 40 pixels for each, and not by the
    // 3001 items.
    EXPECT_LE(items->height(), RestorePointItemList::kVisibleRows * 40) << "the list scrolls inside the row";
    // Expanding draws the opened row exactly once more and leaves the other 39 counts unchanged. A
    // redraw of the whole list would raise every count.
    for (const auto &[id, shown] : window->rows())
        EXPECT_EQ(shown->drawCount(), draws[id] + (id == big ? 1 : 0));
    shoot(*window, u"list-thousands"_s);
}

// Closing only hides the window: its state stays, and coming back on screen reloads the drive.
// The switch records the setting at once.
TEST_F(TimeMachineWindowTest, ReopeningKeepsTheStateAndReloads)
{
    // The first point is expanded before closing, so there is some state that could be lost.
    const RestorePoint first = pointOf({ folderItem(u"First"_s) }, RestorePointStatus::Active, u"First"_s, 600);
    put({ first });
    open();
    expand(first.id);
    window->close();
    const RestorePoint second = pointOf({ folderItem(u"Second"_s) }, RestorePointStatus::Active, u"Second"_s, 60);
    // The second point is stored while the window is hidden, and the test itself asks for no
    // reload. It can appear only if showing the window reads the drive again.
    put({ second });
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().points().size() == 2; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_NE(row(second.id), nullptr);
    // The reload replaces the list of points, yet the expanded ids are kept and the first row
    // still has its detail.
    EXPECT_TRUE(window->state().expandedPointIDs().contains(first.id));
    EXPECT_NE(row(first.id)->findChild<QWidget *>(u"detail"_s), nullptr);

    QCheckBox *toggle = window->findChild<QCheckBox *>(u"enabled"_s);
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), u"When on, each batch of moves is recorded so you can roll it back."_s);
    // The click is aimed near the left edge, where the box itself is, because the widget can be
    // wider than the part that responds to the mouse.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_FALSE(manager().enabled());
    // This time the change starts at the manager, which shows that the link works in both
    // directions.
    manager().setEnabled(true);
    EXPECT_TRUE(toggle->isChecked()) << "the switch follows the manager";
}

// "Reveal in Finder" shows the store's folder in the file manager, or opens the folder that
// holds it when no file manager answers.
TEST_F(TimeMachineWindowTest, RevealShowsTheStoreFolder)
{
    put({ pointOf({ folderItem(u"Shown"_s) }) });
    open();
    const QUuid id = manager().points()[0].id;
    expand(id);
    click(button(row(id), u"revealInFinder"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }, kWaitMs));
    // The request must name exactly one folder. Asserting the size first also makes it valid to
    // take the first element on the next line.
    ASSERT_EQ(files.shown.first().size(), 1);
    EXPECT_EQ(QUrl(files.shown.first().first()).toLocalFile(), perMac() + u"/.timemachine"_s);
}

TEST_F(TimeMachineWindowTest, RevealWithoutAFileManagerOpensTheFolderThatHoldsTheStore)
{
    // A recording opener first on PATH: it writes each argument on a line of its own.
    const QString tools = home.file(u"fake-bin"_s);
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString calls = home.file(u"xdg-open.calls"_s);
    // The script writes to a temporary name and then renames it, so the calls file appears only
    // when complete. The test waits for that file to exist and could otherwise read it half
    // written. Mode 0755 makes the script executable, which it must be to be found through PATH.
    ASSERT_TRUE(MoverTests::writeText(tools + u"/xdg-open"_s,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$CALLS.tmp\"\nmv \"$CALLS.tmp\" \"$CALLS\"\n",
        0755));
    // Putting the folder in front makes this script win over an installed xdg-open, while the rest
    // of PATH still provides the tools the script calls.
    environment.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    environment.set("CALLS", calls);
    // No file manager is registered on this bus, so the request to show the folder gets no answer
    // and the fallback has to run.
    PrivateSessionBus empty;
    VELMORA_REQUIRE_PRIVATE_BUS(empty);
    // The workspace is replaced before the window is opened, so the reveal goes through the empty
    // bus from the start.
    workspace = std::make_unique<Workspace>(empty.newClient());
    put({ pointOf({ folderItem(u"Shown"_s) }) });
    open();
    const QUuid id = manager().points()[0].id;
    expand(id);
    click(button(row(id), u"revealInFinder"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(calls); }, kWaitMs));
    // The argument is the folder that holds .timemachine, not the store folder as in the test
    // above. As the script writes one line per argument, a single line also proves that nothing
    // else was passed.
    EXPECT_EQ(readAll(calls), (perMac() + u'\n').toUtf8());
    // The fixture's own file manager recorded nothing, so the folder was opened by the fallback
    // alone.
    EXPECT_TRUE(files.shown.isEmpty());
}

} // namespace
