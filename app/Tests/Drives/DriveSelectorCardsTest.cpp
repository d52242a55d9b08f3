// The chooser's panes over a held script: the empty state, the progress lines, the verdict
// cards, the feedback line and the switch confirmation, as widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Drives/DriveSelectorModel.h"
#include "Drives/Views/DriveSelectorView.h"
#include "Drives/Views/DrivesStyle.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "HeldScript.h"
#include "Platform/MountWatcher.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The one drive used throughout. It has is_current false, so it gets selected only because it is
// first, and its empty location is there to bring out the dash shown for a missing value.
const QString kDrive =
    uR"([{"name":"Work","path":"/mnt/Work","filesystem":"ext4","protocol":"USB","removable":"No","location":"","device":"loop1","uuid":"","free_mb":500000,"total_mb":1000000,"is_current":false,"has_marker":false}])"_s;

// Each script call is held until the test answers it, so a test can look at the widgets between
// question and answer. A listing has to be answered first: it selects the drive and sends the
// assessment call, and the speed test and the switch build on that.
class DriveSelectorCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing here keeps the raw model pointer; the tests reach the model through
        // m_view->model().
        m_view = std::make_unique<DriveSelectorView>(new DriveSelectorModel(m_script.call()));
        // The held answers come in a fixed order: mounts elsewhere on this machine must not add listings.
        delete m_view->findChild<MountWatcher *>();
        m_view->resize(760, 560);
        m_view->show();
        // A fatal failure in SetUp skips the test body, so no test clicks into a window that never
        // reached the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    template <typename T> T *find(const QString &name) const
    {
        // The search goes through the whole widget tree and gives null when no child has that
        // name, which is how the tests check that a card is absent.
        return m_view->findChild<T *>(name);
    }
    QStringList texts(const QString &name) const
    {
        // An empty list means that no such label exists. Comparing with a one-element list
        // therefore checks the text and also that the label appears exactly once.
        QStringList found;
        for (QLabel *label : m_view->findChildren<QLabel *>(name))
            found << label->text();
        return found;
    }

    // Null means either that the click opened nothing, as with a disabled button, or that the box
    // never got on screen. Callers assert on the result before using it.
    SwitchConfirmation *openConfirmation()
    {
        QTest::mouseClick(find<QPushButton>(u"useDrive"_s), Qt::LeftButton);
        SwitchConfirmation *box = m_view->confirmation();
        if (box && !QTest::qWaitForWindowExposed(box))
            return nullptr;
        return box;
    }
    // The drive's assessment, and a speed test when `benchmark` is given.
    void assessed(const QString &assessment, const QString &benchmark = {})
    {
        // Clicking the row selects the drive again even if it is already selected, and that sends
        // a new assess call. This lets the loops below run many verdicts through one view.
        QTest::mouseClick(find<QPushButton>(u"row./mnt/Work"_s), Qt::LeftButton);
        // The answer goes to a held call by its name, so an earlier assess call has to be answered
        // before this helper runs. A fatal assertion leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(m_script.answer(u"assess"_s, 0, assessment));
        if (benchmark.isEmpty())
            return;
        QTest::mouseClick(find<QPushButton>(u"runBenchmark"_s), Qt::LeftButton);
        ASSERT_TRUE(m_script.answer(u"benchmark"_s, 0, benchmark));
    }
    QList<QStringList> switchCalls() const
    {
        // Only calls still waiting for an answer are seen, so this has to be read before
        // select-drive is answered. The full arguments are kept so that a test can compare the
        // path too.
        QList<QStringList> calls;
        for (std::size_t i = 0; i < m_script.pending(); ++i) {
            if (m_script.args(i).value(0) == u"select-drive"_s)
                calls << m_script.args(i);
        }
        return calls;
    }
    bool closed() const
    {
        // Both sides have to agree: the view has no box any more and the model's flag is off. The
        // wait runs the event loop, which lets a close that needs further events finish, and it
        // returns as soon as the condition holds.
        return QTest::qWaitFor([&] { return !m_view->confirmation() && !m_view->model().showSwitchConfirm(); }, 30000);
    }

    // Declared before the view so that it is destroyed after it: the view goes while the script
    // behind its model's call still exists.
    HeldScript m_script;
    std::unique_ptr<DriveSelectorView> m_view;
};

