/*
 * Drives the app's start-up gates inside a temporary home and checks which window comes up, what
 * its buttons and its close lead to, and what remains afterwards. A test first sets preferences,
 * environment variables and files, then calls runStartupGates(), and waits on a window, a log line
 * or the exit count before it goes on. The order seen is required update, legal acceptance, Full
 * Disk Access, then the setup wizard or the start-service window, and finally the status item. The
 * base fixture holds the home, the environment, the log capture and the harness; derived fixtures
 * add an installed service or a table of ways to leave a window.
 */
#include <signal.h>

#include <functional>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "../Updates/ManifestSigner.h"
#include "AppShell/AppShellHarness.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "AppShell/GatePresses.h"
#include "AppShell/Views/GateWindow.h"
#include "Foundation/Launchctl.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Preferences/Views/FullDiskAccessPromptView.h"
#include "Service/SelfHealAudit.h"
#include "Service/StatusModel.h"
#include "Service/Views/ServiceStartPromptView.h"
#include "Support/HomeProcesses.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Updates/AutoUpdater.h"
#include "Updates/Views/UpdateRequiredPromptView.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not a delay: qWaitFor() returns as soon as its condition holds, and keeps the
// event loop running meanwhile so that timers, network replies and windows can make progress. Only
// a failing wait spends the full 30 seconds.
constexpr int kGateChainWaitMs = 30000;

// Gives null both for a null window and for content of another class, since qobject_cast checks
// the real type. The tables below use the result without a check, so they rely on the test having
// waited for the right window first.
template <typename View>
View *viewOf(GateWindow *window)
{
    return window ? qobject_cast<View *>(window->content()) : nullptr;
}

// A null pointer counts as not shown, so a wait can poll a window the chain has not created yet,
// and a later check can ask about one it has already dropped.
bool shown(const GateWindow *window)
{
    return window && window->isVisible();
}

// The start-up gates of a fresh HOME, with no service reachable: every address of the
// service points at a closed port on this machine.
class GateChainTest : public ::testing::Test
{
protected:
    // Runs before any harness exists, so the app is first built with these settings in place.
    void SetUp() override
    {
        NeighbourCallLog::clear();
        // Comes first so that publishRelease() can later replace the service's address with that
        // of its local server.
        pointServicesAtClosedPort(m_env);
        // Acceptance is the default here so that tests of the later gates start past the legal
        // window. Tests that need that window set it back to false before running the gates.
        GatePresses::setLegalAccepted(true);
    }

    // Built on the first call rather than in SetUp(), so a test body can still change the
    // environment, preferences and files beforehand. Whatever the app has to find at construction
    // must be set before the first harness() or delegate() call; later calls return the same
    // object.
    AppShellHarness &harness()
    {
        if (!m_harness)
            m_harness = std::make_unique<AppShellHarness>();
        return *m_harness;
    }
    AppDelegate &delegate()
    {
        return harness().delegate();
    }

