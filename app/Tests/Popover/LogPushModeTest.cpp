// Log Push mode in the popover over a real debug logger and uploader, against the local HTTPS
// service: the consent screen replaces everything while consent is pending, "Continue" starts
// the capture and brings the orange banner, and a switch-off (banner or consent screen) runs
// once, with its buttons disabled until the uploader returns, whatever the service answers.
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Foundation/PreferencesOpener.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "PopoverFixture.h"
#include "Popover/LogPushMode.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/LogPushBanner.h"
#include "Popover/Views/LogPushConsentView.h"
#include "Popover/Views/MorePanel.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/StatusRowsView.h"
#include "Popover/Views/TopBanner.h"
#include "Ruzoda/HelperChannel.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;
using Presentation = LogPushMode::Presentation;

namespace
{

// Upper bound for a wait on a condition. qWaitFor returns as soon as its predicate holds, so a
// passing run spends only the time the work takes, and the limit matters only when something never
// happens.
constexpr int kLogPushWaitMs = 30000;
// Used in three places that must agree: the URL handed to the uploader through the environment,
// the path of the queued answers, and the filter in disableRequests(). If one differed, the count
// of switch-offs would read 0.
const QString kDisablePath = u"/api/debug/disable"_s;

TEST(LogPushModeRules, PendingConsentWinsOverCapture)
{
    struct Case {
        bool pending;
        bool active;
        Presentation shown;
    };
    // All four combinations of the two flags are listed. A pending question decides the result
    // alone; the capture flag matters only when nothing is pending.
    const Case cases[] = {
        { false, false, Presentation::Normal },
        { true, false, Presentation::ConsentOnly },
        { false, true, Presentation::NormalWithBanner },
        // The logger keeps the two apart; were both set, nothing but the question shows.
        { true, true, Presentation::ConsentOnly },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pending " << c.pending << ", active " << c.active);
        EXPECT_EQ(LogPushMode::presentation(c.pending, c.active), c.shown);
    }
}

TEST(LogPushModeRules, TheExplainerHasItsFiveSectionsInOrder)
{
    const QList<LogPushMode::Section> sections = LogPushMode::explainerSections();
    QStringList titles;
    QStringList symbols;
    for (const LogPushMode::Section &s : sections) {
        titles << s.title;
        symbols << s.symbol;
        EXPECT_FALSE(s.text.isEmpty()) << s.title.toStdString();
    }
    EXPECT_EQ(titles, (QStringList { u"Verbose local capture"_s, u"Nothing leaves your Mac automatically"_s,
                          u"What's in the bundle"_s, u"6-month retention"_s, u"Switch OFF anytime"_s }));
    EXPECT_EQ(symbols, (QStringList { u"record.circle"_s, u"lock.shield"_s, u"doc.text"_s,
                           u"calendar.badge.clock"_s, u"stop.circle"_s }));
    // Index 2 is "What's in the bundle", the section that has to mention credentials. Changing the
    // order of the sections moves this check too.
    EXPECT_TRUE(sections[2].text.contains(u"credentials"_s));
}

// Records which Preferences tab was asked for, and whether the popover had closed by then.
class RecordingOpener final : public PreferencesOpener
{
public:
    // Takes a function and not a number, so that the count is read at the moment Preferences is
    // asked for. A number passed here would be frozen at the value it had when the opener was
    // made.
    explicit RecordingOpener(std::function<int()> closeCalls)
        : m_closeCalls(std::move(closeCalls))
    {
    }
    void openPreferences(const QString &tab) override
    {
        // The two lists grow together: entry i of closesBefore belongs to entry i of tabs. A value
        // of 0 means that Preferences was requested while the popover had not yet been told to
        // close.
        tabs << tab;
        closesBefore << m_closeCalls();
    }
    QStringList tabs;
    QList<int> closesBefore;

private:
    std::function<int()> m_closeCalls;
};

// Tests reach one of two states through the helpers below: enterPendingConsent() leaves the logger
// asking, enterCapture() leaves it capturing. They differ in the stored consent: the first removes
// it, the second stores the current PIN. The manifest comes the same way in both.
class LogPushModeTest : public PopoverFixture
{
protected:
    // The environment and the bundle's Info.plist are written before the fetcher and the logger
    // are constructed. A failed ASSERT ends the set-up and googletest then skips the test body but
    // still runs TearDown(), which therefore has to cope with a logger that was never made.
    void SetUp() override
    {
        PopoverFixture::SetUp();
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_URL_debugDisableURL", m_server.url(kDisablePath).toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        writeTestFile(m_bundle.path() + u"/Contents/Info.plist"_s,
            R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + ManifestSigner::infoPlist(u"3.1.0"_s, m_key).toUtf8()
                + "\n</dict>\n</plist>\n");
        // Made once the bundle names its signing key.
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        LocalDebugLogger::Services logger = LocalDebugLogger::Services::standard();
        // A callback, so the logger sees the targets of whichever manifest the fetcher holds at
        // that moment and not a copy from set-up time. It captures the fixture, so the logger must
        // not outlive it.
        logger.currentTargets = [this] { return currentTargets(); };
        logger.channel = &m_channel;
        m_logger = std::make_unique<LocalDebugLogger>(std::move(logger));
        // As the application's fetcher does for its logger: every accepted manifest is applied.
        QObject::connect(m_fetcher.get(), &ManifestFetcherV2::manifestChanged, m_logger.get(),
            [this] { m_logger->applyTargets(currentTargets()); });
        // The view is given plain pointers and the fixture keeps ownership. Both objects therefore
        // have to outlive any view built through this hook, which explains the order in
        // TearDown().
        m_customise = [this](ContentViewActions &, ContentViewStores &s) {
            s.manifestFetcher = m_fetcher.get();
            s.debugLogger = m_logger.get();
        };
        writeStatus(healthyStatus());
        refreshModel();
    }