const QString kOk = uR"({"verdict":"ok","reasons":[],"warnings":[]})"_s;
const QString kWarn = uR"({"verdict":"warn","reasons":[],"warnings":["Not removable media"]})"_s;
// Write speed 30 lies between the minimum of 25 and the warning limit of 80, while read speed 200
// is above its limit of 120. Only the write side gives cause for the warning.
const QString kSlow =
    uR"({"size_mb":128,"write_mbps":30,"read_mbps":200,"min_read_mbps":40,"min_write_mbps":25,"warn_read_mbps":120,"warn_write_mbps":80,"verdict":"warn","notes":["Write speed 30 MB/s is slower than recommended (>= 80 MB/s)."]})"_s;

// Looks at the colour the button is given, not at the role, so a role that changes without the
// button following it is noticed.
bool drawnDestructive(const QPushButton &button)
{
    return button.palette().color(QPalette::ButtonText)
        == DrivesStyle::toneColour(DriveSelectorModel::Tone::Red, &button);
}

// The confirm button stands left of Cancel on one row, whatever its role.
bool confirmThenCancel(const SwitchConfirmation &box)
{
    // Both corners are mapped into the box, since positions relative to different parents could
    // not be compared. QRect::right() is the last pixel inside, so a button at x 10 with width 80
    // ends at 89 and Cancel may start at 90.
    const QRect confirm(box.confirmButton()->mapTo(&box, QPoint()), box.confirmButton()->size());
    const QRect cancel(box.cancelButton()->mapTo(&box, QPoint()), box.cancelButton()->size());
    return confirm.right() < cancel.left() && confirm.top() == cancel.top();
}

TEST_F(DriveSelectorCardsTest, EmptyAnswerShowsTheEmptyStateAndThePlaceholder)
{
    // Status 0 with an empty array is a valid answer that says there are no drives, unlike a
    // listing that failed.
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, u"[]"_s));
    EXPECT_TRUE(find<QWidget>(u"emptyState"_s)->isVisible());
    EXPECT_NE(find<QWidget>(u"placeholder"_s), nullptr);
    EXPECT_FALSE(find<QPushButton>(u"useDrive"_s)->isEnabled());
    WidgetChecks::saveScreenshot(*m_view, u"drive-selector-empty"_s);
}