    // A signed manifest of 3.0.0, lowest supported `minimum`, its image on `server`, for a
    // running 1.0.0 signed with the manifest's key; the service is `server`.
    void publishRelease(LocalHttpServer &server, TestBundle &bundle, const QString &minimum)
    {
        // The ASSERT macros return from the enclosing function, which is why this helper must
        // return void.
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(server.isListening());
        // Kept in the fixture because a second manifest in the same test has to be signed with the
        // same key that the bundle's Info.plist carries.
        m_manifestKey = ManifestSigner::freshKey();
        const QString key = m_manifestKey;
        bundle.writeInfoPlist(ManifestSigner::infoPlist(u"1.0.0"_s, key));
        QByteArray body = ManifestSigner::body(u"3.0.0"_s);
        // Works on the exact text of the template, spaces included; QByteArray::replace() leaves
        // the body as it is when nothing matches, so a change in that template has to be followed
        // here. With `minimum` 2.0.0 the running 1.0.0 is too old; with 1.0.0 the text is replaced
        // by itself and the running build is still supported.
        body.replace(R"("min_supported_app_version": "1.0.0")",
            "\"min_supported_app_version\": \"" + minimum.toUtf8() + '"');
        // Sends the image download to the local server as well, so that a download shows up in the
        // same request log as the manifest.
        body.replace(
            "https://downloads.example.test/Velmora-2.4.1.dmg", server.url(u"/Velmora-3.0.0.dmg"_s).toEncoded());
        // Signing happens here, after both replacements: a signature made earlier would not match
        // the changed bytes. One reply is queued, so a test that expects a second manifest request
        // has to queue another.
        server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(body, key),
            .path = u"/manifest.json"_s });
        // Overrides the closed port from SetUp(). The CA file goes with it because the tests run
        // this server over HTTPS with a certificate no system store knows.
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", server.baseUrl().toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    }

    // The windows of the chain on screen now.
    int gateWindowsShown()
    {
        // Counts windows that are visible, not ones that merely exist, so a closed window that the
        // delegate keeps is left out. Together with a check that one gate is shown, a count of 1
        // proves that no other gate is open beside it. A new gate window has to join this list, or
        // those checks will not notice it.
        int count = 0;
        for (GateWindow *w : { delegate().updateRequiredWindow(), delegate().legalAcceptanceWindow(),
                 delegate().fdaPromptWindow(), delegate().wizardWindow(), delegate().serviceStartWindow() })
            count += shown(w) ? 1 : 0;
        return count;
    }

    // The lines captured so far, joined for failure messages, so that a timed-out wait shows how
    // far the chain got.
    std::string logText() const
    {
        return m_log.lines().join(u'\n').toStdString();
    }

    // Members are destroyed in reverse order: the harness goes first, then the log capture, the
    // environment and last the home. The app therefore shuts down while its home and its variables
    // are still in place, so keep the harness last.
    TempHome m_home;
    ScopedEnvironment m_env;
    // The key publishRelease() signed with, which the running build trusts.
    QString m_manifestKey;
    SystemLog::Capture m_log;
    std::unique_ptr<AppShellHarness> m_harness;
};

// ---- Manifest, update and legal gates ----

TEST_F(GateChainTest, NoNetworkAndNoCachePassTheUpdateGateToTheLegalWindow)
{
    // Has to come before the gates run; with the acceptance from SetUp() the chain would go past
    // the window this test waits for.
    GatePresses::setLegalAccepted(false);
    delegate().runStartupGates();
    // Fatal on failure because the lines after it dereference the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().legalAcceptanceWindow()); }, kGateChainWaitMs));

    GateWindow *legal = delegate().legalAcceptanceWindow();
    EXPECT_EQ(legal->windowTitle(), u"Welcome to Velmora"_s);
    EXPECT_EQ(legal->size(), QSize(760, 620));
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Regular);
    // A manifest that cannot be fetched must not be taken for a build that is too old, or a user
    // without a network would be locked out.
    EXPECT_FALSE(m_log.contains(u"below the supported minimum"_s)) << logText();
    // The gate applied after the manifest: with no flag anywhere, Zozi Zore's work runs.
    EXPECT_TRUE(harness().junkController->hasPruneTimer());
    EXPECT_TRUE(harness().junkCurtain->isArmed());
    // Without a manifest the launch check has nothing to download.
    EXPECT_EQ(harness().autoUpdater->downloadingVersion(), std::nullopt);
    EXPECT_EQ(gateWindowsShown(), 1);
}

