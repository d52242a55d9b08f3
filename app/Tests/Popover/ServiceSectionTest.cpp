// The service section over a real status model, real status files and a recording script.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "PopoverFixture.h"
#include "Platform/NeighbourCallLog.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/OutputPane.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/ServiceStoppedCard.h"
#include "Popover/Views/StatusRowsView.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not a delay: qWaitFor returns as soon as its condition holds, so the full 20
// seconds pass only when a test fails.
constexpr int kServiceSectionWaitMs = 20000;

struct CommandCase {
    const char *name;
    QString title;
    // The exact text expected in the script's call log, and also the key under which the model
    // lists the running action.
    QString command;
};

const CommandCase kCommandCases[] = {
    { "RunRulesOnly", u"Run Rules Only"_s, u"relocate-now"_s },
    { "DryRun", u"Dry Run"_s, u"dry-run"_s },
    { "CleanAppCaches", u"Clean App Caches"_s, u"clean-app-caches"_s },
    { "Pause", u"Pause"_s, u"pause"_s },
};

// PopoverFixture is already a test class, so the parameter support comes from WithParamInterface;
// TestWithParam would bring in a second test base.
class CommandButtonTest : public PopoverFixture, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(CommandButtonTest, RunsItsExactCommandOncePerPressAndIsDisabledWhileInFlight)
{
    const CommandCase &c = GetParam();
    // The file is written before the refresh and the refresh comes before showing, so the content
    // appears with this status already in the model.
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    PopoverButton *b = button(c.title);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled());
    PopoverButton *stop = button(u"Stop Service"_s);

    // Held before the click. Otherwise the script could finish before the checks of the busy state
    // below are reached.
    hold(c.command);
    click(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() == 1; }, kServiceSectionWaitMs));
    EXPECT_EQ(commands().value(0), c.command);
    EXPECT_TRUE(m_model->actionsInFlight().contains(c.command));
    EXPECT_TRUE(b->isBusy());
    EXPECT_FALSE(b->isEnabled());
    // Other commands stay usable while this one runs.
    EXPECT_TRUE(stop->isEnabled());
    click(b);
    // The absence of a second run cannot be waited for as a condition, so the test allows 150 ms
    // for one to reach the log.
    QTest::qWait(150);
    EXPECT_EQ(commands().size(), 1) << "a second press started it again";

    release(c.command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->actionsInFlight().isEmpty(); }, kServiceSectionWaitMs));
    // Compares the whole list again, which also catches a second run that was queued and started
    // after the release.
    EXPECT_EQ(commands(), QStringList { c.command });
    EXPECT_FALSE(b->isBusy());
    // The output pane shows what the script printed.
    ASSERT_TRUE(m_view->actionsSection()->outputPane()->isVisible());
    EXPECT_FALSE(m_view->actionsSection()->outputPane()->text()->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandButtonTest, ::testing::ValuesIn(kCommandCases),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

using ServiceSectionTest = PopoverFixture;

TEST_F(ServiceSectionTest, PauseTurnsIntoAGreenResumeThatRunsResume)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    click(button(u"Pause"_s));
    // The lookup gives null until a button with the new title exists, so this waits for the change
    // of title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(u"Resume"_s) != nullptr; }, kServiceSectionWaitMs));
    PopoverButton *resume = button(u"Resume"_s);
    EXPECT_EQ(resume->symbol(), u"play.fill"_s);
    EXPECT_EQ(resume->foreground().rgb(), QColor(0x34, 0xc7, 0x59).rgb());
    EXPECT_EQ(resume->toolTip(), u"Resume automatic actions."_s);
    // The new title alone does not show that the pause action is over, so the test waits for that
    // before pressing Resume.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->actionsInFlight().isEmpty(); }, kServiceSectionWaitMs));
    click(resume);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(u"Pause"_s) != nullptr; }, kServiceSectionWaitMs));
    EXPECT_EQ(commands(), (QStringList { u"pause"_s, u"resume"_s }));
    EXPECT_EQ(button(u"Pause"_s)->foreground().rgb(), QColor(0xff, 0x95, 0x00).rgb());
}

TEST_F(ServiceSectionTest, APausedServiceGreysFreeSpaceAndDimsTheRuleActions)
{
    nlohmann::json status = healthyStatus();
    // The drive stays mounted with its marker, so the pause is the sole cause of the disabled
    // buttons.
    status["paused"] = true;
    writeStatus(status);
    refreshModel();
    showContent();
    PopoverButton *freeSpace = button(u"Free Up Space Now"_s);
    EXPECT_FALSE(freeSpace->isEnabled());
    EXPECT_DOUBLE_EQ(freeSpace->opacity(), 0.55);
    EXPECT_EQ(freeSpace->toolTip(), u"Resume the service first to run actions"_s);
    for (const QString &title : { u"Clean App Caches"_s, u"Run Rules Only"_s }) {
        EXPECT_FALSE(button(title)->isEnabled()) << title.toStdString();
        EXPECT_DOUBLE_EQ(button(title)->opacity(), 0.4) << title.toStdString();
    }
    EXPECT_TRUE(button(u"Dry Run"_s)->isEnabled());
    EXPECT_DOUBLE_EQ(button(u"Dry Run"_s)->opacity(), 1.0);
    // Row 1 is Auto-actions, after the drive row at 0. value() returns a default row if the list
    // is too short, so the check fails without an out-of-range access.
    EXPECT_EQ(m_view->statusRows()->rows().value(1).value, u"Paused"_s);
}

