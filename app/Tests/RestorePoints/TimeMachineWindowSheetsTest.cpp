// The restore-points window's settings section and its two sheets under Xvfb, over the real
// manager and store on a loop drive: each state, a rollback followed from anywhere, a real move
// rolled back and settings put back from the window.
#include <algorithm>

#include "Relocation/AutoSyncManager.h"
#include "Relocation/AutoSyncStore.h"
#include "Relocation/RelocatedItemsStore.h"
#include "Foundation/VolumeMeasurement.h"
#include "RestorePoints/Views/TimeMachineWindow.h"
#include "TimeMachineWindowFixture.h"

using namespace Qt::StringLiterals;
using namespace TimeMachineWindowTests;

namespace
{

// The settings section and the restore-settings sheet in each of their states.
TEST_F(TimeMachineWindowTest, SettingsSectionAndRestoreSheetStates)
{
    // The home path is kept as a string because one path below embeds it a second time, to show
    // how the window shortens it.
    const QString home = this->home.path();
    // Three groups must come out of this: "Records" with 500 bytes, "Settings" with 2000, and
    // "records" with 1000 + 700 = 1700.
    RestorePointConfig full;
    full.capturedAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::UTC);
    // Copied out of name order, with two names differing only by case.
    full.copiedFiles = {
        { home + u"/.velmora/state/b.json"_s, u"state/b.json"_s, 1000, u"records"_s },
        { home + u"/.velmora/velmora.conf"_s, u"velmora.conf"_s, 2000, u"Settings"_s },
        { home + u"/.velmora/state/a.json"_s, u"state/a.json"_s, 500, u"Records"_s },
        { home + u"/.velmora/state/c.json"_s, u"state/c.json"_s, 700, u"records"_s },
    };
    // A recorded location carries a size and a label of its own. The section lists it under
    // "Records included:" by that label and size, without its path.
    full.recordedLocations = { { home + u"/.velmora/state/folder-moves"_s, 4096, u"Settings"_s, u"Move records"_s } };
    // The home path occurs twice in this one, at the start and again before ".json". Both
    // occurrences must turn into "~", which gives "~/.velmora/big~.json".
    full.skipped = { { home + u"/.velmora/big"_s + home + u".json"_s, u"Too large to keep"_s } };
    // Nothing copied and nothing recorded, just one file that was passed over: the section must
    // still appear, but with nothing to restore.
    RestorePointConfig onlySkipped;
    onlySkipped.capturedAt = full.capturedAt;
    onlySkipped.skipped = { { u"/etc/velmora.conf"_s, u"Not readable"_s } };
    const RestorePoint withAll = pointOf({ folderItem(u"One"_s) }, RestorePointStatus::Active, u"With all"_s, 60);
    const RestorePoint skippedOnly = pointOf({ folderItem(u"Two"_s) }, RestorePointStatus::Active, u"Skipped"_s, 120);
    // This point gets no configuration below, so a restore from it has no capture to work with.
    const RestorePoint vanished = pointOf({ folderItem(u"Three"_s) }, RestorePointStatus::Active, u"Vanished"_s, 180);
    put({ withAll, skippedOnly, vanished });
    open();
    // A configuration is stored under its point's id, so the points have to be put first. The rows
    // are expanded after this, with the captures already in place.
    ASSERT_TRUE(putConfig(withAll.id, full));
    ASSERT_TRUE(putConfig(skippedOnly.id, onlySkipped));
    expand(withAll.id);
    expand(skippedOnly.id);

