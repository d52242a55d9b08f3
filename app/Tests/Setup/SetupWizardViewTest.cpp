#include "Setup/Views/SetupWizardView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "Platform/Symbols.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using Step = WizardModel::Step;

namespace
{

using WidgetChecks::child;
using WidgetChecks::saveScreenshot;

class SetupWizardViewTest : public ::testing::Test
{
protected:
    // The Drive step lists the volume roots and asks after each drive there: here an empty one
    // of the test's own, as the machine's (/Volumes, /media, /mnt) hold other tests' drives.
    void SetUp() override
    {
        ASSERT_TRUE(TreeFiles::makeFolder(m_home.file(u"Volumes"_s)));
        m_env.set("VELMORA_TEST_VOLUME_ROOTS", m_home.file(u"Volumes"_s));
    }

    void open()
    {
        m_view = std::make_unique<SetupWizardView>(&m_model, [this] { ++m_finished; });
        m_view->show();
        m_view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    }

    QPushButton *back() const
    {
        return child<QPushButton>(*m_view, u"back"_s);
    }
    QPushButton *continueButton() const
    {
        return child<QPushButton>(*m_view, u"continue"_s);
    }
    int pageStep() const
    {
        for (QWidget *page : m_view->findChildren<QWidget *>()) {
            if (page->property("wizardStep").isValid() && page->isVisibleTo(m_view.get()))
                return page->property("wizardStep").toInt();
        }
        return -1;
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    WizardModel m_model;
    std::unique_ptr<SetupWizardView> m_view;
    int m_finished = 0;
};

TEST_F(SetupWizardViewTest, EachPageHasItsCaptionDotsAndFooterButtons)
{
    m_model.setSkipDrive(true);
    open();
    EXPECT_EQ(m_view->size(), QSize(640, 480));
    EXPECT_EQ(child<QLabel>(*m_view, u"title"_s)->text(), u"Velmora Setup"_s);
    const struct {
        Step step;
        QString caption;
        bool back;
        bool continues;
    } cases[] = {
        { Step::Welcome, u"1 of 4 — Welcome"_s, false, true },
        { Step::Drive, u"2 of 4 — External Drive"_s, true, true },
        { Step::Install, u"3 of 4 — Install"_s, true, true },
        { Step::Done, u"4 of 4 — All Set"_s, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        ASSERT_EQ(m_model.step(), c.step);
        EXPECT_EQ(child<QLabel>(*m_view, u"caption"_s)->text(), c.caption);
        EXPECT_EQ(pageStep(), WizardModel::rawValue(c.step));
        for (int dot = 0; dot < 4; ++dot)
            EXPECT_EQ(child<QWidget>(*m_view, u"dot.%1"_s.arg(dot))->property("reached").toBool(),
                dot <= WizardModel::rawValue(c.step))
                << "dot " << dot;
        EXPECT_EQ(back()->isVisibleTo(m_view.get()), c.back);
        EXPECT_EQ(continueButton()->isVisibleTo(m_view.get()), c.continues);
        if (c.continues)
            EXPECT_EQ(continueButton()->text(), u"Continue"_s);
        m_model.advance();
    }
    EXPECT_GE(continueButton()->minimumWidth(), 80);
    EXPECT_TRUE(Symbols::has(u"tray.full.fill"_s));
}

TEST_F(SetupWizardViewTest, ReturnContinuesAndEscapeGoesBackWhereTheButtonsAllow)
{
    open();
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_model.step(), Step::Welcome);
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    ASSERT_EQ(m_model.step(), Step::Drive);

    // No drive chosen, skip box off: Continue stays closed.
    EXPECT_FALSE(continueButton()->isEnabled());
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    EXPECT_EQ(m_model.step(), Step::Drive);
    m_model.setSkipDrive(true);
    EXPECT_TRUE(continueButton()->isEnabled());

    // A running preparation closes both buttons, skip box or not.
    m_model.setPreparing(true);
    EXPECT_FALSE(continueButton()->isEnabled());
    EXPECT_FALSE(back()->isEnabled());
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_model.step(), Step::Drive);
    m_model.setPreparing(false);

    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_model.step(), Step::Welcome);
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    ASSERT_EQ(m_model.step(), Step::Install);

    // Install: Continue waits for the installation; installing closes Back too.
    EXPECT_FALSE(continueButton()->isEnabled());
    m_model.setInstalling(true);
    EXPECT_FALSE(back()->isEnabled());
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_model.step(), Step::Install);
    m_model.setInstalling(false);
    QTest::mouseClick(back(), Qt::LeftButton);
    EXPECT_EQ(m_model.step(), Step::Drive);
    // The skip choice survived the way back.
    EXPECT_TRUE(continueButton()->isEnabled());
}