// The running 1.0.0 equals the lowest supported version while 3.0.0 is newer, so the update is
// optional: it is fetched in the background and the chain moves on to the legal window.
TEST_F(GateChainTest, ANewerReleaseThatIsNotRequiredStartsTheBackgroundDownloadAndPassesTheGate)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    TestBundle bundle(u"1.0.0"_s, u"1"_s);
    publishRelease(server, bundle, u"1.0.0"_s);
    // The reply never completes, which holds the download at its start. A finished image would
    // move the phase on before the check for downloading(0.0) below.
    server.enqueue({ .path = u"/Velmora-3.0.0.dmg"_s, .hang = true });
    GatePresses::setLegalAccepted(false);

    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().legalAcceptanceWindow()); }, kGateChainWaitMs))
        << logText();
    EXPECT_EQ(delegate().updateRequiredWindow(), nullptr);
    EXPECT_EQ(harness().autoUpdater->downloadingVersion(), u"3.0.0"_s);
    // The first request is the manifest and the second the image, hence the wait for two before
    // looking at the last one.
    ASSERT_TRUE(server.waitForRequests(2, kGateChainWaitMs));
    EXPECT_EQ(server.requests().last().path, "/Velmora-3.0.0.dmg");
    EXPECT_EQ(harness().autoUpdater->phase(), AutoUpdater::Phase::downloading(0.0));
}

// One way to leave the legal window: `act` does it, and `quits` chooses which half of the test
// body checks the outcome.
struct LegalCase {
    const char *name;
    std::function<void(GateWindow *)> act;
    bool quits;

    // GoogleTest finds this friend through the argument's type and uses it to print a failing case
    // by name instead of as raw bytes. The other case structs have one for the same reason.
    friend void PrintTo(const LegalCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// WithParamInterface adds GetParam() to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class LegalGateTest : public GateChainTest, public ::testing::WithParamInterface<LegalCase>
{
};

// Acceptance leads on to the wizard; the other two ways must end the app with no later gate and no
// status item.
TEST_P(LegalGateTest, AcceptAdvancesDeclineAndCloseQuit)
{
    const LegalCase &c = GetParam();
    GatePresses::setLegalAccepted(false);
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().legalAcceptanceWindow()); }, kGateChainWaitMs));
    c.act(delegate().legalAcceptanceWindow());
    if (c.quits) {
        // The harness counts exits instead of ending the process, so the test can go on to check
        // what the app left undone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness().exits == 1; }, kGateChainWaitMs));
        EXPECT_FALSE(shown(delegate().wizardWindow()));
        EXPECT_FALSE(delegate().statusItem());
        return;
    }
    // No script in this HOME: the wizard follows once Full Disk Access (granted here) passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().wizardWindow()); }, kGateChainWaitMs));
    // Null rather than just hidden: the delegate lets go of the window once it is accepted.
    EXPECT_EQ(delegate().legalAcceptanceWindow(), nullptr);
    EXPECT_EQ(gateWindowsShown(), 1);
    EXPECT_EQ(harness().exits, 0);
}

// The names become the end of the test names, so within a table they must be unique and made of
// letters, digits and underscores. QWidget::close() sends the same close event as the window's own
// close button.
INSTANTIATE_TEST_SUITE_P(Ways,
    LegalGateTest,
    ::testing::Values(LegalCase { "Accept", [](GateWindow *w) { GatePresses::pressLegalAccept(w->content()); }, false },
        LegalCase { "Decline", [](GateWindow *w) { GatePresses::pressLegalDecline(w->content()); }, true },
        LegalCase { "Close", [](GateWindow *w) { w->close(); }, true }),
    [](const ::testing::TestParamInfo<LegalCase> &info) { return std::string(info.param.name); });

// A build below the manifest's minimum, with the signed manifest served on this machine.
struct UpdateCase {
    const char *name;
    std::function<void(GateWindow *)> act;
    // Awaited in the captured log after `act`. It tells apart ways that end alike: Close and Quit
    // both exit once, but for different logged reasons.
    QString logLine;
    bool quits;

