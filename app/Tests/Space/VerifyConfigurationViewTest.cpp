// The check's window over a scripted model: the automatic first sweep, the summary and its
// badge, "Fix all", the confirmation of a destructive repair, reopening, a view made anew after
// its window was released, and how a row's changes move on screen.
#include "Space/Views/VerifyConfigurationView.h"

#include <memory>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "Space/VerifyFixtures.h"
#include "Space/Views/CheckRowMotion.h"
#include "Support/HiddenWindowsReleased.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/WidgetChecks.h"

using namespace VerifyFixtures;

namespace
{

// The view is built together with the fixture but not shown. Since its first showing starts the
// sweep, a test can still add records or hold audits before calling show(), and the status set up
// here is in place by then.
class VerifyConfigurationViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scripted.report = healthyReport();
        m_drive = m_home.file(u"drive"_s);
        // Also creates the drive folder above it. unfinishedMove puts its partial copies in here.
        QDir().mkpath(m_drive + u"/VELM-test"_s);
        ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive)));
        ASSERT_TRUE(refreshed(m_status));
        m_model.setStatusModel(&m_status);
        m_view.resize(620, 560);
    }
    QString detail(const QString &id) const
    {
        // Rows and their parts are found by object name. The id must belong to an existing row,
        // because only a missing label is handled, with an empty string.
        auto *label = m_view.findChild<QWidget *>(u"row:"_s + id)->findChild<QLabel *>(u"detail"_s);
        return label ? label->text() : QString();
    }
    QString summary() const
    {
        return m_view.findChild<QLabel *>(u"summary"_s)->text();
    }
    QPushButton *button(const QString &row, const QString &action) const
    {
        // Gives nullptr when the row has no such button. Tests look it up again for each click,
        // since the buttons a row offers follow from its latest result.
        return m_view.findChild<QWidget *>(u"row:"_s + row)->findChild<QPushButton *>(u"action:"_s + action);
    }
    QMessageBox *alert() const
    {
        // nullptr while no question is open. An answered box is deleted, so tests wait for this to
        // turn null to know that the question is gone.
        return m_view.findChild<QMessageBox *>(u"confirmation"_s);
    }
    // What the X server shows once the view has painted its current state.
    void shoot(const QString &name, std::optional<QRect> area = std::nullopt)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view, kWaitMs));
        // repaint() paints at once instead of waiting for the event loop, and processing events
        // afterwards lets what is pending go out before the picture is taken.
        m_view.repaint();
        QCoreApplication::processEvents();
        // Only a left-out area means the view's frame. An empty QRect is still a value and is
        // passed on as it is, which is how the alert's picture is asked for.
        WidgetChecks::saveScreenImage(name, area.value_or(m_view.frameGeometry()));
    }
    // Waits rather than just asks, and returns true at once if no sweep is running. Call it after
    // whatever starts the sweep, or it reports idle too early.
    bool idle() const
    {
        return QTest::qWaitFor([&] { return !m_model.isRunning(); }, kWaitMs);
    }
    // An app move that stopped after a partial copy to the drive; the copy's path.
    QString unfinishedMove(const QString &name)
    {
        const QString copy = m_drive + u"/VELM-test/"_s + name + u".app"_s;
        bundle(copy, false);
        record(m_home.file(u"Applications/"_s + name + u".app"_s), copy, AppMovePhase::Failed);
        return copy;
    }

    TempHome m_home;
    QString m_drive;
    StatusModel m_status;
    Scripted m_scripted;
    Model m_model { m_scripted.sources() };
    // Last, so it is built on a finished model and destroyed before it.
    VerifyConfigurationView m_view { m_model };
};

