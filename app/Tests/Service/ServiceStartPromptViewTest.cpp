// The start-service prompt as a real window, over a real StatusModel asking the launchctl
// stand-in (behind a recording wrapper) in the test's HOME.
#include "Service/Views/ServiceStartPromptView.h"

#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Platform/PlatformTools.h"
#include "Service/InstallerHarness.h"
#include "Service/StatusModel.h"
#include "Service/Views/BulletRow.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kServiceStartPromptViewWaitMs = 30000;

class ServiceStartPromptViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_realLaunchctl = PlatformTools::path(Tool::Launchctl);
        useLaunchctl({});
    }

    void TearDown() override
    {
        delete m_window;
        QProcess::execute(m_realLaunchctl, { u"unload"_s, plist() });
        PlatformTools::setToolPathForTesting(Tool::Launchctl, std::nullopt);
    }

    // The stand-in behind a wrapper that records each call and runs `before` first.
    void useLaunchctl(const QString &before)
    {
        const QString wrapper = m_home.file(u"bin/launchctl"_s);
        writeFile(wrapper,
            (u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> '"_s + m_home.file(u"launchctl.calls"_s) + u"'\n"_s + before
                + u"\nexec '"_s + m_realLaunchctl + u"' \"$@\"\n"_s)
                .toUtf8());
        QFile::setPermissions(wrapper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PlatformTools::setToolPathForTesting(Tool::Launchctl, wrapper);
    }

    QString plist() const
    {
        return m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    }
    void writeAgent()
    {
        writeFile(plist(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "  <key>Label</key><string>com.velmora.service</string>\n"
            "  <key>ProgramArguments</key><array><string>/bin/sleep</string><string>120</string></array>\n"
            "</dict>\n</plist>\n");
    }
    qsizetype launchctlCalls(const QString &command) const
    {
        return linesOf(m_home.file(u"launchctl.calls"_s)).filter(QRegularExpression(u"^"_s + command + u"( |$)"_s)).size();
    }

    // The prompt in a window of its own, as the gate hosts it: loaded closes the window.
    ServiceStartPromptView *show()
    {
        m_window = new QWidget;
        m_window->setWindowTitle(u"Velmora — Start Service"_s);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new ServiceStartPromptView(
            [this] {
                ++m_loaded;
                if (m_window)
                    m_window->close();
            },
            [this] { ++m_quits; },
            &m_model,
            m_window);
        layout->addWidget(view);
        m_window->resize(700, 560);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        (void)QTest::qWaitForWindowActive(m_window);
        return view;
    }
    QPushButton *startButton(ServiceStartPromptView *view) const
    {
        return WidgetChecks::child<QPushButton>(*view, u"startButton"_s);
    }

    TempHome m_home;
    QString m_realLaunchctl;
    StatusModel m_model;
    QPointer<QWidget> m_window;
    int m_loaded = 0;
    int m_quits = 0;
};

TEST_F(ServiceStartPromptViewTest, ShowsItsTextsAndIsKeptAsAScreenshot)
{
    ServiceStartPromptView *view = show();
    EXPECT_EQ(WidgetChecks::child<QLabel>(*view, u"title"_s)->text(), u"One more thing — let's start the service"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*view, u"subtitle"_s)->text(),
        u"Velmora's background helper watches your drive and runs the rules you've set up. Click below to load it — "
        "it'll then start on every login automatically."_s);
    const QList<BulletRow *> rows = view->findChildren<BulletRow *>();
    ASSERT_EQ(rows.size(), 3);
    const QStringList icons { u"eye.circle.fill"_s, u"wand.and.rays"_s, u"checkmark.shield"_s };
    const QStringList titles { u"Watches your drive"_s, u"Runs your rules on schedule"_s, u"Stays on after reboot"_s };
    const QStringList details {
        u"Detects when your external NVMe is plugged in or unplugged, and keeps the menu-bar icon in sync."_s,
        u"Move-when-old, archive, and cleanup rules tick automatically without you opening the app."_s,
        u"Loaded via launchctl so it survives logouts and restarts — you won't need to start it again."_s
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->icon(), icons[i]);
        EXPECT_EQ(rows[i]->title(), titles[i]);
        EXPECT_EQ(rows[i]->detail(), details[i]);
        EXPECT_EQ(rows[i]->findChild<QLabel *>(u"bulletDetail"_s)->text(), details[i]);
        EXPECT_TRUE(rows[i]->findChild<QLabel *>(u"bulletDetail"_s)->wordWrap());
    }
    EXPECT_EQ(startButton(view)->text(), u"Start Service"_s);
    EXPECT_TRUE(startButton(view)->isEnabled());
    QPushButton *quit = WidgetChecks::child<QPushButton>(*view, u"quitButton"_s);
    EXPECT_EQ(quit->text(), u"Quit Velmora"_s);
    EXPECT_EQ(quit->toolTip(), u"Quit the app. You can come back any time and start the service from this screen."_s);
    EXPECT_FALSE(WidgetChecks::child<QWidget>(*view, u"errorBox"_s)->isVisible());
    EXPECT_GE(view->minimumWidth(), 660);
    EXPECT_GE(view->minimumHeight(), 520);
    WidgetChecks::saveScreenshot(*m_window, u"service-start-prompt"_s);
}