    friend void PrintTo(const UpdateCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class UpdateGateTest : public GateChainTest, public ::testing::WithParamInterface<UpdateCase>
{
};

// The running 1.0.0 is below the minimum of 2.0.0, so the chain has to stop at the update window.
// The test checks that state first, then takes one way out and follows it to an exit or to the
// legal window.
TEST_P(UpdateGateTest, TheUpdateWindowComesFirstAndDecides)
{
    const UpdateCase &c = GetParam();
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    TestBundle bundle(u"1.0.0"_s, u"1"_s);
    // Only the prompt may download it: a download at the gate would show in the request log.
    publishRelease(server, bundle, u"2.0.0"_s);
    // Not accepted either: the update window still comes first.
    GatePresses::setLegalAccepted(false);

    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().updateRequiredWindow()); }, kGateChainWaitMs))
        << logText();
    GateWindow *update = delegate().updateRequiredWindow();
    EXPECT_EQ(update->windowTitle(), u"Velmora — Update Available"_s);
    EXPECT_EQ(update->size(), QSize(720, 580));
    EXPECT_TRUE(m_log.contains(u"Velmora: build is below the supported minimum — showing forced "
                               "UpdateRequiredPrompt before legal/FDA/setup"_s))
        << logText();
    EXPECT_EQ(viewOf<UpdateRequiredPromptView>(update)->installedVersion(), u"1.0.0"_s);
    // Still null, so the legal gate has not even been started behind the update window.
    EXPECT_EQ(delegate().legalAcceptanceWindow(), nullptr);
    EXPECT_EQ(harness().autoUpdater->downloadingVersion(), std::nullopt);
    // The one request is the manifest. A background download, like the one for an optional
    // release, would make it two.
    EXPECT_EQ(server.requestCount(), 1);

    // A re-check finds the release withdrawn: the running build is the latest.
    server.enqueue({ .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = ManifestSigner::sign(ManifestSigner::body(u"1.0.0"_s), m_manifestKey),
        .path = u"/manifest.json"_s });
    // The second manifest is queued before this call because the re-check button asks for it. It
    // offers 1.0.0, the same version as the running build, so nothing newer is left to require.
    c.act(update);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.contains(c.logLine); }, kGateChainWaitMs)) << logText();
    if (c.quits) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness().exits == 1; }, kGateChainWaitMs));
        EXPECT_EQ(delegate().legalAcceptanceWindow(), nullptr);
        // The close button's rule forgets the window.
        if (std::string_view(c.name) == "Close")
            EXPECT_EQ(delegate().updateRequiredWindow(), nullptr);
    } else {
        // The chain picks up where it was held: legal acceptance is still missing, so its window
        // comes next and the app does not exit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().legalAcceptanceWindow()); }, kGateChainWaitMs));
        EXPECT_EQ(delegate().updateRequiredWindow(), nullptr);
        EXPECT_EQ(gateWindowsShown(), 1);
        EXPECT_EQ(harness().exits, 0);
    }
}

// The rows call straight into the view, which is fine after the test has waited for the window and
// read the installed version from that same view.
INSTANTIATE_TEST_SUITE_P(Ways,
    UpdateGateTest,
    ::testing::Values(UpdateCase { "Close", [](GateWindow *w) { w->close(); },
                          u"Velmora: UpdateRequiredPrompt — closed via X, terminating"_s, true },
        UpdateCase { "Quit", [](GateWindow *w) { viewOf<UpdateRequiredPromptView>(w)->quitButton()->click(); },
            u"Velmora: UpdateRequiredPrompt — user quit instead of updating"_s, true },
        UpdateCase { "RecheckFoundCurrent",
            [](GateWindow *w) { viewOf<UpdateRequiredPromptView>(w)->primaryButton()->click(); },
            u"Velmora: UpdateRequiredPrompt — re-check confirmed installed build is current; dismissing gate"_s,
            false }),
    [](const ::testing::TestParamInfo<UpdateCase> &info) { return std::string(info.param.name); });

// ---- Full Disk Access ----

struct AccessCase {
    const char *name;
    std::function<void(GateWindow *)> act;
    QString logLine;