TEST_F(ServiceSectionTest, TheDriveStateDecidesRunRulesAndShowInFinder)
{
    nlohmann::json status = healthyStatus();
    // First step: mounted, but without the marker. Running rules needs both, while Show in Finder
    // needs just the mounted drive and stays enabled.
    status["marker_ok"] = false;
    writeStatus(status);
    refreshModel();
    showContent();
    EXPECT_FALSE(button(u"Run Rules Only"_s)->isEnabled());
    EXPECT_DOUBLE_EQ(button(u"Run Rules Only"_s)->opacity(), 0.4);
    EXPECT_TRUE(button(u"Dry Run"_s)->isEnabled());
    EXPECT_TRUE(button(u"Show in Finder"_s)->isEnabled());

    status["mounted"] = false;
    writeStatus(status);
    refreshModel();
    // Looked up only after the refresh, so the checks apply to the button as it is shown for the
    // new status.
    PopoverButton *finder = button(u"Show in Finder"_s);
    EXPECT_FALSE(finder->isEnabled());
    EXPECT_DOUBLE_EQ(finder->opacity(), 0.4);
    EXPECT_EQ(finder->toolTip(), u"Open /nonexistent/NVMe in Finder"_s);
    // Inspecting stays possible with the drive gone. The click is recorded as an opened window
    // rather than as a script command.
    EXPECT_TRUE(button(u"Inspect NVMe"_s)->isEnabled());
    click(button(u"Inspect NVMe"_s));
    EXPECT_EQ(m_opened, QStringList { u"inspect"_s });
    EXPECT_EQ(m_view->statusRows()->rows().value(0).value, u"Disconnected"_s);
}

TEST_F(ServiceSectionTest, ShowInFinderRunsItsCommand)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    click(button(u"Show in Finder"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() == 1; }, kServiceSectionWaitMs));
    EXPECT_EQ(commands(), QStringList { u"show-in-finder"_s });
}

TEST_F(ServiceSectionTest, RollbackRunsNothingUntilConfirmed)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    PopoverButton *rollback = button(u"Rollback Last Batch"_s);
    click(rollback);
    // The dialog pointer is null until it exists, so it is tested before visibility is asked for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->rollbackConfirm() && m_view->rollbackConfirm()->isVisible(); }, kServiceSectionWaitMs));
    EXPECT_TRUE(m_view->viewState().showRollbackConfirm);
    QMessageBox *box = m_view->rollbackConfirm();
    EXPECT_EQ(box->text(), u"Roll back the last batch?"_s);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    QPushButton *cancel = nullptr;
    // The buttons are found by their text, so renaming one makes the null check below fail rather
    // than clicking the wrong button.
    for (QAbstractButton *b : box->buttons())
        if (b->text() == u"Cancel"_s)
            cancel = qobject_cast<QPushButton *>(b);
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->rollbackConfirm(); }, kServiceSectionWaitMs));
    EXPECT_FALSE(m_view->viewState().showRollbackConfirm);
    // Leaves time for a wrongly started command to be logged before the list is checked for being
    // empty.
    QTest::qWait(100);
    EXPECT_TRUE(commands().isEmpty());

    // The hold goes by the command's first word, although the logged call is "rollback --yes".
    hold(u"rollback"_s);
    click(rollback);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->rollbackConfirm() != nullptr; }, kServiceSectionWaitMs));
    QAbstractButton *rollBack = nullptr;
    // The dialog is fetched anew: the accessor went back to null after the cancel, so the earlier
    // pointer must not be used here.
    for (QAbstractButton *b : m_view->rollbackConfirm()->buttons())
        if (b->text() == u"Roll back"_s)
            rollBack = b;
    ASSERT_NE(rollBack, nullptr);
    EXPECT_EQ(m_view->rollbackConfirm()->buttonRole(rollBack), QMessageBox::DestructiveRole);
    click(rollBack);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().size() == 1; }, kServiceSectionWaitMs));
    EXPECT_EQ(commands(), QStringList { u"rollback --yes"_s });
    EXPECT_TRUE(rollback->isBusy());
    EXPECT_FALSE(rollback->isEnabled());
    release(u"rollback"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rollback->isBusy(); }, kServiceSectionWaitMs));
    EXPECT_TRUE(rollback->isEnabled());
}