    // Undoes what tests change in process-wide objects, so that a forced value does not leak into
    // the next test, and then takes the objects apart from the user to the used: popover, base
    // fixture, logger.
    void TearDown() override
    {
        // The opener a test installs is a local of its body and is already destroyed here, so the
        // pointer to it has to be dropped first.
        PreferencesOpener::setApplicationDelegate(nullptr);
        PlatformTools::setOpensSystemSettingsPanesForTesting(std::nullopt);
        PlatformTools::setOffersLegacyFstabRemovalForTesting(std::nullopt);
        // Full disk access and the fstab entry are probed again rather than set to a constant, so
        // later tests see the real state of the machine they run on.
        FullDiskAccess::shared().setGranted(FullDiskAccess::probe());
        FstabAuditor::shared().setHasLegacyEntry(FstabAuditor::detectLegacyEntry());
        // After hostInPopover() the popover holds the view, so it goes before the logger that the
        // view points to.
        m_popover.reset();
        PopoverFixture::TearDown();
        // The logger is the context object of the manifestChanged connection. Destroying it also
        // disconnects that lambda, which would otherwise go through an empty m_logger.
        m_logger.reset();
    }

    // Two cases give an empty result: no manifest has been accepted yet, or the accepted one
    // carries no debug targets. Callers that must tell a present list from an absent one test
    // has_value(), as targetThisInstallation() does.
    std::optional<QList<ManifestV2::DebugTargetEntry>> currentTargets() const
    {
        return m_fetcher->manifest() ? m_fetcher->manifest()->debugTargets : std::nullopt;
    }