    friend void PrintTo(const AccessCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class AccessGateTest : public GateChainTest, public ::testing::WithParamInterface<AccessCase>
{
};

// Unlike the update and legal gates, this one cannot end the app: skipping, granting and closing
// all lead to the wizard with an exit count of 0. Only the log line shows which way was taken.
TEST_P(AccessGateTest, MissingAccessAsksAndEveryWayGoesOn)
{
    const AccessCase &c = GetParam();
    // Names a file that does not exist, so the access check fails. Keep it a single path: the
    // "Granted" row reads this variable back and writes a file under that name, as its lambda
    // cannot reach the fixture.
    m_env.set("VELMORA_TEST_FDA_PROBES", m_home.file(u"protected/none-such.db"_s));
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().fdaPromptWindow()); }, kGateChainWaitMs));
    EXPECT_EQ(delegate().fdaPromptWindow()->windowTitle(), u"Velmora — Access"_s);
    EXPECT_EQ(delegate().fdaPromptWindow()->size(), QSize(700, 600));
    EXPECT_EQ(gateWindowsShown(), 1);

    c.act(delegate().fdaPromptWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.contains(c.logLine); }, kGateChainWaitMs)) << logText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().wizardWindow()); }, kGateChainWaitMs));
    // Dropped in each of the three cases, including "Granted", where nobody touched the window and
    // the prompt had to go by itself.
    EXPECT_EQ(delegate().fdaPromptWindow(), nullptr);
    EXPECT_EQ(gateWindowsShown(), 1);
    EXPECT_EQ(harness().exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways,
    AccessGateTest,
    ::testing::Values(
        AccessCase { "Skip", [](GateWindow *w) { viewOf<FullDiskAccessPromptView>(w)->skipButton()->click(); },
            u"Velmora: FDA prompt — user clicked Skip"_s },
        // The protected file becomes readable: the prompt's own poll sees the grant.
        AccessCase { "Granted",
            [](GateWindow *) { writeFile(qEnvironmentVariable("VELMORA_TEST_FDA_PROBES"), "granted"); },
            u"Velmora: FDA prompt — permission granted, advancing"_s },
        AccessCase { "Close", [](GateWindow *w) { w->close(); }, u"Velmora: FDA prompt — closed via X, advancing"_s }),
    [](const ::testing::TestParamInfo<AccessCase> &info) { return std::string(info.param.name); });

TEST_F(GateChainTest, AReadableProtectedLocationPassesTheAccessGateSilently)
{
    writeFile(m_home.file(u"protected/TCC.db"_s), "granted");
    // A colon separates the locations. The missing one comes first on purpose: passing the gate
    // shows that one readable location is enough and that the check does not stop at the first
    // failure.
    m_env.set("VELMORA_TEST_FDA_PROBES", m_home.file(u"protected/missing.db"_s) + u':' + m_home.file(u"protected/TCC.db"_s));
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().wizardWindow()); }, kGateChainWaitMs));
    EXPECT_EQ(delegate().fdaPromptWindow(), nullptr);
    // All three ways out of the prompt log a line with this text, so its absence shows that the
    // prompt was not merely opened and closed quickly.
    EXPECT_FALSE(m_log.contains(u"FDA prompt"_s)) << logText();
}

// ---- Setup wizard ----

struct WizardCase {
    const char *name;
    // Stored as the "UIMode" preference before the gates run. It decides what opens after the
    // wizard: the popover for "advanced", the simple window for "simple".
    QString uiMode;

