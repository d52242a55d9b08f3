/*
 * Runs the splash against two local HTTPS servers that stand for the primary and the fallback
 * service, and checks how cache age, answers, a slow audit and quitting decide its outcome. The
 * fixture shortens the waits and redirects the service addresses through the environment, so a
 * test prepares cache and servers first and then calls runSplash(), which returns once a callback
 * has counted. Results are read from the counters, the view model, the checklist row, the captured
 * log and the cache file. The view tests leave the network out and change the two models by hand.
 */
#include "AppShell/Views/SplashWindow.h"

#include <chrono>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Foundation/AppVersion.h"
#include "AppShell/GatePresses.h"
#include "Foundation/ServiceStartupModel.h"
#include "AppShell/SplashManifestFetch.h"
#include "AppShell/SplashViewModel.h"
#include "AppShell/Views/SplashView.h"
#include "Foundation/PermissionAudit.h"
#include "Platform/SystemLog.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Updates/ManifestSignature.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Status = SplashViewModel::Status;
using RowStatus = ServiceStartupModel::Status;

namespace
{

constexpr int kSplashWindowWaitMs = 30000;

// Builds a manifest that passes the signature check. The signature covers the canonical text of
// the body without the signature member, which is then appended as the last one. `"version": 2`
// thus becomes an object with "version" and "signature". Pass the members without the outer
// braces, and at least one, since the comma before "signature" is always written.
QByteArray signedBody(const QByteArray &members)
{
    const QByteArray unsignedBody = "{" + members + "}";
    const std::optional<std::string> canonical = ManifestSignature::canonicalText(unsignedBody);
    const QString signature = ManifestSignature::hmacSHA256Hex(
        ManifestSignature::manifestSigningKey(), QString::fromStdString(canonical.value_or("")));
    return "{" + members + ", \"signature\": \"" + signature.toLatin1() + "\"}";
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing with a non-empty body also fails
    // when the cache is missing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every wait of the splash at a tenth: 10 s is 1 s, the watchdog 2.5 s.
class SplashWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
        // Lets the client accept the certificates of the local HTTPS servers; without it their
        // answers would fail in the TLS handshake.
        m_env.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // The servers are members and exist before SetUp() runs, so their addresses can be read
        // here.
        pointAt(m_primary.baseUrl().toString(), m_fallback.baseUrl().toString());
    }

    void pointAt(const QString &primary, const QString &fallback)
    {
        m_env.set("VELMORA_TEST_URL_serviceBaseURL", primary);
        m_env.set("VELMORA_TEST_URL_serviceFallbackBaseURL", fallback);
    }

    // Writes the cache file and then dates it back, in that order, because writing sets the
    // modification time to now. An age of 12h dates it 43200 seconds ago; a negative age such as
    // -2h puts it 7200 seconds into the future.
    void writeCache(const QByteArray &body, std::chrono::seconds age)
    {
        const QString path = SplashManifestFetch::cachePath();
        writeFile(path, body);
        QFile file(path);
        // ReadWrite keeps the content just written, whereas WriteOnly alone would truncate the
        // file. The file has to be open for setFileTime() to work.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-age.count()), QFileDevice::FileModificationTime));
    }

    // Shows the splash and waits until it completes or asks to quit.
    void runSplash()
    {
        SplashWindow::show([this] { ++m_completions; }, [this] { ++m_terminations; }, &m_model);
        m_splash = SplashWindow::current();
        // A failed ASSERT leaves only this helper, not the test. After a timeout the caller
        // carries on, and its own checks of the counters report the failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_completions + m_terminations > 0; }, kSplashWindowWaitMs));
    }

