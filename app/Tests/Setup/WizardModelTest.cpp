/*
 * Checks the setup wizard's page model without a window: the order and names of its steps, the
 * movement between them, and the rule that decides for each page whether the user may go on. For
 * the drive page a bare model is enough: the tests feed it through its setters and ask canContinue
 * about a step, whichever step is current. For the install page the fixture runs the model's own
 * installer against a temporary home with a fake launchctl, because a finished installation is
 * what opens that page. Signal spies count stepChanged and changed, so a call that moves nothing
 * has to stay silent.
 */
#include "Setup/WizardModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using Step = WizardModel::Step;

namespace
{

// Each call builds an equal Drive, so a test can set one and compare with a second call.
Drive aDrive()
{
    Drive drive;
    drive.name = u"Studio SSD"_s;
    drive.path = u"/media/user/Studio SSD"_s;
    drive.filesystem = u"ext4"_s;
    drive.total_mb = 512000;
    return drive;
}

TEST(WizardModel, StepsHaveTheirRawValuesAndHeaderNames)
{
    const struct {
        Step step;
        int raw;
        QString name;
    } cases[] = {
        { Step::Welcome, 0, u"Welcome"_s },
        { Step::Drive, 1, u"External Drive"_s },
        { Step::Install, 2, u"Install"_s },
        { Step::Done, 3, u"All Set"_s },
    };
    // Both arrays are indexed with the same i below, so a different length has to end the test
    // here.
    ASSERT_EQ(WizardModel::kAllSteps.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(WizardModel::kAllSteps[i], cases[i].step);
        EXPECT_EQ(WizardModel::rawValue(cases[i].step), cases[i].raw);
        EXPECT_EQ(WizardModel::stepFromRawValue(cases[i].raw), cases[i].step);
        EXPECT_EQ(WizardModel::headerName(cases[i].step), cases[i].name);
    }
    // One below and one above the range 0 to 3: the answer is no step, not the nearest one.
    EXPECT_EQ(WizardModel::stepFromRawValue(-1), std::nullopt);
    EXPECT_EQ(WizardModel::stepFromRawValue(4), std::nullopt);
}

TEST(WizardModel, AdvanceAndBackMoveOnePageAndStopAtTheEnds)
{
    WizardModel model;
    EXPECT_EQ(model.step(), Step::Welcome);
    QSignalSpy steps(&model, &WizardModel::stepChanged);
    model.back();
    EXPECT_EQ(model.step(), Step::Welcome);
    EXPECT_EQ(steps.count(), 0);
    // Four calls but three moves: the last advance finds Done and stays, so the spy holds 3, and
    // the way back adds 3 more for 6. advance() doesn't consult canContinue: this model has no
    // drive and no installation and still reaches Done, so asking first is up to the caller.
    const Step forward[] = { Step::Drive, Step::Install, Step::Done, Step::Done };
    for (Step expected : forward) {
        model.advance();
        EXPECT_EQ(model.step(), expected);
    }
    EXPECT_EQ(steps.count(), 3);
    const Step backward[] = { Step::Install, Step::Drive, Step::Welcome, Step::Welcome };
    for (Step expected : backward) {
        model.back();
        EXPECT_EQ(model.step(), expected);
    }
    EXPECT_EQ(steps.count(), 6);
}

TEST(WizardModel, TheDrivePageNeedsTheSkipBoxOrAPreparedDrive)
{
    using Prep = WizardModel::PrepResult;
    // The skip box opens the page whatever the other two values say, even after a failed
    // preparation. Without it both a drive and a successful result are needed; either one alone
    // keeps the page closed.
    const struct {
        const char *name;
        bool skip;
        std::optional<Drive> drive;
        std::optional<Prep> prep;
        bool expected;
    } cases[] = {
        { "nothing chosen", false, std::nullopt, std::nullopt, false },
        { "skip box alone", true, std::nullopt, std::nullopt, true },
        { "skip box with a failed preparation", true, aDrive(), Prep { false, u"boom"_s }, true },
        { "drive not prepared yet", false, aDrive(), std::nullopt, false },
        { "drive prepared", false, aDrive(), Prep { true, u"ok"_s }, true },
        { "drive preparation failed", false, aDrive(), Prep { false, u"boom"_s }, false },
        { "a successful result without a drive", false, std::nullopt, Prep { true, u"ok"_s }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WizardModel model;
        QSignalSpy changed(&model, &WizardModel::changed);
        model.setSkipDrive(c.skip);
        model.setSelectedDrive(c.drive);
        model.setPrepResult(c.prep);
        // One signal per setter call. The table passes both true and false for the skip box and
        // expects 3 each time, so a setter signals even when the value stays the same.
        EXPECT_EQ(changed.count(), 3);
        EXPECT_EQ(model.canContinue(Step::Drive), c.expected);
        EXPECT_TRUE(model.canContinue(Step::Welcome));
        EXPECT_TRUE(model.canContinue(Step::Done));
        // Skipping the drive doesn't open the install page: its answer comes from the installer,
        // which hasn't run here.
        EXPECT_FALSE(model.canContinue(Step::Install));
    }
}

TEST(WizardModel, BackFromInstallKeepsTheDriveChoice)
{
    WizardModel model;
    model.advance();
    model.setSelectedDrive(aDrive());
    model.setPrepResult(WizardModel::PrepResult { true, u"ok"_s });
    model.advance();
    model.back();
    EXPECT_EQ(model.step(), Step::Drive);
    EXPECT_EQ(model.selectedDrive(), aDrive());
    EXPECT_TRUE(model.canContinue(Step::Drive));
}

class WizardModelInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bundle.useFakeLaunchctl(m_home.file(u"launchctl.calls"_s));
    }