    // A signed manifest whose debug targets name this installation under its PIN of now.
    void serveTargetingManifest()
    {
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::targetingThisInstallation(u"3.1.0"_s, m_key),
            .path = u"/manifest.json"_s });
    }

    // Support targets this installation: fetched and applied, as the application does.
    void targetThisInstallation()
    {
        serveTargetingManifest();
        QFuture<void> fetched = m_fetcher->fetch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.isFinished(); }, kLogPushWaitMs));
        ASSERT_TRUE(currentTargets().has_value()) << "the manifest was not taken";
        // Applied here as well as through the manifestChanged connection, so the helper does not
        // depend on that signal having been emitted by this fetch.
        m_logger->applyTargets(currentTargets());
    }

    void enterPendingConsent()
    {
        // Without a stored consent the targeting manifest raises the question. A PIN left in the
        // defaults that matched the current one would start the capture straight away, as
        // enterCapture() does on purpose.
        UserDefaults::shared().remove(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey));
        // An ASSERT inside a helper returns only from that helper. The wrapper makes its failure
        // end this function as well, so that nothing goes on from a half-made state.
        ASSERT_NO_FATAL_FAILURE(targetThisInstallation());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_logger->pendingConsent(); }, kLogPushWaitMs));
        ASSERT_FALSE(m_logger->isActive());
    }

    void enterCapture()
    {
        // Consent is stored as the PIN it was given for, the same value that "Continue" writes.
        // With it in place before the targets arrive, no question is asked.
        UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
        ASSERT_NO_FATAL_FAILURE(targetThisInstallation());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_logger->isActive(); }, kLogPushWaitMs));
        // A separate wait for the folder, because the active flag alone does not prove that the
        // capture has written anything to disk.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(LocalDebugLogger::captureFolder()); }, kLogPushWaitMs));
    }

    qsizetype disableRequests() const
    {
        qsizetype n = 0;
        for (const LocalHttpServer::Request &r : m_server.requests())
            n += r.path == kDisablePath.toUtf8() ? 1 : 0;
        return n;
    }

    // Checks both the layout the view claims and the widget itself, since isVisible() is true only
    // when the widget's parents are shown too.
    bool consentShown() const
    {
        return m_view->showsConsentLayout() && m_view->logPushConsent()->isVisible();
    }

    // Into a real popover window, as the application hosts it; the test owns both.
    void hostInPopover()
    {
        // Ownership moves into the popover and m_view is null from here on. Code that runs after
        // this call has to reach the view through view().
        m_popover = std::make_unique<PopoverWindow>(m_view.release());
        m_popover->open(QRect(), 720);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_popover.get()));
    }
    // The cast holds because hostInPopover() is the one place that fills m_popover, and the
    // content it passes is the ContentView from m_view.
    ContentView *view() const
    {
        return m_popover ? static_cast<ContentView *>(m_popover->content()) : m_view.get();
    }

    const QString m_key = ManifestSigner::freshKey();
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
    // A channel with no daemon behind it.
    QObject m_channelContext;
    // Declared after the context object it points to and before m_logger, which points to it.
    // Members are destroyed in reverse order, so neither pointer outlives its target.
    HelperChannel m_channel { &m_channelContext };
    std::unique_ptr<LocalDebugLogger> m_logger;
    std::unique_ptr<PopoverWindow> m_popover;
};

TEST_F(LogPushModeTest, PendingConsentShowsOnlyTheConsentScreenAndKeepsThePopoverSize)
{
    // Both top banners' conditions hold, with the platform's switches forced on.
    PlatformTools::setOpensSystemSettingsPanesForTesting(true);
    PlatformTools::setOffersLegacyFstabRemovalForTesting(true);
    FullDiskAccess::shared().setGranted(false);
    FstabAuditor::shared().setHasLegacyEntry(true);
    showContent();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return m_view->fullDiskAccessBanner()->isVisible() && m_view->legacyMountBanner()->isVisible()
            && !m_heights.isEmpty();
    }, kLogPushWaitMs));
    EXPECT_FALSE(m_view->logPushBanner()->isVisible());
    EXPECT_FALSE(m_view->logPushConsent()->isVisible());

    ASSERT_NO_FATAL_FAILURE(enterPendingConsent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return consentShown(); }, kLogPushWaitMs));
    // Taken once the consent screen is up: any report added after this point belongs to the
    // consent layout and fails the comparison at the end of the test.
    const qsizetype reports = m_heights.size();
    EXPECT_FALSE(m_view->fullDiskAccessBanner()->isVisible());
    EXPECT_FALSE(m_view->legacyMountBanner()->isVisible());
    EXPECT_FALSE(m_view->logPushBanner()->isVisible());
    EXPECT_FALSE(m_view->statusRows()->isVisible());
    EXPECT_TRUE(m_view->header()->isVisible());
    EXPECT_EQ(m_view->logPushConsent()->disableButton()->text(), u"Disable Log Push mode"_s);
    EXPECT_EQ(m_view->logPushConsent()->continueButton()->text(), u"Continue with Log Push mode"_s);
    EXPECT_TRUE(m_view->logPushConsent()->disableButton()->isEnabled());
    EXPECT_TRUE(m_view->logPushConsent()->continueButton()->isEnabled());

    // The bottom bar still works under the consent screen.
    click(m_view->bottomBar()->moreButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->morePanel() && m_view->morePanel()->isVisible(); }, kLogPushWaitMs));
    m_view->morePanel()->close();
    // A fixed pause, because the test wants to see that no report arrives, and there is no
    // condition to wait for. Without it a late report would go unnoticed.
    QTest::qWait(100);
    EXPECT_EQ(m_heights.size(), reports) << "the consent screen reported a height of its own";
}

