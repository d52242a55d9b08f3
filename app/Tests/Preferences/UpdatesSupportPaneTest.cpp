// The updates pane against the service on a local HTTPS server, with manifests signed by the
// test's own key: the status row by its first-match rules, the buttons each manifest allows,
// the error of a failed check and one fetch per showing.
#include "Preferences/Views/UpdatesSupportPane.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QPushButton>
#include <QTest>

#include "Foundation/ProductSettings.h"
#include "Platform/Workspace.h"
#include "Preferences/UpdateStatus.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"

using namespace Qt::StringLiterals;

namespace
{

// The limit in milliseconds for a fetch to end, 20 seconds. Waits return as soon as the fetch is
// over, so only a stuck one takes this long.
constexpr int kUpdatesSupportPaneWaitMs = 20000;

// A manifest body from the signer's template with members replaced: each pair is
// (member line as the template writes it, its replacement; empty drops the line).
QByteArray manifestWith(
    const QString &version, const QList<std::pair<QByteArray, QByteArray>> &edits, const QByteArray &extra = {})
{
    QByteArray body = ManifestSigner::body(version, extra);
    for (const auto &[from, to] : edits) {
        // Replacing text that is not there does nothing and gives no error. Without this check, a
        // changed template would let a test run on an unedited manifest.
        EXPECT_TRUE(body.contains(from)) << from.toStdString();
        body.replace(from, to);
    }
    return body;
}

// These lines must match the signer's template byte for byte. The closing comma belongs to each,
// so that dropping the whole line still leaves valid JSON. Two of them name 2.4.1, and the edits
// that use those go with manifests of that version.
constexpr auto kDownloadLine = R"("download_url": "https://downloads.example.test/Velmora-2.4.1.dmg",)";
constexpr auto kNotesLine = R"("release_notes_url": "https://example.test/notes/2.4.1",)";
constexpr auto kMinimumLine = R"("min_supported_app_version": "1.0.0",)";
constexpr auto kSupportLine = R"("support": {"email": "help@example.test", "docs_url": "https://example.test/docs"},)";

// Acts as an installed version 2.0.0 whose service is a local HTTPS server. One key both signs the
// manifests and goes into the bundle's property list, so a manifest signed with a different key
// can be told apart.
class UpdatesSupportPaneTest : public ::testing::Test
{
protected:
    // The certificate and the server are checked before their addresses are used. The fetcher is
    // built last, once the bundle and the environment it works in are complete.
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"2.0.0"_s, m_key));
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // Names a file that collects the addresses the pane's buttons open, one to a line, so a
        // test can read what was opened.
        m_environment.set("VELMORA_TEST_OPENED_ADDRESSES", m_opened);
        m_fetcher = std::make_unique<ManifestFetcherV2>();
    }

    // Queues an answer with status 200. It has to be queued before the pane is shown or a check is
    // started, since the request may arrive at once.
    void serve(const QByteArray &body)
    {
        m_server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body });
    }
    // Signing comes last. An edit made to the body afterwards would no longer match the signature.
    void serveSigned(const QByteArray &body)
    {
        serve(ManifestSigner::sign(body, m_key));
    }

    // A pane on screen, its first fetch ended.
    std::unique_ptr<UpdatesSupportPane> showPane()
    {
        // Building the pane fetches nothing; show() starts the fetch, and waitIdle() then lets it
        // end, well or badly. Callers that need an accepted manifest check for it themselves.
        auto pane = std::make_unique<UpdatesSupportPane>(*m_fetcher, m_workspace);
        pane->resize(640, 520);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        waitIdle();
        return pane;
    }
    // Both conditions are needed the first time: inFlight() is also false before a fetch has
    // begun, and lastChecked() stays empty until one has ended. Once a check has ended, the second
    // condition always holds, so a later caller must make sure that the new fetch is already
    // running.
    void waitIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !m_fetcher->inFlight() && m_fetcher->lastChecked(); }, kUpdatesSupportPaneWaitMs));
    }
    // isVisibleTo() asks whether the widget would show if the pane did, so the answer rests on
    // what the pane hid and not on the state of the window.
    static bool shown(const QWidget *widget, const QWidget *pane)
    {
        return widget->isVisibleTo(pane);
    }

    const QString m_key = ManifestSigner::freshKey();
    TempHome m_home;
    TestBundle m_bundle { u"2.0.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_environment;
    // Built from m_home, so it has to be declared after it: members are initialised in the order
    // they are declared.
    const QString m_opened = m_home.file(u"opened"_s);
    Workspace m_workspace { QDBusConnection::sessionBus() };
    // A pointer, because the fetcher must be built after the environment is set, and because one
    // test replaces it for every manifest.
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
};