    // Declared before the bundle, so it is destroyed after it and the file path given to the fake
    // launchctl stays valid for the bundle's whole life.
    TempHome m_home;
    InstallerBundle m_bundle;
};

TEST_F(WizardModelInstallTest, TheInstallPageNeedsAFinishedInstallationAndHearsEveryInstallerChange)
{
    WizardModel model;
    EXPECT_FALSE(model.canContinue(Step::Install));
    QSignalSpy changed(&model, &WizardModel::changed);
    int sawDoneWhileChanging = 0;
    // Asks the model from inside the signal. At least one change must arrive with the page already
    // open, or a button that refreshes on changed() would stay disabled after the installation.
    QObject::connect(&model, &WizardModel::changed, &model, [&] {
        if (model.canContinue(Step::Install))
            ++sawDoneWhileChanging;
    });
    ASSERT_TRUE(InstallerWait::install(model.installer())) << model.installer().log().join(u'\n').toStdString();
    EXPECT_TRUE(model.canContinue(Step::Install));
    // Phase, log and progress each moved several times, each a change of the model.
    EXPECT_GE(changed.count(), 10);
    EXPECT_GE(sawDoneWhileChanging, 1);
}

TEST_F(WizardModelInstallTest, AFailedInstallationKeepsTheInstallPageClosed)
{
    // With this script gone from the bundle the run ends in Failed. The page must then stay
    // closed: an installation that has merely ended is not enough.
    m_bundle.removeScript(u"velmora.sh"_s);
    WizardModel model;
    EXPECT_FALSE(InstallerWait::install(model.installer()));
    EXPECT_EQ(model.installer().phase().kind(), Installer::Phase::Kind::Failed);
    EXPECT_FALSE(model.canContinue(Step::Install));
}

TEST(WizardModel, EachModelHasAnInstallerOfItsOwn)
{
    WizardModel first;
    WizardModel second;
    EXPECT_NE(&first.installer(), &second.installer());
    // The model is the QObject parent, so an installer belongs to one wizard and two models don't
    // share a phase or a log.
    EXPECT_EQ(first.installer().parent(), &first);
}

} // namespace
