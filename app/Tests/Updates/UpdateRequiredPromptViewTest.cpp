/*
 * Drives the prompt that blocks an outdated 1.0.0 build, with real fetcher and updater objects
 * talking to a local HTTPS server. The fixture signs manifests with a key of its own, queues them
 * as server answers and puts a recording xdg-open first in PATH, so the tests can read which
 * addresses were opened. One test follows the recheck behind the primary button, one the release
 * notes link and the Escape key, and one the percentage on the download card. The view holds on to
 * the fixture's updater and fetcher, so each loop lets its view go before it replaces them.
 */
#include "Updates/Views/UpdateRequiredPromptView.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ManifestSigner.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Updates/AutoUpdater.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using Kind = AutoUpdater::Phase::Kind;

namespace
{

constexpr int kUpdateRequiredPromptViewWaitMs = 30000;
// The whole text is compared with the updater's failed phase, so a change of wording there has to
// be made here too.
const QString kNotInApplications = u"Velmora must be installed in /Applications before auto-update can run. Drag "
                                   "the new DMG to /Applications and relaunch."_s;

// The prompt of a running 1.0.0 over the real fetcher and updater, the service on a local
// HTTPS server, addresses handed to a recording opener.
class PromptView : public testing::Test
{
protected:
    // The fetcher and updater members already exist when this runs, since members are constructed
    // before SetUp. Failed assertions here end the setup and the test body is skipped.
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening());
        // The plist is made with the same key that manifest() signs with; with different keys the
        // served manifests would not verify.
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"1.0.0"_s, m_key));
        // The symbols the prompt draws are the build's.
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s,
            m_bundle.resources() + u"/symbols"_s);
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        const QString tools = m_home.file(u"tools"_s);
        QDir().mkpath(tools);
        QFile opener(tools + u"/xdg-open"_s);
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/bash\nprintf '%s\\n' \"$@\" >> \"$HOME/opened\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.set("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    }

    // A signed manifest of `version`; `edit` changes its text before signing.
    QByteArray manifest(const QString &version, const std::function<void(QByteArray &)> &edit = {}) const
    {
        // The order matters: the download address is pointed at the local server first, so `edit`
        // can search for that address, and signing comes last, so the signature covers the edited
        // text. A replacement that finds nothing changes nothing and reports no error.
        QByteArray body = ManifestSigner::body(version);
        body.replace("https://downloads.example.test/Velmora-2.4.1.dmg", m_server.url(u"/new.dmg"_s).toEncoded());
        if (edit)
            edit(body);
        return ManifestSigner::sign(body, m_key);
    }

    // Queues one answer for the manifest path. A test that needs a good fetch followed by a
    // failing one queues both answers in that order.
    void serve(const QByteArray &body)
    {
        m_server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body,
            .path = u"/manifest.json"_s });
    }

    // A missing file and an empty one both give an empty string, so "nothing was opened" is simply
    // a comparison with an empty string.
    QString opened() const
    {
        QFile file(m_home.file(u"opened"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The callbacks only count, so a test can tell one call from several. They capture the
    // fixture, and the counters are reset by the tests, not here.
    std::unique_ptr<UpdateRequiredPromptView> makeView(const ManifestV2 &gateManifest)
    {
        UpdateRequiredPromptView::Callbacks callbacks;
        callbacks.onNoLongerRequired = [this] { ++m_dismissed; };
        callbacks.onQuit = [this] { ++m_quits; };
        callbacks.onUpdateFinished = [this] { ++m_finished; };
        auto view = std::make_unique<UpdateRequiredPromptView>(
            gateManifest, u"1.0.0"_s, std::move(callbacks), *m_updater, *m_fetcher);
        view->resize(720, 580);
        view->show();
        return view;
    }

    const QString m_key = ManifestSigner::freshKey();
    TempHome m_home;
    TestBundle m_bundle { u"1.0.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_env;
    std::unique_ptr<ManifestFetcherV2> m_fetcher = std::make_unique<ManifestFetcherV2>();
    std::unique_ptr<AutoUpdater> m_updater = std::make_unique<AutoUpdater>();
    int m_dismissed = 0;
    int m_quits = 0;
    int m_finished = 0;
};

TEST_F(PromptView, TheRecheckDecidesFromTheFreshManifest)
{
    // The gate is decoded directly from an unsigned body, with "x" in place of the signature
    // marker. It always demands 3.0.0, so a row that ends in dismissal shows that the freshly
    // fetched manifest overrules the gate.
    const auto gate = ManifestV2::decode(ManifestSigner::body(u"3.0.0"_s).replace("\"@SIGNATURE@\"", "\"x\""));
    ASSERT_TRUE(gate);
    struct Case {
        const char *name;
        bool heldBefore; // the fetcher already holds a 3.0.0 manifest
        std::optional<QByteArray> answer; // none: the server answers 500
        bool dismissed;
        QString recheckError; // "reach": the unreachable text with the fetcher's error
        QString phaseMessage;
        QString openedAddress;
    };
    // The installed version is 1.0.0 in every row. An equal or lower version dismisses the prompt,
    // and "1.0" counts as equal to "1.0.0". For 3.0.0 the manifest's fields decide: no address
    // gives an error, an address without a digest goes to the browser, and both together go to the
    // updater, which fails here because the bundle is outside /Applications.
    const Case cases[] = {
        { "the server fails and nothing is held", false, std::nullopt, false, u"reach"_s, {}, {} },
        { "the installed build is the latest", false, manifest(u"1.0.0"_s), true, {}, {}, {} },
        { "1.0 against 1.0.0", false, manifest(u"1.0"_s), true, {}, {}, {} },
        { "a withdrawn release", false, manifest(u"0.9"_s), true, {}, {}, {} },
        { "no download address", false,
            manifest(u"3.0.0"_s, [this](QByteArray &b) {
                // The comma is removed together with the field, so the body stays valid JSON.
                b.replace("\"download_url\": \"" + m_server.url(u"/new.dmg"_s).toEncoded() + "\",", "");
            }),
            false, u"The update manifest didn't include a download URL. Please try again later."_s, {}, {} },
        { "no digest: the browser", false,
            manifest(u"3.0.0"_s, [](QByteArray &b) {
                b.replace("\"sha256\": \"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\",", "");
            }),
            false, {}, {}, m_server.url(u"/new.dmg"_s).toString() + u'\n' },
        { "a digest: the updater takes over", false, manifest(u"3.0.0"_s), false, {}, kNotInApplications, {} },
        { "the fetch fails but a manifest is held", true, std::nullopt, false, {}, kNotInApplications, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files outlive a row. An old "opened" would pass for a new address, and a cached
        // manifest could count as held in a row that needs none.
        QFile::remove(m_home.file(u"opened"_s));
        QFile::remove(ManifestFetcherV2::cachePath());
        m_dismissed = 0;
        // A fresh fetcher and updater each time, as at a launch.
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        m_updater = std::make_unique<AutoUpdater>();
        // The first fetch uses up the good answer, so the recheck gets the 500 queued below and
        // has to fall back on the manifest already held.
        if (c.heldBefore) {
            serve(manifest(u"3.0.0"_s));
            ASSERT_TRUE(ManifestSigner::waitFor(m_fetcher->fetch()));
            ASSERT_TRUE(m_fetcher->manifest());
        }
        if (c.answer)
            serve(*c.answer);
        else
            m_server.enqueue({ .status = 500, .path = u"/manifest.json"_s });
        auto view = makeView(gate.value());

        // The answer can only arrive once the event loop runs, so the checks straight after the
        // key press see the state in between: new captions and a disabled quit button.
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_TRUE(view->isRechecking());
        EXPECT_EQ(view->statusCardTitle(), u"Re-checking for updates…"_s);
        EXPECT_EQ(view->primaryButton()->text(), u"Re-checking…"_s);
        EXPECT_FALSE(view->quitButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRechecking(); }, kUpdateRequiredPromptViewWaitMs));
        // The end of the recheck only hands over to the updater; its failure is waited for
        // separately.
        if (!c.phaseMessage.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return m_updater->phase().kind == Kind::Failed; }, kUpdateRequiredPromptViewWaitMs));
        }

        EXPECT_EQ(m_dismissed, c.dismissed ? 1 : 0);
        QString expectedError = c.recheckError;
        // The fetcher's error text is known only after the run, so the table holds the marker
        // "reach" and the full sentence is put together here.
        if (expectedError == u"reach"_s) {
            ASSERT_TRUE(m_fetcher->lastError());
            expectedError = u"Couldn't reach the update server: "_s + *m_fetcher->lastError()
                + u". Check your connection and try again."_s;
        }
        EXPECT_EQ(view->recheckError().value_or(QString()), expectedError);
        EXPECT_EQ(view->statusCardTitle(), expectedError.isEmpty() ? QString() : u"Couldn't re-check for updates"_s);
        if (!c.phaseMessage.isEmpty()) {
            EXPECT_EQ(m_updater->phase(), AutoUpdater::Phase::failed(c.phaseMessage));
            EXPECT_EQ(view->phaseCardTitle(), u"The update couldn't finish"_s);
        } else {
            // Rows that never reach the updater must leave its phase at the default value.
            EXPECT_EQ(m_updater->phase(), AutoUpdater::Phase {});
            EXPECT_EQ(view->phaseCardTitle(), QString());
        }
        // The opener is a separate process, so its file can appear after the recheck has ended.
        if (!c.openedAddress.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, kUpdateRequiredPromptViewWaitMs));
        }
        EXPECT_EQ(opened(), c.openedAddress);
        EXPECT_EQ(view->primaryButton()->text(), u"Update Now"_s);
        EXPECT_TRUE(view->primaryButton()->isEnabled());
        EXPECT_TRUE(view->quitButton()->isEnabled());
        WidgetChecks::saveScreenshot(*view, u"update-required-"_s + QString::fromLatin1(c.name).replace(u' ', u'-').replace(u':', u'-'));
    }
}