TEST_F(ServiceSectionTest, FreeUpSpaceStartsOneRunAndOnlyShowsTheSheetAgainWhileItRuns)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    PopoverButton *freeSpace = button(u"Free Up Space Now"_s);
    EXPECT_EQ(freeSpace->toolTip(), u"Run relocation + cache cleanup in one shot"_s);
    // Keeps the run alive while the sheet is closed and opened again; without the hold the second
    // click could start a new run.
    hold(u"free-space"_s);
    click(freeSpace);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->freeSpaceSheet() && m_view->freeSpaceSheet()->isVisible(); }, kServiceSectionWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands().count(u"free-space"_s) == 1; }, kServiceSectionWaitMs));
    EXPECT_TRUE(freeSpace->isBusy());
    EXPECT_EQ(freeSpace->text(), u"Free Up Space \u2014 view live progress"_s);
    EXPECT_EQ(freeSpace->toolTip(), u"Already running \u2014 click to see live progress"_s);
    m_view->freeSpaceSheet()->close();
    // Waits for the flag to drop, so that its return to true below can only come from the second
    // click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().showFreeSpaceProgress; }, kServiceSectionWaitMs));
    click(freeSpace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->viewState().showFreeSpaceProgress; }, kServiceSectionWaitMs));
    release(u"free-space"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_freeSpaceRunner.isRunning(); }, kServiceSectionWaitMs));
    // Counts over the whole test, after the run has ended, so a run started by the second click
    // would show here.
    EXPECT_EQ(commands().count(u"free-space"_s), 1) << "a second run started";
    // The run's output goes to its console, not to the output pane.
    EXPECT_EQ(m_freeSpaceRunner.output(), u"ran free-space\n"_s);
    EXPECT_TRUE(m_model->actionOutput().isEmpty());
}

TEST_F(ServiceSectionTest, AStoppedServiceShowsOnlyTheCardAndAFailedStartLeavesItsOutput)
{
    writeStatus(healthyStatus());
    setAgentLoaded(false);
    refreshModel();
    showContent();
    EXPECT_EQ(m_view->serviceArea(), ContentView::ServiceArea::Stopped);
    EXPECT_TRUE(m_view->stoppedCard()->isVisible());
    EXPECT_FALSE(m_view->actionsSection()->isVisible());
    EXPECT_FALSE(m_view->stoppedCard()->outputText()->isVisible());

    // The result is set before the click because the load starts from it. The text contains markup
    // to check that the label shows it literally.
    setLoadResult(1, u"Load failed: 5: Input/output error <b>bold</b>"_s);
    PopoverButton *start = m_view->stoppedCard()->startButton();
    click(start);
    // Checked without waiting: the button has to be busy by the time click() returns, which closes
    // the gap for a second press.
    EXPECT_TRUE(start->isBusy());
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !start->isBusy(); }, kServiceSectionWaitMs));
    EXPECT_TRUE(launchctlCalls().contains(u"load "_s + m_model->agentPlistPath()));
    EXPECT_EQ(m_view->serviceArea(), ContentView::ServiceArea::Stopped);
    QLabel *output = m_view->stoppedCard()->outputText();
    EXPECT_TRUE(output->isVisible());
    EXPECT_EQ(output->text(), u"Load failed: 5: Input/output error <b>bold</b>"_s);
    EXPECT_EQ(output->textFormat(), Qt::PlainText);

    // A load that works: the card gives way to the running view.
    setLoadResult(0, QString());
    // The result of the load and the loaded state are set separately in the fixture, so a working
    // start needs both.
    setAgentLoaded(true);
    click(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->actionsInFlight().isEmpty(); }, kServiceSectionWaitMs));
    // Refreshes after the action has ended, so that the area is judged on the newly loaded state.
    refreshModel();
    EXPECT_EQ(m_view->serviceArea(), ContentView::ServiceArea::Running);
}

TEST_F(ServiceSectionTest, IdenticalPublicationsUpdateInPlace)
{
    writeStatus(healthyStatus());
    refreshModel();
    showContent();
    // Lets events still pending from the first showing run out, so they are not counted as changes
    // made by the refreshes.
    QTest::qWait(50);
    const qsizetype before = m_view->findChildren<QObject *>().size();
    int added = 0;
    // Counts children added to the watched widgets. The object total alone would miss a widget
    // that was deleted and replaced by another.
    struct Counter : QObject {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::ChildAdded)
                ++*count;
            // Returning false passes the event on, so the view behaves as it would without the
            // filter.
            return false;
        }
    } counter;
    counter.count = &added;
    // Covers the widgets that exist now. One created later is still noticed, as a child added to
    // its watched parent.
    for (QWidget *w : m_view->findChildren<QWidget *>())
        w->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i)
        refreshModel();
    QTest::qWait(50);
    EXPECT_EQ(added, 0);
    // Complements the counter: objects that were removed without replacement would lower this
    // total.
    EXPECT_EQ(m_view->findChildren<QObject *>().size(), before);
}

} // namespace
