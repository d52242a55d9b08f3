// Support targets a new user's installation and the user goes through Log Push mode in the
// popover of the real application, with the X server's pointer, against the local HTTPS
// service: the consent screen, "Continue", the orange banner, the banner's way to Settings and
// the push of the logs there, then "Switch OFF".

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "Foundation/PreferencesOpener.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "PopoverEndToEndFixture.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/LogPushBanner.h"
#include "Popover/Views/LogPushConsentView.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/TopBanner.h"
#include "Preferences/Views/DebugConsentSheet.h"
#include "Preferences/Views/DebugPushBlock.h"
#include "Preferences/Views/DiagnosticsSection.h"
#include "Preferences/Views/NotificationsPane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/PreferencesView.h"
#include "Service/StatusModel.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPointer.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;
using PopoverEndToEnd::clickOnScreen;
using PopoverEndToEnd::shootScreen;

namespace
{

const QString kSettingsTitle = u"Velmora — Settings"_s;
const QString kDisablePath = u"/api/debug/disable"_s;
const QString kUploadPath = u"/api/debug/upload"_s;

QWidget *shownSettingsWindow()
{
    const QList<QWidget *> shown = PopoverEndToEnd::windowsTitled(kSettingsTitle);
    return shown.isEmpty() ? nullptr : shown.first();
}

class LogPushEndToEndTest : public PopoverEndToEndFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        // The build's bundle (its scripts and legal documents) under an Info.plist naming the
        // test's signing key.
        m_bundle.linkBuildBundle({});
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"3.1.0"_s, m_key));
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_URL_debugUploadURL", m_server.url(kUploadPath).toString());
        m_env.set("VELMORA_TEST_URL_debugDisableURL", m_server.url(kDisablePath).toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        UserDefaults::shared().remove(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey));
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
        PopoverEndToEndFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // As main() does: the delegate is the one that opens Settings for the fetcher.
        PreferencesOpener::setApplicationDelegate(&delegate());
    }

    void TearDown() override
    {
        PreferencesOpener::setApplicationDelegate(nullptr);
        PopoverEndToEndFixture::TearDown();
    }

    // A signed manifest whose debug targets name this installation under its PIN of now.
    void serveTargetingManifest()
    {
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::targetingThisInstallation(u"3.1.0"_s, m_key),
            .path = u"/manifest.json"_s });
    }

    QList<LocalHttpServer::Request> requestsFor(const QString &path) const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            if (request.path == path.toUtf8())
                found << request;
        }
        return found;
    }

    // The popover opened from the tray icon with a click of the pointer where the X server has
    // the icon (the tray embeds it: Qt's own idea of its place is not the screen's).
    void openPopover(QWidget &icon)
    {
        const XServerFacts::WindowState docked = XServerFacts::windowState(quint32(icon.winId()));
        ASSERT_TRUE(docked.viewable && docked.geometry.isValid());
        const QPoint centre = docked.geometry.center();
        ASSERT_TRUE(RealPointer::xdotool(
            { u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()), u"click"_s, u"1"_s }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate().popover(), kWaitMs));
    }

    // Once the X server shows `part` of the popover as it paints now.
    void shootPopover(QWidget &part, const QString &name)
    {
        EXPECT_TRUE(WidgetChecks::shownOnScreen(*delegate().popover(), part, kWaitMs)) << name.toStdString();
        shootScreen(*delegate().popover(), name);
    }

    const QString m_key = ManifestSigner::freshKey();
    TestBundle m_bundle { u"3.1.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
};

