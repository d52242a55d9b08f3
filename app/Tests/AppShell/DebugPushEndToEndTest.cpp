// Support targets this installation and the user pushes its debug logs, through the real
// application: the signed manifest from the local service opens Settings on Notifications,
// the user agrees to Log Push mode, confirms the three statements and pushes.

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "Foundation/PreferencesOpener.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Preferences/Views/DebugConsentSheet.h"
#include "Preferences/Views/DebugPushBlock.h"
#include "Preferences/Views/DiagnosticsSection.h"
#include "Preferences/Views/NotificationsPane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/PreferencesView.h"
#include "Support/LocalHttpServer.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPushWaitMs = 30000;

// Returns null until the window is visible, so callers can poll it.
QWidget *shownSettingsWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == u"Velmora — Settings"_s)
            return window;
    }
    return nullptr;
}

// A real click of the X server's pointer on `widget`, at its middle unless told.
bool clickOnScreen(const QWidget &widget, std::optional<QPoint> at = {})
{
    return RealPointer::moveTo(widget, at.value_or(widget.rect().center())) && RealPointer::click();
}

// Scrolls the pane until `widget` lies wholly inside its viewport, as the user scrolls to it.
bool scrollIntoView(QWidget &pane, QWidget &widget)
{
    auto *scroll = pane.findChild<QScrollArea *>(u"paneScroll"_s);
    return scroll && WidgetChecks::scrolledIntoView(*scroll, widget, kPushWaitMs);
}

// Clicks near the left edge, where the indicator is: a box 20 pixels high is clicked at (8, 10).
// The middle of a wide box can lie past its label, where a click does not toggle it.
bool tickOnScreen(const QCheckBox &box)
{
    return clickOnScreen(box, QPoint(8, box.height() / 2));
}

// Runs the application's delegate inside the test process, with one local HTTPS server answering
// for the manifest and the upload. Because the application shares this process, the waits use
// qWaitFor(), which keeps the event loop running; a plain sleep would stall the interface under
// test.
class DebugPushEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPointer::missing());
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening());
        // Must come before the set() calls below, so that the local server's addresses are the
        // ones that remain for the services this test answers.
        pointServicesAtClosedPort(m_env);
        GatePresses::setLegalAccepted(true);
        // The version and key match those serveTargetingManifest() signs with; a different key
        // here would make the signature check fail.
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"3.1.0"_s, m_key));
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_URL_debugUploadURL", m_server.url(u"/api/debug/upload"_s).toString());
        m_env.set("VELMORA_TEST_URL_debugDisableURL", m_server.url(u"/api/debug/disable"_s).toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        m_harness = std::make_unique<AppShellHarness>();
        // As main() does: the delegate is the one that opens Settings for the fetcher.
        PreferencesOpener::setApplicationDelegate(&m_harness->delegate());
        m_shots = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(m_shots);
    }

    void TearDown() override
    {
        // The opener holds a plain pointer into m_harness, which is destroyed after TearDown(), so
        // the pointer is cleared first.
        PreferencesOpener::setApplicationDelegate(nullptr);
    }

    // Queues a single answer, so it is called once before the startup gates and again before the
    // push.
    void serveTargetingManifest()
    {
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::targetingThisInstallation(u"3.1.0"_s, m_key),
            .path = u"/manifest.json"_s });
    }

    // What the X server shows of `window`, kept as notifications-e2e-<name>.png; the share of it
    // that is black.
    double screenshot(QWidget *window, const QString &name)
    {
        // Paint what is pending now: the X server then holds the current state, ahead of the
        // read below on the same connection.
        window->repaint();
        // Painted on the X server, not merely asked to paint.
        EXPECT_TRUE(QTest::qWaitFor([&] { return XServerFacts::shownPainted(window); }, kPushWaitMs));
        // The picture includes the window's frame, while the black share returned below is
        // measured without it. The grab reads the screen, so anything covering the window appears
        // in the picture too.
        const QRect area = window->frameGeometry();
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(shot.save(m_shots + u"/notifications-e2e-"_s + name + u".png"_s));
        return XServerFacts::blackShare(window->geometry());
    }

    const QString m_key = ManifestSigner::freshKey();
    // Members are destroyed in reverse order, so m_harness goes while the server, bundle,
    // environment and home it ran with still exist. Keep it declared after them.
    TempHome m_home;
    ScopedEnvironment m_env;
    TestBundle m_bundle { u"3.1.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    // Made once the bundle names its signing key: the shared fetcher reads it once.
    std::unique_ptr<AppShellHarness> m_harness;
    QString m_shots;
};