TEST_F(PromptView, TheGateManifestFeedsTheLinksAndEscapeQuits)
{
    struct Case {
        const char *name;
        bool notes;
        bool download;
    };
    const Case cases[] = {
        { "notes and download", true, true },
        { "neither", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_home.file(u"opened"_s));
        m_quits = 0;
        // The gate is filled by hand and nothing is fetched. Its addresses are only handed to the
        // recording opener, so nothing has to listen on them.
        ManifestV2 gate;
        gate.version = u"3.0.0"_s;
        if (c.notes)
            gate.releaseNotesURL = QUrl(u"https://127.0.0.1:9/notes"_s);
        if (c.download)
            gate.downloadURL = QUrl(u"https://127.0.0.1:9/gate.dmg"_s);
        auto view = makeView(gate);
        // Without a notes address the button must not exist at all; a hidden one would still be
        // found here.
        auto *notes = view->findChild<QPushButton *>(u"releaseNotes"_s);
        EXPECT_EQ(notes != nullptr, c.notes);
        if (notes) {
            EXPECT_EQ(notes->text(), u"Read what's new in v3.0.0"_s);
            notes->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, kUpdateRequiredPromptViewWaitMs));
            EXPECT_EQ(opened(), u"https://127.0.0.1:9/notes\n"_s);
        }
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(m_quits, 1);
        EXPECT_EQ(view->primaryButton()->text(), u"Update Now"_s);
        EXPECT_EQ(view->installedVersion(), u"1.0.0"_s);
    }
}