// show() itself starts the sweep, so the scanning texts can be checked right after it with no
// wait. For the same reason isRunning() being false straight after the second show() proves that
// reopening started nothing.
TEST_F(VerifyConfigurationViewTest, TheFirstShowingSweepsOnceAndReopeningDoesNot)
{
    EXPECT_EQ(summary(), u"Ready to scan."_s);
    EXPECT_EQ(detail(u"appConfig"_s), u"Waiting…"_s);
    EXPECT_EQ(m_view.findChild<QLabel *>(u"badge"_s)->property("symbol").toString(), u"magnifyingglass"_s);
    m_view.show();
    EXPECT_TRUE(m_view.didAutoScan());
    EXPECT_EQ(summary(), u"Scanning your Velmora install…"_s);
    EXPECT_EQ(m_view.findChild<QLabel *>(u"badge"_s)->property("symbol").toString(), u"circle.dotted"_s);
    ASSERT_TRUE(idle());
    EXPECT_EQ(summary(), u"Everything looks healthy."_s);
    EXPECT_EQ(detail(u"nvmeFolder"_s), u"Velmora folder is in place and marked."_s);
    EXPECT_TRUE(m_view.findChild<QPushButton *>(u"fixAll"_s)->isHidden());
    shoot(u"verify-configuration-healthy"_s);
    EXPECT_EQ(m_scripted.audits, 1);

    m_view.hide();
    m_view.show();
    EXPECT_FALSE(m_model.isRunning());
    EXPECT_EQ(m_scripted.audits, 1);
}

TEST_F(VerifyConfigurationViewTest, FixAllComesAndGoesWithRowsNeedingAttention)
{
    m_view.show();
    ASSERT_TRUE(idle());
    auto *fixAll = m_view.findChild<QPushButton *>(u"fixAll"_s);
    EXPECT_TRUE(fixAll->isHidden());
    // Only the status file says the drive is gone; its folder is still there. The refreshed status
    // does not change the rows by itself, so the rescan is needed before the window shows it.
    ASSERT_TRUE(SpaceStubs::writeBytes(
        m_home.file(u".velmora/state/status.json"_s), statusJson(m_drive, { { u"mounted"_s, false } })));
    ASSERT_TRUE(refreshed(m_status));
    QTest::mouseClick(m_view.findChild<QPushButton *>(u"rescan"_s), Qt::LeftButton);
    ASSERT_TRUE(idle());
    // isHidden() tells whether the button itself was hidden, whatever the state of the window
    // around it.
    EXPECT_FALSE(fixAll->isHidden());
    EXPECT_TRUE(fixAll->isDefault());
    EXPECT_EQ(summary(), u"1 item need attention."_s);
    EXPECT_EQ(detail(u"nvmeFolder"_s), u"Your NVMe drive isn't mounted right now."_s);
}

// Three passes over one unfinished move: Discard then Cancel, which must change nothing; Resume,
// which must not ask; and Discard confirmed, which removes the copy and the record.
TEST_F(VerifyConfigurationViewTest, DiscardAsksFirstAndResumeDoesNot)
{
    // Before show(), so that the automatic sweep already finds the move and offers its buttons.
    const QString copy = unfinishedMove(u"Tool"_s);
    m_view.show();
    ASSERT_TRUE(idle());
    ASSERT_NE(button(u"appRelocator"_s, u"discard"_s), nullptr);

    QTest::mouseClick(button(u"appRelocator"_s, u"discard"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, kWaitMs));
    EXPECT_EQ(alert()->text(),
        u"Velmora will remove the records of any moves that didn't finish, plus any partial copies left on your NVMe. "
        u"Your apps in /Applications are untouched. Moves that already replaced /Applications with a shortcut are "
        u"skipped — use Resume for those."_s);
    EXPECT_EQ(alert()->windowTitle(), u"Discard unfinished moves?"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert(), kWaitMs));
    alert()->repaint();
    shoot(u"verify-configuration-discard-alert"_s, QRect());
    QPushButton *cancel = nullptr;
    for (QAbstractButton *b : alert()->buttons()) {
        if (b->text() == u"Cancel")
            cancel = qobject_cast<QPushButton *>(b);
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(); }, kWaitMs));
    // Cancelling has to leave both the partial file and the record, or the later Discard would
    // have nothing to clean.
    EXPECT_TRUE(QFile::exists(copy + u"/Contents/partial.bin"_s));
    EXPECT_EQ(AppManifestStore::shared().loadAll().size(), 1u);

    QTest::mouseClick(button(u"appRelocator"_s, u"resume"_s), Qt::LeftButton);
    EXPECT_EQ(alert(), nullptr);
    // The scripted recovery is only counted and the move stays unfinished, so the row still offers
    // Discard. Waiting for the model to be idle as well keeps the next click from landing in the
    // middle of a run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_scripted.recoveries == 1 && !m_model.isRunning(); }, kWaitMs));

    QTest::mouseClick(button(u"appRelocator"_s, u"discard"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, kWaitMs));
    QAbstractButton *go = nullptr;
    for (QAbstractButton *b : alert()->buttons()) {
        // Found by its role, which also checks that the button is marked as destructive.
        if (alert()->buttonRole(b) == QMessageBox::DestructiveRole)
            go = b;
    }
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->text(), u"Discard && clean"_s); // shown as "Discard & clean"
    go->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.actionToastByRow().contains(u"appRelocator"_s); }, kWaitMs));
    EXPECT_EQ(m_model.actionToastByRow().value(u"appRelocator"_s), u"Discard complete: cleaned 1 leftover."_s);
    EXPECT_FALSE(QFileInfo::exists(copy));
    auto *toast = m_view.findChild<QWidget *>(u"row:appRelocator"_s)->findChild<QLabel *>(u"toast"_s);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), u"Discard complete: cleaned 1 leftover."_s);
    // By the time the toast is there the row has been checked again: with the record gone it reads
    // as if nothing had ever been moved.
    EXPECT_EQ(detail(u"appRelocator"_s), u"No apps have been moved yet. Ready when you are."_s);
    // This row is the seventh of eight and may lie below the visible part of the list.
    m_view.findChild<QScrollArea *>()->ensureWidgetVisible(m_view.findChild<QWidget *>(u"row:appRelocator"_s));
    shoot(u"verify-configuration-discarded"_s);
}

