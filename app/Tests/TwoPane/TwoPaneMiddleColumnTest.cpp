// The middle column as drawn: tool row, move arrows and Send here following the model, and
// the replace alert raised by a move onto existing items.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Foundation/RsyncSupport.h"
#include "Platform/Symbols.h"
#include "Popover/Views/PopoverButton.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Support/WidgetChecks.h"
#include "TwoPane/Views/TwoPaneMoveButton.h"
#include "TwoPane/Views/TwoPaneWindowView.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using WidgetChecks::child;

// Runs a real window over two folders of the test's home. The right one is named like a drive but
// is an ordinary folder, so no mount is needed, while moves go through the real shared mover.
class TwoPaneMiddleColumnTest : public TwoPaneTest
{
protected:
    void SetUp() override
    {
        // The rsync probe is over before the window exists, so the move in the last test does not
        // race with it.
        bool probed = false;
        RsyncSupport::refresh([&probed] { probed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, 120000));
        // The planted files are seconds old, and the guard against recent writes would stand in
        // the way of moving them.
        MoverSettings::shared().setRecentWriteGuardEnabled(false);
        MoverLog::shared().setLines({});
        m_view = std::make_unique<TwoPaneWindowView>(std::function<void()> {});
        m_view->resize(1000, 760);
        // Clicks and screen images need an exposed window, so nothing goes on until it is.
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_left = folder(u"Work"_s);
        m_right = folder(u"Drive/Work"_s);
        m_view->model().jump(Side::Left, m_left);
        m_view->model().jump(Side::Right, m_right);
    }
    void TearDown() override
    {
        // A test stopped halfway by a failed assertion can leave a copy running. Finished jobs
        // stay in the list and are passed over.
        for (const MoveJob &job : LocalFolderMover::shared().jobs()) {
            if (!isTerminal(job.manifest.phase))
                LocalFolderMover::shared().cancel(job.id());
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return !LocalFolderMover::shared().hasActiveJobs(); }, 120000));
        // The window goes after the last job has ended and before the base class resets the shared
        // stores. If the setup failed before creating it, this does nothing.
        m_view.reset();
    }

    std::unique_ptr<TwoPaneWindowView> m_view;
    QString m_left;
    QString m_right;
};

TEST_F(TwoPaneMiddleColumnTest, EverySymbolOfTheColumnHasADrawing)
{
    // The list is kept by hand: a symbol newly used in the column has to be added here to be
    // covered.
    for (const char *name : { "square", "xmark.square.fill", "checkmark.square.fill", "arrow.right", "arrow.left",
             "clock.arrow.circlepath", "gearshape", "list.bullet.rectangle", "terminal", "clock", "arrow.right.circle",
             "checkmark.circle.fill", "xmark.circle", "xmark.circle.fill", "exclamationmark.triangle.fill",
             "externaldrive.badge.exclamationmark", "pause.circle", "pause.circle.fill", "play.circle.fill",
             "xmark.octagon", "tray" })
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name))) << name;
}

TEST_F(TwoPaneMiddleColumnTest, TheControlsFollowTheModel)
{
    TwoPaneWindowModel &model = m_view->model();
    // The controls are found by object name, so renaming one in the view breaks these lookups.
    auto *recent = child<QToolButton>(*m_view, u"recentPairsButton"_s);
    auto *logs = child<QToolButton>(*m_view, u"liveLogsButton"_s);
    auto *merge = child<TwoPaneMoveButton>(*m_view, u"moveMergeRight"_s);
    auto *back = child<TwoPaneMoveButton>(*m_view, u"moveMoveLeft"_s);
    auto *sendLeft = child<PopoverButton>(*m_view, u"sendHereLeft"_s);
    auto *sendRight = child<PopoverButton>(*m_view, u"sendHereRight"_s);
    // Checked together before the first use, since each pointer is read below.
    ASSERT_TRUE(recent && logs && merge && back && sendLeft && sendRight);
    EXPECT_EQ(recent->text(), u"Recent"_s);
    EXPECT_EQ(recent->toolTip(), u"Recent pairs will appear here after you click Pair. Click to open."_s);
    // With no pair the arrow is off, and its tooltip must say why.
    EXPECT_FALSE(merge->isEnabled());
    EXPECT_EQ(merge->toolTip(), u"Pair the two panes first to enable moves."_s);

    // Planted after the pane had jumped here, so the model must reload before "item" can be
    // selected.
    plant(m_left, { u"item/"_s });
    model.reloadLeftPane();
    model.pairPanes();
    EXPECT_EQ(recent->text(), u"Recent (1)"_s);
    EXPECT_EQ(recent->toolTip(), u"Open the list of past pairings (1)."_s);
    model.setSelected(true, u"item"_s, Side::Left);
    // The tick is on the left, so the arrow that moves right is enabled and shows its source as
    // ticked, while the arrow that moves left has nothing to take.
    EXPECT_TRUE(merge->isEnabled());
    EXPECT_TRUE(merge->sourceTicked());
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(back->sourceTicked());
    // The same tick leaves one Send here button on and the other off, and the disabled one
    // explains itself.
    EXPECT_TRUE(sendLeft->isEnabled());
    EXPECT_FALSE(sendRight->isEnabled());
    EXPECT_EQ(sendRight->toolTip(),
        u"The destination side also has items selected — untick those so Send-here knows you mean to send INTO that folder, not FROM it."_s);

    // The tool buttons flip their popover flags.
    QTest::mouseClick(recent, Qt::LeftButton);
    // A first click sets the flag and a second clears it, so the button works as a toggle.
    EXPECT_TRUE(model.showRecentPairs);
    QTest::mouseClick(recent, Qt::LeftButton);
    EXPECT_FALSE(model.showRecentPairs);
    QTest::mouseClick(child<QToolButton>(*m_view, u"manifestsButton"_s), Qt::LeftButton);
    EXPECT_TRUE(model.showManifests);

    // The live-log mark shows from the first line and goes with the last.
    EXPECT_FALSE(logs->property("hasLogDot").toBool());
    // The property is read right after the append with no event loop in between, so the mark must
    // change within the call.
    MoverLog::shared().append(MoverLogLine::Source::Info, u"a line"_s, std::nullopt);
    EXPECT_TRUE(logs->property("hasLogDot").toBool());
    MoverLog::shared().setLines({});
    EXPECT_FALSE(logs->property("hasLogDot").toBool());
    WidgetChecks::saveScreenImage(u"tier-middle-column"_s, m_view->frameGeometry());
}

