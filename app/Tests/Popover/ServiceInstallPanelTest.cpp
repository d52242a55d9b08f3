// The install panel with the real installer over a scratch bundle whose launchctl the test scripts.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "PopoverFixture.h"
#include "Popover/Views/ServiceInstallPanel.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kServiceInstallPanelWaitMs = 30000;

class ServiceInstallPanelTest : public PopoverFixture
{
protected:
    void SetUp() override
    {
        PopoverFixture::SetUp();
        QFile::remove(m_home.file(u".velmora/velmora.sh"_s));
        m_bundle = std::make_unique<InstallerBundle>();
        m_callLog = m_home.file(u"installer-launchctl.log"_s);
    }
    void TearDown() override
    {
        m_view.reset();
        m_bundle.reset();
        PopoverFixture::TearDown();
    }
    void scriptLaunchctl(const QString &body)
    {
        m_bundle->useFakeLaunchctl(m_callLog, body);
    }

    std::unique_ptr<InstallerBundle> m_bundle;
    QString m_callLog;
};

TEST_F(ServiceInstallPanelTest, AMissingScriptInstallsAtOnceAndTheFailureShowsItsMessage)
{
    // The load fails, so the chain stops with its own message.
    scriptLaunchctl(u"case \"$1\" in load) echo 'no such domain' >&2; exit 5 ;; list) exit 113 ;; esac; exit 0"_s);
    refreshModel();
    showContent();
    ASSERT_EQ(m_view->serviceArea(), ContentView::ServiceArea::InstallPanel);
    ServiceInstallPanel *panel = m_view->installPanel();
    ASSERT_NE(panel, nullptr);
    // Nothing is clicked: the panel starts by itself. (The failing load is fast, so under load
    // the run may already be over by the time the start is seen.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->didStart(); }, kServiceInstallPanelWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->errorMessage().has_value(); }, kServiceInstallPanelWaitMs));
    EXPECT_EQ(panel->installer()->phase().kind(), Installer::Phase::Kind::Failed);
    EXPECT_EQ(*panel->errorMessage(), panel->installer()->phase().text());
    EXPECT_FALSE(panel->errorMessage()->isEmpty());
    auto *error = panel->findChild<QLabel *>(u"installError"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), *panel->errorMessage());
    EXPECT_TRUE(panel->tryAgainButton()->isVisible());
    WidgetChecks::saveScreenshot(*m_view, u"popover-install-failed"_s);

    // Redraws and a second showing start no second install.
    const int loads = linesOf(m_callLog).filter(u"load"_s).size();
    m_view->hide();
    m_view->show();
    QTest::qWait(200);
    EXPECT_EQ(linesOf(m_callLog).filter(u"load"_s).size(), loads);

    // Try again hides the error at once and runs again.
    QTest::mouseClick(panel->tryAgainButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->errorMessage().has_value());
    EXPECT_FALSE(panel->tryAgainButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->errorMessage().has_value(); }, kServiceInstallPanelWaitMs));
    EXPECT_GT(linesOf(m_callLog).filter(u"load"_s).size(), loads);
}

TEST_F(ServiceInstallPanelTest, ASuccessfulInstallAsksLaunchctlAtOnceAndThePanelGivesWay)
{
    // The load waits for the test: the install starts as the panel shows and could otherwise end,
    // and the panel give way, before a slow display has shown the window.
    const QString gate = m_home.file(u"launchctl-load-gate"_s);
    scriptLaunchctl(u"if [ \"$1\" = load ]; then for i in $(seq 1200); do [ -e '"_s + gate
        + u"' ] && break; sleep 0.05; done; fi; exit 0"_s);
    refreshModel();
    // A loaded-check answered moments ago would be reused for 30 s without the panel's reset.
    EXPECT_TRUE(m_model->lastServiceLoadedCheck().isValid());
    showContent();
    ServiceInstallPanel *panel = m_view->installPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isInstalling(); }, kServiceInstallPanelWaitMs));
    WidgetChecks::saveScreenshot(*m_view, u"popover-install-panel"_s);
    ASSERT_TRUE(TreeFiles::writeFile(gate, ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->serviceInstalled(); }, kServiceInstallPanelWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->serviceArea() != ContentView::ServiceArea::InstallPanel; }, kServiceInstallPanelWaitMs));
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/velmora.sh"_s)));
    EXPECT_TRUE(linesOf(m_callLog).filter(u"list"_s).size() >= 1);
    EXPECT_EQ(m_view->installPanel(), nullptr);
}

TEST_F(ServiceInstallPanelTest, AFreshShowingInstallsAfresh)
{
    scriptLaunchctl(u"case \"$1\" in load) exit 5 ;; list) exit 113 ;; esac; exit 0"_s);
    refreshModel();
    showContent();
    QPointer<ServiceInstallPanel> first = m_view->installPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->errorMessage().has_value(); }, kServiceInstallPanelWaitMs));
    // The script appears (another install) and goes again: a new panel, a new install.
    installRecordingScript();
    refreshModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, kServiceInstallPanelWaitMs));
    QFile::remove(m_home.file(u".velmora/velmora.sh"_s));
    refreshModel();
    ServiceInstallPanel *second = m_view->installPanel();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->errorMessage().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->didStart(); }, kServiceInstallPanelWaitMs));
}

} // namespace