TEST_F(DebugPushEndToEndTest, ATargetedUserAgreesAndPushesTheLogsToSupport)
{
    // Readable protected locations: the access prompt stays away.
    writeFile(m_home.file(u"protected/TCC.db"_s), "granted");
    m_env.set("VELMORA_TEST_FDA_PROBES", m_home.file(u"protected/TCC.db"_s));
    serveTargetingManifest();
    m_harness->delegate().runStartupGates();

    // The application asks for consent by opening Settings on Notifications.
    QWidget *window = nullptr;
    // The lambda stores the window it finds for the steps below. On failure, the output shows how
    // far things got: manifest received, fetch error, consent pending or targeting status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = shownSettingsWindow()) != nullptr; }, kPushWaitMs))
        << "manifest: " << ManifestFetcherV2::shared().manifest().has_value()
        << ", error: " << ManifestFetcherV2::shared().lastError().value_or(u"none"_s).toStdString()
        << ", consent pending: " << LocalDebugLogger::shared().pendingConsent()
        << ", status: " << DebugLogUploader::debugTargetingStatus().message().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto *view = window->findChild<PreferencesView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tab(), PreferencesTab::Notifications);
    auto *pane = qobject_cast<NotificationsPane *>(view->sidebarView()->pane());
    ASSERT_NE(pane, nullptr);
    DiagnosticsSection &section = *pane->diagnostics();
    // Being targeted is not enough to start logging: the section still offers the choice here, and
    // the logger is awaited as active only after the click on the continue button.
    ASSERT_EQ(section.state(), DiagnosticsSection::State::ReadyToTurnOn);
    window->raise();
    window->activateWindow();
    // Real clicks go to whatever window is on top at that point of the screen, so this must hold
    // before the first one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return XServerFacts::showsOnTop(window->winId()); }, kPushWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.continueButton()->isVisible(); }, kPushWaitMs));
    EXPECT_LT(screenshot(window, u"1-consent"_s), 0.5) << "the window is painted";

    ASSERT_TRUE(scrollIntoView(*pane, *section.continueButton()));
    ASSERT_TRUE(clickOnScreen(*section.continueButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalDebugLogger::shared().isActive(); }, kPushWaitMs));
    ASSERT_EQ(section.state(), DiagnosticsSection::State::LogPushTargeted);
    DebugPushBlock &block = *section.pushBlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.pushButton()->isVisible(); }, kPushWaitMs));
    // Waited for separately, since isActive() alone does not show that anything exists on disk
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(LocalDebugLogger::captureFolder()); }, kPushWaitMs));

    // One scroll serves both the note field and the push button, which are clicked in turn without
    // scrolling again.
    ASSERT_TRUE(scrollIntoView(*pane, *block.pushButton()));
    ASSERT_TRUE(clickOnScreen(*block.noteField()));
    // xdotool sends keys to whatever has the focus, so typing before the field has it would lose
    // characters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.noteField()->hasFocus(); }, kPushWaitMs))
        << "focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"ticket 42"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.noteField()->text() == u"ticket 42"_s; }, kPushWaitMs));

    ASSERT_TRUE(clickOnScreen(*block.pushButton()));
    DebugConsentSheet *sheet = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (sheet = block.consentSheet()) != nullptr && sheet->isVisible(); }, kPushWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The button is checked before each tick, so it must stay disabled with zero, one and two
    // boxes ticked; the check after the loop expects it enabled with three.
    for (QCheckBox *box : { sheet->termsBox(), sheet->disclaimerBox(), sheet->confidentialityBox() }) {
        EXPECT_FALSE(sheet->agreeButton()->isEnabled());
        ASSERT_TRUE(tickOnScreen(*box));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, kPushWaitMs));
    }
    ASSERT_TRUE(sheet->agreeButton()->isEnabled());
    EXPECT_LT(screenshot(sheet, u"2-sheet"_s), 0.5) << "the sheet is painted";

    // Both answers are queued before the click on the agree button, so the upload cannot reach the
    // server ahead of its reply.
    m_server.enqueue({ .status = 200,
        .body =
            R"({"ok":true,"log_id":"log-e2e-1","size_bytes":2516582,"sha256":"ab","expires_at":"2027-06-19T00:00:00Z"})",
        .path = u"/api/debug/upload"_s });
    serveTargetingManifest();
    // Taken before the click, so that mid(before) leaves out the requests made during startup.
    const qsizetype before = m_server.requestCount();
    ASSERT_TRUE(clickOnScreen(*sheet->agreeButton()));
    // Feedback of either kind ends this wait; its kind is checked further down, so a failed upload
    // is not mistaken for a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.uploadFeedback().has_value(); }, kPushWaitMs));

    QList<LocalHttpServer::Request> uploads;
    for (const LocalHttpServer::Request &request : m_server.requests().mid(before)) {
        if (request.path == "/api/debug/upload")
            uploads.append(request);
    }
    ASSERT_EQ(uploads.size(), 1);
    // A gzip stream begins with the bytes 1f 8b, so this shows the logs were sent compressed.
    EXPECT_TRUE(uploads.first().body.startsWith("\x1f\x8b"));
    EXPECT_EQ(uploads.first().header("X-Application-ID"), applicationID().toUtf8());
    // The typed note travels as a header, apart from the compressed body.
    EXPECT_EQ(uploads.first().header("X-Client-Note"), "ticket 42");
    ASSERT_EQ(block.uploadFeedback()->kind, DebugPushBlock::DebugFeedback::Kind::Uploaded);
    EXPECT_EQ(block.resultLogID()->text(), u"Log ID: log-e2e-1"_s);
    // The size comes from the reply's size_bytes, counted in units of 1024 * 1024: 2516582 /
    // 1048576 is 2.4, where decimal megabytes would give 2.5.
    EXPECT_EQ(block.resultTitle()->text(), u"Uploaded — 2.4 MB"_s);
    EXPECT_TRUE(block.noteField()->text().isEmpty());

    // Still listed with this PIN: capture resumes and the receipt stays in the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalDebugLogger::shared().isActive(); }, kPushWaitMs));
    EXPECT_EQ(section.state(), DiagnosticsSection::State::LogPushTargeted);
    EXPECT_TRUE(block.resultLogID()->isVisible());
    // The receipt may lie outside the viewport after the push; scrolling to it puts it in the last
    // screenshot.
    ASSERT_TRUE(scrollIntoView(*pane, *block.resultRow()));
    EXPECT_LT(screenshot(window, u"3-after-push"_s), 0.5);
    // Once closed, the window is no longer visible and shownSettingsWindow() passes over it.
    window->close();
}

} // namespace