TEST_F(DriveSelectorCardsTest, VerdictCardsAndTheirLines)
{
    // The last case spells the verdict in capitals. Verdicts are matched exactly, so it counts as
    // unknown: the title has no ending and the looks-good line is missing, but its reason and
    // warning are still listed.
    const struct {
        const char *name;
        QString answer;
        QString title;
        int reasons, warnings;
        bool looksGood;
    } cases[] = {
        { "Block",
            uR"({"verdict":"block","reasons":["r1","r2"],"warnings":["w1"]})"_s,
            u"Compatibility: not suitable"_s,
            2,
            1,
            false },
        { "Ok", uR"({"verdict":"ok","reasons":[],"warnings":[]})"_s, u"Compatibility: looks good"_s, 0, 0, true },
        { "Warn",
            uR"({"verdict":"warn","reasons":[],"warnings":["w"]})"_s,
            u"Compatibility: usable with warnings"_s,
            0,
            1,
            false },
        { "Unknown", uR"({"verdict":"OK","reasons":["r"],"warnings":["w"]})"_s, u"Compatibility"_s, 1, 1, false },
    };
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, kDrive));
    // No row has been clicked yet: the listing alone selected the drive and started its
    // inspection.
    EXPECT_EQ(texts(u"inspectingText"_s), QStringList { u"Inspecting drive\u2026"_s });
    EXPECT_EQ(texts(u"value.location"_s), QStringList { u"\u2014"_s });
    // Megabytes are divided by 1024 and the fraction is dropped: 500000 gives 488 and 1000000
    // gives 976.
    EXPECT_EQ(texts(u"sizeLine"_s), QStringList { u"488 GB free / 976 GB"_s });
    // A failed assessment without output ends the inspection and leaves no card behind. The speed
    // test stays disabled because it needs a verdict, whereas choosing the drive does not.
    ASSERT_TRUE(m_script.answer(u"assess"_s, 1, QString()));
    EXPECT_EQ(find<QWidget>(u"compatibilityCard"_s), nullptr);
    EXPECT_EQ(find<QWidget>(u"inspecting"_s), nullptr);
    EXPECT_FALSE(find<QPushButton>(u"runBenchmark"_s)->isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"useDrive"_s)->isEnabled()) << "a drive without a verdict can be chosen";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(find<QPushButton>(u"row./mnt/Work"_s), Qt::LeftButton);
        EXPECT_EQ(texts(u"inspectingText"_s).size(), 1);
        ASSERT_TRUE(m_script.answer(u"assess"_s, 0, c.answer));
        EXPECT_EQ(texts(u"compatibilityTitle"_s), QStringList { c.title });
        EXPECT_EQ(texts(u"reason"_s).size(), c.reasons);
        EXPECT_EQ(texts(u"warning"_s).size(), c.warnings);
        EXPECT_EQ(texts(u"looksGood"_s).size(), c.looksGood ? 1 : 0);
        EXPECT_TRUE(texts(u"inspectingText"_s).isEmpty());
        // The quotes are part of the search, so it matches the verdict value in the JSON. Of these
        // four cases only block disables both buttons; even the unknown verdict leaves them
        // enabled.
        const bool blocked = c.answer.contains(u"\"block\""_s);
        EXPECT_EQ(find<QPushButton>(u"runBenchmark"_s)->isEnabled(), !blocked);
        EXPECT_EQ(find<QPushButton>(u"useDrive"_s)->isEnabled(), !blocked);
        if (blocked)
            WidgetChecks::saveScreenshot(*m_view, u"drive-selector-blocked"_s);
    }
}