TEST_F(SetupWizardViewTest, ClosingHidesTheWindowAndShowingItResumesOnTheSamePage)
{
    m_model.setSkipDrive(true);
    open();
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    ASSERT_EQ(m_model.step(), Step::Drive);
    ASSERT_TRUE(m_view->close());
    EXPECT_FALSE(m_view->isVisible());
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    EXPECT_EQ(m_view->model(), &m_model);
    EXPECT_EQ(child<QLabel>(*m_view, u"caption"_s)->text(), u"2 of 4 — External Drive"_s);
    EXPECT_EQ(pageStep(), 1);
    EXPECT_TRUE(m_model.skipDrive());
}

TEST_F(SetupWizardViewTest, TheAllSetPageFinishesAndANewModelStartsOnWelcome)
{
    open();
    for (int i = 0; i < 3; ++i)
        m_model.advance();
    ASSERT_EQ(m_model.step(), Step::Done);
    EXPECT_EQ(m_finished, 0);
    QTest::mouseClick(child<QPushButton>(*m_view, u"finish"_s), Qt::LeftButton);
    EXPECT_EQ(m_finished, 1);
    // Return is the page's default action: Finish, never a Continue the page does not show.
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    EXPECT_EQ(m_finished, 2);
    EXPECT_EQ(m_model.step(), Step::Done);

    WizardModel fresh;
    SetupWizardView again(&fresh, [] {});
    EXPECT_EQ(child<QLabel>(again, u"caption"_s)->text(), u"1 of 4 — Welcome"_s);
    EXPECT_NE(&fresh.installer(), &m_model.installer());
}

TEST_F(SetupWizardViewTest, TheWelcomePageShowsItsTextsAndSavesAScreenshot)
{
    open();
    EXPECT_EQ(child<QLabel>(*m_view, u"greeting"_s)->text(), u"Welcome 👋"_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"lead"_s)->text(), u"Velmora helps you make more of your Mac's storage:"_s);
    const struct {
        QString title;
        QString symbol;
    } rows[] = {
        { u"Manage an external drive"_s, u"externaldrive.connected.to.line.below"_s },
        { u"Tidy up Electron caches"_s, u"trash.circle"_s },
        { u"Sync to the cloud"_s, u"arrow.left.arrow.right.circle"_s },
    };
    int previousY = -1;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        auto *feature = child<QWidget>(*m_view, u"feature."_s + row.title);
        ASSERT_NE(feature, nullptr);
        EXPECT_EQ(feature->findChild<QLabel *>(u"title"_s)->text(), row.title);
        EXPECT_FALSE(feature->findChild<QLabel *>(u"detail"_s)->text().isEmpty());
        EXPECT_TRUE(Symbols::has(row.symbol));
        EXPECT_GT(feature->y(), previousY);
        previousY = feature->y();
    }
    EXPECT_EQ(child<QWidget>(*m_view, u"feature.Manage an external drive"_s)->findChild<QLabel *>(u"detail"_s)->text(),
        u"Offload big folders to your always-attached external drive while everything still works the same."_s);
    EXPECT_EQ(child<QLabel>(*m_view, u"note"_s)->text(),
        u"This setup takes about a minute. You can always change things later from the menu bar app."_s);
    saveScreenshot(*m_view, u"SetupWizardView-welcome"_s);
}

// The greeting's waving hand is drawn, not a missing-glyph box: on the X server's screen the
// label holds the emoji's colours, where a box would be drawn in the text's own grey.
TEST_F(SetupWizardViewTest, TheGreetingsEmojiShowsInColourOnScreen)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the private X display";
    open();
    auto *greeting = child<QLabel>(*m_view, u"greeting"_s);
    ASSERT_NE(greeting, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    const QRect area(greeting->mapToGlobal(QPoint(0, 0)), greeting->size());
    int coloured = 0;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QImage screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                      .toImage();
            coloured = 0;
            for (int y = 0; y < screen.height(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    const QColor pixel = screen.pixelColor(x, y);
                    coloured += pixel.hsvSaturation() > 120 && pixel.value() > 120;
                }
            }
            return coloured >= 20;
        },
        5000);
    EXPECT_TRUE(shown) << coloured << " coloured pixels in the greeting";
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(folder + u"/welcome-greeting.png"_s);
}

class SetupWizardInstallTest : public SetupWizardViewTest
{
protected:
    InstallerBundle m_bundle;
};

TEST_F(SetupWizardInstallTest, AFinishedInstallationOpensContinueThroughTheModelAlone)
{
    m_bundle.useFakeLaunchctl(m_home.file(u"launchctl.calls"_s));
    m_model.advance();
    m_model.advance();
    open();
    ASSERT_EQ(m_model.step(), Step::Install);
    EXPECT_FALSE(continueButton()->isEnabled());
    ASSERT_TRUE(InstallerWait::install(m_model.installer())) << m_model.installer().log().join(u'\n').toStdString();
    EXPECT_TRUE(continueButton()->isEnabled());
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    EXPECT_EQ(m_model.step(), Step::Done);
}

} // namespace