// The captions the download card shows, "<n>% complete"; one while a download runs.
QStringList progressCaptions(const QWidget &view)
{
    QStringList captions;
    // findChildren searches all levels and also returns hidden labels, so an empty result means
    // that no label carries such a text, not just that none is visible.
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text().endsWith(u"% complete"_s))
            captions << label->text();
    }
    return captions;
}

// A real download on either road of the updater: while it runs the card's caption is the
// published progress truncated to a whole percent, and it only grows.
TEST_F(PromptView, ThePercentageFollowsARunningDownload)
{
    // Chains 32-byte digests of a counter until 1536 KiB are reached, which takes 49152 rounds.
    // The content is the same in every run, and so is its digest.
    QByteArray image;
    for (int i = 0; image.size() < 1536 * 1024; ++i)
        image += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    // Past the location check: the running bundle sits in the applications root.
    m_env.set("VELMORA_TEST_APPLICATIONS_ROOT", QDir(m_bundle.resources() + u"/../../.."_s).absolutePath());
    struct Case {
        const char *name;
        bool background; // the launch check's download, else the prompt's own
        int highest; // the most the caption may say while the phase is downloading
    };
    const Case cases[] = {
        { "the update's download", false, 100 },
        { "the background download", true, 99 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left there, so the second row downloads from the start.
        QDir(m_home.file(u".velmora"_s)).removeRecursively();
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        m_updater = std::make_unique<AutoUpdater>();
        // autoDownloadIfNeeded() is given no address or digest, unlike installUpdate(), so the
        // updater needs the fetcher that holds the manifest.
        m_updater->setManifestFetcher(m_fetcher.get());
        serve(manifest(u"3.0.0"_s, [&](QByteArray &b) {
            b.replace("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", sha.toUtf8());
        }));
        ASSERT_TRUE(ManifestSigner::waitFor(m_fetcher->fetch()));
        ASSERT_TRUE(m_fetcher->manifest());
        // The image goes out in 32 pieces of 48 KiB, 15 ms apart: about half a second in steps of
        // roughly 3%. Sent in one go, it could finish before any progress in between was seen.
        m_server.enqueue({ .status = 200, .headers = { { "ETag", "\"i\"" } }, .body = image, .path = u"/new.dmg"_s,
            .dripBytes = 48 * 1024, .dripInterval = std::chrono::milliseconds(15) });
        auto view = makeView(*m_fetcher->manifest());
        QList<long long> seen;
        int mismatches = 0;
        // Connected after the view's own observer, so the card already shows this phase.
        QObject::connect(m_updater.get(), &AutoUpdater::phaseChanged, view.get(), [&](const AutoUpdater::Phase &phase) {
            const QStringList captions = progressCaptions(*view);
            // Outside the downloading phase even one leftover caption counts as a mismatch.
            if (phase.kind != Kind::Downloading) {
                mismatches += captions.isEmpty() ? 0 : 1;
                return;
            }
            // Truncated, not rounded: a progress of 0.299 must read 29% and 0.999 must read 99%.
            // Comparing whole lists also catches a second caption.
            const long long percent = static_cast<long long>(std::trunc(phase.progress * 100));
            mismatches += captions == QStringList { QString::number(percent) + u"% complete"_s } ? 0 : 1;
            // Repeats of the last percentage are dropped, so the size of `seen` counts changes and
            // not signals.
            if (seen.isEmpty() || seen.last() != percent)
                seen << percent;
        });

        if (c.background)
            m_updater->autoDownloadIfNeeded();
        else
            m_updater->installUpdate(m_fetcher->manifest()->downloadURL.value(), sha);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_updater->phase().kind == Kind::Downloading; }, kUpdateRequiredPromptViewWaitMs));
        EXPECT_EQ(view->phaseCardTitle(), u"Downloading…"_s);
        EXPECT_EQ(view->primaryButton()->text(), u"Updating…"_s);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_updater->phase().kind != Kind::Downloading; }, kUpdateRequiredPromptViewWaitMs));

        EXPECT_EQ(mismatches, 0);
        EXPECT_GE(seen.size(), 3) << "too few progress steps to follow";
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // first() and last() need a list with entries, so an empty one stops the test here.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_GE(seen.first(), 0);
        EXPECT_LE(seen.last(), c.highest);
        // At least one value from 1 to 98 must appear, or a caption that jumps from start to end
        // would pass.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](long long p) { return p > 0 && p < 99; }));
        EXPECT_TRUE(progressCaptions(*view).isEmpty());
        if (c.background) {
            // The version may be reported ready only after the phase has left Downloading, so it
            // is waited for.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return m_updater->readyToInstallVersion() == u"3.0.0"_s; }, kUpdateRequiredPromptViewWaitMs));
        }
    }
}

} // namespace