TEST_F(DriveSelectorCardsTest, SpeedTestStatesAndTheFeedbackLine)
{
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, kDrive));
    ASSERT_TRUE(m_script.answer(u"assess"_s, 0, uR"({"verdict":"ok","reasons":[],"warnings":[]})"_s));
    EXPECT_NE(find<QLabel>(u"benchmarkExplanation"_s), nullptr);
    QTest::mouseClick(find<QPushButton>(u"runBenchmark"_s), Qt::LeftButton);
    EXPECT_EQ(texts(u"benchmarkingText"_s), QStringList { u"Benchmarking 128 MB read/write\u2026"_s });
    EXPECT_FALSE(find<QPushButton>(u"runBenchmark"_s)->isEnabled());
    // The script's output is shown as it came, with its JSON and the final newline. The
    // explanation then returns and the button can be clicked for a second run.
    ASSERT_TRUE(m_script.answer(u"benchmark"_s, 1, u"{\"error\":\"Drive is not writable\"}\n"_s));
    EXPECT_EQ(texts(u"statusText"_s), QStringList { u"Benchmark failed: {\"error\":\"Drive is not writable\"}\n"_s });
    EXPECT_NE(find<QLabel>(u"benchmarkExplanation"_s), nullptr);
    QTest::mouseClick(find<QPushButton>(u"runBenchmark"_s), Qt::LeftButton);
    ASSERT_TRUE(m_script.answer(u"benchmark"_s,
        0,
        uR"({"size_mb":128,"write_mbps":30,"read_mbps":200,"min_read_mbps":40,"min_write_mbps":25,"warn_read_mbps":120,"warn_write_mbps":80,"verdict":"warn","notes":["Write speed 30 MB/s is slower than recommended (>= 80 MB/s)."]})"_s));
    EXPECT_EQ(texts(u"speedTitle"_s), QStringList { u"Speed: usable with warnings"_s });
    EXPECT_EQ(texts(u"note"_s).size(), 1);
    EXPECT_EQ(
        texts(u"footnote"_s), QStringList { u"Test wrote and read 128 MB at the drive root, then deleted it."_s });
    QWidget *read = find<QWidget>(u"metric.read"_s);
    QWidget *write = find<QWidget>(u"metric.write"_s);
    EXPECT_EQ(read->findChild<QLabel *>(u"speed"_s)->text(), u"200 MB/s"_s);
    // The bar counts in thousandths of twice the warning speed. Read: 200 / 240 = 0.8333, so 833.
    // Write: 30 / 160 = 0.1875, which is rounded up to 188.
    EXPECT_EQ(read->findChild<QProgressBar *>(u"bar"_s)->value(), 833);
    EXPECT_EQ(write->findChild<QProgressBar *>(u"bar"_s)->value(), 188);
    EXPECT_EQ(texts(u"statusText"_s).size(), 1) << "a success keeps the old failure text";
    WidgetChecks::saveScreenshot(*m_view, u"drive-selector-speed-warn"_s);
}

TEST_F(DriveSelectorCardsTest, ConfirmationShowsConfirmThenCancelWithItsRoleAndDefault)
{
    // The button's title depends on the assessment alone, its role on the assessment and the speed
    // test. SlowDrive shows the difference: it keeps the plain title and is still destructive.
    const struct {
        const char *name;
        QString assessment, benchmark, confirmTitle;
        bool destructive;
    } cases[] = {
        { "Ok", kOk, {}, u"Use This Drive"_s, false },
        { "WarnedAssessment", kWarn, {}, u"Use Anyway"_s, true },
        { "SlowDrive", kOk, kSlow, u"Use This Drive"_s, true },
    };
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, kDrive));
    // This answers the call sent by the listing itself. Left held, it would be the one that the
    // first case's answer reaches, instead of the call from the row click.
    ASSERT_TRUE(m_script.answer(u"assess"_s, 0, kOk));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        assessed(c.assessment, c.benchmark);
        SwitchConfirmation *box = openConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(m_view->model().showSwitchConfirm());
        EXPECT_EQ(box->title(), u"Use Work as the managed external drive?"_s);
        EXPECT_EQ(box->windowTitle(), box->title());
        // Only checks that the box shows the model's text; the wording itself is tested with the
        // model.
        EXPECT_EQ(box->message(), m_view->model().switchConfirmationMessage());
        EXPECT_EQ(box->confirmButton()->text(), c.confirmTitle);
        EXPECT_EQ(box->cancelButton()->text(), u"Cancel"_s);
        EXPECT_TRUE(confirmThenCancel(*box));
        EXPECT_EQ(box->confirmRole(),
            c.destructive ? DriveSelectorModel::ConfirmRole::Destructive : DriveSelectorModel::ConfirmRole::None);
        EXPECT_EQ(drawnDestructive(*box->confirmButton()), c.destructive);
        // Return never confirms a drive with warnings.
        EXPECT_EQ(box->confirmButton()->isDefault(), !c.destructive);
        EXPECT_EQ(box->cancelButton()->isDefault(), c.destructive);
        WidgetChecks::saveScreenshot(*box, u"drive-selector-confirm-"_s + QString::fromLatin1(c.name));
        // Leaving by Escape sends nothing to the script, so the next case starts with no switch
        // under way.
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(closed());
        EXPECT_TRUE(switchCalls().isEmpty());
    }
}