    friend void PrintTo(const WizardCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class WizardGateTest : public GateChainTest, public ::testing::WithParamInterface<WizardCase>
{
};

// Finishing has two steps: the status item exists as soon as the press returns, while the popover
// or simple window opens later from the event loop.
TEST_P(WizardGateTest, FinishingBuildsTheInterfaceAndTogglesThePopoverLater)
{
    const WizardCase &c = GetParam();
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, c.uiMode));
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().wizardWindow()); }, kGateChainWaitMs));
    GateWindow *wizard = delegate().wizardWindow();
    EXPECT_EQ(wizard->windowTitle(), u"Velmora Setup"_s);
    EXPECT_EQ(wizard->size(), QSize(640, 480));
    EXPECT_EQ(delegate().statusItem(), nullptr);

    // Started before the press, so the measured time covers the whole delay and cannot come out
    // shorter than it.
    QElapsedTimer sinceFinish;
    sinceFinish.start();
    GatePresses::pressWizardFinish(wizard->content());
    EXPECT_EQ(delegate().wizardWindow(), nullptr);
    ASSERT_NE(delegate().statusItem(), nullptr);
    // An invalid time means the model has not recorded a service check yet; the interface is built
    // without waiting for one.
    EXPECT_FALSE(delegate().model()->lastServiceLoadedCheck().isValid());

    const auto simpleShown = [&] { return delegate().simpleWindow() && delegate().simpleWindow()->isVisible(); };
    const auto toggled = [&] { return c.uiMode == u"advanced"_s ? delegate().popover()->isShown() : simpleShown(); };
    // Looked at before the event loop runs again, to prove that the press itself opens nothing.
    EXPECT_FALSE(toggled());
    ASSERT_TRUE(QTest::qWaitFor(toggled, kGateChainWaitMs));
    // A lower bound only, so a slow machine cannot fail it. A window that opened after 120 ms
    // would, since it has to come at least 350 ms after the press.
    EXPECT_GE(sinceFinish.elapsed(), 350);
    EXPECT_EQ(harness().exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes,
    WizardGateTest,
    ::testing::Values(WizardCase { "Advanced", u"advanced"_s }, WizardCase { "Simple", u"simple"_s }),
    [](const ::testing::TestParamInfo<WizardCase> &info) { return std::string(info.param.name); });

// Closing the wizard is neither quitting nor finishing: the status item is built, nothing opens by
// itself, and the window stays available for later.
TEST_F(GateChainTest, ClosingTheWizardKeepsItAndBuildsTheInterfaceWithoutThePopover)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().wizardWindow()); }, kGateChainWaitMs));
    GateWindow *wizard = delegate().wizardWindow();
    // Remembered to compare by address later, which shows that reopening brings back the same
    // state and not a fresh wizard.
    WizardModel *model = viewOf<SetupWizardView>(wizard)->model();
    ASSERT_NE(model, nullptr);

    wizard->close();
    EXPECT_FALSE(wizard->isVisible());
    ASSERT_NE(delegate().statusItem(), nullptr);
    // The Dock presence is applied after the current event.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; }, kGateChainWaitMs));
    // Something that must not happen cannot be waited for, so a fixed pause is needed. 700 ms is
    // twice the 350 ms lower bound checked after Finish, which gives a delayed popover time to
    // appear.
    QTest::qWait(700);
    EXPECT_FALSE(delegate().popover()->isShown());
    EXPECT_EQ(harness().exits, 0);

    // Opened again from the popover: the same window with the same model; closing again works too.
    delegate().showSetupWizard();
    // The pointer is unchanged because the close only hid the window. After Finish, by contrast,
    // wizardWindow() is null.
    EXPECT_EQ(delegate().wizardWindow(), wizard);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(viewOf<SetupWizardView>(wizard)->model(), model);
    wizard->close();
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(harness().exits, 0);
}

// ---- Service installed: audit, status, start-service prompt ----

class ServiceGateTest : public GateChainTest
{
protected:
    // With the scripts installed in the home the chain has no need of the wizard, so it reaches
    // the service checks instead.
    void SetUp() override
    {
        GateChainTest::SetUp();
        installBundledScripts(m_home.path());
    }

    // Takes down an agent that the test loaded, before the fixture's members remove the home it
    // runs from.
    void TearDown() override
    {
        // The plist doubles as the sign that there may be an agent to unload. Cases that did not
        // write one end here.
        if (!QFileInfo::exists(plistPath()))
            return;
        bool done = false;
        QObject context;
        // The answer comes through the event loop and sets `done` by reference, so the function
        // waits for it before going on. The job is then killed through the pid in job.pid, in case
        // it is still running after the unload.
        launchctlUnload(plistPath(), &context, [&](const ProcessResult &) { done = true; });
        (void)QTest::qWaitFor([&] { return done; }, kGateChainWaitMs);
        HomeProcesses::signal(readPid(m_home.file(u"job.pid"_s)), SIGKILL, m_home.path());
    }

