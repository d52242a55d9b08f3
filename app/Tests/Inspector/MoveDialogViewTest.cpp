// The move dialogs and the statistics bar under the house's Xvfb, over a model whose state
// each case sets.
#include "Inspector/Views/MoveDialogView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "Inspector/MoveDialogModel.h"
#include "Inspector/Views/MoveBackProgressView.h"
#include "Inspector/Views/MoveProgressView.h"
#include "Inspector/Views/MoveStatsBar.h"
#include "InspectorTestSupport.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A model whose state the case sets directly.
class SetModel final : public MoveDialogModel
{
public:
    const QString &output() const override
    {
        return log;
    }
    bool isRunning() const override
    {
        return running;
    }
    std::optional<qint32> finishedExitCode() const override
    {
        return code;
    }
    const std::optional<RsyncProgressInfo> &stats() const override
    {
        return copy;
    }
    QString subtitle() const override
    {
        return u"Downloads"_s;
    }
    bool cleanupReached() const override
    {
        return partly;
    }
    void cancel() override
    {
        ++cancels;
    }
    // Setting a field tells the view nothing. A case sets the fields that belong together and then
    // calls this once, so the view reads them as one consistent state.
    void publish()
    {
        Q_EMIT changed();
    }

    QString log;
    // True from the start, so a view built over a fresh model opens in its running form.
    bool running = true;
    // Empty while no outcome is known. Together with running == false it stands for a job that
    // vanished without an exit code.
    std::optional<qint32> code;
    std::optional<RsyncProgressInfo> copy;
    bool partly = false;
    // Counts the calls, so a case can tell that a click cancelled once and that hiding did not
    // cancel at all.
    int cancels = 0;
};

// The fraction runs from 0 to 1 and is not a percentage. The last two values are optional on their
// own, so a case can leave out either half of the file count.
RsyncProgressInfo infoOf(
    qint64 bytes, double fraction, qint64 speed, int eta, std::optional<int> xfr, std::optional<int> total)
{
    RsyncProgressInfo info;
    info.bytesTransferred = bytes;
    info.fraction = fraction;
    info.bytesPerSecond = speed;
    info.etaSeconds = eta;
    info.transferNumber = xfr;
    info.toCheckTotal = total;
    return info;
}

TEST(MoveStatsBarTest, LabelCases)
{
    struct Case {
        const char *name;
        RsyncProgressInfo info;
        QStringList expected;
    };
    // The total is worked out from the bytes and the fraction: 500 MB / 0.5 is 1.0 GB. At 0.009 it
    // is left out, while 0.01 is enough and gives 1000 / 0.01 = 100 KB. A speed or remaining time
    // of zero shows a dash. The file label needs both numbers, so 340 without a transfer number
    // shows nothing. Comparisons with NaN are false, so that row makes sure no total is made from
    // it.
    const Case cases[] = {
        { "half way",
            infoOf(500'000'000, 0.5, 1, 0, 12, 340),
            { u"500.0 MB / 1.0 GB"_s, u"1 B/s"_s, u"ETA —"_s, u"12 of 340 files"_s } },
        { "too early for a total",
            infoOf(500'000'000, 0.009, 0, 61, std::nullopt, 340),
            { u"500.0 MB"_s, u"—"_s, u"ETA 1m 1s"_s } },
        { "no total of files",
            infoOf(1000, 0.01, 2000, 59, 3, std::nullopt),
            { u"1.0 KB / 100.0 KB"_s, u"2.0 KB/s"_s, u"ETA 59s"_s } },
        { "not a number",
            infoOf(10, std::nan(""), 5, 1, std::nullopt, std::nullopt),
            { u"10 B"_s, u"5 B/s"_s, u"ETA 1s"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoveStatsBar::texts(c.info), c.expected);
    }
    MoveStatsBar bar;
    bar.setStats(infoOf(500'000'000, 0.5, 1, 0, 12, 340));
    EXPECT_FALSE(bar.isHidden());
    // The bar counts in thousandths, so a fraction of 0.5 is 500.
    EXPECT_EQ(bar.progressValue(), 500);
    // The bar is showing by now, so this proves that a missing value both hides it and drops the
    // old labels.
    bar.setStats(std::nullopt);
    EXPECT_TRUE(bar.isHidden()) << "no statistics take no space";
    EXPECT_TRUE(bar.labelTexts().isEmpty());
}

TEST(MoveDialogViewTest, OnlyExitCodeZeroShowsTheSucceededForm)
{
    struct Case {
        const char *name;
        std::optional<qint32> code;
        bool partly;
        MoveDialogView::State state;
        QString title;
        QString line;
    };
    // The expected texts come from the view's own set, so the table checks which text is chosen.
    // The wording of the partly linked line is checked after the loop.
    const MoveDialogView::Texts t = MoveProgressView::texts();
    // Exit code 0 is the one success; 1, 2, -1 and no code at all share the failed title. The last
    // flag changes the line below the title but not the title or the state.
    const Case cases[] = {
        { "done", 0, false, MoveDialogView::State::Succeeded, t.succeededTitle, t.succeededLine },
        { "failed", 1, false, MoveDialogView::State::NotCompleted, t.failedTitle, t.failedLine },
        { "cancelled", 2, false, MoveDialogView::State::NotCompleted, t.failedTitle, t.failedLine },
        { "not queued", -1, false, MoveDialogView::State::NotCompleted, t.failedTitle, t.failedLine },
        { "vanished", std::nullopt, false, MoveDialogView::State::NotCompleted, t.failedTitle, t.failedLine },
        { "failed in cleanup", 1, true, MoveDialogView::State::NotCompleted, t.failedTitle, t.partlyLinkedLine },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetModel model;
        MoveProgressView view(model);
        view.show();
        EXPECT_EQ(view.title(), u"Moving to NVMe…"_s);
        EXPECT_EQ(view.dismissButton()->text(), u"Hide"_s);
        EXPECT_FALSE(view.cancelButton()->isHidden());
        // The three fields change before one publish, so the view does not meet a stopped model
        // that still has an old code.
        model.running = false;
        model.code = c.code;
        model.partly = c.partly;
        model.publish();
        EXPECT_EQ(view.state(), c.state);
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.resultLine(), c.line);
        EXPECT_EQ(view.dismissButton()->text(), u"Close"_s);
        EXPECT_TRUE(view.cancelButton()->isHidden());
    }
    // Written out in full, since comparing the set with itself would not notice changed wording.
    EXPECT_EQ(t.partlyLinkedLine,
        u"Move did not complete — part of your source folder may already point to the copy on NVMe."_s);
}