// In a window that makes its view anew once it is released while hidden, the new view shows the
// sweep's results without a second sweep: the row that needs attention with its repairs, and the
// list where the user had scrolled it, drawn on the screen itself. Hidden while a repair's
// question is still open, the window keeps its view and the question until it is answered.
TEST_F(VerifyConfigurationViewTest, AViewMadeAnewAfterAReleaseShowsTheSweepItHadWithoutAnother)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const HiddenWindowsReleased released;
    unfinishedMove(u"Tool"_s);
    // Handed to each view the window makes, so it outlives them. It and the model are all that a
    // new view gets from the old one, and with them it knows that the first sweep is done and
    // where the list was scrolled.
    auto session = std::make_shared<VerifyConfigurationView::Session>();
    const std::unique_ptr<QWidget> window(
        makeWindow(WindowSpec { u"Velmora — Verify Configuration"_s, QSize(620, 560) }, nullptr));
    // The function runs again for each new view and captures session by reference. session is
    // declared before window, so it is still there for as long as the window can call it.
    RebuiltWindowContent::install(window.get(), [&] { return new VerifyConfigurationView(m_model, session); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(idle());
    ASSERT_EQ(m_scripted.audits, 1);
    // Turns null when the view is destroyed, which is how the test sees the release.
    QPointer<VerifyConfigurationView> first = window->findChild<VerifyConfigurationView *>();
    ASSERT_NE(first, nullptr);
    // The summary comes first, then each row's detail, so two views can be compared as a whole and
    // value(0) is the summary.
    const auto shown = [](const QWidget *view) {
        QStringList texts { view->findChild<QLabel *>(u"summary"_s)->text() };
        for (const CheckRow *row : view->findChildren<CheckRow *>())
            texts << row->findChild<QLabel *>(u"detail"_s)->text();
        return texts;
    };
    const QStringList results = shown(first);
    ASSERT_EQ(results.value(0), u"1 item need attention."_s);
    QScrollBar *bar = first->findChild<QScrollArea *>()->verticalScrollBar();
    // The range is zero until the list has been laid out. Scrolling before that would stay at 0,
    // and the later comparison would hold even for a view that forgot its position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, kWaitMs)) << "nothing to scroll";
    bar->setValue(bar->maximum());
    // Copied now, because the bar goes with the view.
    const int scrolled = bar->value();

    first->findChild<QPushButton *>(u"action:discard"_s)->click();
    QPointer<QMessageBox> question = first->findChild<QMessageBox *>(u"confirmation"_s);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question.data()));
    window->hide();
    // Twice the delay after which a hidden window is released.
    QTest::qWait(3000);
    EXPECT_FALSE(first.isNull()) << "the view went with the question open";
    ASSERT_FALSE(question.isNull());
    EXPECT_TRUE(question->isVisible());
    // Dismissing the question takes away what kept the view. The window can now be released, so
    // both the view and the native window behind it have to disappear.
    question->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && !window->windowHandle(); }, kWaitMs))
        << "the hidden window still holds its view";

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *again = window->findChild<VerifyConfigurationView *>();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->didAutoScan());
    EXPECT_FALSE(m_model.isRunning());
    EXPECT_EQ(m_scripted.audits, 1) << "the new view swept again";
    // The texts must come from the results the model still holds, since no sweep has run to
    // produce them again.
    EXPECT_EQ(shown(again), results);
    EXPECT_NE(again->findChild<QPushButton *>(u"action:discard"_s), nullptr);
    EXPECT_FALSE(again->findChild<QPushButton *>(u"fixAll"_s)->isHidden());
    QScrollBar *againBar = again->findChild<QScrollArea *>()->verticalScrollBar();
    // Waits because the new list, too, can only take its position once it has something to scroll.
    EXPECT_TRUE(QTest::qWaitFor([&] { return againBar->value() == scrolled; }, kWaitMs))
        << "scrolled to " << againBar->value() << ", not " << scrolled;
    // Read after the second show(): the release took the former native window away, so an id read
    // earlier would name one that is gone.
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, kWaitMs))
        << why.toStdString();
}