TEST_F(TwoPaneMiddleColumnTest, AMoveOntoAnExistingItemAsksAndReplacesOnlyWhenConfirmed)
{
    TwoPaneWindowModel &model = m_view->model();
    // The folders share a name but hold different files. The clash is on the name "same", and the
    // files inside show afterwards which side's content is there.
    plant(m_left, { u"same/"_s, u"same/mine.txt"_s });
    plant(m_right, { u"same/"_s, u"same/theirs.txt"_s });
    // Both folders were filled after the panes had listed them, so both need a reload.
    model.reloadLeftPane();
    model.reloadRightPane();
    model.pairPanes();
    model.setSelected(true, u"same"_s, Side::Left);
    auto *move = child<TwoPaneMoveButton>(*m_view, u"moveMoveRight"_s);
    ASSERT_TRUE(move && move->isEnabled());

    // The alert is a window of its own and not a child of the view, so it is sought among the
    // top-level windows by name. The result is null until it is visible.
    const auto alertShown = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == u"replaceAlert"_s && window->isVisible())
                return qobject_cast<QMessageBox *>(window);
        }
        return static_cast<QMessageBox *>(nullptr);
    };
    // Waits for the alert, checks its words and presses the named button. A failed check in here
    // ends this helper and not the test.
    const auto answer = [&](const QString &text) {
        QMessageBox *alert = nullptr;
        // The condition also stores the alert it found, for use below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (alert = alertShown()) != nullptr; }, 10000));
        if (!alert)
            return;
        EXPECT_EQ(alert->text(), u"Move: replace existing files at destination?"_s);
        // One selected folder clashes, so one path is listed after the blank line, and it is the
        // destination's path and not the source's.
        EXPECT_EQ(alert->informativeText(),
            u"1 destination already exist and would be removed before the source is copied across (1 file total).\n\n"_s
                + m_right + u"/same"_s);
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : alert->buttons()) {
            if (candidate->text() == text)
                button = candidate;
        }
        ASSERT_NE(button, nullptr) << text.toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(alert));
        // The first six letters name the image: "Cancel" gives "cancel" and "Move and replace"
        // gives "move a", so the second image does not overwrite the first.
        WidgetChecks::saveScreenImage(u"tier-replace-alert-"_s + text.left(6).trimmed().toLower());
        QTest::mouseClick(button, Qt::LeftButton);
    };

    // Texts from the disk and from tools are shown as they are, never as markup.
    auto *toast = child<QLabel>(*m_view, u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->textFormat(), Qt::PlainText);

    // The click has to return while the alert is still open, because the answer is given by the
    // next line. An alert that blocked inside the click would hang the test here.
    QTest::mouseClick(move, Qt::LeftButton);
    answer(u"Cancel"_s);
    // Cancelling must clear the request, start no job and leave the destination as it was.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.moveConfirmRequest.has_value(); }, 10000));
    EXPECT_TRUE(model.tierJobIDs.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(m_right + u"/same/theirs.txt"_s));

    // Nothing is ticked again, so the selection must have survived the cancelled attempt.
    QTest::mouseClick(move, Qt::LeftButton);
    answer(u"Move and replace"_s);
    // One selected item makes one job, which the lines below pick out as the first of the set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.tierJobIDs.size() == 1; }, 10000));
    // Waits for any final phase and not for Done, so a failed move ends the wait early and the
    // next check reports the phase it reached.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<MoveJob> job = LocalFolderMover::shared().job(*model.tierJobIDs.begin());
            return job && isTerminal(job->manifest.phase);
        },
        120000));
    EXPECT_EQ(LocalFolderMover::shared().job(*model.tierJobIDs.begin())->manifest.phase, MovePhase::Done);
    // A move both brings the file across and takes the folder away from the source, so the two
    // ends are checked.
    EXPECT_TRUE(QFileInfo::exists(m_right + u"/same/mine.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(m_left + u"/same"_s));
}

} // namespace