    // The "ServiceLoaded" row spells out the same location through QDir::homePath(). The two must
    // agree, or TearDown() would not find the agent that row loads.
    QString plistPath() const
    {
        return m_home.file(u"Library/LaunchAgents/com.velmora.service.plist"_s);
    }

    // The service's agent loaded through the launchctl stand-in.
    void loadAgent()
    {
        // The pid file given to the agent is the one TearDown() reads to find its process.
        writeFile(plistPath(), agentPlist(u"com.velmora.service"_s, m_home.file(u"job.pid"_s)).toUtf8());
        bool done = false;
        // Starts as -1 so that only a real answer from launchctl can pass the check for 0.
        int status = -1;
        QObject context;
        launchctlReload(plistPath(), &context, [&](const ProcessResult &r) {
            status = r.status;
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kGateChainWaitMs));
        ASSERT_EQ(status, 0);
    }
};

struct StartCase {
    const char *name;
    std::function<void(GateWindow *)> act;
    QString logLine;
    bool quits;

    friend void PrintTo(const StartCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Starts with the scripts installed but no agent, the state in which the chain has to offer to
// start the service.
class StartServiceGateTest : public ServiceGateTest, public ::testing::WithParamInterface<StartCase>
{
};

// The script upgrade and the audit run before the start window appears; the test checks their
// traces first and then takes one way out.
TEST_P(StartServiceGateTest, NotLoadedAfterTheAuditShowsTheStartWindow)
{
    const StartCase &c = GetParam();
    // An installed script that differs from the bundle's, for the launch-time upgrade.
    writeFile(m_home.file(u".velmora/rclone-helper.sh"_s), "#!/bin/bash\n# older\n");
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().serviceStartWindow()); }, kGateChainWaitMs)) << logText();
    GateWindow *start = delegate().serviceStartWindow();
    EXPECT_EQ(start->windowTitle(), u"Velmora — Start Service"_s);
    EXPECT_EQ(start->size(), QSize(700, 560));
    EXPECT_EQ(gateWindowsShown(), 1);
    EXPECT_EQ(delegate().wizardWindow(), nullptr);
    // Checked without waiting: the lines have to be in the log by the time the window is up, which
    // fixes the order of upgrade, audit and prompt.
    for (const QString &line : { u"Velmora: upgraded 1 script(s) on launch: rclone-helper.sh"_s,
             u"Velmora: Velmora self-check: repaired 1"_s,
             u"Velmora: service not loaded — showing ServiceStartPrompt"_s })
        EXPECT_TRUE(m_log.contains(line)) << line.toStdString() << "\n" << logText();
    // The audit recreated the log, found the script sound and no agent installed, and armed
    // its timer.
    ASSERT_TRUE(harness().selfHealAudit->lastReport().has_value());
    // The 1 goes with the "repaired 1" line above: the audit mended a single thing. A new audit
    // check or a change to the prepared home will shift these numbers.
    EXPECT_EQ(harness().selfHealAudit->lastReport()->counts(), (SelfHealAudit::Counts { 4, 1, 0 }));
    EXPECT_TRUE(harness().selfHealAudit->isWatchTimerRunning());

    c.act(start);
    // Starting the service takes a moment: the line comes once launchd has loaded it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.contains(c.logLine); }, kGateChainWaitMs)) << logText();
    if (c.quits) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return harness().exits == 1; }, kGateChainWaitMs));
        EXPECT_EQ(delegate().statusItem(), nullptr);
        // Asked of the "Close" row alone; for "Quit" the test says nothing about whether the
        // window is kept.
        if (std::string_view(c.name) == "Close")
            EXPECT_EQ(delegate().serviceStartWindow(), nullptr);
    } else {
        // The log line can come before the interface is built, so the status item needs a wait of
        // its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().statusItem() != nullptr; }, kGateChainWaitMs));
        EXPECT_EQ(delegate().serviceStartWindow(), nullptr);
        EXPECT_EQ(gateWindowsShown(), 0);
        EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Accessory);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways,
    StartServiceGateTest,
    ::testing::Values(StartCase { "Close", [](GateWindow *w) { w->close(); },
                          u"Velmora: ServiceStartPrompt — closed via X, terminating"_s, true },
        StartCase { "Quit",
            [](GateWindow *w) { viewOf<ServiceStartPromptView>(w)->findChild<QPushButton *>(u"quitButton"_s)->click(); },
            u"Velmora: ServiceStartPrompt — user quit"_s, true },
        StartCase { "ServiceLoaded",
            [](GateWindow *w) {
                // The agent appears after the audit, and Start Service loads it for real.
                writeFile(QDir::homePath() + u"/Library/LaunchAgents/com.velmora.service.plist"_s,
                    agentPlist(u"com.velmora.service"_s, QDir::homePath() + u"/job.pid"_s).toUtf8());
                // The button is found by its object name, and findChild() gives null for an
                // unknown one, so renaming it in the view means changing it here too.
                viewOf<ServiceStartPromptView>(w)->findChild<QPushButton *>(u"startButton"_s)->click();
            },
            u"Velmora: ServiceStartPrompt — service loaded, advancing"_s, false }),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

