// The New Transfer sheet: what enables Start Transfer and the job it hands over, each case
// read back from the jobs file the manager wrote.
#include <functional>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include "SheetFixture.h"
#include "Transfers/Views/ScheduleSection.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

class NewTransferSheetTest : public SheetFixture
{
};

// The mode and schedule buttons are named by a prefix and a value, as in mode.bisync or
// schedule.Weekly, so a renamed button breaks the lookups here.
QPushButton *sheetButton(QWidget &in, const QString &name)
{
    return WidgetChecks::child<QPushButton>(in, name);
}

TEST_F(NewTransferSheetTest, AFreshSheetStartsAtItsDefaults)
{
    NewTransferSheet &s = openSheet();
    EXPECT_EQ(s.form().mode, JobMode::Copy);
    EXPECT_TRUE(s.sourceField()->text().isEmpty());
    EXPECT_TRUE(s.destinationField()->text().isEmpty());
    EXPECT_EQ(s.sourceField()->placeholderText(), u"/Volumes/NVMe/Photos  or  drive-personal:Photos"_s);
    EXPECT_EQ(s.destinationField()->placeholderText(), u"drive-work:Backup/Photos"_s);
    EXPECT_TRUE(sheetButton(s, u"schedule.Manual only"_s)->isChecked());
    // isVisibleTo asks whether the widget would show if the sheet did, so the answer depends on
    // the section's own hidden state and not on the window being on screen.
    EXPECT_FALSE(s.advancedOptions()->isVisibleTo(&s));
    EXPECT_FALSE(s.startButton()->isEnabled());
    EXPECT_TRUE(s.startButton()->isDefault());
    EXPECT_FALSE(s.resyncToggle()->isVisibleTo(&s)) << "only for bisync";
    WidgetChecks::saveScreenImage(u"new-transfer-sheet"_s, s.frameGeometry());
}

TEST_F(NewTransferSheetTest, StartStaysOffUntilBothLocationsHoldText)
{
    NewTransferSheet &s = openSheet();
    type(s.sourceField(), u"/tmp/a"_s);
    EXPECT_FALSE(s.startButton()->isEnabled());
    QTest::keyClick(s.sourceField(), Qt::Key_Return);
    EXPECT_TRUE(s.isVisible()) << "Return does nothing while Start is off";
    type(s.destinationField(), u"   "_s);
    EXPECT_FALSE(s.startButton()->isEnabled()) << "blanks count as empty";
    // Key presses cannot put a line break into a single-line field, so the value goes straight
    // into the form. edited() must follow, because writing a plain member tells nobody that it
    // changed.
    s.form().destination = u" \n\t"_s;
    s.form().edited();
    EXPECT_FALSE(s.startButton()->isEnabled()) << "line breaks count as empty";
    EXPECT_TRUE(writtenJobs().empty());
    s.destinationField()->clear();
    type(s.destinationField(), u"x"_s);
    // One character is enough: Start depends on there being text, not on x being a usable path.
    EXPECT_TRUE(s.startButton()->isEnabled());
}