TEST_F(LogPushModeTest, ContinueStartsTheCaptureAndTheBannerSwitchesItOffOnce)
{
    // The question is pending before the view exists, so the view has to pick the consent layout
    // from the initial state. The previous test covers the change while the view is already on
    // screen.
    ASSERT_NO_FATAL_FAILURE(enterPendingConsent());
    showContent();
    ASSERT_NO_FATAL_FAILURE(hostInPopover());
    ContentView *content = view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->logPushConsent()->isVisible(); }, kLogPushWaitMs));
    QTest::qWait(50);
    WidgetChecks::saveScreenImage(u"popover-log-push-consent"_s, m_popover->frameGeometry());

    click(content->logPushConsent()->continueButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_logger->isActive(); }, kLogPushWaitMs));
    EXPECT_FALSE(m_logger->pendingConsent());
    EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)).toString(),
        currentDebugPIN());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return content->logPushBanner()->isVisible() && !content->showsConsentLayout();
    }, kLogPushWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(LocalDebugLogger::captureFolder()); }, kLogPushWaitMs));
    LogPushBanner *banner = content->logPushBanner();
    EXPECT_EQ(banner->labelButton()->toolTip(),
        u"Open Preferences \u2192 Notifications to manage Log Push, view the Application ID, rotate the PIN, or push the logs."_s);
    QTest::qWait(50);
    WidgetChecks::saveScreenImage(u"popover-log-push-banner"_s, m_popover->frameGeometry());

    // The service answers late, so the busy state shows; a second click lands on a disabled button.
    m_server.enqueue({ .status = 200, .body = "{\"ok\":true}", .path = kDisablePath, .delay = std::chrono::milliseconds(1500) });
    PopoverButton *off = banner->switchOffButton();
    click(off);
    // Checked with no wait in between: the flag and the button must change with the click itself,
    // or a fast second click could start another switch-off.
    EXPECT_TRUE(content->viewState().isDisablingLogPush);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_TRUE(off->isBusy());
    EXPECT_EQ(off->text(), u"Switching OFF\u2026"_s);
    click(off);
    // A direct call does not pass through the disabled button, so this tests the view's own guard.
    // With the two clicks that makes three attempts, and the service must still see one request.
    content->switchOffLogPush();
    QTest::qWait(50);
    WidgetChecks::saveScreenImage(u"popover-log-push-switching-off"_s, m_popover->frameGeometry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content->viewState().isDisablingLogPush; }, kLogPushWaitMs));
    EXPECT_EQ(disableRequests(), 1);
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, kLogPushWaitMs));
    EXPECT_TRUE(off->isEnabled());
    EXPECT_EQ(off->text(), u"Switch OFF"_s);
}

TEST_F(LogPushModeTest, TheBannerLabelClosesThePopoverBeforeNotificationsOpens)
{
    RecordingOpener opener([this] { return m_closeCalls; });
    PreferencesOpener::setApplicationDelegate(&opener);
    ASSERT_NO_FATAL_FAILURE(enterCapture());
    showContent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->logPushBanner()->isVisible(); }, kLogPushWaitMs));
    click(m_view->logPushBanner()->labelButton());
    EXPECT_EQ(opener.tabs, QStringList { PreferencesOpener::notificationsTab() });
    // The single value 1 proves the order: the popover had been closed once when the tab was
    // requested. Opening Preferences first would have recorded 0.
    EXPECT_EQ(opener.closesBefore, QList<int> { 1 });
    EXPECT_EQ(m_closeCalls, 1);
    EXPECT_EQ(disableRequests(), 0) << "opening the pane switched the mode off";
    EXPECT_TRUE(m_logger->isActive());
}