    QWidget *section = row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(section, nullptr);
    QStringList groups;
    // Groups are numbered from 0 and the loop ends at the first number with no widget, so a gap in
    // the numbering would show up as missing groups in the comparison below.
    for (int i = 0; QWidget *group = section->findChild<QWidget *>(u"group."_s + QString::number(i)); ++i)
        groups << group->findChild<QLabel *>(u"name"_s)->text() + u' ' + group->findChild<QLabel *>(u"count"_s)->text();
    // The names sort by character code, capitals first: "Records", "Settings", "records". Names
    // differing only by case stay separate groups, and the last one uses the plural "files" for
    // its two entries.
    EXPECT_EQ(groups,
        (QStringList { u"Records · 1 file saved ("_s + bytes(500) + u')',
            u"Settings · 1 file saved ("_s + bytes(2000) + u')',
            u"records · 2 files saved ("_s + bytes(1700) + u')' }));
    EXPECT_EQ(section->findChild<QLabel *>(u"recordsHeading"_s)->text(), u"Records included:"_s);
    EXPECT_EQ(labelsOf(section->findChild<QWidget *>(u"record.0"_s)),
        (QStringList { u"Move records"_s, u'(' + bytes(4096) + u')' }));
    // A skipped line joins the shortened path and the reason with a dash.
    EXPECT_EQ(section->findChild<QWidget *>(u"skipped.0"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"~/.velmora/big~.json — Too large to keep"_s);
    // The restore button and its note belong together: both are present here, where files were
    // copied, and both are absent from the section that has just a skipped file.
    EXPECT_NE(button(section, u"restoreSettings"_s), nullptr);
    EXPECT_NE(section->findChild<QLabel *>(u"restoreSettingsNote"_s), nullptr);

    QWidget *skippedSection = row(skippedOnly.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(skippedSection, nullptr);
    EXPECT_EQ(skippedSection->findChild<QLabel *>(u"settingsTitle"_s)->text(), u"Settings & configuration"_s);
    EXPECT_NE(skippedSection->findChild<QLabel *>(u"settingsExplanation"_s), nullptr);
    // This path lies outside the home folder, so it is shown whole.
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"skipped.0"_s)->findChild<QLabel *>(u"text"_s)->text(),
        u"/etc/velmora.conf — Not readable"_s);
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"recordsHeading"_s), nullptr);
    EXPECT_EQ(button(skippedSection, u"restoreSettings"_s), nullptr);
    EXPECT_EQ(skippedSection->findChild<QWidget *>(u"restoreSettingsNote"_s), nullptr);
    shoot(*window, u"settings-section"_s);

    const QString restore = u"restoreSettingsSheet"_s;
    const QString explanation =
        u"This replaces Velmora’s current records and settings with the ones saved in this restore point. Your current "
        u"records and settings are copied aside first, so you can step back if you change your mind. This never "
        u"touches your files, your apps, or their settings."_s;
    // The section pointer comes from the first expanded row, so the sheet must be about that
    // point's capture.
    click(button(section, u"restoreSettings"_s));
    ASSERT_TRUE(sheet(restore)->isVisible());
    EXPECT_TRUE(sheet(restore)->isModal());
    EXPECT_EQ(sheet(restore)->width(), 460);
    EXPECT_EQ(sheetText(restore, u"title"_s), u"Restore Velmora’s records and settings?"_s);
    // The subtitle's date is the moment of capture held in the configuration, not the age the
    // point itself was made with.
    EXPECT_EQ(sheetText(restore, u"subtitle"_s),
        u"From the restore point saved "_s
            + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short)
                  .string(full.capturedAt)
            + u'.');
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    // Escape is no way out.
    QTest::keyClick(sheet(restore), Qt::Key_Escape);
    // The sheet takes the key without closing; its Cancel button is the way out tested next.
    EXPECT_TRUE(sheet(restore)->isVisible());
    shoot(*sheet(restore), u"restore-sheet-explanation"_s);
    click(sheetButton(restore, u"cancel"_s));
    EXPECT_FALSE(sheet(restore)->isVisible());
    // Cancelling must clear the target as well as hide the sheet, because the state would
    // otherwise still name a point to restore.
    EXPECT_FALSE(window->state().restoreSettingsTargetID());

    // A snapshot no longer in the manager's list: no subtitle, the explanation and both buttons.
    window->state().openRestoreSettings(vanished);
    // The sheet is opened through the window's state here, since this point's row was not expanded
    // and offers no button to click.
    ASSERT_TRUE(sheet(restore)->isVisible());
    EXPECT_EQ(sheetPart(restore, u"subtitle"_s), nullptr);
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    // Its restore finds nothing captured: the result alone, without the problem box.
    click(sheetButton(restore, u"confirm"_s));
    // The restore ends through the event loop, so the result is waited for. The wait is asserted
    // because the lines after it dereference the optional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    EXPECT_EQ(sheetText(restore, u"resultMessage"_s), window->state().configRestoreResult()->message);
    // No notes means no problem box. The later restore of the full capture checks the opposite
    // case.
    EXPECT_TRUE(window->state().configRestoreResult()->skippedNotes.empty());
    EXPECT_EQ(sheetPart(restore, u"problems"_s), nullptr);
    EXPECT_EQ(sheetButtons(restore), QStringList { u"Done"_s });
    shoot(*sheet(restore), u"restore-sheet-result-plain"_s);
    click(sheetButton(restore, u"done"_s));
    EXPECT_FALSE(sheet(restore)->isVisible());
    // Done drops the result along with the sheet, so the next opening cannot show it again.
    EXPECT_FALSE(window->state().configRestoreResult());

    // Closed while the restore runs: it goes on, keeps its result, and both buttons stay off
    // until it ends; opened again afterwards the sheet starts with its explanation.
    // The confirmation and the checks run before the event loop can deliver the result.
    click(button(section, u"restoreSettings"_s));
    // Nothing from here to the close may wait: qWaitFor runs the event loop, which would deliver
    // the result and take the progress caption away before it is checked.
    window->state().confirmRestoreSettings();
    EXPECT_TRUE(window->state().isRestoringSettings());
    EXPECT_EQ(sheetText(restore, u"caption"_s), u"Restoring records…"_s);
    EXPECT_EQ(sheetButtons(restore), (QStringList { u"Cancel"_s, u"Restore settings"_s }));
    // While the restore runs, Restore settings is off so a second run cannot be started from the
    // sheet, but Cancel stays on because closing is allowed.
    EXPECT_FALSE(sheetButton(restore, u"confirm"_s)->isEnabled());
    EXPECT_TRUE(sheetButton(restore, u"cancel"_s)->isEnabled());
    // The section is looked up again by name, so the check reads the button the row has now and
    // does not rely on an older pointer surviving a redraw.
    EXPECT_FALSE(
        button(row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s), u"restoreSettings"_s)->isEnabled());
    // At once: the restore does not wait for the picture.
    EXPECT_TRUE(sheet(restore)->grab().save(qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath())
        + u"/screenshots/restore-points-restore-sheet-progress-"_s + QGuiApplication::platformName() + u".png"_s));
    // Closing has to separate two things: the sheet goes at once, while the running flag stays set
    // until the restore itself ends.
    window->state().closeRestoreSettingsSheet();
    EXPECT_FALSE(sheet(restore)->isVisible());
    EXPECT_TRUE(window->state().isRestoringSettings()) << "closing does not cancel";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->state().isRestoringSettings(); }, kWaitMs));
    EXPECT_TRUE(window->state().configRestoreResult().has_value()) << "kept although the sheet was closed";
    // A result that arrives after the close must not bring the sheet back.
    EXPECT_FALSE(sheet(restore)->isVisible());
    // The pointer is renewed after the run, before it is clicked again.
    section = row(withAll.id)->findChild<QWidget *>(u"settingsSection"_s);
    click(button(section, u"restoreSettings"_s));
    EXPECT_EQ(sheetText(restore, u"explanation"_s), explanation);
    // Opening the sheet is what discards the kept result; until the click above it was still
    // there.
    EXPECT_FALSE(window->state().configRestoreResult());

    // The full snapshot's files are not on the drive: one note per file it could not put back.
    click(sheetButton(restore, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    // A copy is taken, so the comparisons below do not depend on the state keeping its result.
    const ConfigRestoreResult result = *window->state().configRestoreResult();
    ASSERT_FALSE(result.skippedNotes.empty());
    EXPECT_EQ(sheetText(restore, u"resultMessage"_s), result.message);
    QStringList notes;
    // findChildren also returns hidden widgets. isVisibleTo keeps the notes that count as shown
    // within the sheet, so hidden rows do not reach the list.
    for (QWidget *note : sheet(restore)->findChildren<QWidget *>(u"note"_s)) {
        if (note->isVisibleTo(sheet(restore)))
            notes << note->findChild<QLabel *>(u"text"_s)->text();
    }
    // Comparing whole lists checks the number of notes, their wording and their order together.
    EXPECT_EQ(notes, QStringList(result.skippedNotes.begin(), result.skippedNotes.end()));
    EXPECT_NE(sheetPart(restore, u"problems"_s), nullptr);
    shoot(*sheet(restore), u"restore-sheet-result-problems"_s);
    click(sheetButton(restore, u"done"_s));
}

// The roll-back sheet: its preview, a rollback started elsewhere, a close while it runs and
// the explanation again when armed afterwards.
TEST_F(TimeMachineWindowTest, RollbackSheetFollowsAnyRollbackAndClosingNeverCancels)
{
    // Rolling this item back stops at a callback stored in held, and the run cannot end until the
    // test calls it. That gives the progress checks below as much time as they need.
    const RestorePointItem app = heldAppItem();
    // Something new sits where this folder was: the preview lists it.
    RestorePointItem blocked = folderItem(u"Blocked"_s);
    // The new directory occupies the folder's original place, so moving the old one back would
    // overwrite it.
    ASSERT_TRUE(QDir().mkpath(home.file(u"Blocked/new"_s)));
    const RestorePoint point = pointOf({ app, blocked }, RestorePointStatus::Active, u"Two things"_s, 60);
    put({ point });
    open();
    RestorePointConfig config;
    config.capturedAt = now;
    config.copiedFiles = { { home.file(u".velmora/velmora.conf"_s), u"velmora.conf"_s, 20, u"Settings"_s } };
    // The configuration is there so that the row has a Restore settings button, whose state is
    // followed through the rollback.
    ASSERT_TRUE(putConfig(point.id, config));
    expand(point.id);
    // A lambda instead of a stored pointer: each check fetches the button the row has at that
    // moment.
    const auto restoreSettings = [&] {
        return button(row(point.id)->findChild<QWidget *>(u"settingsSection"_s), u"restoreSettings"_s);
    };
    ASSERT_NE(restoreSettings(), nullptr);
    EXPECT_TRUE(restoreSettings()->isEnabled());
    const QString rollback = u"rollbackSheet"_s;
    click(button(row(point.id), u"rollBackToHere"_s));
    // Unlike the restore sheet, which is visible right after its click, this one is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_TRUE(sheetText(rollback, u"explanation"_s).startsWith(u"The items in this batch will be moved back"_s));
    EXPECT_EQ(sheetText(rollback, u"skipHeading"_s), u"These will be skipped to avoid overwriting anything:"_s);
    const QStringList preview = conflictRows(rollback);
    // The batch has two items but one row is expected: the app can go back, the blocked folder
    // cannot. The size is asserted because the next line reads the first row.
    ASSERT_EQ(preview.size(), 1);
    EXPECT_TRUE(preview[0].startsWith(u"~/Blocked | "_s)) << preview[0].toStdString();
    EXPECT_EQ(sheetButtons(rollback), (QStringList { u"Cancel"_s, u"Roll back"_s }));
    shoot(*sheet(rollback), u"rollback-sheet-preview"_s);

    // A rollback started elsewhere: the progress line, and Roll back is off.
    bool finished = false;
    // The rollback goes straight to the manager, past the sheet's own button. The open sheet must
    // follow it all the same.
    manager().rollBack(point.id, [&](const RollbackResult &) { finished = true; });
    // Once held is set the run is known to be under way and stopped at the app, so the checks and
    // the picture below cannot race with its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, kWaitMs));
    EXPECT_EQ(sheetText(rollback, u"caption"_s), u"Rolling back…"_s);
    // The progress line replaces the explanation instead of joining it.
    EXPECT_EQ(sheetPart(rollback, u"explanation"_s), nullptr);
    EXPECT_FALSE(sheetButton(rollback, u"confirm"_s)->isEnabled());
    EXPECT_TRUE(sheetButton(rollback, u"cancel"_s)->isEnabled());
    EXPECT_FALSE(restoreSettings()->isEnabled()) << "no settings restore while a rollback runs";
    shoot(*sheet(rollback), u"rollback-sheet-progress"_s);
    // Closed while it runs; the rollback goes on.
    click(sheetButton(rollback, u"cancel"_s));
    EXPECT_FALSE(sheet(rollback)->isVisible());
    // The manager is asked directly, because a hidden sheet alone would not show whether the
    // rollback was cancelled.
    EXPECT_TRUE(manager().isRollingBack());
    // This releases the waiting app step so that the run can go on to its end.
    held(std::nullopt);
    // The manager's own callback marks the end, and settle follows before the window is checked
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(sheet(rollback)->isVisible());

    // Armed again afterwards: the explanation, not that run's result. The app is back; the
    // blocked folder still is not.
    ASSERT_TRUE(button(row(point.id), u"rollBackToHere"_s)->isEnabled());
    click(button(row(point.id), u"rollBackToHere"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_NE(sheetPart(rollback, u"explanation"_s), nullptr);
    // The earlier run was started outside the sheet and ended with the sheet closed; its result
    // must not appear when the sheet is armed again.
    EXPECT_FALSE(window->state().rollbackResult());
    EXPECT_EQ(sheetButtons(rollback), (QStringList { u"Cancel"_s, u"Roll back"_s }));

    // Confirmed here: the result with the item it skipped, then Done.
    click(sheetButton(rollback, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().rollbackResult().has_value(); }, kWaitMs));
    const RollbackResult result = *window->state().rollbackResult();
    EXPECT_EQ(sheetText(rollback, u"resultMessage"_s), result.message);
    // Each conflict in the result needs its own row. The check for an empty list comes before the
    // first row is read.
    ASSERT_EQ(result.conflicts.size(), conflictRows(rollback).size());
    ASSERT_FALSE(result.conflicts.empty());
    EXPECT_TRUE(conflictRows(rollback)[0].startsWith(u"~/Blocked | "_s));
    EXPECT_EQ(sheetButtons(rollback), QStringList { u"Done"_s });
    shoot(*sheet(rollback), u"rollback-sheet-result-problems"_s);
    // Done is the default button: Return closes the sheet.
    EXPECT_TRUE(sheetButton(rollback, u"done"_s)->isDefault());
    QTest::keyClick(sheet(rollback), Qt::Key_Return);
    EXPECT_FALSE(sheet(rollback)->isVisible());
    // Closing clears the target and the previewed conflicts too, so a later opening starts from
    // nothing.
    EXPECT_FALSE(window->state().rollbackTargetID());
    EXPECT_TRUE(window->state().rollbackConflicts().empty());
}

// As a user would: a real folder move listed, rolled back from its row, the folder back in
// place through the mover; its captured settings put back.
TEST_F(TimeMachineWindowTest, RealMoveRolledBackAndSettingsRestoredFromTheWindow)
{
    // A real mover is handed to the manager by address, so the object has to stay in scope for as
    // long as the test uses the manager.
    LocalFolderMover mover;
    manager().setFolderMoverForTesting(&mover);
    // The settings file is written before the move, so that the restore point made by the move
    // captures this text. It is the text expected back after the restore.
    ASSERT_TRUE(MoverTests::writeText(home.file(u".velmora/velmora.conf"_s), "NVMe=\"/somewhere\"\n", 0600));
    const QString folder = home.file(u"Letters"_s);
    ASSERT_TRUE(MoverTests::writeText(folder + u"/one.txt"_s, "one\n"));
    // enqueue returns an optional id, which is asserted before it is used to wait for the job.
    const std::optional<QUuid> job =
        mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    ASSERT_TRUE(job);
    ASSERT_TRUE(awaitPhase(mover, *job, MovePhase::Done));
    ASSERT_TRUE(settle());
    // After the move a link stands where the file was. The end of the test checks that a real file
    // has taken its place.
    ASSERT_TRUE(QFileInfo(folder + u"/one.txt"_s).isSymLink());
    open();
    // No point was put by hand: the single one listed here comes from the move itself.
    ASSERT_EQ(manager().points().size(), 1u);
    const RestorePoint point = manager().points()[0];
    RestorePointRow *shown = row(point.id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel *>(u"badge"_s)->text(), u"Can roll back"_s);
    // Five labels are compared, up to the item count; whatever follows them in the row is left
    // out.
    EXPECT_EQ(labelsOf(shown->findChild<QWidget *>(u"meta"_s)).mid(0, 5),
        (QStringList { u"Moved files"_s, u"·"_s, u"just now"_s, u"·"_s, u"1 item"_s }));
    expand(point.id);
    // Expanding the row starts loading its configuration, and the section is read once that has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configFor(point.id).has_value(); }, kWaitMs));
    QWidget *section = row(point.id)->findChild<QWidget *>(u"settingsSection"_s);
    ASSERT_NE(section, nullptr);
    shoot(*window, u"e2e-listed"_s);

    // Settings first: the saved configuration comes back, the current one set aside.
    ASSERT_TRUE(MoverTests::writeText(home.file(u".velmora/velmora.conf"_s), "NVMe=\"/changed\"\n", 0600));
    click(button(section, u"restoreSettings"_s));
    const QString restore = u"restoreSettingsSheet"_s;
    click(sheetButton(restore, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().configRestoreResult().has_value(); }, kWaitMs));
    const ConfigRestoreResult restored = *window->state().configRestoreResult();
    EXPECT_TRUE(restored.success) << restored.message.toStdString();
    // At least one record is required, not an exact number, because the capture may hold more than
    // the settings file. The expected sentence adapts: 1 gives "1 record", 3 gives "3 records".
    EXPECT_GE(restored.restoredCount, 1);
    const QString records =
        restored.restoredCount == 1 ? u"1 record"_s : QString::number(restored.restoredCount) + u" records"_s;
    EXPECT_TRUE(sheetText(restore, u"resultMessage"_s).startsWith(u"Restored "_s + records))
        << sheetText(restore, u"resultMessage"_s).toStdString();
    EXPECT_EQ(readAll(home.file(u".velmora/velmora.conf"_s)), "NVMe=\"/somewhere\"\n");
    // The set-aside copy lies in a folder named after the point's id with ".config" added. One
    // restore must leave exactly one "pre-restore-" directory there.
    const QStringList aside = QDir(pointsFolder() + u'/' + uuidText(point.id) + u".config"_s)
                                  .entryList({ u"pre-restore-*"_s }, QDir::Dirs | QDir::Hidden);
    EXPECT_EQ(aside.size(), 1) << aside.join(u", "_s).toStdString();
    shoot(*sheet(restore), u"e2e-settings-restored"_s);
    click(sheetButton(restore, u"done"_s));

    // Then the batch: explanation, Rolling back…, the result sentence and Done.
    click(button(row(point.id), u"rollBackToHere"_s));
    const QString rollback = u"rollbackSheet"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_NE(sheetPart(rollback, u"explanation"_s), nullptr);
    // With nothing in the way there are no conflict rows, and the heading above them is left out
    // too.
    EXPECT_TRUE(conflictRows(rollback).isEmpty());
    EXPECT_EQ(sheetPart(rollback, u"skipHeading"_s), nullptr);
    shoot(*sheet(rollback), u"e2e-rollback-explanation"_s);
    bool sawProgress = false;
    // This object limits the life of the connection. It is declared after the variables the lambda
    // captures by reference, so it is destroyed first and the lambda cannot run on dead ones.
    QObject watching;
    QObject::connect(&manager(), &TimeMachineManager::isRollingBackChanged, &watching, [&](bool on) {
        if (on) {
            // The sheet's own update may still be queued when the signal arrives, so pending
            // events are handled before the caption is read.
            QCoreApplication::processEvents();
            // The progress can be over before the wait below returns, so it is noted from the
            // signal, and once seen it stays true.
            sawProgress = sawProgress || sheetText(rollback, u"caption"_s) == u"Rolling back…"_s;
        }
    });
    click(sheetButton(rollback, u"confirm"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state().rollbackResult().has_value(); }, kWaitMs));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(sheetText(rollback, u"resultMessage"_s), u"Rolled back 1 item. They’re on their way back to this Mac."_s);
    EXPECT_TRUE(window->state().rollbackResult()->succeeded) << window->state().rollbackResult()->message.toStdString();
    EXPECT_EQ(sheetButtons(rollback), QStringList { u"Done"_s });
    shoot(*sheet(rollback), u"e2e-rolled-back"_s);
    // The result sentence appears while the files are still on their way. The folder is examined
    // after the mover has no active jobs left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mover.hasActiveJobs(); }, kWaitMs));
    const QFileInfo back(folder + u"/one.txt"_s);
    // isFile follows links and would be true for a link to a file as well, so isSymLink has to be
    // ruled out separately.
    EXPECT_TRUE(back.isFile() && !back.isSymLink());
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    click(sheetButton(rollback, u"done"_s));
    ASSERT_TRUE(settle());
    EXPECT_EQ(row(point.id)->findChild<QLabel *>(u"badge"_s)->text(), u"Rolled back"_s);
}

