/*
 * Tests the signed-manifest fetcher from request to cache, together with the debug logger that
 * accepted manifests feed. The fixture makes a signing key per test, writes it into the bundle's
 * Info.plist and signs the served bodies with it, so a body signed with another key must be
 * refused. Test bodies either queue an answer and fetch, or place a cache file and then build a
 * fetcher, whose constructor reads it. Failures run through one table that checks the message and
 * that manifest, cache and logger stay untouched. The version comparison and the update questions
 * built on it are covered at the end by tables of their own.
 */
#include "Updates/ManifestFetcherV2.h"

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "RecordingPreferencesOpener.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/MachineIdentity.h"
#include "ManifestSigner.h"
#include "Platform/UserDefaults.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/PinSealer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;
using ManifestSigner::waitFor;

namespace
{

// Turns the event loop for `ms` (for "nothing more happens" checks).
void spin(int ms)
{
    // Polls the event loop instead of sleeping, so that timers and network replies that come due
    // in this time are still handled and can disprove the check that follows.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Makes the parent folder first, since the state folder may not exist yet. A failed ASSERT leaves
// only this helper, not the calling test. The file is flushed and closed when the QFile goes out
// of scope, so a fetcher built after the call sees all of it.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A HOME, a bundle of version 2.0.0 with its own signing key, and the service on a local
// HTTPS server.
class FetcherV2 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        // Replaces the plist of the bundle with one that carries this test's key. It has to happen
        // before a fetcher checks a signature, or nothing signed with m_key would pass.
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"2.0.0"_s, m_key));
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // As the application does: accepted manifests reach the shared logger.
        LocalDebugLogger::followManifests();
    }

    // debug_targets holding this installation's current PIN, sealed as support does.
    static QByteArray targetingThisInstall()
    {
        // Ends with a comma because the text is spliced in among the other members of the JSON
        // body, as with the other extras in these tests.
        return "\"debug_targets\": " + PinSealer::targetsJson({ PinSealer::seal(applicationID(), currentDebugPIN()) })
            + ",";
    }

    // The extra members go in before signing, so the signature covers them and the fetcher must
    // accept the body with them in it.
    QByteArray signedBody(const QString &version = u"2.4.1"_s, const QByteArray &extra = {}) const
    {
        return ManifestSigner::sign(ManifestSigner::body(version, extra), m_key);
    }

    void serve(const QByteArray &body)
    {
        m_server.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body });
    }

    // Fetches once and waits for the attempt to end.
    void fetchWith(ManifestFetcherV2 &fetcher)
    {
        ASSERT_TRUE(waitFor(fetcher.fetch())) << "the fetch did not end";
        EXPECT_FALSE(fetcher.inFlight());
    }

    // GoogleTest builds a new fixture for each test, so each test signs with a key of its own.
    const QString m_key = ManifestSigner::freshKey();
    TempHome m_home;
    TestBundle m_bundle { u"2.0.0"_s, u"1"_s };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    ScopedEnvironment m_environment;
};

TEST_F(FetcherV2, AcceptsASignedManifestAndCachesItByteForByte)
{
    // Kept in a variable so that the cache can be compared with the exact bytes sent. Writing the
    // JSON out anew could change spacing or member order and break the signature on the next
    // start.
    const QByteArray body = signedBody();
    serve(body);
    ManifestFetcherV2 fetcher;
    EXPECT_FALSE(fetcher.manifest());
    fetchWith(fetcher);

    ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(fetcher.manifest()->version, u"2.4.1"_s);
    EXPECT_TRUE(fetcher.hasFreshManifest());
    EXPECT_TRUE(fetcher.lastChecked());
    EXPECT_FALSE(fetcher.lastError());
    EXPECT_EQ(contentOf(ManifestFetcherV2::cachePath()), body);
    // The cache file is readable and writable by its owner only, and the folder around it can be
    // entered by its owner only.
    EXPECT_EQ(modeOf(ManifestFetcherV2::cachePath()), 0600);
    EXPECT_EQ(modeOf(m_home.file(u".velmora/state"_s)), 0700);

    // The request: GET /manifest.json with the common headers and the fingerprint.
    ASSERT_EQ(m_server.requestCount(), 1);
    const LocalHttpServer::Request request = m_server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/manifest.json");
    EXPECT_EQ(request.header("User-Agent"), "Velmora/2.0.0 (Linux)");
    EXPECT_EQ(request.header("X-VL-Version"), "2.0.0");
    EXPECT_EQ(request.header("X-VL-Fingerprint"), MachineIdentity::machineFingerprint().toUtf8());

    // A restart publishes the cached manifest, equal to the fetched one, but not as fresh.
    ManifestFetcherV2 restarted;
    // The constructor alone publishes this manifest. hasFreshManifest() tells the two sources
    // apart: true after an accepted fetch in this run, false for a manifest that came from the
    // cache.
    ASSERT_TRUE(restarted.manifest());
    EXPECT_EQ(*restarted.manifest(), *fetcher.manifest());
    EXPECT_FALSE(restarted.hasFreshManifest());
    EXPECT_FALSE(restarted.lastChecked());
}