// The consent screen's "Disable Log Push mode" with the service accepting, refusing or gone.
enum class Service { Accepts, Refuses, Unreachable };

class LogPushDisableTest : public LogPushModeTest, public testing::WithParamInterface<Service>
{
};

TEST_P(LogPushDisableTest, DisableFromTheConsentScreenClearsTheCaptureWhateverTheServiceSays)
{
    ASSERT_NO_FATAL_FAILURE(enterPendingConsent());
    // Left by an earlier capture: the switch-off must clear it too.
    writeTestFile(LocalDebugLogger::captureFolder() + u"/snapshot-1.json"_s, "{}");
    showContent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return consentShown(); }, kLogPushWaitMs));
    const QString pinBefore = currentDebugPIN();

    const Service service = GetParam();
    if (service == Service::Unreachable) {
        m_server.stop();
    } else {
        // The answer is held back for 800 ms in both cases, which leaves time for the checks of
        // the busy state below. Only the status and the body tell acceptance (200) from refusal
        // (403).
        m_server.enqueue({ .status = service == Service::Accepts ? 200 : 403,
            .body = service == Service::Accepts ? QByteArray("{\"ok\":true}") : QByteArray("{\"error\":\"denied\"}"),
            .path = kDisablePath,
            .delay = std::chrono::milliseconds(800) });
        // The refreshed manifest still names the old PIN: under the new one nothing is pending.
        serveTargetingManifest();
    }
    LogPushConsentView *consent = m_view->logPushConsent();
    click(consent->disableButton());
    EXPECT_TRUE(m_view->viewState().isDisablingLogPush);
    EXPECT_FALSE(consent->disableButton()->isEnabled());
    EXPECT_FALSE(consent->continueButton()->isEnabled());
    EXPECT_EQ(consent->disableButton()->text(), u"Disabling\u2026"_s);
    EXPECT_TRUE(consent->disableButton()->isBusy());
    // Nothing starts while it runs: no consent, no second switch-off.
    click(consent->continueButton());
    // Direct calls, past the disabled buttons: the guard in the view has to hold by itself. Had
    // this consent been accepted, the logger would no longer be pending two lines further down.
    m_view->continueWithLogPush();
    m_view->disableLogPush();
    EXPECT_TRUE(m_logger->pendingConsent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_view->viewState().isDisablingLogPush; }, kLogPushWaitMs));

    EXPECT_FALSE(m_logger->isActive());
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_FALSE(UserDefaults::shared().contains(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)));
    EXPECT_NE(currentDebugPIN(), pinBefore) << "the PIN was not rotated";
    EXPECT_EQ(consent->disableButton()->text(), u"Disable Log Push mode"_s);
    EXPECT_TRUE(consent->disableButton()->isEnabled());
    EXPECT_TRUE(consent->continueButton()->isEnabled());
    if (service == Service::Unreachable) {
        EXPECT_EQ(disableRequests(), 0);
        // No manifest came: the question stays until a later application of the targets.
        EXPECT_TRUE(m_logger->pendingConsent());
        EXPECT_TRUE(consentShown());
        // The same targets as before, applied again. They name the PIN from before the switch-off,
        // which has been rotated since, so they no longer match this installation and the question
        // goes away.
        m_logger->applyTargets(currentTargets());
    } else {
        EXPECT_EQ(disableRequests(), 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_logger->pendingConsent() && !m_view->showsConsentLayout(); }, kLogPushWaitMs));
    EXPECT_TRUE(m_view->statusRows()->isVisible());
    EXPECT_FALSE(m_view->logPushBanner()->isVisible());
}

// The lambda supplies the readable end of each test name. The last enumerator breaks out of the
// switch to the final return, so the function returns a string on every path.
INSTANTIATE_TEST_SUITE_P(Service, LogPushDisableTest,
    testing::Values(Service::Accepts, Service::Refuses, Service::Unreachable),
    [](const testing::TestParamInfo<Service> &info) {
        switch (info.param) {
        case Service::Accepts:
            return std::string("Accepts");
        case Service::Refuses:
            return std::string("Refuses");
        case Service::Unreachable:
            break;
        }
        return std::string("Unreachable");
    });

} // namespace
