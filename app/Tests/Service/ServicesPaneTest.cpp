// The services pane as a real window over the real health rows, a real status model and the
// launchctl stand-in running the real service script in the test's HOME.
#include "Service/Views/ServicesPane.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/PlatformTools.h"
#include "Service/ServiceHealthFixture.h"
#include "Service/Views/LegendDot.h"
#include "Service/Views/ServiceRowView.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using ID = ServiceHealth::ServiceID;

// Fixture for tests that look at the pane as a shown window. The window owns the pane and m_pane
// only borrows it, so the pointer is good from openPane() until TearDown() drops the window. Tests
// that need a bare pane or a single row build it on the stack instead.
class ServicesPaneTest : public ServiceHealthFixture
{
protected:
    // The window goes first, and the pane with its refresh timer goes with it, so nothing on
    // screen still reads the health rows while the base class takes its own state down.
    void TearDown() override
    {
        m_window.reset();
        ServiceHealthFixture::TearDown();
    }

    // A status file newer than `since`, then the model and the rows read it.
    void awaitStatusWrite(const QDateTime &since)
    {
        // A failed ASSERT returns from this helper only. The calling test goes on, with neither
        // the model nor the rows refreshed, so its later checks then fail on old values.
        ASSERT_TRUE(statusWrittenSince(since));
        refreshModel();
        ServiceHealth::shared().refresh();
    }

    // Builds a fresh window around a new pane and returns once it is exposed. A second call
    // destroys the earlier window, so references from the first call must not be used after it.
    ServicesPane &openPane()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(u"Services"_s);
        m_window->resize(640, 820);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_pane = new ServicesPane(ServiceHealth::shared(), m_window.get());
        layout->addWidget(m_pane);
        m_window->show();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void and this one
        // returns the pane.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_pane;
    }

    // Reads the text the user sees and not the row's data. The label is found by its object name,
    // and a row without a view gives an empty string, so a missing row fails a comparison and does
    // not crash.
    QString statusOf(ID id) const
    {
        ServiceRowView *view = m_pane->rowView(id);
        return view ? view->findChild<QLabel *>(u"status"_s)->text() : QString();
    }

    // Declared before the window and therefore destroyed after it. Tests set the time scale
    // through it before they build a pane or a row.
    ScopedEnvironment m_environment;
    std::unique_ptr<QWidget> m_window;
    ServicesPane *m_pane = nullptr;
};

TEST_F(ServicesPaneTest, ShowingFillsTheListAndTheRefreshedLine)
{
    configureDrive(m_home.file(u"drive"_s));
    ServicesPane pane(ServiceHealth::shared());
    // This pane is never shown. Construction alone must create no rows, no refreshed text and no
    // timer; all three start with showing.
    EXPECT_EQ(pane.rowView(ID::BackgroundHelper), nullptr);
    EXPECT_TRUE(pane.refreshedText().isEmpty());
    EXPECT_EQ(pane.refreshTimer(), nullptr);

    ServicesPane &shown = openPane();
    for (ID id : ServiceHealth::allIDs())
        EXPECT_NE(shown.rowView(id), nullptr) << ServiceHealth::rawValue(id).toStdString();
    EXPECT_EQ(shown.refreshedText(), u"Refreshed just now · updates every 5 seconds"_s);
    QStringList legend;
    for (const LegendDot *dot : shown.findChildren<LegendDot *>())
        legend << dot->label();
    // The comparison is ordered, so the dots must also come back from findChildren in this
    // sequence, not just with these labels.
    EXPECT_EQ(legend, (QStringList { u"Running"_s, u"Sleeping or waiting"_s, u"Stopped or needs attention"_s }));
    EXPECT_EQ(shown.refreshButton()->toolTip(), u"Refresh now"_s);
    // Only the background-service row can offer a repair, and only when stopped or silent.
    for (ID id : ServiceHealth::allIDs())
        EXPECT_EQ(shown.rowView(id)->actionButton(), nullptr) << ServiceHealth::rawValue(id).toStdString();
}