// "· working" fades in from nothing as the row starts checking, pulses while the audit keeps
// it waiting, and fades out from where it stood as the result fades in.
TEST_F(VerifyConfigurationViewTest, TheWorkingLabelFadesInPulsesAndFadesOutWithTheResult)
{
    // Set before show(), since the sweep starts there. The audit then stays unanswered until the
    // test calls heldAudit, which keeps the row checking for as long as the pulse needs.
    m_scripted.holdAudits = true;
    auto *row = m_view.findChild<CheckRow *>(u"row:backgroundSvc"_s);
    ASSERT_NE(row, nullptr);
    auto *working = row->findChild<QLabel *>(u"working"_s);
    ASSERT_NE(working, nullptr);
    EXPECT_TRUE(working->isHidden());
    // Read in the very change that started the row checking, once the row has shown it.
    std::optional<double> startedAt;
    // Qt calls slots in the order they were connected, so this one runs after those the view
    // connected when it was built. Only the first reading is kept, as later changes would find the
    // label further into its fade.
    QObject::connect(&m_model, &Model::checksChanged, &m_view, [&] {
        if (!startedAt && row->motion().isWorking())
            startedAt = row->motion().workingOpacity();
    });
    m_view.show();
    // A held audit means that the sweep has reached backgroundSvc, the first row in the order that
    // needs one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(m_scripted.heldAudit); }, kWaitMs));
    ASSERT_TRUE(startedAt.has_value());
    EXPECT_LT(*startedAt, 0.05) << "it fades in";
    EXPECT_TRUE(working->isVisible());
    EXPECT_EQ(detail(u"backgroundSvc"_s), u"Checking…"_s);
    const CheckRowMotion &motion = row->motion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.workingOpacity() > 0.95; }, kWaitMs));
    // High, low and high again: a fade-in alone would never come back down, and a fade-out would
    // not rise a second time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.workingOpacity() < 0.5; }, kWaitMs)) << "it pulses";
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.workingOpacity() > 0.95; }, kWaitMs));
    shoot(u"verify-row-working"_s);

    // Takes the callback out and leaves the slot empty, so the audit can be answered just once.
    const std::function<void()> answer = std::exchange(m_scripted.heldAudit, {});
    const double before = motion.workingOpacity();
    answer();
    EXPECT_FALSE(motion.isWorking());
    EXPECT_TRUE(working->isVisible()) << "it fades out";
    // No events run between reading the opacity and this line, so the animation has had no chance
    // to move. An exact match shows that the fade starts from the current value instead of jumping
    // to full.
    EXPECT_DOUBLE_EQ(motion.workingOpacity(), before) << "from where it stood";
    EXPECT_LT(motion.detailOpacity(), 0.05) << "the result fades in";
    EXPECT_EQ(detail(u"backgroundSvc"_s), u"Service is running and responded recently."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return working->isHidden(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return motion.detailOpacity() > 0.99; }, kWaitMs));
    // holdAudits is still on, so a second audit would hang here until the wait ran out. The
    // scripts row gets by with the one just answered, and the sweep ends before the fixture goes.
    ASSERT_TRUE(idle());
}