TEST_F(FetcherV2, AnUnusableCacheIsIgnoredSilentlyAndLeftAsItIs)
{
    const QByteArray good = signedBody();
    QByteArray edited = good;
    // The version is changed after signing, so the body is still valid JSON but no longer matches
    // its signature.
    edited.replace("\"2.4.1\"", "\"9.0.0\"");
    const QByteArray underOtherKey = ManifestSigner::sign(ManifestSigner::body(), ManifestSigner::freshKey());
    QByteArray unsigned_ = ManifestSigner::body();
    // Swaps the signature for a harmless member instead of deleting it, so the commas stay right
    // and only the missing signature is wrong.
    unsigned_.replace("\"signature\": \"@SIGNATURE@\"", "\"unsigned\": true");
    // In order: changed after signing, signed with a foreign key, unsigned, cut-off JSON, an empty
    // file, and 5000 bytes that are not UTF-8.
    const QByteArray caches[] = { edited, underOtherKey, unsigned_, "{\"version\": ", "", QByteArray(5000, '\xff') };
    for (const QByteArray &cache : caches) {
        SCOPED_TRACE(cache.left(40).toStdString());
        writeFile(ManifestFetcherV2::cachePath(), cache);
        ManifestFetcherV2 fetcher;
        EXPECT_FALSE(fetcher.manifest());
        // A bad cache is no fetch failure, so no error is shown, and the file must not be deleted
        // or rewritten either.
        EXPECT_FALSE(fetcher.lastError());
        EXPECT_EQ(contentOf(ManifestFetcherV2::cachePath()), cache);
    }
    // Unreadable: a folder where the file should be.
    QFile::remove(ManifestFetcherV2::cachePath());
    // Creates a folder at the cache path itself, so opening it as a file fails. The file must be
    // removed first, or mkpath() could not create it.
    QDir().mkpath(ManifestFetcherV2::cachePath());
    ManifestFetcherV2 fetcher;
    EXPECT_FALSE(fetcher.manifest());
}