TEST_F(DriveSelectorCardsTest, EachConfirmationButtonAndKey)
{
    enum Action { ClickConfirm, ClickCancel, Escape, Return };
    // Return presses the default button, so the same key switches after kOk and cancels after
    // kWarn. A click on the confirm button switches in both cases.
    const struct {
        const char *name;
        QString assessment;
        Action action;
        bool switches;
    } cases[] = {
        { "Confirm", kOk, ClickConfirm, true },
        { "ConfirmWithWarnings", kWarn, ClickConfirm, true },
        { "Cancel", kOk, ClickCancel, false },
        { "Escape", kOk, Escape, false },
        { "ReturnConfirms", kOk, Return, true },
        { "ReturnCancelsWithWarnings", kWarn, Return, false },
    };
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, kDrive));
    ASSERT_TRUE(m_script.answer(u"assess"_s, 0, kOk));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        assessed(c.assessment);
        SwitchConfirmation *box = openConfirmation();
        ASSERT_NE(box, nullptr);
        switch (c.action) {
        case ClickConfirm:
            QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
            break;
        case ClickCancel:
            QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
            break;
        case Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Return:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        }
        EXPECT_TRUE(closed());
        if (!c.switches) {
            EXPECT_TRUE(switchCalls().isEmpty());
            EXPECT_FALSE(m_view->model().isSwitching());
            continue;
        }
        // The select-drive call is still held here, which is why the model reports that it is
        // switching.
        EXPECT_EQ(switchCalls(), (QList<QStringList> { { u"select-drive"_s, u"/mnt/Work"_s } }));
        EXPECT_TRUE(m_view->model().isSwitching());
        // Refusing the switch brings the view back to a state where the next case can choose the
        // same drive: no recovery or new listing follows. The newline at the end of the output is
        // trimmed from the message.
        ASSERT_TRUE(m_script.answer(u"select-drive"_s, 1, u"refused\n"_s));
        EXPECT_EQ(m_view->model().statusMessage(), u"Couldn't use this drive: refused"_s);
        EXPECT_FALSE(m_view->model().isSwitching());
    }
}

TEST_F(DriveSelectorCardsTest, TheOpenConfirmationFollowsADriveThatVanishes)
{
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, kDrive));
    // Starting from a warning makes the button destructive, so the change back to a plain one can
    // be seen once the drive is gone.
    ASSERT_TRUE(m_script.answer(u"assess"_s, 0, kWarn));
    SwitchConfirmation *box = openConfirmation();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->confirmRole(), DriveSelectorModel::ConfirmRole::Destructive);
    QTest::mouseClick(find<QToolButton>(u"rescan"_s), Qt::LeftButton);
    ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, u"[]"_s));
    // The same pointer is expected: the open box is updated in place and not replaced by a new
    // one.
    ASSERT_EQ(m_view->confirmation(), box) << "the confirmation stays open";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->title(), u"Use this drive?"_s);
    EXPECT_EQ(box->windowTitle(), u"Use this drive?"_s);
    // Without a selected drive there is nothing to warn about, so the role falls back to None in
    // spite of the earlier warning verdict.
    EXPECT_EQ(box->confirmRole(), DriveSelectorModel::ConfirmRole::None);
    EXPECT_FALSE(drawnDestructive(*box->confirmButton()));
    EXPECT_EQ(box->confirmButton()->text(), m_view->model().confirmButtonTitle());
    EXPECT_TRUE(confirmThenCancel(*box));
    WidgetChecks::saveScreenshot(*box, u"drive-selector-confirm-vanished"_s);
    QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(switchCalls().isEmpty()) << "confirming a vanished drive does nothing";
    EXPECT_FALSE(m_view->model().isSwitching());
    // The message is optional and has to be empty: confirming without a drive reports neither
    // success nor failure.
    EXPECT_FALSE(m_view->model().statusMessage());
}

} // namespace