// A toast slides in from nothing with a fade, rests at the height its text needs and leaves
// the same way when it expires.
TEST_F(VerifyConfigurationViewTest, TheToastSlidesInAndOutWithAFade)
{
    const QString partial = unfinishedMove(u"Half"_s);
    m_view.show();
    ASSERT_TRUE(idle());
    auto *row = m_view.findChild<CheckRow *>(u"row:appRelocator"_s);
    ASSERT_NE(row, nullptr);
    auto *toastRow = row->findChild<QWidget *>(u"toastRow"_s);
    ASSERT_NE(toastRow, nullptr);
    EXPECT_TRUE(toastRow->isHidden());
    // One snapshot per change of the toasts. The starting values of -1 cannot be real opacities or
    // heights, so an unfilled field would stand out.
    struct Seen {
        bool shown = false;
        bool visible = false;
        double opacity = -1;
        int maximumHeight = -1;
    };
    std::vector<Seen> changes;
    // Records the state within the change itself. Looking only after a wait would miss the start
    // of the slide, when the height limit is still 0.
    QObject::connect(&m_model, &Model::actionToastByRowChanged, &m_view, [&] {
        const CheckRowMotion &motion = row->motion();
        changes.push_back(
            { motion.isToastShown(), toastRow->isVisible(), motion.toastOpacity(), toastRow->maximumHeight() });
    });
    // Run on the model directly, which skips the question the window would ask. The confirmation
    // has its own test.
    m_model.run(Model::action(u"discard"_s), u"appRelocator"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, kWaitMs));
    EXPECT_TRUE(changes.front().shown);
    EXPECT_TRUE(changes.front().visible);
    EXPECT_LT(changes.front().opacity, 0.05);
    EXPECT_EQ(changes.front().maximumHeight, 0) << "it slides in from the top";
    auto *toast = row->findChild<QLabel *>(u"toast"_s);
    EXPECT_EQ(toast->text(), u"Discard complete: cleaned 1 leftover."_s);
    EXPECT_FALSE(QFileInfo::exists(partial));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // At rest the height limit is lifted, not left at the last animated value, and the row
            // is at least as tall as its label. A limit still in place could cut off a text that
            // wraps onto more lines.
            return row->motion().toastOpacity() > 0.99 && toastRow->maximumHeight() == QWIDGETSIZE_MAX
                && toastRow->height() >= toast->height() && toast->height() > 0;
        },
        kWaitMs))
        << "opacity " << row->motion().toastOpacity() << ", maximum height " << toastRow->maximumHeight() << ", height "
        << toastRow->height() << ", the toast's " << toast->height() << ", changes " << changes.size();
    auto *scroll = m_view.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(WidgetChecks::scrolledIntoView(*scroll, *row, kWaitMs));
    shoot(u"verify-row-toast"_s);

    // Expired: it slides away with its text, then goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, kWaitMs));
    EXPECT_FALSE(changes.back().shown);
    EXPECT_TRUE(changes.back().visible) << "it leaves by sliding";
    // The model has already dropped the toast, but the label keeps its words until the slide is
    // over; otherwise an empty strip would be seen leaving.
    EXPECT_EQ(toast->text(), u"Discard complete: cleaned 1 leftover."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastRow->isHidden(); }, kWaitMs));
    EXPECT_EQ(toastRow->maximumHeight(), QWIDGETSIZE_MAX) << "a later toast takes the height it needs";
}

} // namespace