// One row of the table: fill brings the open sheet into a state, and expected is compared with the
// job that results. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct SheetCase {
    const char *name;
    // The fixture is passed along with the sheet so that bothLocations fits this signature and can
    // stand in a row without a lambda.
    std::function<void(SheetFixture &, NewTransferSheet &)> fill;
    json expected; // keys of the written job that must hold these values

    // GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it
    // a failure would show the raw bytes of the struct.
    friend void PrintTo(const SheetCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Types at the cursor without clearing first, so a second call on the same field adds to its text.
// The fixture argument is not used.
void typeInto(SheetFixture &, QLineEdit *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

void bothLocations(SheetFixture &f, NewTransferSheet &s)
{
    typeInto(f, s.sourceField(), u"/srv/photos"_s);
    typeInto(f, s.destinationField(), u"dav:Backup"_s);
}

// Clicks only while the section is closed, since a click on the open section's toggle would
// collapse it again.
void openAdvanced(NewTransferSheet &s)
{
    if (!s.advancedToggle()->isChecked())
        QTest::mouseClick(s.advancedToggle(), Qt::LeftButton);
}

// A brace list of pairs that start with a string becomes a JSON object, so this is {"kind":"none"}
// and not a nested array.
const json kNoSchedule = { { "kind", "none" } };

// Rows other than Defaults name just the keys they are about; keys left out of a row are not
// checked.
std::vector<SheetCase> sheetCases()
{
    return {
        { "Defaults", bothLocations,
            { { "mode", "copy" }, { "source", "/srv/photos" }, { "destination", "dav:Backup" }, { "bandwidthLimit", "" },
                { "transfers", 8 }, { "dryRun", false }, { "bisyncResync", false }, { "schedule", kNoSchedule },
                { "isScheduledInstance", false } } },
        { "TrimmedLocationsAndLimit",
            [](SheetFixture &, NewTransferSheet &s) {
                // Blanks, tabs and line breaks go from both ends: "  \n/srv/photos \n" is written
                // as "/srv/photos".
                s.form().source = u"  \n/srv/photos \n"_s;
                s.form().destination = u"\tdav:Backup  "_s;
                s.form().bandwidthLimit = u"  10M \n"_s;
                s.form().edited();
            },
            { { "source", "/srv/photos" }, { "destination", "dav:Backup" }, { "bandwidthLimit", "10M" } } },
        { "BlankLimitIsEmptyText",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                openAdvanced(s);
                // The key must still be written. A job without it would read back as null, which
                // does not equal the empty text.
                typeInto(f, s.findChild<QLineEdit *>(u"bandwidthField"_s), u"   "_s);
            },
            { { "bandwidthLimit", "" } } },
        { "StepperStopsAtThirtyTwo",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                openAdvanced(s);
                // Forty steps up from the default 8 would give 48, so the value has to stop at the
                // upper bound of 32.
                for (int i = 0; i < 40; ++i)
                    s.transfersStepper()->stepUp();
            },
            { { "transfers", 32 } } },
        { "StepperStopsAtOne",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                openAdvanced(s);
                // Forty steps down from 8 would give -32; the value stops at 1, so a job never
                // gets zero transfers from the stepper.
                for (int i = 0; i < 40; ++i)
                    s.transfersStepper()->stepDown();
            },
            { { "transfers", 1 } } },
        { "BisyncWithResync",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                // The mode comes first because the resync toggle is shown only for bisync.
                QTest::mouseClick(sheetButton(s, u"mode.bisync"_s), Qt::LeftButton);
                openAdvanced(s);
                s.resyncToggle()->click();
            },
            { { "mode", "bisync" }, { "bisyncResync", true } } },
        { "ResyncLeftOnAfterSwitchingToCopy",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                QTest::mouseClick(sheetButton(s, u"mode.bisync"_s), Qt::LeftButton);
                openAdvanced(s);
                s.resyncToggle()->click();
                // The toggle is still on when the mode changes and merely disappears from view.
                // The written flag must therefore depend on the mode as well as on the toggle.
                QTest::mouseClick(sheetButton(s, u"mode.copy"_s), Qt::LeftButton);
                EXPECT_FALSE(s.resyncToggle()->isVisibleTo(&s));
            },
            { { "mode", "copy" }, { "bisyncResync", false } } },
        { "WeeklyDefaults",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                // Weekday 1 is Sunday, so an untouched weekly schedule means Sunday at 03:00.
                QTest::mouseClick(sheetButton(s, u"schedule.Weekly"_s), Qt::LeftButton);
            },
            { { "schedule", { { "kind", "weekly" }, { "weekday", 1 }, { "hour", 3 }, { "minute", 0 } } },
                { "isScheduledInstance", false } } },
        { "WeeklyThenManual",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                QTest::mouseClick(sheetButton(s, u"schedule.Weekly"_s), Qt::LeftButton);
                // The schedule is compared as a whole object, so a weekday or hour left over from
                // Weekly would fail this row.
                QTest::mouseClick(sheetButton(s, u"schedule.Manual only"_s), Qt::LeftButton);
            },
            { { "schedule", kNoSchedule } } },
        { "DryRun",
            [](SheetFixture &f, NewTransferSheet &s) {
                bothLocations(f, s);
                s.findChild<QCheckBox *>(u"dryRun"_s)->click();
            },
            { { "dryRun", true } } },
        { "MoveWithMarkupInTheName",
            [](SheetFixture &f, NewTransferSheet &s) {
                // The path must reach the file character for character, with neither the tags
                // stripped nor the ampersand escaped.
                typeInto(f, s.sourceField(), u"/srv/<b>x</b> & y"_s);
                typeInto(f, s.destinationField(), u"dav:a"_s);
                QTest::mouseClick(sheetButton(s, u"mode.move"_s), Qt::LeftButton);
            },
            { { "mode", "move" }, { "source", "/srv/<b>x</b> & y" } } },
    };
}

