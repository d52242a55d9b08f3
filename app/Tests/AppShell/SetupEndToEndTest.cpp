// A new user's first launch, as they go through it: the legal window, the setup wizard's
// pages with a real drive plugged in under a volume root, the real installer with the
// launchctl stand-in, then the simple window and `vmra` typed in a terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "AppShell/Views/SplashWindow.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/Views/StatusItem.h"
#include "Service/Installer.h"
#include "Setup/LegalAcceptance.h"
#include "Setup/Views/SetupWizardView.h"
#include "Setup/WizardModel.h"
#include "../Setup/SourcedConfig.h"
#include "Support/AwaitCompletion.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/TypedCommand.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;
using Step = WizardModel::Step;

namespace
{

constexpr int kSetupWaitMs = 60000;

// The whole screen, as the user sees it.
void screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QStringLiteral(VELMORA_BUNDLE_DIR) + u"/.."_s)
        + u"/screenshots"_s;
    QDir().mkpath(folder);
    QTest::qWait(200);
    const QString path = folder + u"/setup-e2e-"_s + name + u".png"_s;
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << name.toStdString();
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// A tick as a mouse gives it: on the box, not on its text.
void tick(QCheckBox *box)
{
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void press(QWidget *window, const QString &name)
{
    auto *button = child<QPushButton>(*window, name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The drive's card as the page shows it now. The page builds its cards afresh at every change of
// the model and after every scan (any mount on the machine starts one), so a card found before the
// event loop ran may be gone: find it again right before each use.
QPushButton *shownCard(QWidget *view, const QString &path)
{
    for (QPushButton *card : view->findChildren<QPushButton *>(u"card."_s + path))
        if (card->isVisible())
            return card;
    return nullptr;
}

class SetupEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        QString why;
        ASSERT_TRUE(m_tray.start(&why)) << why.toStdString();
        ASSERT_TRUE(m_root.isValid());
        NeighbourCallLog::clear();
        pointServicesAtClosedPort(m_env);
        m_env.set("VELMORA_TEST_VOLUME_ROOTS", m_root.path());
        // The splash's first-launch minimum, a fifth as long.
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        // A fresh HOME has no acceptance; the shared store reads this one.
        GatePresses::setLegalAccepted(false);
        m_harness.delegate().setSplashPresenter([this](std::function<void()> completion) {
            SplashWindow::show(
                std::move(completion), [this] { m_harness.delegate().requestTermination(); }, &m_harness.model);
        });
    }

    void TearDown() override
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        awaitCompletion([&](QObject *c, ProcessCompletion done) { launchctlUnload(plistPath(), c, done); });
    }

    AppDelegate &delegate()
    {
        return m_harness.delegate();
    }

    QString plistPath() const
    {
        return m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    }

    SetupWizardView *wizard()
    {
        GateWindow *window = delegate().wizardWindow();
        return window && window->isVisible() ? qobject_cast<SetupWizardView *>(window->content()) : nullptr;
    }

    TrayHost m_tray;
    QTemporaryDir m_root;
    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(SetupEndToEndTest, ANewUserPreparesTheirDriveInstallsTheServiceAndFinishes)
{
    // An unmarked drive whose name has a blank and a quote, plugged in under the volume root.
    DriveFixture::Options options;
    options.mountPath = m_root.path() + u"/Anna's T7"_s;
    options.sizeMiB = 64;
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    const QString marker = perMacFolder(drive.path()) + u"/.tandrel-managed"_s;
    ASSERT_FALSE(QFileInfo::exists(marker));

    delegate().applicationDidFinishLaunching();

    // The legal window: Continue opens once both boxes are ticked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().legalAcceptanceWindow() && delegate().legalAcceptanceWindow()->isVisible(); },
        kSetupWaitMs));
    GateWindow *legal = delegate().legalAcceptanceWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(legal));
    auto *legalContinue = child<QPushButton>(*legal, u"continue"_s);
    ASSERT_NE(legalContinue, nullptr);
    EXPECT_FALSE(legalContinue->isEnabled());
    tick(child<QCheckBox>(*legal, u"agreedToDocuments"_s));
    EXPECT_FALSE(legalContinue->isEnabled());
    tick(child<QCheckBox>(*legal, u"acknowledgedNotBackup"_s));
    screenshot(u"1-legal"_s);
    press(legal, u"continue"_s);
    EXPECT_TRUE(QFileInfo::exists(stateURL(LegalAcceptance::kBasename.toString())));

    // Welcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard() != nullptr; }, kSetupWaitMs));
    SetupWizardView *view = wizard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate().wizardWindow()));
    EXPECT_EQ(delegate().legalAcceptanceWindow(), nullptr);
    EXPECT_EQ(delegate().wizardWindow()->windowTitle(), u"Velmora Setup"_s);
    WizardModel *model = view->model();
    ASSERT_EQ(model->step(), Step::Welcome);
    screenshot(u"2-welcome"_s);
    press(view, u"continue"_s);

    // The drive page lists the plugged-in drive; a click on its card prepares it.
    ASSERT_EQ(model->step(), Step::Drive);
    QPushButton *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = shownCard(view, drive.path())) != nullptr; }, kSetupWaitMs));
    EXPECT_EQ(card->findChild<QLabel *>(u"name"_s)->text(), u"Anna's T7"_s);
    const QString detail = card->findChild<QLabel *>(u"detail"_s)->text();
    // The drive's size as every size text writes it: a small drive is not "0 GB".
    EXPECT_TRUE(
        detail.startsWith(u"ext4 · Disk Image · "_s) && detail.endsWith(u" MB total"_s) && !detail.contains(u" 0 GB"_s))
        << detail.toStdString();
    EXPECT_FALSE(child<QPushButton>(*view, u"continue"_s)->isEnabled());
    screenshot(u"3-drive"_s);
    // Shown again after a rescan the screenshot's wait may have let in; clicked before the loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = shownCard(view, drive.path())) != nullptr; }, kSetupWaitMs));
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->preparing() && model->prepResult().has_value(); }, kSetupWaitMs));
    ASSERT_TRUE(model->prepResult()->success) << model->prepResult()->message.toStdString();
    EXPECT_EQ(child<QLabel>(*view, u"result"_s)->text(), u"Drive ready"_s);
    const QList<QByteArray> markerLines = FileChecks::contentOf(marker).split('\n');
    ASSERT_EQ(markerLines.size(), 6) << marker.toStdString();
    EXPECT_EQ(markerLines[0], "marker_version=1");
    EXPECT_TRUE(markerLines[2].startsWith("host=")) << markerLines[2].toStdString();
    // Nothing installed yet: the drive is recorded once the installation has written the file.
    EXPECT_FALSE(QFileInfo::exists(conf));
    screenshot(u"4-drive-ready"_s);
    press(view, u"continue"_s);

    // The install page: the real installer, the launchctl stand-in behind it.
    ASSERT_EQ(model->step(), Step::Install);
    EXPECT_FALSE(child<QPushButton>(*view, u"continue"_s)->isEnabled());
    screenshot(u"5-install"_s);
    press(view, u"install"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->installer().phase().kind() == Installer::Phase::Kind::Done && !model->installing(); },
        kSetupWaitMs))
        << model->installer().log().join(u'\n').toStdString();
    EXPECT_EQ(child<QLabel>(*view, u"doneText"_s)->text(), u"Service installed."_s);
    EXPECT_FALSE(child<QWidget>(*view, u"recordProblem"_s)->isVisible());
    EXPECT_EQ(sourcedDrive(conf), drive.path());
    EXPECT_TRUE(awaitLaunchctlList(u"com.velmora.service"_s));
    screenshot(u"6-installed"_s);
    press(view, u"continue"_s);

    // All set: Finish.
    ASSERT_EQ(model->step(), Step::Done);
    QPushButton *finish = child<QPushButton>(*view, u"finish"_s);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), u"Finish"_s);
    screenshot(u"7-done"_s);
    QTest::mouseClick(finish, Qt::LeftButton);

    // The simple window opens (simple mode on a fresh HOME) and the tray icon docks.
    const auto simpleShown = [&] { return delegate().simpleWindow() && delegate().simpleWindow()->isVisible(); };
    ASSERT_TRUE(QTest::qWaitFor(simpleShown, kSetupWaitMs));
    EXPECT_EQ(delegate().wizardWindow(), nullptr);
    ASSERT_NE(delegate().statusItem(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return WidgetChecks::trayIconWindow() != nullptr; }, kSetupWaitMs))
        << "no tray icon";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate().simpleWindow()));
    // The running service follows the recorded drive and finds it with its marker.
    const QString statusPath = m_home.file(u".velmora/state/status.json"_s);
    nlohmann::json status;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            status = nlohmann::json::parse(FileChecks::contentOf(statusPath).toStdString(), nullptr, false);
            return status.is_object() && status.value("nvme_path", "") == drive.path().toStdString()
                && status.value("mounted", false) && status.value("marker_ok", false);
        },
        kSetupWaitMs))
        << FileChecks::contentOf(statusPath).toStdString();
    QTest::qWait(500);
    screenshot(u"8-simple-window"_s);
    EXPECT_EQ(m_harness.exits, 0);

    // `vmra status` in a plain terminal, nothing of the bundle on PATH, reads the prepared drive.
    m_env.set("PATH", u"/usr/local/bin:/usr/bin:/bin"_s);
    const TypedCommand typed = TypedCommand::run(m_home.file(u".local/bin/vmra"_s), { u"status"_s });
    EXPECT_EQ(typed.status, 0) << typed.output.toStdString();
    EXPECT_TRUE(typed.output.contains(u"NVMe:     mounted at "_s + drive.path())) << typed.output.toStdString();
    EXPECT_FALSE(typed.output.contains(u"MARKER MISSING"_s)) << typed.output.toStdString();
}

} // namespace
