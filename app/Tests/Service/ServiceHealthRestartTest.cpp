// "Restart now" against the real self-heal audit, the launchctl stand-in running the real
// service script in the test's HOME, and a real status model.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Service/ServiceHealth.h"
#include "Service/ServiceHealthFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Presses the background service row's button and follows the repair from the row through the
// audit and launchd back to the row. A test sets up the agent's plist, refreshes the status model
// and then the rows, takes a copy of the first row and calls its action, which answers later
// through a callback. The model must be refreshed before the rows, since they only show what it
// last read. The audit and the rows are shared objects that the base fixture resets around each
// test.
class ServiceHealthRestartTest : public ServiceHealthFixture
{
protected:
    void SetUp() override
    {
        ServiceHealthFixture::SetUp();
        configureDrive(m_home.file(u"drive"_s));
    }

    // Takes the row at index 0, which the first test confirms is the background service. value()
    // gives a default row rather than failing when the list is empty.
    ServiceHealth::Row helperRow()
    {
        ServiceHealth::shared().refresh();
        return ServiceHealth::shared().rows().value(0);
    }

    // Presses the row's button and waits for its answer.
    std::optional<bool> press(const ServiceHealth::Row &row)
    {
        // The callback writes to this local by reference, so the wait has to finish before
        // returning. No action or no answer in time leaves it empty, which equals neither true nor
        // false.
        std::optional<bool> answer;
        if (!row.action)
            return answer;
        row.action([&](bool ok) { answer = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, kWaitMs)) << "no answer";
        return answer;
    }
};

TEST_F(ServiceHealthRestartTest, AStoppedServiceIsStartedAndTheRowTurnsGreen)
{
    m_script.writeServicePlist();
    refreshModel();
    const ServiceHealth::Row stopped = helperRow();
    ASSERT_EQ(stopped.id, ServiceHealth::ServiceID::BackgroundHelper);
    EXPECT_EQ(stopped.status, u"Stopped"_s);
    EXPECT_EQ(stopped.actionLabel, u"Restart now"_s);

    // Ten milliseconds are taken off because the later check wants a file time strictly after this
    // one.
    const QDateTime pressedAt = QDateTime::currentDateTime().addMSecs(-10);
    EXPECT_EQ(press(stopped), true);
    // The restart refreshed the rows after the audit's report.
    ASSERT_TRUE(SelfHealAudit::shared().lastReport());
    EXPECT_GE(ServiceHealth::shared().lastRefreshed(), SelfHealAudit::shared().lastReport()->ranAt);
    EXPECT_GT(serviceJobPid(PlatformTools::path(Tool::Launchctl)), 0);

    // The watch loop writes its status; the next refresh shows the row green.
    ASSERT_TRUE(statusWrittenSince(pressedAt));
    refreshModel();
    const ServiceHealth::Row running = helperRow();
    EXPECT_EQ(running.light, ServiceHealth::Light::Green) << running.status.toStdString();
    EXPECT_TRUE(running.status.startsWith(u"Working normally"_s)) << running.status.toStdString();
    EXPECT_FALSE(running.actionLabel);
    EXPECT_FALSE(running.action);
}

TEST_F(ServiceHealthRestartTest, AnAuditThatWarnsAboutTheAgentAnswersFalse)
{
    QDir().mkpath(QFileInfo(plist()).path());
    // The file exists but launchd can't load it, so the service is still stopped after the audit
    // and the answer is false.
    writeFile(plist(), "not a property list\n");
    refreshModel();
    const ServiceHealth::Row stopped = helperRow();
    EXPECT_EQ(stopped.status, u"Stopped"_s);
    EXPECT_EQ(press(stopped), false);
    EXPECT_EQ(helperRow().status, u"Stopped"_s);
}

TEST_F(ServiceHealthRestartTest, TwoPressesShareOneAuditRun)
{
    m_script.writeServicePlist();
    refreshModel();
    const ServiceHealth::Row stopped = helperRow();
    int runs = 0;
    // Serves as the connection's context: declared after the count, it is destroyed first and
    // takes the connection with it before the count goes.
    QObject counter;
    QObject::connect(&SelfHealAudit::shared(), &SelfHealAudit::lastReportChanged, &counter, [&] { ++runs; });
    std::optional<bool> first;
    std::optional<bool> second;
    stopped.action([&](bool ok) { first = ok; });
    // Pressed again before the event loop has turned, so both callbacks wait on one audit, which
    // reports once.
    stopped.action([&](bool ok) { second = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kWaitMs));
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, true);
    EXPECT_EQ(runs, 1);
}

} // namespace