// Checks the rules alone, with no pane or server.
TEST(UpdateStatusRulesTest, TheFirstRuleThatHoldsWins)
{
    struct Case {
        const char *name;
        bool required, available, manifest;
        UpdateStatus expected;
        QString title, symbol;
    };
    // The first row sets all three flags and expects BelowMinimum, which fixes the order: the
    // required rule comes before the available one. The last two rows differ only in whether there
    // is a manifest.
    const Case cases[] = {
        { "required and available",
            true,
            true,
            true,
            UpdateStatus::BelowMinimum,
            u"Your version is below the supported minimum"_s,
            u"exclamationmark.octagon.fill"_s },
        { "available",
            false,
            true,
            true,
            UpdateStatus::UpdateAvailable,
            u"Update available"_s,
            u"arrow.down.circle.fill"_s },
        { "no manifest",
            false,
            false,
            false,
            UpdateStatus::Unknown,
            u"Update status unknown"_s,
            u"questionmark.circle"_s },
        { "current",
            false,
            false,
            true,
            UpdateStatus::Current,
            u"You're on the latest version"_s,
            u"checkmark.seal.fill"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateStatus status = UpdateStatusRules::of(c.required, c.available, c.manifest);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(UpdateStatusRules::title(status), c.title);
        EXPECT_EQ(UpdateStatusRules::symbol(status), c.symbol);
    }
}

TEST_F(UpdatesSupportPaneTest, WithoutAnyManifestTheStatusIsUnknownAndOnlyTheDefaultsShow)
{
    // The service answers nothing usable: no manifest was ever accepted.
    m_server.enqueue({ .status = 404 });
    // Built by hand because showPane() returns only after the first fetch has ended, when "never"
    // can no longer be seen.
    auto pane = std::make_unique<UpdatesSupportPane>(*m_fetcher, m_workspace);
    EXPECT_EQ(pane->lastCheckedText(), u"Last checked: never"_s) << "before the first attempt ends";
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    waitIdle();
    EXPECT_EQ(pane->statusTitle(), u"Update status unknown"_s);
    EXPECT_EQ(pane->statusSymbol(), u"questionmark.circle"_s);
    EXPECT_EQ(pane->versionsLine(), QString());
    EXPECT_FALSE(shown(pane->downloadButton(), pane.get()));
    EXPECT_FALSE(shown(pane->releaseNotesButton(), pane.get()));
    EXPECT_FALSE(shown(pane->docsButton(), pane.get()));
    EXPECT_FALSE(shown(pane->statusPageButton(), pane.get()));
    // With no manifest to name an address, the product's built-in one is shown.
    EXPECT_EQ(pane->supportEmail(), QString::fromUtf8(ProductSettings::kSupportEmail));
    EXPECT_EQ(pane->errorText(), u"Manifest fetch failed: HTTP 404"_s);
    EXPECT_TRUE(pane->lastCheckedText().startsWith(u"Last checked: "_s));
    // A failed attempt counts as a check: the time is set although the 404 brought no manifest.
    EXPECT_NE(pane->lastCheckedText(), u"Last checked: never"_s);
}

// One row of the table below: the edits are applied to the template for the given version, and an
// empty download means that the button must be hidden.
struct ManifestCase {
    const char *name;
    QString version;
    QList<std::pair<QByteArray, QByteArray>> edits;
    QString title;
    std::optional<QString> download; // the button's title, when shown
    bool releaseNotes;
};

TEST_F(UpdatesSupportPaneTest, EachManifestGivesItsStatusAndOnlyTheButtonsItAllows)
{
    // All rows are judged against the installed 2.0.0. The row with the same version still carries
    // a download address, yet no button is expected, so the address alone is not enough. The
    // javascript row needs its own raw string delimiter, because its text contains a bracket
    // followed by a quote, which would end a plain one.
    const ManifestCase cases[] = {
        { "newer with a download", u"2.4.1"_s, {}, u"Update available"_s, u"Download 2.4.1"_s, true },
        { "same version", u"2.0.0"_s, {}, u"You're on the latest version"_s, std::nullopt, true },
        { "newer without a download",
            u"2.4.1"_s,
            { { kDownloadLine, "" }, { kNotesLine, "" } },
            u"Update available"_s,
            std::nullopt,
            false },
        { "below the minimum",
            u"3.1.0"_s,
            { { kMinimumLine, R"("min_supported_app_version": "3.0.0",)" } },
            u"Your version is below the supported minimum"_s,
            u"Download 3.1.0"_s,
            true },
        { "scheme in capitals",
            u"2.4.1"_s,
            { { kDownloadLine, R"("download_url": "HTTPS://downloads.example.test/V.dmg",)" } },
            u"Update available"_s,
            u"Download 2.4.1"_s,
            true },
        { "not a web address",
            u"2.4.1"_s,
            { { kDownloadLine, R"("download_url": "file:///etc/passwd",)" },
                { kNotesLine, R"js("release_notes_url": "javascript:alert(1)",)js" } },
            u"Update available"_s,
            std::nullopt,
            false },
        { "ftp download",
            u"2.4.1"_s,
            { { kDownloadLine, R"("download_url": "ftp://downloads.example.test/V.dmg",)" } },
            u"Update available"_s,
            std::nullopt,
            true },
    };
    for (const ManifestCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the manifest of the one before: the cache file is removed, and
        // a new fetcher takes the place of the old one. The previous pane ended with its turn of
        // the loop, so nothing still uses the replaced fetcher.
        QFile::remove(ManifestFetcherV2::cachePath());
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        serveSigned(manifestWith(c.version, c.edits));
        auto pane = showPane();
        // Stops here if the manifest was refused, showing the reason; the checks below would
        // otherwise describe a pane with no manifest.
        ASSERT_TRUE(m_fetcher->manifest()) << m_fetcher->lastError().value_or(QString()).toStdString();
        EXPECT_EQ(pane->statusTitle(), c.title);
        EXPECT_EQ(pane->versionsLine(), u"Latest: "_s + c.version + u" · Installed: 2.0.0"_s);
        EXPECT_EQ(shown(pane->downloadButton(), pane.get()), c.download.has_value());
        if (c.download)
            EXPECT_EQ(pane->downloadButton()->text(), *c.download);
        EXPECT_EQ(shown(pane->releaseNotesButton(), pane.get()), c.releaseNotes);
        EXPECT_EQ(pane->errorText(), QString());
        EXPECT_EQ(pane->supportEmail(), u"help@example.test"_s);
    }
}

TEST_F(UpdatesSupportPaneTest, TheButtonsOpenTheManifestsAddressesAndOnlyWebOnesAreOffered)
{
    // Adds a status address to the support block. It uses plain http while the others use https,
    // and both count as web addresses.
    serveSigned(manifestWith(u"2.4.1"_s,
        { { kSupportLine,
            R"("support": {"email": "help@example.test", "docs_url": "https://example.test/docs", "status_url": "http://status.example.test/"},)" } }));
    auto pane = showPane();
    ASSERT_TRUE(shown(pane->docsButton(), pane.get()));
    ASSERT_TRUE(shown(pane->statusPageButton(), pane.get()));
    EXPECT_EQ(pane->docsButton()->text(), u"https://example.test/docs"_s);
    EXPECT_EQ(pane->statusPageButton()->text(), u"Service status: http://status.example.test/"_s);
    // The click order sets the order of the lines expected in the file. The file is read straight
    // after the last click, so each address must be written by the time its click returns.
    for (QPushButton *button :
        { pane->downloadButton(), pane->releaseNotesButton(), pane->docsButton(), pane->statusPageButton() })
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(FileChecks::contentOf(m_opened),
        "https://downloads.example.test/Velmora-2.4.1.dmg\nhttps://example.test/notes/2.4.1\n"
        "https://example.test/docs\nhttp://status.example.test/\n");

    // A documentation address that is no web address shows no row at all.
    pane.reset();
    serveSigned(manifestWith(u"2.4.1"_s,
        { { kSupportLine,
            R"("support": {"email": "help@example.test", "docs_url": "smb://files.example.test/docs", "status_url": "data:text/html,hi"},)" } }));
    pane = showPane();
    EXPECT_FALSE(shown(pane->docsButton(), pane.get()));
    EXPECT_FALSE(shown(pane->statusPageButton(), pane.get()));
}

// One accepted manifest is followed by three kinds of failure on the same pane. Each must change
// the error text and leave the status and versions as they were.
TEST_F(UpdatesSupportPaneTest, AFailedCheckShowsItsErrorAndKeepsTheLastGoodManifest)
{
    serveSigned(manifestWith(u"2.4.1"_s, {}));
    auto pane = showPane();
    ASSERT_EQ(pane->statusTitle(), u"Update available"_s);
    const QDateTime firstCheck = *m_fetcher->lastChecked();

    struct Case {
        const char *name;
        // Run inside the loop, just before its own check, and not when the table is built.
        // Otherwise the server would be stopped before the first case.
        std::function<void()> arrange;
        QString errorStart;
    };
    // The stopped server has to come last, since it can give no answer after that.
    const Case cases[] = {
        { "signed by another key",
            [&] { serve(ManifestSigner::sign(manifestWith(u"9.0.0"_s, {}), ManifestSigner::freshKey())); },
            u"Manifest signature"_s },
        { "not a manifest", [&] { serve("{\"version\": "); }, u"Couldn't parse manifest: "_s },
        { "server stopped", [&] { m_server.stop(); }, u"Network error: "_s },
    };
    QDateTime previous = firstCheck;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The attempt's time must differ from the last one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() > previous; }, 1000));
        QTest::mouseClick(pane->checkNowButton(), Qt::LeftButton);
        // Being idle is not enough here, because an earlier check has already set the time. Only a
        // time later than the previous one shows that this attempt has ended. The value can be
        // read directly, as showPane() waited for a first check.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_fetcher->inFlight() && *m_fetcher->lastChecked() > previous; }, kUpdatesSupportPaneWaitMs));
        previous = *m_fetcher->lastChecked();
        // Only the start is compared; what follows depends on the particular failure.
        EXPECT_TRUE(pane->errorText().startsWith(c.errorStart)) << pane->errorText().toStdString();
        EXPECT_EQ(pane->statusTitle(), u"Update available"_s) << "the last accepted manifest stays";
        EXPECT_EQ(pane->versionsLine(), u"Latest: 2.4.1 · Installed: 2.0.0"_s);
        EXPECT_TRUE(pane->lastCheckedText().startsWith(u"Last checked: "_s));
    }
}

// Counts the requests that reach the server, which shows a doubled fetch even when the pane looks
// right.
TEST_F(UpdatesSupportPaneTest, EachShowingStartsOneFetchAndCheckNowWaitsForTheRunningOne)
{
    // The first answer hangs until the server stops: the check stays in flight.
    m_server.enqueue({ .hang = true });
    auto pane = std::make_unique<UpdatesSupportPane>(*m_fetcher, m_workspace);
    EXPECT_EQ(m_server.requestCount(), 0) << "building the pane fetches nothing";
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    ASSERT_TRUE(m_server.waitForRequests(1));
    ASSERT_TRUE(m_fetcher->inFlight());
    EXPECT_FALSE(pane->checkNowButton()->isEnabled());
    EXPECT_EQ(pane->lastCheckedText(), QString()) << "the spinner stands in its place";
    // Asks for another check while one is running. It must start nothing, which the request count
    // of 1 confirms once the first has ended.
    pane->startManifestCheck();
    // Stopping the server breaks the hanging connection, so the fetch ends with an error and
    // waitIdle() can return.
    m_server.stop();
    waitIdle();
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_TRUE(pane->checkNowButton()->isEnabled());

    // Hidden and shown again: one more fetch.
    LocalHttpServer second { LocalHttpServer::Scheme::Https };
    // The fetcher stays the same and only the environment changes. The request that reaches the
    // second server shows that the address is looked up for each fetch.
    m_environment.set("VELMORA_TEST_URL_serviceBaseURL", second.baseUrl().toString());
    second.enqueue({ .status = 404 });
    pane->hide();
    pane->show();
    // Waiting for the request has to come first. The earlier check already set lastChecked(), so
    // waitIdle() alone could return before the new fetch had started.
    ASSERT_TRUE(second.waitForRequests(1));
    waitIdle();
    EXPECT_EQ(second.requestCount(), 1);
}

} // namespace