TEST_F(ServicesPaneTest, OneTimerWhileShownAndNoRefreshAfterHiding)
{
    // Scales the five-second refresh down to 5000 × 0.01 = 50 ms, the interval checked below. It
    // has to be set before the pane opens and starts its timer.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    ServicesPane &pane = openPane();
    // Counts running timers by object name and does not ask refreshTimer(), which returns a single
    // one. A timer left over from an earlier showing would be counted here.
    const auto timers = [&] {
        int running = 0;
        for (const QTimer *timer : pane.findChildren<QTimer *>(u"refreshTimer"_s))
            running += timer->isActive() ? 1 : 0;
        return running;
    };
    ASSERT_NE(pane.refreshTimer(), nullptr);
    EXPECT_EQ(pane.refreshTimer()->interval(), 50);
    EXPECT_EQ(pane.refreshTimer()->timerType(), Qt::CoarseTimer);
    m_window->hide();
    EXPECT_EQ(pane.refreshTimer(), nullptr);
    EXPECT_EQ(timers(), 0);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // Exactly one after the second showing: a pane that added a timer without dropping the first
    // would give two.
    EXPECT_EQ(timers(), 1);

    // While shown the timer keeps the rows fresh.
    const QDateTime shownAt = *ServiceHealth::shared().lastRefreshed();
    // Nothing here calls refresh, so a strictly later time can only come from the pane's own
    // timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *ServiceHealth::shared().lastRefreshed() > shownAt; }, kWaitMs));

    // A tick that comes just before the pane hides leaves no refresh behind it.
    QTimerEvent tick(pane.refreshTimer()->timerId());
    // Sending the event by hand makes the timer fire at this exact point. Whatever the tick might
    // have queued is still pending when the next line hides the pane.
    QCoreApplication::sendEvent(pane.refreshTimer(), &tick);
    m_window->hide();
    const QDateTime hiddenAt = *ServiceHealth::shared().lastRefreshed();
    // 400 ms covers eight intervals of 50 ms, long enough for a surviving timer or a queued
    // refresh to move the time.
    QTest::qWait(400);
    EXPECT_EQ(*ServiceHealth::shared().lastRefreshed(), hiddenAt);
    EXPECT_EQ(timers(), 0);
}

TEST_F(ServicesPaneTest, TheRefreshButtonSpinsAndCannotBePressedTwice)
{
    // At half speed the automatic refresh comes after 2500 ms, well clear of the clicks below, so
    // a changed refresh time can be put down to a click.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.5"_s);
    ServicesPane &pane = openPane();
    // Lets the clock move on from the refresh made by showing; otherwise both times could fall in
    // the same millisecond and the strict comparison below would fail.
    QTest::qWait(20);
    const QDateTime before = *ServiceHealth::shared().lastRefreshed();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(pane.refreshButton(), Qt::LeftButton);
    const QDateTime pressed = *ServiceHealth::shared().lastRefreshed();
    EXPECT_GT(pressed, before);
    EXPECT_TRUE(pane.isSpinning());
    EXPECT_FALSE(pane.refreshButton()->isEnabled());
    // Without this pause a second refresh could carry the same millisecond as the first, and the
    // equality check would pass although the click had got through.
    QTest::qWait(10);
    QTest::mouseClick(pane.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(*ServiceHealth::shared().lastRefreshed(), pressed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isSpinning(); }, kWaitMs));
    // The spin lasts at least 175 ms at scale 0.5, which is 350 ms at full speed. The 5 ms are
    // slack for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), 175 - 5);
    EXPECT_TRUE(pane.refreshButton()->isEnabled());
}

TEST_F(ServicesPaneTest, DoneAndFailedKeepTheirTimes)
{
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    struct Case {
        bool answer;
        ActionOutcome outcome;
        QString text;
        qint64 shownMs;
    };
    // The times are already scaled by 0.1: success stays for 1500 ms at full speed, failure for
    // 3500 ms, which leaves longer to read it.
    const Case cases[] = {
        { true, ActionOutcome::Done, u"Done"_s, 150 },
        { false, ActionOutcome::Failed, u"Failed"_s, 350 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::function<void(bool)> answer;
        ServiceHealth::Row row;
        row.light = ServiceHealth::Light::Red;
        row.status = u"Stopped"_s;
        row.actionLabel = u"Restart now"_s;
        int runs = 0;
        // Only stores the completion callback and returns, so the row stays in its working state
        // until the test calls answer() itself.
        row.action = [&](std::function<void(bool)> done) {
            ++runs;
            answer = std::move(done);
        };
        ServiceRowView view(row);
        view.show();
        QPushButton *button = view.actionButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), u"Restart now"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(view.isWorking());
        EXPECT_EQ(button->text(), u"Working…"_s);
        EXPECT_FALSE(button->isEnabled());
        // Goes round the disabled button. The view itself has to refuse a second run while one is
        // pending, so the count stays at 1.
        view.runAction();
        EXPECT_EQ(runs, 1);
        // Started before the answer is given, so the measured time covers the whole display of the
        // outcome and the lower bound below holds.
        QElapsedTimer clock;
        clock.start();
        answer(c.answer);
        EXPECT_FALSE(view.isWorking());
        EXPECT_EQ(view.outcome(), c.outcome);
        EXPECT_EQ(button->text(), c.text);
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.outcome() == ActionOutcome::Idle; }, kWaitMs));
        EXPECT_GE(clock.elapsed(), c.shownMs - 5);
        EXPECT_EQ(button->text(), u"Restart now"_s);
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(ServicesPaneTest, ARowWithoutDetailShowsTitleAndStatusOnly)
{
    ServiceHealth::Row row;
    row.id = ID::Tier;
    row.status = u"Idle"_s;
    row.detail = u""_s;
    ServiceRowView view(row);
    view.show();
    // isHidden() reads the label's own flag, so the result does not depend on whether the window
    // has been exposed yet.
    EXPECT_TRUE(view.findChild<QLabel *>(u"detail"_s)->isHidden());
    EXPECT_EQ(view.actionButton(), nullptr);
    // A label without its action offers no button either.
    row.actionLabel = u"Restart now"_s;
    view.setRow(row);
    EXPECT_EQ(view.actionButton(), nullptr);
}