// One failing fetch. The table is built before any fixture exists, so arrange is a function that
// gets the server and the test's key only when the test runs.
struct FailureCase {
    const char *name;
    std::function<void(LocalHttpServer &, const QString &key)> arrange;
    // The whole message, or its start when `prefixOnly`.
    QString message;
    bool prefixOnly = false;
    // Long waits shortened by this factor (the 15-second time-out among them).
    double timeScale = 1.0;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    friend void PrintTo(const FailureCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

void answer(LocalHttpServer &server, int status, const QByteArray &body = {})
{
    server.enqueue({ .status = status, .body = body });
}

// Version 3.0.0 differs from the cached 2.2.0 in the failure test, so a wrongly accepted body
// would be noticed.
QByteArray signedWith(const QString &key, const QByteArray &extra = {})
{
    return ManifestSigner::sign(ManifestSigner::body(u"3.0.0"_s, extra), key);
}

// The rows go from the status through parsing and the signature to the network. The 500 row has a
// correctly signed body, so the status alone must refuse it. A repeated version member is refused
// as a mismatch although it was there when the body was signed. The last row scales the 15-second
// time-out by 0.01, to 150 ms.
const FailureCase kFailures[] = {
    { "Http204", [](LocalHttpServer &s, const QString &) { answer(s, 204); }, u"Manifest fetch failed: HTTP 204"_s },
    { "Http304", [](LocalHttpServer &s, const QString &) { answer(s, 304); }, u"Manifest fetch failed: HTTP 304"_s },
    { "Http500",
        [](LocalHttpServer &s, const QString &k) { answer(s, 500, signedWith(k)); },
        u"Manifest fetch failed: HTTP 500"_s },
    { "Http404", [](LocalHttpServer &s, const QString &) { answer(s, 404); }, u"Manifest fetch failed: HTTP 404"_s },
    { "WithoutBehaviour",
        [](LocalHttpServer &s, const QString &k) {
            QByteArray body = ManifestSigner::body(u"3.0.0"_s);
            const qsizetype start = body.indexOf("\"behaviour\"");
            // Cuts from the behaviour member up to the support member, which must follow it in the
            // body. Signing comes after the cut, so the signature fits and only the missing member
            // can be the cause.
            body.remove(start, body.indexOf("\"support\"") - start);
            answer(s, 200, ManifestSigner::sign(body, k));
        },
        u"Couldn't parse manifest: behaviour: "_s,
        true },
    { "EmptyBody", [](LocalHttpServer &s, const QString &) { answer(s, 200); }, u"Couldn't parse manifest: "_s, true },
    { "ArrayBody",
        [](LocalHttpServer &s, const QString &) { answer(s, 200, "[{\"version\": \"3.0.0\"}]"); },
        u"Couldn't parse manifest: "_s,
        true },
    { "NestedTooDeep",
        [](LocalHttpServer &s, const QString &) {
            // The brackets balance, so the text is well formed and only its depth of 5000 arrays
            // is at fault. The parser has to report this as an error and not run out of stack.
            answer(s, 200, "{\"a\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}");
        },
        u"Couldn't parse manifest: "_s,
        true },
    { "NotUtf8",
        [](LocalHttpServer &s, const QString &) { answer(s, 200, "{\"version\": \"\xc0\xaf\"}"); },
        u"Couldn't parse manifest: "_s,
        true },
    { "MissingSignature",
        [](LocalHttpServer &s, const QString &) {
            QByteArray body = ManifestSigner::body(u"3.0.0"_s);
            body.replace("\"signature\": \"@SIGNATURE@\"", "\"unsigned\": true");
            answer(s, 200, body);
        },
        u"Manifest missing signature — refusing payload"_s },
    { "WrongSignature",
        [](LocalHttpServer &s, const QString &) { answer(s, 200, signedWith(ManifestSigner::freshKey())); },
        u"Manifest signature mismatch — refusing payload"_s },
    { "ValueChangedAfterSigning",
        [](LocalHttpServer &s, const QString &k) {
            // Changes one digit after signing. The body still parses and has all its members, so
            // only the signature check can catch it.
            answer(s, 200, signedWith(k).replace("\"build\": 412", "\"build\": 413"));
        },
        u"Manifest signature mismatch — refusing payload"_s },
    { "DuplicateMember",
        [](LocalHttpServer &s, const QString &k) { answer(s, 200, signedWith(k, R"("version": "3.0.0",)")); },
        u"Manifest signature mismatch — refusing payload"_s },
    { "RefusedConnection", [](LocalHttpServer &s, const QString &) { s.stop(); }, u"Network error: "_s, true },
    // Qt sends a GET again once when the connection closes early, so every attempt is closed.
    { "ClosedWithoutAnswer",
        [](LocalHttpServer &s, const QString &) { s.setFallback({ .closeWithoutAnswer = true }); },
        u"Network error: "_s,
        true },
    { "HangBeyondTheTimeOut",
        [](LocalHttpServer &s, const QString &) { s.enqueue({ .hang = true }); },
        u"Network error: The request timed out."_s,
        false,
        0.01 },
};

class FetcherV2Failures : public FetcherV2, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(FetcherV2Failures, PublishTheirMessageAndKeepTheManifestAndTheCache)
{
    const FailureCase &c = GetParam();
    // A good manifest from an earlier run is published from the cache.
    const QByteArray cached = signedBody(u"2.2.0"_s);
    writeFile(ManifestFetcherV2::cachePath(), cached);
    ManifestFetcherV2 fetcher;
    ASSERT_TRUE(fetcher.manifest());
    // A copy, so the comparison after the fetch does not look at the same object twice.
    const ManifestV2 before = *fetcher.manifest();

    // The logger awaits consent; a manifest that reached it would change that.
    LocalDebugLogger::shared().applyTargets(QList { PinSealer::seal(applicationID(), currentDebugPIN()) });
    // Sets a visible starting state. None of the table's bodies names a target, so if one reached
    // the logger, its targets would be cleared and this would turn false.
    ASSERT_TRUE(LocalDebugLogger::shared().pendingConsent());

    // Runs after the fetcher has published the cache, because some rows stop the server or change
    // how it answers.
    c.arrange(m_server, m_key);
    if (c.timeScale != 1.0)
        m_environment.set("VELMORA_TEST_TIME_SCALE", QString::number(c.timeScale));
    fetchWith(fetcher);

    ASSERT_TRUE(fetcher.lastError());
    if (c.prefixOnly)
        EXPECT_TRUE(fetcher.lastError()->startsWith(c.message)) << fetcher.lastError()->toStdString();
    else
        EXPECT_EQ(*fetcher.lastError(), c.message);
    // A failed attempt still counts as a check, but it does not make the cached manifest fresh.
    EXPECT_TRUE(fetcher.lastChecked());
    ASSERT_TRUE(fetcher.manifest());
    EXPECT_EQ(*fetcher.manifest(), before);
    EXPECT_FALSE(fetcher.hasFreshManifest());
    EXPECT_EQ(contentOf(ManifestFetcherV2::cachePath()), cached);
    EXPECT_TRUE(LocalDebugLogger::shared().pendingConsent()) << "a refused manifest never reaches the logger";
}

INSTANTIATE_TEST_SUITE_P(Table, FetcherV2Failures, testing::ValuesIn(kFailures), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(FetcherV2, AnUntrustedCertificateIsANetworkError)
{
    TestCa otherCa;
    LocalHttpServer impostor(LocalHttpServer::Scheme::Https, &otherCa);
    // The body is signed with the right key, so only the certificate from the other authority can
    // cause the failure. A fallback answers every request, which keeps a repeated attempt from
    // ending differently.
    impostor.setFallback({ .status = 200, .body = signedBody() });
    // Overrides the address that SetUp() stored, while the trusted CA file stays the shared one.
    m_environment.set("VELMORA_TEST_URL_serviceBaseURL", impostor.baseUrl().toString());
    ManifestFetcherV2 fetcher;
    fetchWith(fetcher);
    ASSERT_TRUE(fetcher.lastError());
    EXPECT_TRUE(fetcher.lastError()->startsWith(u"Network error: "_s)) << fetcher.lastError()->toStdString();
    EXPECT_FALSE(fetcher.manifest());
    EXPECT_FALSE(QFile::exists(ManifestFetcherV2::cachePath()));
}

TEST_F(FetcherV2, ASuccessClearsTheLastErrorAndAnyReleaseIsPublishedAsSent)
{
    ManifestFetcherV2 fetcher;
    answer(m_server, 503);
    fetchWith(fetcher);
    EXPECT_EQ(fetcher.lastError(), u"Manifest fetch failed: HTTP 503"_s);
    EXPECT_FALSE(fetcher.manifest());

    serve(signedBody(u"2.4.1"_s));
    fetchWith(fetcher);
    EXPECT_FALSE(fetcher.lastError());
    ASSERT_TRUE(fetcher.manifest());

    // An older release with a past expiry replaces it all the same.
    const QByteArray older = signedBody(u"1.9.0"_s);
    serve(older);
    fetchWith(fetcher);
    ASSERT_TRUE(fetcher.manifest());
    EXPECT_EQ(fetcher.manifest()->version, u"1.9.0"_s);
    EXPECT_EQ(contentOf(ManifestFetcherV2::cachePath()), older);
}

TEST_F(FetcherV2, ASecondFetchWhileOneRunsSendsNothing)
{
    m_server.enqueue({ .status = 200, .body = signedBody(), .delay = std::chrono::milliseconds(400) });
    ManifestFetcherV2 fetcher;
    int inFlightChanges = 0;
    // Counts the signal for the whole test. Two changes are expected, one when the first fetch
    // starts and one when it ends; a third would mean that the second call had started something.
    QObject::connect(&fetcher, &ManifestFetcherV2::inFlightChanged, [&] { ++inFlightChanges; });
    QFuture<void> first = fetcher.fetch();
    EXPECT_TRUE(fetcher.inFlight());
    // Makes sure that the first request is at the server and held there by the 400 ms delay before
    // fetch() is called again.
    ASSERT_TRUE(m_server.waitForRequests(1));
    QFuture<void> second = fetcher.fetch();
    EXPECT_TRUE(second.isFinished()) << "the second call returns at once";
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(fetcher.lastChecked()) << "the second call changes nothing";
    ASSERT_TRUE(waitFor(first));
    // Gives a stray second request time to arrive before the requests are counted.
    spin(200);
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(inFlightChanges, 2);
    EXPECT_TRUE(fetcher.manifest());
}

TEST_F(FetcherV2, DebugTargetsReachTheLoggerAsSent)
{
    struct Row {
        const char *name;
        QByteArray extra;
        bool awaitsConsent;
    };
    const QByteArray targeted = targetingThisInstall();
    // Uses this installation's current PIN with another application id, so the id alone decides
    // that the target does not match.
    const QByteArray otherInstall = "\"debug_targets\": "
        + PinSealer::targetsJson({ PinSealer::seal(u"appid:0123456789abcdef0123456789abcdef"_s, currentDebugPIN()) }) + ",";
    // Each accepted manifest's targets decide afresh; a targeted row in between shows it.
    const Row rows[] = {
        { "Absent", {}, false },
        { "ThisInstall", targeted, true },
        { "Null", R"("debug_targets": null,)", false },
        { "ThisInstallAgain", targeted, true },
        { "Empty", R"("debug_targets": [],)", false },
        { "ThisInstallOnceMore", targeted, true },
        { "OtherInstall", otherInstall, false },
    };
    ManifestFetcherV2 fetcher;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        serve(signedBody(u"2.4.1"_s, row.extra));
        fetchWith(fetcher);
        // GoogleTest evaluates the streamed message only when the assertion fails, so lastError()
        // is dereferenced only when it holds a value.
        ASSERT_FALSE(fetcher.lastError()) << fetcher.lastError()->toStdString();
        EXPECT_EQ(LocalDebugLogger::shared().pendingConsent(), row.awaitsConsent);
        // Being targeted only asks for consent. The logger must not become active before consent
        // is given.
        EXPECT_FALSE(LocalDebugLogger::shared().isActive());
    }
}

TEST_F(FetcherV2, ATargetedInstallationGetsTheNotificationsPaneOncePerRun)
{
    // Exists before the first fetch, so it can record an opening from the start.
    RecordingPreferencesOpener delegate;
    const QByteArray targeted = signedBody(u"2.4.1"_s, targetingThisInstall());
    ManifestFetcherV2 fetcher;
    serve(targeted);
    fetchWith(fetcher);
    EXPECT_TRUE(LocalDebugLogger::shared().pendingConsent());
    EXPECT_TRUE(delegate.openedTabs().isEmpty()) << "the pane opens a moment later, not at once";

    // Ten seconds is only an upper limit. The loop ends as soon as a tab has been opened.
    QDeadlineTimer deadline(10000);
    while (delegate.openedTabs().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(delegate.openedTabs(), QStringList { u"Notifications"_s });

    // A second accepted fetch in the same run does not open it again.
    serve(targeted);
    fetchWith(fetcher);
    // Waits long enough for a delayed second opening to show. The list must still hold exactly one
    // entry.
    spin(1500);
    EXPECT_EQ(delegate.openedTabs(), QStringList { u"Notifications"_s });
}

TEST_F(FetcherV2, NoPaneWhenTheTargetingIsWithdrawnBeforeTheJobRuns)
{
    RecordingPreferencesOpener delegate;
    // Stores the current PIN as the consent before fetching, so the targeted manifest makes the
    // logger active at once instead of leaving it waiting.
    UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
    serve(signedBody(u"2.4.1"_s, targetingThisInstall()));
    ManifestFetcherV2 fetcher;
    fetchWith(fetcher);
    EXPECT_TRUE(LocalDebugLogger::shared().isActive());
    // Withdraws the targeting right after the fetch, before the event loop turns again, so the
    // delayed job finds nothing left to show.
    LocalDebugLogger::shared().applyTargets(std::nullopt);
    spin(1500);
    EXPECT_TRUE(delegate.openedTabs().isEmpty());
}

struct VersionCase {
    const char *name;
    QString a;
    QString b;
    int expected;
    friend void PrintTo(const VersionCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class CompareVersions : public testing::TestWithParam<VersionCase>
{
};

TEST_P(CompareVersions, OrdersPieceByPiece)
{
    const VersionCase &c = GetParam();
    EXPECT_EQ(ManifestFetcherV2::compareVersions(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign, while equal versions give 0 both ways. Each row
    // therefore also tests its mirror image.
    EXPECT_EQ(ManifestFetcherV2::compareVersions(c.b, c.a), -c.expected) << "the order is symmetric";
}

const VersionCase kVersionCases[] = {
    { "TrailingZeroIsEqual", u"1.2"_s, u"1.2.0"_s, 0 },
    { "TenAboveNine", u"1.10"_s, u"1.9"_s, 1 },
    { "BetaBelowRelease", u"2.0-beta"_s, u"2.0"_s, -1 },
    { "DevBelowZero", u"dev"_s, u"0.1"_s, -1 },
    { "DevBelowRelease", u"dev"_s, u"2.4.1"_s, -1 },
    { "EmptyPiecesDropped", u"1..2"_s, u"1.2"_s, 0 },
    { "EmptyIsNone", QString(), u"0.0"_s, 0 },
    { "SignsAllowed", u"+1.-1"_s, u"1.0"_s, -1 },
    { "DigitsOnly", u"1.2a"_s, u"1.0"_s, -1 },
    { "Equal", u"2.4.1"_s, u"2.4.1"_s, 0 },
    { "LongerWins", u"2.4.1.1"_s, u"2.4.1"_s, 1 },
    { "HugePieceIsNotANumber", u"99999999999999999999"_s, u"1"_s, -1 },
};

INSTANTIATE_TEST_SUITE_P(Examples, CompareVersions, testing::ValuesIn(kVersionCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(FetcherV2, UpdateQuestionsFollowTheVersions)
{
    struct Row {
        const char *name;
        QString running;
        QString released;
        std::optional<QString> minimum;
        bool available;
        bool required;
    };
    // An update is required only if one is also available: running 1.0.0 with minimum 2.0.0 gives
    // false when the release is 1.0.0 too, as there is nothing newer to install. A dev build ranks
    // below 0.0.1, so it is both offered and required to update.
    const Row rows[] = {
        { "Current", u"2.4.1"_s, u"2.4.1"_s, u"1.0.0"_s, false, false },
        { "Newer", u"2.0.0"_s, u"2.4.1"_s, u"1.0.0"_s, true, false },
        { "BelowMinimum", u"1.0.0"_s, u"2.4.1"_s, u"2.0.0"_s, true, true },
        { "NoMinimum", u"0.1"_s, u"2.4.1"_s, std::nullopt, true, false },
        { "BelowMinimumButReleaseNotNewer", u"1.0.0"_s, u"1.0.0"_s, u"2.0.0"_s, false, false },
        { "DevBuild", u"dev"_s, u"0.0.1"_s, u"0.0.1"_s, true, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(row.running, m_key));
        QByteArray body = ManifestSigner::body(row.released);
        // Replaces the whole member with its comma, so a row without a minimum drops it and the
        // JSON stays valid. This must come before signing, or the cache would be ignored.
        body.replace("\"min_supported_app_version\": \"1.0.0\",",
            row.minimum ? "\"min_supported_app_version\": \"" + row.minimum->toUtf8() + "\"," : QByteArray());
        writeFile(ManifestFetcherV2::cachePath(), ManifestSigner::sign(body, m_key));
        ManifestFetcherV2 fetcher;
        ASSERT_TRUE(fetcher.manifest());
        EXPECT_EQ(fetcher.updateAvailable(), row.available);
        EXPECT_EQ(fetcher.updateRequired(), row.required);
    }
    // With no cache and no fetch there is no manifest, and both questions answer no.
    QFile::remove(ManifestFetcherV2::cachePath());
    ManifestFetcherV2 none;
    EXPECT_FALSE(none.updateAvailable());
    EXPECT_FALSE(none.updateRequired());
}

} // namespace
