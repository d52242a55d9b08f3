// The Full Disk Access prompt with a probe the test controls: the poll while on screen, the
// grant through the shared object, Skip, Return, and nothing stored.
#include "Preferences/Views/FullDiskAccessPromptView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "Foundation/FullDiskAccess.h"
#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for each wait, not a delay: qWaitFor returns as soon as its condition holds. At a
// poll interval of 1500 ms it leaves room for several probes.
constexpr int kPromptWaitMs = 10000;

class FullDiskAccessPromptViewTest : public ::testing::Test
{
protected:
    // The shared grant outlives a single test, so it is cleared before the view exists and cannot
    // carry a grant over. The two callbacks and the probe only count or report, which lets a test
    // see who called what.
    void SetUp() override
    {
        FullDiskAccess::shared().setGranted(false);
        m_view = std::make_unique<FullDiskAccessPromptView>([this] { ++m_skips; }, [this] { ++m_grants; },
            FullDiskAccess::shared(), [this] {
                ++m_probes;
                // The count goes up before the throw, so a test can also wait for a probe that
                // fails.
                if (m_probeThrows)
                    throw std::runtime_error("probe failed");
                return m_grantedNow;
            });
    }

    // The view goes first, so putting the real probe result back into the shared object cannot
    // reach its callbacks.
    void TearDown() override
    {
        m_view.reset();
        FullDiskAccess::shared().setGranted(FullDiskAccess::probe());
    }

    void showView()
    {
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    TempHome m_home;
    bool m_grantedNow = false;
    bool m_probeThrows = false;
    int m_probes = 0;
    int m_skips = 0;
    int m_grants = 0;
    std::unique_ptr<FullDiskAccessPromptView> m_view;
};

TEST_F(FullDiskAccessPromptViewTest, PollsOnlyWhileShownAndAGrantCallsOnGrantedOnce)
{
    EXPECT_FALSE(m_view->pollTimer()->isActive()) << "not on screen yet";
    EXPECT_EQ(m_view->pollTimer()->interval(), 1500);
    showView();
    EXPECT_TRUE(m_view->pollTimer()->isActive());
    EXPECT_EQ(m_view->statusText(), u"Waiting for permission…"_s);
    EXPECT_FALSE(m_view->openSettingsButton()->isVisible()) << "no settings page to open here";
    if (QGuiApplication::platformName() == u"xcb"_s) {
        // What the X server shows, kept to be looked at.
        QTest::qWait(150);
        const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(folder);
        const QRect area = m_view->frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(folder + u"/preferences-fda-prompt.png"_s));
        // A window that shows mostly black on the screen fails here.
        EXPECT_LT(XServerFacts::blackShare(m_view->geometry()), 0.5);
    }
    // Waiting for a first probe makes the zero below mean something: access was looked for and
    // refused, not just not looked for yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_probes >= 1; }, kPromptWaitMs));
    EXPECT_EQ(m_grants, 0);

    m_grantedNow = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_grants == 1; }, kPromptWaitMs));
    EXPECT_TRUE(FullDiskAccess::shared().isGranted());
    EXPECT_EQ(m_view->statusText(), u"Permission granted — finishing up…"_s);
    // Later probes that still find access change nothing: one call per change to true.
    const int probes = m_probes;
    // A count above the remembered one proves that another poll ran while access was still there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_probes > probes; }, kPromptWaitMs));
    EXPECT_EQ(m_grants, 1);

    // A grant stored by anyone else advances the same way; a revocation does nothing.
    FullDiskAccess::shared().setGranted(false);
    EXPECT_EQ(m_grants, 1);
    m_grantedNow = false;
    // Nothing waits between this call and the check, so the second callback has to come from
    // setGranted itself and not from a later poll.
    FullDiskAccess::shared().setGranted(true);
    EXPECT_EQ(m_grants, 2);

    m_view->hide();
    EXPECT_FALSE(m_view->pollTimer()->isActive());
}

TEST_F(FullDiskAccessPromptViewTest, AFailingProbeCountsAsNotGranted)
{
    FullDiskAccess::shared().setGranted(true);
    // The view is not shown yet, so this call cannot come from the poll. It sets the count that
    // must still stand after the failed probe.
    ASSERT_EQ(m_grants, 1) << "a change to true, from anyone";
    m_probeThrows = true;
    showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_probes >= 1; }, kPromptWaitMs));
    // The probe counts itself before it throws, so the wait can end before its result has been
    // dealt with. Pending events are run first.
    QCoreApplication::processEvents();
    EXPECT_FALSE(FullDiskAccess::shared().isGranted());
    EXPECT_EQ(m_grants, 1);
    EXPECT_EQ(m_view->statusText(), u"Waiting for permission…"_s);
    EXPECT_TRUE(m_view->isVisible());
}

TEST_F(FullDiskAccessPromptViewTest, SkipContinuesReturnNeverPressesItAndNothingIsStored)
{
    showView();
    m_view->activateWindow();
    // With the focus on the button, both keys have their best chance to press it. Zero skips then
    // means that they are refused, and the mouse click afterwards shows that the button does work.
    m_view->skipButton()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->skipButton()->hasFocus(); }, kPromptWaitMs));
    QTest::keyClick(m_view->skipButton(), Qt::Key_Return);
    QTest::keyClick(m_view->skipButton(), Qt::Key_Enter);
    EXPECT_EQ(m_skips, 0);
    QTest::mouseClick(m_view->skipButton(), Qt::LeftButton);
    EXPECT_EQ(m_skips, 1);
    EXPECT_EQ(m_grants, 0);
    EXPECT_TRUE(UserDefaults::shared().keys().isEmpty()) << "the prompt remembers nothing";
    EXPECT_FALSE(QFile::exists(m_home.file(u".velmora"_s)));
}

} // namespace