// As the user sees it: the drive mounted and verified, unplugged, the agent unloaded and
// restarted from its row.
TEST_F(ServicesPaneTest, EndToEndDriveAndServiceRows)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // The service names this Mac "Lab", so its working folder on the drive is VELM-Lab.
    m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    ScriptHarness::markWorkingFolder(drive.path());
    configureDrive(drive.path());
    m_script.writeServicePlist();
    QDateTime since = now();
    ASSERT_EQ(runLaunchctl({ u"load"_s, plist() }), 0);
    // The target is the user's GUI domain, for example gui/501/com.velmora.service for user id
    // 501. With -k a running instance is killed and started anew.
    ASSERT_EQ(runLaunchctl({ u"kickstart"_s, u"-k"_s, u"gui/%1/com.velmora.service"_s.arg(::getuid()) }), 0);
    awaitStatusWrite(since);

    ServicesPane &pane = openPane();
    // "Working normally" is 16 characters long. Only that part is compared because the status text
    // may go on after it; the full text is printed on failure.
    EXPECT_EQ(statusOf(ID::BackgroundHelper).left(16), u"Working normally"_s)
        << statusOf(ID::BackgroundHelper).toStdString();
    EXPECT_EQ(pane.rowView(ID::BackgroundHelper)->row().light, ServiceHealth::Light::Green);
    EXPECT_EQ(statusOf(ID::ExternalDrive), u"Mounted and verified"_s);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-1-normal"_s);

    // Unplugged: its folder stays, the next status write says the drive is gone.
    ASSERT_TRUE(drive.unplug());
    // Taken after the unplugging, so a status written while the drive was still there is not
    // accepted as the new one.
    since = now();
    awaitStatusWrite(since);
    EXPECT_EQ(statusOf(ID::ExternalDrive), u"Waiting for drive"_s);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-2-drive-unplugged"_s);

    // The agent unloaded: red, with the repair.
    ASSERT_EQ(runLaunchctl({ u"unload"_s, plist() }), 0);
    // No status write is awaited here: the agent whose loop writes the file has just been
    // unloaded. The rows have to learn it from the model alone.
    refreshModel();
    ServiceHealth::shared().refresh();
    ServiceRowView *helper = pane.rowView(ID::BackgroundHelper);
    EXPECT_EQ(statusOf(ID::BackgroundHelper), u"Stopped"_s);
    EXPECT_EQ(helper->row().light, ServiceHealth::Light::Red);
    QPushButton *button = helper->actionButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Restart now"_s);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-3-stopped"_s);

    // Taken before the click, so a status the restarted loop writes while the button still says
    // "Working…" or "Done" counts for the wait further down.
    since = now();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), u"Working…"_s);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-4-working"_s);
    // A refresh while the repair runs keeps the row's view and its state.
    ServiceHealth::shared().refresh();
    EXPECT_EQ(pane.rowView(ID::BackgroundHelper), helper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->outcome() == ActionOutcome::Done; }, kWaitMs))
        << button->text().toStdString();
    EXPECT_EQ(button->text(), u"Done"_s);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-5-done"_s);

    // The loop runs again: the row turns green and the button goes with the action.
    awaitStatusWrite(since);
    // Still the same view after the whole repair: rows are updated in place, which is why the
    // helper pointer stays usable through the test.
    EXPECT_EQ(pane.rowView(ID::BackgroundHelper), helper);
    EXPECT_EQ(helper->row().light, ServiceHealth::Light::Green);
    EXPECT_TRUE(statusOf(ID::BackgroundHelper).startsWith(u"Working normally"_s));
    EXPECT_EQ(helper->actionButton(), nullptr);
    WidgetChecks::saveScreenshot(*m_window, u"services-pane-6-running-again"_s);
}

} // namespace