// A folder moved and then moved back from the inspector, as a user would: neither batch is in
// trouble, while a batch whose copy vanished from the drive is.
TEST_F(TimeMachineWindowTest, RealMovesAndAMoveBackShowNeedsAttentionOnlyForTheLostCopy)
{
    LocalFolderMover mover;
    // The mover is declared first because the two objects after it use it. Locals are destroyed in
    // reverse order, so it outlives both.
    AutoSyncManager autoSync { &mover, AutoSyncStore::shared(), {} };
    RelocatedItemsStore relocated { &mover, autoSync };
    const auto moved = [&](const QString &name) {
        const QString folder = home.file(name);
        // If the file cannot be written nothing is enqueued, and the empty optional makes the
        // helper return false before it waits for any job.
        const std::optional<QUuid> job = MoverTests::writeText(folder + u"/one.txt"_s, "one\n")
            ? mover.enqueue(folder, parent, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove)
            : std::nullopt;
        return job && awaitPhase(mover, *job, MovePhase::Done) && settle();
    };
    ASSERT_TRUE(moved(u"Letters"_s));
    ASSERT_TRUE(moved(u"Photos"_s));
    open();
    ASSERT_EQ(manager().points().size(), 2u);
    // Points made within one second may list in either order.
    const auto pointOf = [&](const QString &name, RestoreTrigger trigger) {
        // A point is identified by its trigger and its first item's original path together. The
        // path alone would not do, since the move of Letters and its move back share it.
        for (const RestorePoint &point : manager().points()) {
            if (point.trigger == trigger && !point.items.empty() && point.items[0].originalPath == home.file(name))
                return point.id;
        }
        // A null id stands for no match, and the callers assert against it before looking up a
        // row.
        return QUuid();
    };
    const QUuid lettersMove = pointOf(u"Letters"_s, RestoreTrigger::Tier);
    const QUuid photosMove = pointOf(u"Photos"_s, RestoreTrigger::Tier);
    ASSERT_FALSE(lettersMove.isNull());
    ASSERT_FALSE(photosMove.isNull());
    const auto badge = [&](const QUuid &id) { return row(id)->findChild<QLabel *>(u"badge"_s); };
    EXPECT_EQ(badge(lettersMove)->text(), u"Can roll back"_s);
    EXPECT_EQ(badge(photosMove)->text(), u"Can roll back"_s);

    // The refresh finishes later, so the items are read after it reports that it is done.
    relocated.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relocated.isRefreshing(); }, kWaitMs));
    const auto letters = std::find_if(relocated.items().begin(), relocated.items().end(),
        [&](const RelocatedItem &item) { return item.manifest.src == home.file(u"Letters"_s); });
    ASSERT_NE(letters, relocated.items().end());
    // The id is copied out now: the iterator points into the store's list, which may change once
    // the move back has begun.
    const QUuid lettersRecord = letters->id();
    ASSERT_TRUE(relocated.moveBack(*letters, false, std::nullopt));
    // Both must hold: the mover has no active jobs, and the store no longer counts this record as
    // being moved back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !mover.hasActiveJobs() && !relocated.moveBackInProgress().count(lettersRecord); }, kWaitMs));
    ASSERT_TRUE(QFileInfo(home.file(u"Letters/one.txt"_s)).isFile());
    ASSERT_FALSE(QFileInfo(home.file(u"Letters/one.txt"_s)).isSymLink());
    // Deleting the copy from the drive makes Photos the lost one, while Letters is already home.
    ASSERT_TRUE(QDir(parent + u"/Photos"_s).removeRecursively());
    // The manager has to read its points again and settle before the badges can reflect the
    // deleted copy.
    ASSERT_TRUE(reload());
    ASSERT_TRUE(settle());

    // Two moves and one move back make three points; deleting the copy adds none.
    ASSERT_EQ(manager().points().size(), 3u);
    const QUuid moveBack = pointOf(u"Letters"_s, RestoreTrigger::MoveBack);
    ASSERT_FALSE(moveBack.isNull());
    EXPECT_EQ(badge(moveBack)->text(), u"Moved back"_s);
    // The original move changes its badge too, because its folder is home again and nothing is
    // left to roll back.
    EXPECT_EQ(badge(lettersMove)->text(), u"Moved back"_s);
    EXPECT_EQ(badge(photosMove)->text(), u"Needs attention"_s);
    for (const RestorePoint &point : manager().points()) {
        ASSERT_EQ(point.items.size(), 1u);
        // Neither reason leaves an item that can be rolled back. The reason alone tells the
        // harmless case from the lost copy.
        EXPECT_FALSE(point.items[0].reversible);
        EXPECT_EQ(point.items[0].reason,
            point.id == photosMove ? TimeMachineManager::kMovedCopyGoneReason : TimeMachineManager::kMovedBackReason);
    }
    // What is on the drive says the same; nothing is left for "Roll Back Last Batch".
    const std::vector<RestorePoint> written = onDrive();
    ASSERT_EQ(written.size(), 3u);
    for (const RestorePoint &point : written) {
        ASSERT_EQ(point.items.size(), 1u);
        EXPECT_EQ(point.items[0].reason,
            point.id == photosMove ? TimeMachineManager::kMovedCopyGoneReason : TimeMachineManager::kMovedBackReason);
    }
    // The button depends on there being something to roll back, and every item was just found not
    // reversible.
    EXPECT_FALSE(button(window.get(), u"rollBackLastBatch"_s)->isEnabled());
    shoot(*window, u"e2e-moved-back"_s);
}