    // Returns a copy of the manifest's row, or nothing while the checklist has none; callers must
    // make sure there is one before they read through it.
    std::optional<ServiceStartupModel::Row> manifestRow() const
    {
        for (const ServiceStartupModel::Row &row : m_model.rows()) {
            if (row.service == ServiceStartupModel::Service::Manifest)
                return row;
        }
        return std::nullopt;
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    LocalHttpServer m_primary { LocalHttpServer::Scheme::Https };
    LocalHttpServer m_fallback { LocalHttpServer::Scheme::Https };
    ServiceStartupModel m_model;
    SystemLog::Capture m_log;
    // Turns null if the splash is deleted. Tests read its view model after completion, so they
    // count on the object outlasting its dismissal.
    QPointer<SplashWindow> m_splash;
    // Counters instead of flags, so that a callback running twice shows up as 2.
    int m_completions = 0;
    int m_terminations = 0;
};

struct CacheCase {
    const char *name;
    std::chrono::seconds age;

    // GoogleTest finds this by argument lookup and prints the case's name instead of its raw
    // bytes.
    friend void PrintTo(const CacheCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// SplashWindowTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FreshCacheTest : public SplashWindowTest, public ::testing::WithParamInterface<CacheCase>
{
};

TEST_P(FreshCacheTest, SkipsTheNetworkAndEndsReady)
{
    // This body has no signature, yet the test expects it to be used: what matters for a file
    // already in the cache is its age.
    writeCache("{\"cached\": true}", GetParam().age);
    runSplash();
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_primary.requestCount() + m_fallback.requestCount(), 0);
    EXPECT_EQ(m_splash->viewModel().status(), Status::Ready);
    EXPECT_TRUE(m_log.contains(u"— skipping network entirely"_s));
    ASSERT_TRUE(manifestRow());
    EXPECT_EQ(manifestRow()->status, RowStatus::Ok);
    EXPECT_FALSE(m_splash->window()->isVisible());
}

// Together with the 12h case below, the first entry pins the limit: 11:59 is fresh and 12:00 is
// stale. A file dated in the future has a negative age and is expected to count as fresh.
const CacheCase kFreshCases[] = {
    { "ElevenHours59", 11h + 59min },
    { "DatedInTheFuture", -2h },
};

INSTANTIATE_TEST_SUITE_P(
    Cache, FreshCacheTest, ::testing::ValuesIn(kFreshCases), [](const ::testing::TestParamInfo<CacheCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(SplashWindowTest, StaleCachePrimary503ThenFallbackCachesTheBody)
{
    // Exactly the limit, which must already count as stale.
    writeCache("{\"old\": true}", 12h);
    const QByteArray body = signedBody(R"("version": 2, "min_supported": "1.0.0")");
    m_primary.enqueue({ .status = 503 });
    m_fallback.enqueue({ .status = 200, .headers = { { "Content-Type", "application/json" } }, .body = body });
    runSplash();
    EXPECT_EQ(m_completions, 1);
    // A second may tick over between dating the file and reading its age, so both 43200 (12 ×
    // 3600) and 43201 are accepted.
    EXPECT_TRUE(m_log.contains(u"Splash: cache STALE (age 43200s) — opportunistic refresh inside 5s"_s)
        || m_log.contains(u"Splash: cache STALE (age 43201s)"_s));
    EXPECT_TRUE(m_log.contains(u"Splash: manifest fetch 127.0.0.1 returned HTTP 503"_s));
    EXPECT_TRUE(m_log.contains(u"Splash: primary manifest fetch failed; trying fallback…"_s));
    EXPECT_TRUE(m_log.contains(u"Splash: manifest cached to "_s + SplashManifestFetch::cachePath()));
    EXPECT_TRUE(m_log.contains(u"Splash: stale-cache refresh outcome = fetched (proceeding either way)"_s));
    // The cache must hold the fallback's answer byte for byte, signature included, not a
    // re-written form of it.
    EXPECT_EQ(readAll(SplashManifestFetch::cachePath()), body);
    // Headers of the start-up download: no fingerprint.
    ASSERT_EQ(m_primary.requestCount(), 1);
    // The count checked above makes front() valid and also shows that the primary was not asked
    // again after its 503.
    const LocalHttpServer::Request request = m_primary.requests().front();
    EXPECT_EQ(request.path, "/manifest.json");
    EXPECT_EQ(request.header("User-Agent"), (u"Velmora/"_s + AppVersion::currentAppVersion()).toUtf8());
    EXPECT_EQ(request.header("X-VL-Version"), AppVersion::currentAppVersion().toUtf8());
    EXPECT_FALSE(request.hasHeader("X-VL-Fingerprint"));
}

TEST_F(SplashWindowTest, StaleCacheWithSilentServiceEndsReadyAndKeepsTheFile)
{
    writeCache("{\"old\": true}", 13h);
    // The servers take the request but never answer, which tests the splash's own time limits; a
    // stopped server would fail at once.
    m_primary.setFallback({ .hang = true });
    m_fallback.setFallback({ .hang = true });
    runSplash();
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_splash->viewModel().status(), Status::Ready);
    // A refresh behind a stale cache gets 5 seconds in all and ends as timedOut. In the
    // first-install flow the same silence ends as failed, because there both requests run into
    // their own limit.
    EXPECT_TRUE(m_log.contains(u"Splash: stale-cache refresh outcome = timedOut (proceeding either way)"_s));
    // A stale file outlives a failed refresh and is still good enough for Ready; the Offline
    // outcomes in this suite start without a cache.
    EXPECT_EQ(readAll(SplashManifestFetch::cachePath()), "{\"old\": true}");
    EXPECT_EQ(manifestRow()->status, RowStatus::Ok);
}

struct FirstLaunchCase {
    const char *name;
    // Answers of the primary and the fallback; none queued: the server is stopped.
    std::optional<LocalHttpServer::Answer> primary;
    std::optional<LocalHttpServer::Answer> fallback;
    Status status;
    bool cached;
    // Searched for within the captured log, so a fragment such as "failed the signature check"
    // will do.
    QStringList logLines;

    friend void PrintTo(const FirstLaunchCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class FirstLaunchTest : public SplashWindowTest, public ::testing::WithParamInterface<FirstLaunchCase>
{
};

TEST_P(FirstLaunchTest, WaitsTheMinimumAndEndsByTheRace)
{
    const FirstLaunchCase &c = GetParam();
    // A missing answer stops the server, so connections are refused at once; that differs from an
    // answer that hangs.
    if (c.primary)
        m_primary.setFallback(*c.primary);
    else
        m_primary.stop();
    if (c.fallback)
        m_fallback.setFallback(*c.fallback);
    else
        m_fallback.stop();
    runSplash();
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(m_splash->viewModel().status(), c.status);
    EXPECT_TRUE(m_log.contains(u"Splash: NO cache present — running first-install splash flow"_s));
    // The log names the unscaled length: the 10.0s stands for one second of real time in this
    // fixture.
    EXPECT_TRUE(m_log.contains(u"Splash: minimum-display window elapsed (10.0s)"_s));
    for (const QString &line : c.logLines)
        EXPECT_TRUE(m_log.contains(line)) << line.toStdString() << "\n" << m_log.lines().join(u'\n').toStdString();
    // A rejected body must leave no file behind, or the next launch would find it and take it for
    // a cache.
    EXPECT_EQ(QFile::exists(SplashManifestFetch::cachePath()), c.cached);
    ASSERT_TRUE(manifestRow());
    if (c.status == Status::Ready) {
        EXPECT_EQ(manifestRow()->status, RowStatus::Ok);
    } else {
        EXPECT_EQ(manifestRow()->status, RowStatus::Warn);
        EXPECT_EQ(manifestRow()->detail, u"Using cached / bundled config"_s);
    }
}

// Must stay above the table, which copies it: globals in one source file are initialised in order
// of definition. signedBody() therefore already runs before main().
const LocalHttpServer::Answer kSigned { .status = 200, .body = signedBody(R"("version": 2)") };

// The cases show that status 200 is not enough: the body must parse, be an object and carry a
// valid signature. In "EndlessDrip" 100000 bytes at one per 50 ms would take 5000 seconds. The
// steady bytes keep the request from falling silent, so the 7-second cut ends it; at a tenth that
// is 0.7 seconds, or about 14 bytes.
const FirstLaunchCase kFirstLaunchCases[] = {
    { "AnswersAtOnce",
        kSigned,
        std::nullopt,
        Status::Ready,
        true,
        { u"Splash: first-install race outcome = fetched"_s } },
    { "NoNetwork",
        std::nullopt,
        std::nullopt,
        Status::Offline,
        false,
        { u"Splash: both primary and fallback failed; offline state will be shown."_s,
            u"Splash: first-install race outcome = failed"_s } },
    { "JsonArray",
        LocalHttpServer::Answer { .status = 200, .body = "[1, 2]" },
        LocalHttpServer::Answer { .status = 200, .body = "[1, 2]" },
        Status::Offline,
        false,
        { u"Splash: manifest from 127.0.0.1 parsed but wasn't a JSON object"_s } },
    { "Html",
        LocalHttpServer::Answer { .status = 200, .body = "<html>maintenance</html>" },
        std::nullopt,
        Status::Offline,
        false,
        { u"Splash: manifest fetch/parse failed for 127.0.0.1: "_s } },
    { "WrongSignature",
        LocalHttpServer::Answer { .status = 200, .body = R"({"version": 2, "signature": "00ff"})" },
        LocalHttpServer::Answer { .status = 200, .body = R"({"version": 2})" },
        Status::Offline,
        false,
        { u"failed the signature check"_s } },
    { "HangsTwice",
        LocalHttpServer::Answer { .hang = true },
        LocalHttpServer::Answer { .hang = true },
        Status::Offline,
        false,
        // The session's 5-second request limit ends a silent request before the 7-second cut.
        { u"Splash: manifest fetch/parse failed for 127.0.0.1: "_s,
            u"Splash: both primary and fallback failed; offline state will be shown."_s,
            u"Splash: first-install race outcome = failed"_s } },
    { "EndlessDrip",
        LocalHttpServer::Answer {
            .status = 200, .body = QByteArray(100000, ' '), .dripBytes = 1, .dripInterval = 50ms },
        std::nullopt,
        Status::Offline,
        false,
        { u"Splash: primary manifest fetch hit per-call hard timeout (7.0s)"_s } },
};

INSTANTIATE_TEST_SUITE_P(Network,
    FirstLaunchTest,
    ::testing::ValuesIn(kFirstLaunchCases),
    [](const ::testing::TestParamInfo<FirstLaunchCase> &info) { return std::string(info.param.name); });

// A later launch (legal accepted, the service installed) whose cache is missing, because no
// fetch has ever succeeded offline, is no first install: it keeps the splash for the later
// launch's time, not the first install's minimum, whatever the network does; a manifest that
// does come is still cached for the next launch.
struct LaterLaunchCase {
    const char *name;
    // True lets the primary serve a signed manifest; false stops both servers.
    bool network;

    friend void PrintTo(const LaterLaunchCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class LaterLaunchTest : public SplashWindowTest, public ::testing::WithParamInterface<LaterLaunchCase>
{
};

TEST_P(LaterLaunchTest, NoCacheOnALaterLaunchKeepsTheLaterLaunchTime)
{
    // This and the installed scripts are what set the test apart from FirstLaunchTest, whose cases
    // also begin without a cache. Both must be in place before the splash is shown.
    GatePresses::setLegalAccepted(true);
    installBundledScripts(m_home.path());
    if (GetParam().network) {
        m_primary.setFallback(LocalHttpServer::Answer { .status = 200, .body = signedBody(R"("version": 2)") });
    } else {
        m_primary.stop();
        m_fallback.stop();
    }
    // Started before the splash is shown, so the measured time can exceed the splash's own but
    // never fall short of it, which suits a lower bound.
    QElapsedTimer shown;
    shown.start();
    runSplash();
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_terminations, 0);
    EXPECT_FALSE(m_log.contains(u"Splash: NO cache present — running first-install splash flow"_s));
    EXPECT_FALSE(m_log.contains(u"Splash: minimum-display window elapsed (10.0s)"_s));
    EXPECT_TRUE(m_log.contains(u"Splash: NO cache on a later launch — refreshing behind a 5s splash"_s))
        << m_log.lines().join(u'\n').toStdString();
    EXPECT_EQ(m_splash->viewModel().status(), GetParam().network ? Status::Ready : Status::Offline);
    // The later launch's 5 seconds, at the tests' tenth.
    EXPECT_GE(shown.elapsed(), 500);
    // Waited for and not checked at once, because the end of the splash does not promise that the
    // file has been written.
    if (GetParam().network)
        EXPECT_TRUE(
            QTest::qWaitFor([] { return QFile::exists(SplashManifestFetch::cachePath()); }, kSplashWindowWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Network,
    LaterLaunchTest,
    ::testing::Values(LaterLaunchCase { "Offline", false }, LaterLaunchCase { "ServiceAnswers", true }),
    [](const ::testing::TestParamInfo<LaterLaunchCase> &info) { return std::string(info.param.name); });

TEST_F(SplashWindowTest, FailingSignatureNeverReplacesTheCache)
{
    // Old enough to make the splash ask the network; with a fresh cache no answer would be fetched
    // and the test would prove nothing.
    writeCache("{\"old\": true}", 20h);
    // The primary sends a wrong signature and the fallback none at all, so both kinds of rejection
    // are covered in one run.
    m_primary.setFallback({ .status = 200, .body = R"({"version": 3, "signature": "abc"})" });
    m_fallback.setFallback({ .status = 200, .body = R"({"version": 3})" });
    runSplash();
    EXPECT_EQ(readAll(SplashManifestFetch::cachePath()), "{\"old\": true}");
}

TEST_F(SplashWindowTest, WatchdogDismissesAfterASlowAudit)
{
    // Gives the audit a file for the hook below to recognise by its name, so the delay happens at
    // that path alone.
    writeFile(m_home.file(u".velmora/state/slow"_s), "x");
    // An audit of 30 s (3 s at this scale) holds the main thread past the watchdog.
    PermissionAudit::setBeforeChangeHook([](const QString &path) {
        if (path.endsWith(u"/slow"_s))
            std::this_thread::sleep_for(3s);
    });
    m_primary.stop();
    m_fallback.stop();
    runSplash();
    // The hook is static and would slow down later tests. This line is reached even if runSplash()
    // times out, because its ASSERT returns only from the helper.
    PermissionAudit::setBeforeChangeHook({});
    EXPECT_EQ(m_completions, 1);
    // The watchdog has to act while the main thread is asleep: at 2.5 seconds it fires half a
    // second before the 3-second sleep ends, so it cannot depend on that thread's event loop.
    EXPECT_TRUE(m_log.contains(u"Splash: GCD absolute watchdog fired (25.0s) — forcing dismiss"_s));
    EXPECT_EQ(manifestRow()->detail, u"Using cached / bundled config"_s);
    // The launch sequence goes on and its own dismissal only logs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_log.contains(u"Splash: dismiss() called again — ignoring"_s); }, kSplashWindowWaitMs));
    // Checked again after the late dismissal has been logged, to show that it did not run the
    // completion a second time.
    EXPECT_EQ(m_completions, 1);
}

enum class Quit { CancelButton, EscapeKey, CloseButton };

class SplashQuitTest : public SplashWindowTest, public ::testing::WithParamInterface<Quit>
{
};

TEST_P(SplashQuitTest, QuitsWithoutTheCompletion)
{
    m_primary.stop();
    m_fallback.stop();
    // runSplash() would wait for an end that only the action below brings about, so the splash is
    // shown directly.
    SplashWindow::show([this] { ++m_completions; }, [this] { ++m_terminations; }, &m_model);
    SplashWindow *splash = SplashWindow::current();
    ASSERT_NE(splash, nullptr);
    QWidget *window = splash->window();
    // The splash must be on screen before it gets the click or the key.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    switch (GetParam()) {
    case Quit::CancelButton:
        QTest::mouseClick(splash->view()->cancelButton(), Qt::LeftButton);
        break;
    case Quit::EscapeKey:
        // To the card, which holds the focus while the splash is key.
        EXPECT_EQ(window->focusWidget(), splash->view());
        QTest::keyClick(splash->view(), Qt::Key_Escape);
        break;
    case Quit::CloseButton:
        window->close();
        break;
    }
    // Checked without a wait: the termination callback has to run within the click, the key press
    // or the close itself.
    EXPECT_EQ(m_terminations, 1);
    EXPECT_EQ(m_completions, 0);
    // Passes when there is no manifest row or it is still Starting. Ok or Warn would mean that
    // quitting had been recorded like a normal dismissal.
    EXPECT_FALSE(manifestRow() && manifestRow()->status != RowStatus::Starting);
    // Nothing about the splash is recorded while the application ends.
    splash->deleteLater();
}

INSTANTIATE_TEST_SUITE_P(Ways,
    SplashQuitTest,
    ::testing::Values(Quit::CancelButton, Quit::EscapeKey, Quit::CloseButton),
    [](const ::testing::TestParamInfo<Quit> &info) {
        switch (info.param) {
        case Quit::CancelButton:
            return std::string("Cancel");
        case Quit::EscapeKey:
            return std::string("Escape");
        case Quit::CloseButton:
            return std::string("Close");
        }
        // Reached only by a value outside the enumerators; it gives the lambda a result on every
        // path.
        return std::string();
    });

TEST_F(SplashWindowTest, DismissTwiceCompletesOnce)
{
    // Built on the stack and not through show(), so the test owns it and dismisses it before any
    // manifest result exists. That is why the row reads "Skipped" below, where quitting records
    // nothing.
    SplashWindow splash([this] { ++m_completions; }, [this] { ++m_terminations; }, m_model);
    splash.dismiss();
    splash.dismiss();
    EXPECT_EQ(m_completions, 1);
    EXPECT_TRUE(m_log.contains(u"Splash: dismiss() called again — ignoring"_s));
    EXPECT_EQ(manifestRow()->detail, u"Skipped — splash dismissed early"_s);
}

// ---- The view ----

class SplashViewTest : public ::testing::Test
{
protected:
    // Fixture members outlive the views that the tests create as locals; this matters because a
    // view keeps following both models after its construction.
    ServiceStartupModel m_model;
    SplashViewModel m_viewModel;
};

TEST_F(SplashViewTest, OnlyTheNewestRowAndNotWhileAuditing)
{
    SplashView view(m_viewModel, m_model);
    EXPECT_EQ(view.checklistText(), QString()) << "an empty checklist shows no line";
    m_model.begin(ServiceStartupModel::Service::Config);
    // set() without an earlier begin() also adds the row, which makes Manifest the newest one once
    // the audit is over.
    m_model.set(ServiceStartupModel::Service::Manifest, RowStatus::Starting, u""_s);
    EXPECT_EQ(view.checklistText(), QString()) << "no line while auditing";
    m_viewModel.setStatus(Status::Fetching);
    EXPECT_EQ(view.checklistText(), u"Manifest"_s) << "an empty detail shows the title alone";
    m_model.begin(ServiceStartupModel::Service::Daemon);
    EXPECT_EQ(view.checklistText(), u"Background service"_s);
    // Manifest was added before Daemon, so its change must not bring it back: the line follows the
    // order in which rows were added, not the latest update.
    m_model.set(ServiceStartupModel::Service::Manifest, RowStatus::Ok);
    EXPECT_EQ(view.checklistText(), u"Background service"_s) << "an earlier row changing shows nothing";
    // A change to the newest row does show, with title and detail joined by a dash.
    m_model.set(ServiceStartupModel::Service::Daemon, RowStatus::Warn, u"load rc=5; SelfHealAudit will retry"_s);
    EXPECT_EQ(view.checklistText(), u"Background service — load rc=5; SelfHealAudit will retry"_s);
    EXPECT_TRUE(view.isSpinning());
}

TEST_F(SplashViewTest, StageTextsAndOfflineLink)
{
    SplashView view(m_viewModel, m_model);
    EXPECT_EQ(view.headingText(), u"Securing local files"_s);
    m_viewModel.setAuditSummary(u"2 of 9 tightened"_s);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(view.stageLines(), (QStringList { u"Auditing permissions on ~/.velmora"_s, u"2 of 9 tightened"_s }));
    m_viewModel.setStatus(Status::Ready);
    EXPECT_EQ(view.headingText(), u"You're all set"_s);
    EXPECT_EQ(view.stageLines(), QStringList { u"Opening Velmora…"_s });
    // isHidden() is used because this view is never shown: isVisible() would be false for its
    // children in every state, while isHidden() tells whether the link itself was hidden.
    EXPECT_TRUE(view.supportLink()->isHidden());
    m_viewModel.setStatus(Status::Offline);
    EXPECT_EQ(view.headingText(), u"Working offline"_s);
    EXPECT_FALSE(view.supportLink()->isHidden());
    EXPECT_EQ(view.supportLink()->toolTip(), u"Open the Velmora support page in your browser"_s);
    EXPECT_TRUE(view.supportLink()->text().contains(SplashView::supportPageURL().host() + u"/support"_s));
    EXPECT_EQ(SplashView::supportPageURL().scheme(), u"https"_s);
    EXPECT_EQ(view.size(), QSize(520, 400));
}

// The four stages as a user sees them, kept under the build tree for review.
TEST_F(SplashViewTest, ScreenshotsOfTheFourStages)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    QWidget window;
    window.setWindowTitle(u"Velmora"_s);
    // Declared after its parent so that it is destroyed first and leaves the parent's child list.
    // In the other order the window would delete a view that lives on the stack.
    SplashView view(m_viewModel, m_model, &window);
    window.setFixedSize(520, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shoot = [&](const char *name) {
        // Lets pending layout and text updates happen before the picture is taken, so that it
        // shows the stage just set.
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        // The picture is measured in device pixels: at a ratio of 2 it must be 1040 × 800.
        EXPECT_EQ(image.size(), QSize(520, 400) * window.devicePixelRatio());
        EXPECT_TRUE(image.save(folder + u"/splash-"_s + QLatin1String(name) + u".png"_s));
    };
    m_viewModel.setAuditSummary(u"0 of 12 tightened"_s);
    shoot("1-auditing");
    m_model.begin(ServiceStartupModel::Service::Config);
    m_model.set(ServiceStartupModel::Service::Config, RowStatus::Ok);
    m_model.begin(ServiceStartupModel::Service::Nvme);
    m_model.set(ServiceStartupModel::Service::Nvme, RowStatus::Warn, u"Drive not connected"_s);
    m_viewModel.setStatus(Status::Fetching);
    shoot("2-fetching");
    m_model.begin(ServiceStartupModel::Service::Manifest);
    m_model.set(ServiceStartupModel::Service::Manifest, RowStatus::Ok);
    m_viewModel.setStatus(Status::Ready);
    shoot("3-ready");
    // The row turns from Ok to Warn before the status changes, so the offline picture shows the
    // fallback detail and not the finished row of the stage before.
    m_model.set(ServiceStartupModel::Service::Manifest, RowStatus::Warn, u"Using cached / bundled config"_s);
    m_viewModel.setStatus(Status::Offline);
    shoot("4-offline");
}

} // namespace
