// The care sheet over a real runner: a recording service script in the test home, the run's
// waits on a clock the test moves, the window under the suite's Xvfb with screenshots.
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "Charts/HistoryStore.h"
#include "Charts/SnapshotWriter.h"
#include "Platform/PlatformTools.h"
#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/Views/SimpleSmartCareSheet.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TestCareRunner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Ceiling in real milliseconds for a single wait, 30 s. A wait returns as soon as its condition
// holds, so only a failing test spends it all.
constexpr int kSimpleSmartCareSheetWaitMs = 30000;
using Stage = SmartCareRunner::Stage;
using Opening = SimpleSmartCareSheet::Opening;

// These are the exact words `rowStates()` reports, compared as plain text, so a changed wording in
// the sheet has to be changed here too.
const QString kNot = u"not needed"_s;
const QString kPending = u"pending"_s;
const QString kCurrent = u"current"_s;
const QString kDone = u"done"_s;

// Each test gets a fresh home, clock, runner and host window. The sheets are local to the test
// body, so they are destroyed before the fixture members they refer to.
class CareSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(m_home.file(u".velmora"_s));
        // Each call appends its arguments, joined by spaces, as one log line. The pattern
        // 'reclaim-scan ' ends in a space because "$1 $2" keeps it when there is no second
        // argument. `free-space` matches no case, so it prints nothing and still succeeds.
        writeExecutable(m_home.file(u".velmora/velmora.sh"_s),
            u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"$HOME/script-calls.log\"\n"
            u"case \"$1 $2\" in\n"
            u"  'reclaim-scan ') echo '{\"category\":\"devcaches\",\"freed_bytes\":900000000,\"items\":2}' ;;\n"
            u"  'reclaim devcaches') echo '{\"category\":\"devcaches\",\"freed_bytes\":900000000,\"items\":2}' ;;\n"
            u"esac\n"_s);
        // Stands in for the system tool, so the snapshot step succeeds without touching the real
        // snapshots of the machine.
        const QString tmutil = m_home.file(u"tools/tmutil"_s);
        writeExecutable(tmutil, u"#!/bin/bash\nexit 0\n"_s);
        PlatformTools::setToolPathForTesting(Tool::Tmutil, tmutil);

        m_plan.title = u"Tidy up"_s;
        m_plan.steps = { CareStep::run(SimpleActionID::FreeUpSpace), CareStep::run(SimpleActionID::ReclaimSnapshots) };
        // Free space before and after a run: 10.9 GB less 10.0 GB gives the 900 MB expected in the
        // result text.
        m_care.measurements({ 10'000'000'000, 10'900'000'000 });
        m_host.resize(700, 600);
        m_host.show();
    }

    void TearDown() override
    {
        // The override is set through a static call and would outlast the fixture, leaving later
        // tests with a path into this test's home.
        PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
    }

    // Returns one entry per script call, oldest first. A log that does not exist yet gives an
    // empty list, which means the script has not run.
    QStringList scriptCalls() const
    {
        QFile file(m_home.file(u"script-calls.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The caller owns the sheet although `m_host` is its parent: deleting a child first removes it
    // from the parent, so it is not deleted twice. The exposure check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<SimpleSmartCareSheet> open(Opening opening)
    {
        auto sheet = std::make_unique<SimpleSmartCareSheet>(m_plan, *m_runner, opening, &m_host);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // Moves the test's clock while waiting. Use `QTest::qWaitFor` instead where the run must stay
    // in its review pause, since that leaves the clock still.
    bool runUntil(const std::function<bool()> &done)
    {
        return m_care.runUntil(done, kSimpleSmartCareSheetWaitMs);
    }

    // Matches the whole text and skips buttons that were explicitly hidden. Returns null when none
    // fits, so callers assert on the result before clicking.
    QPushButton *button(SimpleSmartCareSheet &sheet, const QString &text)
    {
        for (QPushButton *b : sheet.findChildren<QPushButton *>()) {
            if (b->text() == text && !b->isHidden())
                return b;
        }
        return nullptr;
    }

    TempHome m_home;
    QWidget m_host;
    ManualCareClock m_clock;
    // Must be declared after `m_clock`, which it uses: members are built in this order and
    // destroyed in reverse. `m_runner` only borrows the runner held here.
    TestCareRunner m_care { m_clock };
    SmartCareRunner *m_runner = &m_care.runner();
    SmartPlan m_plan;
};

// The sheet opens before the run starts, so each later check depends on it following the runner's
// changes.
TEST_F(CareSheetTest, FollowsARunFromReviewToItsResult)
{
    auto sheet = open(Opening::Follow);
    EXPECT_FALSE(sheet->isConfirming());
    EXPECT_EQ(sheet->size(), QSize(470, 480));
    // Before the run's start takes effect: nothing listed, the bar's total is 1.
    EXPECT_EQ(sheet->stageLine(), u"Getting started\u2026"_s);
    EXPECT_EQ(sheet->progressMaximum(), 1);
    EXPECT_EQ(sheet->progressLine(), u"Step 0 of 0 \u00b7 you can close this \u2014 it keeps working."_s);
    m_runner->start(m_plan.steps);
    EXPECT_EQ(sheet->stageLine(), u"Reviewing and optimising the plan\u2026"_s);
    EXPECT_EQ(sheet->progressLine(), u"Reviewing and optimising the plan \u2014 nothing changed yet."_s);
    EXPECT_EQ(sheet->progressValue(), 0);
    EXPECT_EQ(sheet->buttonText(), u"Close"_s);
    // The plan's two steps show up as the first row, freeing space, and the fifth, snapshots. The
    // other rows have no step yet.
    EXPECT_EQ(sheet->rowStates(), (QStringList { kPending, kNot, kNot, kNot, kPending, kNot }));

    // The scan adds the developer caches: their row takes a state at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_runner->steps().size() == 3; }, kSimpleSmartCareSheetWaitMs));
    // The clock has not been moved, so the run is still reviewing although its list has grown from
    // two steps to three.
    EXPECT_EQ(sheet->rowStates(), (QStringList { kPending, kPending, kNot, kNot, kPending, kNot }));
    WidgetChecks::saveScreenshot(*sheet, u"care-sheet-reviewing"_s);

    // Return does nothing while the run goes on.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());

    // `stepIndex()` counts from zero: index 1 is the developer caches, shown as "Step 2 of 3",
    // while the bar stands at 1 for the one finished step.
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Running && m_runner->stepIndex() == 1; }));
    EXPECT_EQ(sheet->stageLine(), u"Tidying up your Mac\u2026"_s);
    EXPECT_EQ(sheet->rowStates(), (QStringList { kDone, kCurrent, kNot, kNot, kPending, kNot }));
    EXPECT_EQ(sheet->progressLine(), u"Step 2 of 3 \u00b7 you can close this \u2014 it keeps working."_s);
    EXPECT_EQ(sheet->progressValue(), 1);
    EXPECT_EQ(sheet->progressMaximum(), 3);
    WidgetChecks::saveScreenshot(*sheet, u"care-sheet-running"_s);

    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_EQ(sheet->stageLine(), u"All done"_s);
    EXPECT_EQ(sheet->rowStates(), (QStringList { kDone, kDone, kNot, kNot, kDone, kNot }));
    EXPECT_TRUE(sheet->resultShown());
    EXPECT_EQ(sheet->resultText(), m_runner->careSummary());
    // The measured gain and the script's reclaim answer both come to 900000000 bytes.
    EXPECT_TRUE(sheet->resultText().startsWith(u"Quillo freed about 900 MB on this Mac."_s));
    EXPECT_EQ(sheet->buttonText(), u"Done"_s);
    // The fade runs in real time, so moving the test's clock would not finish it. The extra 100 ms
    // lets the screenshot show the settled result.
    QTest::qWait(SimpleSmartCareSheet::kFadeMs + 100);
    WidgetChecks::saveScreenshot(*sheet, u"care-sheet-done"_s);
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(CareSheetTest, OpenedToConfirmNothingRunsUntilRunQuilloIsPressed)
{
    auto sheet = open(Opening::Confirm);
    EXPECT_TRUE(sheet->isConfirming());
    EXPECT_EQ(m_runner->stage(), Stage::Idle);
    EXPECT_EQ(sheet->rowStates(), (QStringList { kPending, kNot, kNot, kNot, kPending, kNot }));
    EXPECT_EQ(sheet->progressLine(),
        u"Nothing has changed yet. Running Quillo deletes these for good: caches and log clutter, Trash items older "
        u"than 30 days and old local snapshots."_s);
    EXPECT_EQ(sheet->buttonText(), u"Close | Run Quillo"_s);
    WidgetChecks::saveScreenshot(*sheet, u"care-sheet-confirm"_s);
    // Gives a script started by mistake time to reach the log. Without the pause, an empty log
    // would prove little.
    QTest::qWait(200);
    EXPECT_TRUE(scriptCalls().isEmpty());

    QPushButton *run = button(*sheet, u"Run Quillo"_s);
    ASSERT_NE(run, nullptr);
    run->click();
    EXPECT_FALSE(sheet->isConfirming());
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    // With the clock standing still the run cannot leave its review pause, so the scan remains the
    // sole call.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scriptCalls() == QStringList { u"reclaim-scan"_s }; }, kSimpleSmartCareSheetWaitMs));
    EXPECT_EQ(sheet->buttonText(), u"Close"_s);

    // After the run, confirming again shows the plan pending, not the old result.
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    auto again = open(Opening::Confirm);
    EXPECT_TRUE(again->isConfirming());
    EXPECT_EQ(again->resultText(), QString());
    EXPECT_EQ(again->buttonText(), u"Close | Run Quillo"_s);
    // Its Run Quillo follows the new run from its review, never the old run's result.
    QPushButton *rerun = button(*again, u"Run Quillo"_s);
    ASSERT_NE(rerun, nullptr);
    rerun->click();
    EXPECT_EQ(m_runner->stage(), Stage::Reviewing);
    // The runner keeps its old summary until the new run has its own, so the sheet must hold it
    // back during the review.
    EXPECT_FALSE(again->resultShown());
    EXPECT_EQ(again->resultText(), QString());
    EXPECT_EQ(again->progressLine(), u"Reviewing and optimising the plan \u2014 nothing changed yet."_s);
    EXPECT_EQ(again->buttonText(), u"Close"_s);
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    EXPECT_TRUE(again->resultShown());
    EXPECT_EQ(again->buttonText(), u"Done"_s);
}

TEST_F(CareSheetTest, ClosingDuringARunLeavesItRunningAndReopeningShowsItWhereItIs)
{
    // Started before the sheet exists, so the sheet has to read the current state and cannot rely
    // on changes it sees.
    m_runner->start(m_plan.steps);
    auto sheet = open(Opening::Follow);
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Running && m_runner->stepIndex() == 1; }));
    QPushButton *close = button(*sheet, u"Close"_s);
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(m_runner->stage(), Stage::Running);
    // From here the run advances with no sheet alive, which shows that the runner does not depend
    // on one.
    sheet.reset();

    ASSERT_TRUE(runUntil([&] { return m_runner->stepIndex() == 2; }));
    // Opened to confirm while a run goes on, it only follows it.
    auto reopened = open(Opening::Confirm);
    EXPECT_FALSE(reopened->isConfirming());
    EXPECT_EQ(reopened->rowStates(), (QStringList { kDone, kDone, kNot, kNot, kCurrent, kNot }));
    ASSERT_TRUE(runUntil([&] { return m_runner->stage() == Stage::Done; }));
    // A single `reclaim-scan` shows that reopening started no second run. The snapshot step goes
    // through `tmutil`, so it leaves no line in this log.
    EXPECT_EQ(scriptCalls(), (QStringList { u"reclaim-scan"_s, u"free-space"_s, u"reclaim devcaches"_s }));
    EXPECT_EQ(reopened->buttonText(), u"Done"_s);
}

} // namespace
