// The audit's timer against application-state changes of a real window under Xvfb and sleep and
// wake from a stand-in logind on a private bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "Platform/SystemEvents.h"
#include "Service/SelfHealAudit.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Checks how a SelfHealAudit's repeating timer reacts to sleep, wake and changes of application
// activity. One test sends PrepareForSleep over a private bus, which SystemEvents turns into
// signals the audit observes; the other leaves the bus out and shows, hides and reactivates a real
// window. Both then read the audit's current interval and that of its timer, which can differ
// while the timer is stopped. Delivery is asynchronous, so each test waits on a spy or on the
// timer itself before it checks, and this constant bounds those waits.
constexpr int kSelfHealScheduleWaitMs = 20000;

// logind's manager object: only the signal the application listens to.
class Login1 final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit Login1(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
        // logind sends true just before the machine suspends and false once it has resumed, so the
        // same signal reports both ends.
        signal << sleeping;
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

class SelfHealScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing installed: each run is quick and changes nothing but the state folder and log.
        m_login1 = std::make_unique<Login1>(m_bus.connection());
    }

    // Members are destroyed in reverse order: the event source goes before the audit that observes
    // it, the logind object before the bus it is served on, and the home last.
    TempHome m_home;
    PrivateSessionBus m_bus;
    std::unique_ptr<Login1> m_login1;
    SelfHealAudit m_audit;
    SystemEvents m_events;
};

TEST_F(SelfHealScheduleTest, SleepStopsTheTimerAndWakeRunsOnceThenArmsTheCurrentInterval)
{
    VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
    ASSERT_TRUE(m_bus.serve(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s, m_login1.get()));
    m_events.watch(m_bus.newClient());
    m_audit.observeSystemEvents(&m_events);
    m_audit.scheduleTimer(SelfHealAudit::kActiveInterval);
    ASSERT_TRUE(m_audit.isWatchTimerRunning());
    EXPECT_EQ(m_audit.watchTimerInterval(), 300);

    // A spy counts only what is emitted after its construction, so it has to exist before the
    // signal is sent.
    QSignalSpy sleeps(&m_events, &SystemEvents::systemWillSleep);
    m_login1->prepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeps.count() == 1; }, kSelfHealScheduleWaitMs));
    EXPECT_FALSE(m_audit.isWatchTimerRunning());

    // Activity changes while asleep only move the interval.
    m_audit.handleAppResignedActive();
    // Resigning active must store 1800 for later without starting the stopped timer.
    EXPECT_FALSE(m_audit.isWatchTimerRunning());
    EXPECT_EQ(m_audit.currentInterval(), 1800);

    QSignalSpy reports(&m_audit, &SelfHealAudit::lastReportChanged);
    m_login1->prepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_audit.isWatchTimerRunning(); }, kSelfHealScheduleWaitMs));
    // The single report is already there when the timer is first seen running, so the wake run
    // reports before the timer is armed.
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(m_audit.watchTimerInterval(), 1800);
}

TEST_F(SelfHealScheduleTest, TheIntervalFollowsTheApplicationsActivity)
{
    // A connection with an empty name isn't connected, so no sleep signal can stop the timer in
    // this test.
    m_events.watch(QDBusConnection(QString()));
    m_audit.observeSystemEvents(&m_events);
    QSignalSpy active(&m_events, &SystemEvents::applicationBecameActive);
    QSignalSpy inactive(&m_events, &SystemEvents::applicationResignedActive);

    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, kSelfHealScheduleWaitMs));
    m_audit.setCurrentInterval(SelfHealAudit::kActiveInterval);
    m_audit.scheduleTimer(m_audit.currentInterval());
    QTimer *armed = m_audit.findChild<QTimer *>();

    // Already at 300: becoming active again keeps the same timer.
    m_audit.handleAppBecameActive();
    // The same pointer shows that the running countdown wasn't replaced and begun afresh.
    EXPECT_EQ(m_audit.findChild<QTimer *>(), armed);

    // The last window goes: the application is no longer active.
    window.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inactive.count() >= 1; }, kSelfHealScheduleWaitMs))
        << "state " << int(QGuiApplication::applicationState());
    EXPECT_EQ(m_audit.currentInterval(), 1800);
    EXPECT_EQ(m_audit.watchTimerInterval(), 1800);

    // Showing the window earlier may already have counted activations, so the wait below looks for
    // one more than this.
    const qsizetype activations = active.count();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return active.count() > activations; }, kSelfHealScheduleWaitMs));
    EXPECT_EQ(m_audit.currentInterval(), 300);
    EXPECT_EQ(m_audit.watchTimerInterval(), 300);
}

} // namespace

#include "SelfHealScheduleTest.moc"