TEST_F(ServiceStartPromptViewTest, ReturnStartsTheServiceAndTheWindowClosesOnceItIsLoaded)
{
    writeAgent();
    ServiceStartPromptView *view = show();
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_TRUE(view->isStarting());
    EXPECT_FALSE(startButton(view)->isEnabled());
    EXPECT_TRUE(WidgetChecks::child<QWidget>(*view, u"startingLabel"_s)->isVisible());
    WidgetChecks::saveScreenshot(*m_window, u"service-start-prompt-starting"_s);
    // Return again while it starts does nothing.
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loaded >= 1; }, kServiceStartPromptViewWaitMs));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(launchctlCalls(u"load"_s), 1);
    EXPECT_EQ(launchctlCalls(u"kickstart"_s), 1);
    EXPECT_TRUE(m_model.serviceLoaded());
    // The attempt and the change watch may both report it: the second call is harmless.
    QTest::qWait(300);
    EXPECT_LE(m_loaded, 2);
    EXPECT_FALSE(view->isStarting());
    EXPECT_EQ(view->errorMessage(), std::nullopt);
}

TEST_F(ServiceStartPromptViewTest, EscapeQuits)
{
    show();
    QTest::keyClick(m_window, Qt::Key_Escape);
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(m_loaded, 0);
}

struct FailureCase {
    const char *name;
    QString launchctlBefore;
    // Empty: the load's own output, trimmed.
    QString expected;

    friend void PrintTo(const FailureCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class StartFailureTest : public ServiceStartPromptViewTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(StartFailureTest, AFailedLoadShowsTheErrorBoxAfterTwentyRefreshes)
{
    const FailureCase &c = GetParam();
    useLaunchctl(c.launchctlBefore);
    QString expected = c.expected;
    if (expected.isEmpty()) {
        QProcess load;
        load.start(m_realLaunchctl, { u"load"_s, plist() });
        load.waitForFinished();
        expected = QString::fromUtf8(load.readAllStandardOutput() + load.readAllStandardError()).trimmed();
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_FALSE(expected.contains(u'\n'));
    }
    ServiceStartPromptView *view = show();
    QElapsedTimer timer;
    timer.start();
    startButton(view)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isStarting(); }, kServiceStartPromptViewWaitMs));
    EXPECT_GE(timer.elapsed(), 9000);
    EXPECT_EQ(view->errorMessage(), expected);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*view, u"errorMessage"_s)->text(), expected);
    EXPECT_TRUE(WidgetChecks::child<QWidget>(*view, u"errorBox"_s)->isVisible());
    EXPECT_TRUE(startButton(view)->isEnabled());
    // Every refresh of the attempt asked launchd itself.
    EXPECT_GE(launchctlCalls(u"list"_s), 20);
    EXPECT_EQ(m_loaded, 0);
    if (std::string_view(c.name) == "NothingPrinted")
        WidgetChecks::saveScreenshot(*m_window, u"service-start-prompt-error"_s);
}

INSTANTIATE_TEST_SUITE_P(Loads,
    StartFailureTest,
    ::testing::Values(FailureCase { "LoadPrintsItsError", QString(), QString() },
        FailureCase { "NothingPrinted", u"[ \"$1\" = load ] && exit 5"_s,
            u"Service didn't load within 10 seconds. Try again, or check "
            "~/Library/LaunchAgents/com.velmora.service.plist permissions in Terminal."_s }),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(ServiceStartPromptViewTest, RefreshesEveryOneAndAHalfSecondsAndClosesWhenSomeoneElseLoadsTheService)
{
    QSignalSpy refreshes(&m_model, &StatusModel::serviceLoadedChanged);
    show();
    QTest::qWait(3300);
    EXPECT_GE(refreshes.count(), 2);
    EXPECT_LE(refreshes.count(), 3);
    EXPECT_EQ(m_loaded, 0);

    // Loaded from a terminal: the next refresh that asks launchd closes the prompt.
    writeAgent();
    ASSERT_EQ(QProcess::execute(m_realLaunchctl, { u"load"_s, plist() }), 0);
    m_model.setLastServiceLoadedCheck(QDateTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loaded >= 1; }, 5000));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_quits, 0);
}

} // namespace