TEST_F(LogPushEndToEndTest, ANewUserAgreesInThePopoverPushesTheLogsAndSwitchesLogPushOff)
{
    ASSERT_NO_FATAL_FAILURE(prepareDrive());
    // The splash's first-run check and the fetcher each read the manifest at start.
    for (int i = 0; i < 3; ++i)
        serveTargetingManifest();
    LocalDebugLogger &logger = LocalDebugLogger::shared();

    // The start-up check finds this installation targeted; the application asks for consent by
    // opening Settings on Notifications, over the terms. The user closes it and accepts the terms.
    QWidget *icon = nullptr;
    launchPastTheGates(icon, [&] {
        QWidget *prompt = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (prompt = shownSettingsWindow()) != nullptr; }, kWaitMs))
            << "consent pending: " << logger.pendingConsent();
        EXPECT_TRUE(logger.pendingConsent());
        EXPECT_FALSE(logger.isActive());
        prompt->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return shownSettingsWindow() == nullptr; }, kWaitMs));
    });
    if (HasFatalFailure())
        return;

    // The popover shows nothing but the consent screen.
    ASSERT_NO_FATAL_FAILURE(openPopover(*icon));
    ContentView &view = *content();
    LogPushConsentView &consent = *view.logPushConsent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsConsentLayout() && consent.isVisible(); }, kWaitMs));
    EXPECT_FALSE(view.logPushBanner()->isVisible());
    EXPECT_FALSE(view.fullDiskAccessBanner()->isVisible());
    EXPECT_FALSE(view.legacyMountBanner()->isVisible());
    shootPopover(consent, u"logpush-e2e-1-consent"_s);

    // Continue, scrolled to as the user does: the capture starts and the normal layout comes
    // back with the banner; its panel installs the service meanwhile.
    PopoverButton &agree = *consent.continueButton();
    ASSERT_TRUE(WidgetChecks::scrolledIntoView(*view.scrollArea(), agree, kWaitMs));
    ASSERT_TRUE(clickOnScreen(agree));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logger.isActive(); }, kWaitMs));
    EXPECT_FALSE(logger.pendingConsent());
    EXPECT_EQ(UserDefaults::shared().value(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey)).toString(),
        currentDebugPIN());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(LocalDebugLogger::captureFolder()); }, kWaitMs));
    LogPushBanner &banner = *view.logPushBanner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.showsConsentLayout() && banner.isVisible(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.serviceArea() == ContentView::ServiceArea::Running; }, kWaitMs))
        << "area " << int(view.serviceArea());
    StatusModel &model = *delegate().model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() && model.status()->mounted; }, kWaitMs));
    ASSERT_TRUE(delegate().popover()->isShown());
    shootPopover(banner, u"logpush-e2e-2-banner"_s);

    // The banner's label closes the popover and opens Settings on Notifications.
    ASSERT_TRUE(clickOnScreen(*banner.labelButton()));
    QWidget *settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = shownSettingsWindow()) != nullptr; }, kWaitMs));
    EXPECT_FALSE(delegate().popover()->isShown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kWaitMs));
    auto *preferences = settings->findChild<PreferencesView *>();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->tab() == PreferencesTab::Notifications; }, kWaitMs));
    auto *pane = qobject_cast<NotificationsPane *>(preferences->sidebarView()->pane());
    ASSERT_NE(pane, nullptr);
    DiagnosticsSection &section = *pane->diagnostics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.state() == DiagnosticsSection::State::LogPushTargeted; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::showsOnTop(settings->winId()); }, kWaitMs));

    // The push: its three statements confirmed, the bundle uploaded, the receipt shown.
    DebugPushBlock &block = *section.pushBlock();
    auto *paneScroll = pane->findChild<QScrollArea *>(u"paneScroll"_s);
    ASSERT_NE(paneScroll, nullptr);
    ASSERT_TRUE(WidgetChecks::scrolledIntoView(*paneScroll, *block.pushButton(), kWaitMs));
    ASSERT_TRUE(clickOnScreen(*block.pushButton()));
    DebugConsentSheet *sheet = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = block.consentSheet()) != nullptr && sheet->isVisible(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kWaitMs));
    for (QCheckBox *box : { sheet->termsBox(), sheet->disclaimerBox(), sheet->confidentialityBox() }) {
        ASSERT_TRUE(RealPointer::moveTo(*box, QPoint(8, box->height() / 2)) && RealPointer::click());
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, kWaitMs));
    }
    ASSERT_TRUE(sheet->agreeButton()->isEnabled());
    shootScreen(*sheet, u"logpush-e2e-3-push-sheet"_s);
    m_server.enqueue({ .status = 200,
        .body = R"({"ok":true,"log_id":"log-e2e-7","size_bytes":1048576,"sha256":"ab","expires_at":"2027-06-19T00:00:00Z"})",
        .path = kUploadPath });
    serveTargetingManifest();
    ASSERT_TRUE(clickOnScreen(*sheet->agreeButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.uploadFeedback().has_value(); }, kWaitMs));
    ASSERT_EQ(block.uploadFeedback()->kind, DebugPushBlock::DebugFeedback::Kind::Uploaded);
    const QList<LocalHttpServer::Request> uploads = requestsFor(kUploadPath);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.first().body.startsWith("\x1f\x8b"));
    EXPECT_EQ(uploads.first().header("X-Application-ID"), applicationID().toUtf8());
    EXPECT_EQ(block.resultLogID()->text(), u"Log ID: log-e2e-7"_s);
    ASSERT_TRUE(WidgetChecks::scrolledIntoView(*paneScroll, *block.resultRow(), kWaitMs));
    // Still listed with this PIN: the capture goes on after the push.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logger.isActive(); }, kWaitMs));
    shootScreen(*settings, u"logpush-e2e-4-uploaded"_s);
    settings->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownSettingsWindow() == nullptr; }, kWaitMs));

    // Switch OFF, back in the popover: the service is told, slowly; meanwhile the button says
    // so and takes no second click. Support still lists the old PIN, which no longer matches.
    ASSERT_NO_FATAL_FAILURE(openPopover(*icon));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isVisible(); }, kWaitMs));
    const QString oldPin = currentDebugPIN();
    m_server.enqueue({ .status = 200, .body = R"({"ok":true})", .path = kDisablePath,
        .delay = std::chrono::milliseconds(3000) });
    serveTargetingManifest();
    PopoverButton &off = *banner.switchOffButton();
    ASSERT_TRUE(clickOnScreen(off));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.viewState().isDisablingLogPush; }, kWaitMs));
    EXPECT_EQ(off.text(), u"Switching OFF\u2026"_s);
    EXPECT_FALSE(off.isEnabled());
    shootPopover(banner, u"logpush-e2e-5-switching-off"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.viewState().isDisablingLogPush; }, kWaitMs));

    const QList<LocalHttpServer::Request> disables = requestsFor(kDisablePath);
    ASSERT_EQ(disables.size(), 1);
    EXPECT_TRUE(disables.first().body.contains(applicationID().toUtf8())) << disables.first().body.toStdString();
    EXPECT_FALSE(logger.isActive());
    EXPECT_FALSE(logger.pendingConsent());
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_NE(currentDebugPIN(), oldPin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner.isVisible(); }, kWaitMs));
    EXPECT_FALSE(view.showsConsentLayout());
    if (delegate().popover()->isShown())
        shootPopover(*view.header(), u"logpush-e2e-6-off"_s);
}

} // namespace