TEST(MoveDialogViewTest, ReturnHidesWhileRunningThenCloses)
{
    SetModel model;
    MoveProgressView view(model);
    int closes = 0;
    // Nothing here acts on the request, so the view stays open and can take the second Return
    // below.
    QObject::connect(&view, &MoveDialogView::closeRequested, [&] { ++closes; });
    view.show();
    // Keys and clicks are sent once the window is really on screen, where focus and button
    // positions are settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(model.cancels, 0) << "hiding does not stop the move";
    // Cancelling does not ask to close: the count of closes is still 1 here, and the Return after
    // the end makes it 2.
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(model.cancels, 1);
    model.running = false;
    model.code = 0;
    model.publish();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(closes, 2);
}

TEST(MoveDialogViewTest, TheLogGrowsWithoutMovingTheUsersPlace)
{
    SetModel model;
    // Enough lines to overflow the log widget. Without a scroll range the middle would be 0, and
    // the check of the kept place would prove nothing.
    for (int i = 0; i < 300; ++i)
        model.log += u"[12:00:00] line "_s + QString::number(i) + u'\n';
    MoveProgressView view(model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.log()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0) << "the top at first";
    // The middle is neither end, so both a jump to the top, as after replacing the text, and a
    // jump to the bottom, as when following the log, would be noticed.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    model.log += u"[12:00:01] copying\n"_s;
    model.publish();
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(view.log()->toPlainText(), model.log);
    // The first statistics make the bar appear in a dialog that was opened without them.
    model.copy = infoOf(1000, 0.5, 10, 3, 1, 2);
    model.publish();
    EXPECT_FALSE(view.statsBar()->isHidden());
    InspectorTestSupport::saveScreenshot(view, u"move-progress-dialog-running"_s);
}

TEST(MoveDialogViewTest, TheMoveBackDialogHasItsOwnTexts)
{
    SetModel model;
    MoveBackProgressView view(model);
    EXPECT_EQ(view.title(), u"Moving back to internal disk…"_s);
    model.running = false;
    model.code = 0;
    model.publish();
    EXPECT_EQ(view.title(), u"Move back complete"_s);
    EXPECT_EQ(view.resultLine(), u"✓ Data is back on internal disk."_s);
    // The same view goes from succeeded to failed, so the form follows the model at each change
    // and does not stick to the first outcome.
    model.code = 2;
    model.publish();
    EXPECT_EQ(view.title(), u"Move back failed"_s);
    // Until the cleanup the drive copy is whole; the cleanup removes it.
    EXPECT_EQ(view.resultLine(), u"Move back did not complete — your data is still on NVMe."_s);
    model.partly = true;
    model.publish();
    EXPECT_EQ(view.resultLine(),
        u"Move back did not complete — your folder is back on internal disk; part of the NVMe copy may already be "
        "removed."_s);
}

} // namespace