// Hundreds of previewed conflicts scroll inside their box; the sheet keeps its size.
TEST_F(TimeMachineWindowTest, HundredsOfConflictsScrollInsideTheBox)
{
    // One ordinary item is mixed in with the 301 others, so the batch is not made of conflicts
    // alone.
    std::vector<RestorePointItem> items { folderItem(u"Still here"_s) };
    // A path far wider than the sheet, with no blank to wrap at.
    const QString longName = QString(u"deep-folder-name/"_s).repeated(30) + u"end"_s;
    RestorePointItem wide = folderItem(longName, false);
    items.push_back(wide);
    for (int i = 0; i < 300; ++i) {
        RestorePointItem gone = folderItem(u"Gone/"_s + QString::number(i), false);
        // The reason is set by hand, so each of the 300 rows has a sentence to show next to its
        // path.
        gone.reason = u"The moved copy is no longer on your fast drive."_s;
        items.push_back(gone);
    }
    const RestorePoint point = pointOf(items, RestorePointStatus::Active, u"Many"_s, 60);
    put({ point });
    open();
    // The rollback is armed through the state with the manager's own copy of the point, without
    // going through a row.
    window->state().armRollback(manager().points()[0]);
    const QString rollback = u"rollbackSheet"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet(rollback)->isVisible(); }, kWaitMs));
    EXPECT_GE(conflictRows(rollback).size(), 300);
    const auto *scroll = qobject_cast<QScrollArea *>(sheetPart(rollback, u"problemScroll"_s));
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->height(), ConfirmationSheet::kProblemBoxMaxHeight);
    // A maximum above 0 means the content is taller than the visible area. Together with the
    // height limit this shows that the rows scroll and do not stretch the box.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(sheet(rollback)->height(), 560);
    EXPECT_EQ(sheet(rollback)->width(), ConfirmationSheet::kWidth);
    const QLabel *widePath = nullptr;
    for (const QLabel *path : sheet(rollback)->findChildren<QLabel *>(u"path"_s)) {
        // The label's text is shortened, so the row is recognised by its tooltip, which keeps the
        // full path with "~" for home.
        if (path->toolTip() == u"~/"_s + longName)
            widePath = path;
    }
    ASSERT_NE(widePath, nullptr);
    EXPECT_TRUE(widePath->text().contains(u"…"_s)) << "shortened in its middle";
    EXPECT_TRUE(widePath->text().endsWith(u"/end"_s));
    // The label's right edge is converted to the sheet's coordinates, because its own x is
    // relative to its parent and would say nothing about sticking out of the sheet.
    EXPECT_LE(widePath->mapTo(sheet(rollback), QPoint(widePath->width(), 0)).x(), ConfirmationSheet::kWidth);
    shoot(*sheet(rollback), u"rollback-sheet-many-conflicts"_s);
}