class SheetCaseTable : public SheetFixture, public ::testing::WithParamInterface<SheetCase>
{
};

// Fills the sheet, submits it from the keyboard and compares the one job in the file with the
// row's expected keys.
TEST_P(SheetCaseTable, StartTransferWritesTheJob)
{
    NewTransferSheet &s = openSheet();
    GetParam().fill(*this, s);
    // Return does nothing while Start is disabled, so a row that fails to enable it stops here
    // with a clear cause instead of failing later on an empty file.
    ASSERT_TRUE(s.startButton()->isEnabled());
    QTest::keyClick(s.destinationField(), Qt::Key_Return);
    EXPECT_FALSE(s.isVisible()) << "the sheet closes after handing the job over";
    const json jobs = writtenJobs();
    // This has to be an ASSERT: indexing a const JSON array past its end is undefined, and the
    // loop below reads jobs[0].
    ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
    // A key absent from the job yields null through value(), so it shows up as a mismatch with its
    // name rather than as an exception.
    for (const auto &[key, value] : GetParam().expected.items())
        EXPECT_EQ(jobs[0].value(key, json()), value) << key << " in " << jobs[0].dump();
}

// Without this name function the cases would be numbered 0, 1, 2 and so on, and a failure would
// not tell which row it was.
INSTANTIATE_TEST_SUITE_P(Transfers, SheetCaseTable, ::testing::ValuesIn(sheetCases()),
    [](const ::testing::TestParamInfo<SheetCase> &info) { return std::string(info.param.name); });

TEST_F(NewTransferSheetTest, EitherCancelAddsNothing)
{
    // Both locations are filled in, so the sheet could have been submitted and only the cancel
    // button keeps the job out.
    for (const QString &name : { u"headerCancel"_s, u"footerCancel"_s }) {
        NewTransferSheet &s = openSheet();
        type(s.sourceField(), u"/srv/a"_s);
        type(s.destinationField(), u"/srv/b"_s);
        QTest::mouseClick(sheetButton(s, name), Qt::LeftButton);
        EXPECT_FALSE(s.isVisible()) << name.toStdString();
        EXPECT_TRUE(manager.jobs().isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(writtenJobs().empty());
}

TEST_F(NewTransferSheetTest, ADuplicateOfAQueuedJobClosesAndAddsNothing)
{
    // The first round queues the job and the second submits the same pair again. The sheet closes
    // both times, so only the job count tells the two apart.
    for (int round = 0; round < 2; ++round) {
        NewTransferSheet &s = openSheet();
        type(s.sourceField(), u"/srv/a"_s);
        type(s.destinationField(), u"/srv/b"_s);
        QTest::mouseClick(s.startButton(), Qt::LeftButton);
        EXPECT_FALSE(s.isVisible());
    }
    ASSERT_EQ(manager.jobs().size(), 1);
    // The first job must still be waiting, because this covers a duplicate of a queued job and not
    // of one that has run.
    EXPECT_EQ(manager.jobs()[0]->state(), JobState::Queued);
    EXPECT_EQ(writtenJobs().size(), 1u);
}

TEST_F(NewTransferSheetTest, AdvancedOptionsAreCollapsedAtEachOpening)
{
    NewTransferSheet &first = openSheet();
    openAdvanced(first);
    EXPECT_TRUE(first.advancedOptions()->isVisibleTo(&first));
    // The second sheet must not take over the open section of the first. The first reference is
    // not used after this point.
    NewTransferSheet &second = openSheet();
    EXPECT_FALSE(second.advancedOptions()->isVisibleTo(&second));
    EXPECT_EQ(second.transfersStepper()->value(), 8);
}

} // namespace