struct DockCase {
    const char *name;
    // Empty means that the preference is not written at all, so the row tests the app's default
    // and not a stored false.
    std::optional<bool> showInDock;
    ActivationPolicy::Policy after;

    friend void PrintTo(const DockCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class LoadedServiceTest : public ServiceGateTest, public ::testing::WithParamInterface<DockCase>
{
};

// With the agent already loaded, the only window on the way is the Full Disk Access prompt; once
// it is skipped, the chain must go straight to the status item.
TEST_P(LoadedServiceTest, NoWindowAfterTheSplashAndTheDockPreferenceHolds)
{
    const DockCase &c = GetParam();
    if (c.showInDock)
        ASSERT_TRUE(UserDefaults::shared().setValue(u"ShowAppsInDock"_s, *c.showInDock));
    // Loaded before the gates run, so the service is found running at its check and the start
    // window has no reason to appear.
    loadAgent();
    // Full Disk Access asked for on the way, so the Dock preference is applied after a gate.
    m_env.set("VELMORA_TEST_FDA_PROBES", m_home.file(u"protected/none-such.db"_s));
    delegate().runStartupGates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(delegate().fdaPromptWindow()); }, kGateChainWaitMs));
    viewOf<FullDiskAccessPromptView>(delegate().fdaPromptWindow())->skipButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().statusItem() != nullptr; }, kGateChainWaitMs)) << logText();
    // Already true when the status item exists, so the interface does not start out showing a
    // stopped service.
    EXPECT_TRUE(delegate().model()->serviceLoaded());
    EXPECT_EQ(gateWindowsShown(), 0);
    EXPECT_EQ(delegate().serviceStartWindow(), nullptr);
    EXPECT_EQ(delegate().wizardWindow(), nullptr);
    EXPECT_FALSE(m_log.contains(u"ServiceStartPrompt"_s)) << logText();
    // Read without a wait: the policy must be settled by the time the status item is there, even
    // though a gate window was open just before.
    EXPECT_EQ(ActivationPolicy::shared().policy(), c.after);
    EXPECT_EQ(harness().exits, 0);
}

// Without a stored preference the app leaves the Dock after the gates (Accessory); with it set to
// true it stays there (Regular).
INSTANTIATE_TEST_SUITE_P(Dock,
    LoadedServiceTest,
    ::testing::Values(DockCase { "PreferenceUnset", std::nullopt, ActivationPolicy::Policy::Accessory },
        DockCase { "ShownInDock", true, ActivationPolicy::Policy::Regular }),
    [](const ::testing::TestParamInfo<DockCase> &info) { return std::string(info.param.name); });

} // namespace