// An app moved to the drive and moved back, as its engine records both: the bundle is home
// and its copy is off the drive, so neither batch is in trouble. On a drive smaller than the
// smallest budget, the points are kept within the drive's own size.
TEST_F(TimeMachineWindowTest, AnAppMovedAndMovedBackReadsMovedBackAndTheBudgetFitsTheDrive)
{
    RestorePointItem move;
    move.id = QUuid::createUuid();
    move.kind = RestoreItemKind::App;
    move.op = RestoreOp::Move;
    move.originalPath = home.file(u"Applications/Tiny Notes.app"_s);
    // Nothing is created at this path, which is the state after a move back; the assertion below
    // makes sure of it.
    move.relocatedPath = perMac() + u"/Apps/Tiny Notes.app"_s;
    move.sizeKB = 168;
    move.symlinkAtOriginal = true;
    move.reversible = true;
    move.moveManifestID = QUuid::createUuid();
    // The copy keeps the paths, the size and the moveManifestID, so both items describe the same
    // bundle. The id, the operation and the link flag are then changed.
    RestorePointItem back = move;
    back.id = QUuid::createUuid();
    back.op = RestoreOp::MoveBack;
    back.symlinkAtOriginal = false;
    // A real directory at the original path stands for the bundle being home.
    ASSERT_TRUE(QDir().mkpath(move.originalPath + u"/Contents/MacOS"_s));
    ASSERT_FALSE(QFileInfo::exists(move.relocatedPath));
    // 300 against 60 seconds of age puts the move before the move back.
    RestorePoint moved = pointOf({ move }, RestorePointStatus::Active, u"Moved Tiny Notes"_s, 300);
    moved.trigger = RestoreTrigger::AppMove;
    RestorePoint movedBack = pointOf({ back }, RestorePointStatus::Active, u"Moved Tiny Notes back"_s, 60);
    movedBack.trigger = RestoreTrigger::MoveBack;
    put({ moved, movedBack });

    TimeMachineWindow &shown = open();
    ASSERT_NE(row(moved.id), nullptr);
    ASSERT_NE(row(movedBack.id), nullptr);
    // Both items were stored as active and reversible, so the badge has to come from what is found
    // on disk and not from the stored fields.
    for (const QUuid &id : { moved.id, movedBack.id })
        EXPECT_EQ(row(id)->findChild<QLabel *>(u"badge"_s)->text(), u"Moved back"_s);
    shoot(shown, u"app-moved-back"_s);

    const std::optional<VolumeMeasurement> size = VolumeMeasurement::measure(drive->path());
    ASSERT_TRUE(size.has_value());
    // This is the condition the rest relies on: the cap worked out from free space must exceed the
    // whole drive, otherwise the next check would pass without any limit by size.
    ASSERT_LT(size->totalBytes, TimeMachineManager::spaceCap(size->availableBytes));
    EXPECT_LE(manager().insights().capBytes, size->totalBytes);
    const auto *note = shown.findChild<QLabel *>(u"retentionNote"_s);
    ASSERT_NE(note, nullptr);
    // The note must name the drive's own size, the same figure that limits the cap.
    EXPECT_TRUE(note->text().contains(u"within "_s + bytes(size->totalBytes) + u" on your drive"_s))
        << note->text().toStdString();
}

// The ages follow the clock while the window stays open: a point of 45 seconds reads "just
// now", then "1 min ago" once a minute has passed, without the row being drawn again. (The
// window may take seconds to open on a loaded machine: the point is young enough for that.)
TEST_F(TimeMachineWindowTest, AgesFollowTheClockWhileTheWindowStaysOpen)
{
    // At 45 seconds old, the point needs 15 more to reach a minute. The wait of 40 seconds below
    // leaves room for a late update.
    const RestorePoint point = pointOf({ folderItem(u"Letters"_s) }, RestorePointStatus::Active, u"Moved Letters"_s, 45);
    put({ point });
    open();
    // One pointer is used before and after the wait, since the draw counts can be compared only on
    // the same row.
    RestorePointRow *shown = row(point.id);
    ASSERT_NE(shown, nullptr);
    const auto age = [&] {
        const auto *meta = shown->findChild<QWidget *>(u"meta"_s);
        // The third entry of the "parts" property is the age, in the same position as in the row's
        // labels.
        const QStringList parts = meta ? meta->property("parts").toStringList() : QStringList();
        QStringList labels;
        for (const QLabel *label : meta ? meta->findChildren<QLabel *>() : QList<QLabel *>())
            labels << label->text();
        // The property alone is not enough: a label must actually show the same text. Otherwise
        // the result is an empty string, which matches neither expected age.
        return parts.size() > 2 && labels.contains(parts.at(2)) ? parts.at(2) : QString();
    };
    EXPECT_EQ(age(), u"just now"_s);
    // The count is taken after the first reading, so the drawing done while opening is not
    // included.
    const int draws = shown->drawCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return age() == u"1 min ago"_s; }, 40000)) << age().toStdString();
    // This rules out a text that changed too early: a full minute must really have passed since
    // the point was made.
    EXPECT_GE(point.createdAt.secsTo(QDateTime::currentDateTimeUtc()), 60);
    // An equal count shows that the age text was updated in place.
    EXPECT_EQ(shown->drawCount(), draws);
}

} // namespace
