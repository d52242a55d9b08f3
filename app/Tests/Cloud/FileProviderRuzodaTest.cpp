/*
 * Tests the loopback WebDAV server's start and stop: the readiness wait, early failures, the
 * choice of password and port, replacement, the forced kill, logging, the route's preference and
 * file permissions. Most tests make a RuzodaHome, call the shared instance and compare the start's
 * result with the log lines, the connection file and the processes left over. A start begins with
 * a stop, and a stop calls pkill, so the recorded pkill calls tell how many stops have run. Since
 * the instance is shared, each case relies on RuzodaHome's destructor to end its server before the
 * next one begins.
 */
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QRegularExpression>
#include <QSet>

#include "FileProviderFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderLoopback.h"
#include "Cloud/FileProviderRuzoda.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessSignal.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestCa.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// The text says 120s whatever the time scale is, so tests with a shortened wait expect the same
// line; only the port is filled in.
const QString kTimedOut = u"start: serve did not enumerate on port %1 within 120s — caller should fall back to NFS"_s;
mode_t modeOf(const QString &path)
{
    struct stat facts {};
    // lstat looks at the entry itself and does not follow a link. A missing file gives 0, which
    // equals none of the modes the tests expect.
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0)
        return 0;
    return facts.st_mode & 07777;
}

int portOf(const QStringList &serveArgs)
{
    return serveArgs.value(4).mid(QStringLiteral("127.0.0.1:").size()).toInt();
}

QByteArray multistatus(int hrefs)
{
    // With 0 entries this is still a well-formed listing, into which a case can put an entry of
    // its own.
    QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)";
    for (int i = 0; i < hrefs; ++i)
        body += "<d:response><d:href>/" + QByteArray::number(i) + "/</d:href><d:propstat><d:status>HTTP/1.1 200 OK"
                                                                   "</d:status></d:propstat></d:response>";
    return body + "</d:multistatus>";
}

// What stands on the server's port decides the readiness wait: only this start's certificate,
// the right credentials and a listing with an entry count as up.
TEST(FileProviderRuzodaTest, TheReadinessWaitCountsOnlyAPinnedListing)
{
    struct Case {
        const char *name;
        bool ownCertificate;
        LocalHttpServer::Answer answer;
        // The two-minute limit becomes 4.8 s for the waits that run out: still several probes.
        const char *timeScale;
        bool up;
    };
    const QList<LocalHttpServer::Header> xml { { "Content-Type", "application/xml; charset=utf-8" } };
    // The case that comes up has a limit of 120 × 0.25 = 30 s, which costs nothing because the
    // wait ends at the first good answer. The second case shows that a 207 is not enough: its one
    // entry has an empty href.
    const QList<Case> cases {
        { "a listing with the root's entry", true, { .status = 207, .headers = xml, .body = multistatus(1) }, "0.25", true },
        { "one href only", true,
            { .status = 207, .headers = xml,
                .body = multistatus(0).replace("</d:multistatus>", "<d:response><d:href/></d:response></d:multistatus>") },
            "0.04", false },
        { "401 forever", true, { .status = 401, .headers = { { "WWW-Authenticate", "Basic realm=\"x\"" } } }, "0.04", false },
        { "a foreign certificate answering 207", false, { .status = 207, .headers = xml, .body = multistatus(3) }, "0.04", false },
    };
    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuzodaHome home(QString::fromLatin1(c.timeScale));
        home.fakeRclone();
        QFuture<bool> started = ruzoda.startFileProviderRuzoda();
        const QStringList args = home.serveArgs();
        // The exact count also covers the fixed indexes used below: 4 for the address, 6 for the
        // certificate and 8 for the key.
        ASSERT_EQ(args.size(), 35);
        const int port = portOf(args);
        const QByteArray foreignCert = TestCa::shared().serverCertificatePem();
        // With its own certificate the server uses the very files this start wrote, so the
        // handshake succeeds and the answer decides. The foreign one differs from the pinned
        // certificate, so its valid listing must never be reached.
        LocalHttpServer server(c.ownCertificate ? readAll(args[6]) : foreignCert,
            c.ownCertificate ? readAll(args[8]) : TestCa::shared().serverKeyPem(), quint16(port));
        ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
        server.setFallback(c.answer);
        EXPECT_EQ(awaitFuture(started), c.up);

        const nlohmann::json config = home.config();
        ASSERT_TRUE(config.is_object());
        const QString password = QString::fromStdString(config.value("pass", ""));
        const QStringList lines = home.ruzodaLines();
        ASSERT_FALSE(lines.isEmpty());
        QStringList probeLines = lines.filter(QRegularExpression(u"^probe: "_s));
        const QList<LocalHttpServer::Request> requests = server.requests();
        for (const LocalHttpServer::Request &request : requests) {
            EXPECT_EQ(request.method, "PROPFIND");
            EXPECT_EQ(request.path, "/");
            EXPECT_EQ(request.header("Depth"), "1");
            // The password comes from the connection file, so this also proves that the file holds
            // what the server is really asked with.
            EXPECT_EQ(request.header("Authorization"), "Basic " + (u"vl:"_s + password).toUtf8().toBase64());
        }
        if (c.up) {
            // The seconds depend on the machine, so only their form is checked.
            EXPECT_TRUE(QRegularExpression(u"^start: WebDAV serve up \\+ enumerating on 127\\.0\\.0\\.1:%1 after \\d+s \\(read-write, TLS\\)$"_s.arg(port))
                            .match(lines.last())
                            .hasMatch())
                << lines.last().toStdString();
            // The first good listing ends the wait, so there is one request. Attempts made before
            // the test's server was listening reach nobody and must not log a probe line either.
            EXPECT_EQ(requests.size(), 1);
            EXPECT_TRUE(probeLines.isEmpty());
            continue;
        }
        EXPECT_EQ(lines.last(), kTimedOut.arg(port));
        if (c.answer.status == 401) {
            // One line per attempt, each attempt a request.
            EXPECT_GE(requests.size(), 2);
            // Builds as many copies of the line as there were requests: 5 requests need 5 equal
            // lines and nothing else.
            EXPECT_EQ(probeLines, QStringList(requests.size(), u"probe: HTTP 401"_s));
        } else if (!c.ownCertificate) {
            // The handshake is refused before any request is sent.
            EXPECT_TRUE(requests.isEmpty());
            EXPECT_FALSE(probeLines.isEmpty());
            // The refusals are logged, but without an HTTP status, because none was ever received.
            EXPECT_TRUE(probeLines.filter(u"probe: HTTP"_s).isEmpty()) << probeLines.join(u'\n').toStdString();
        } else {
            // A 207 without a usable entry is simply tried again and logs nothing of its own.
            EXPECT_GE(requests.size(), 1);
            EXPECT_TRUE(probeLines.isEmpty()) << probeLines.join(u'\n').toStdString();
        }
        // The timed-out server keeps running until the next stop.
        const qint64 pid = home.servePid();
        EXPECT_TRUE(processAlive(pid));
        ruzoda.stopFileProviderRuzoda();
        EXPECT_FALSE(processAlive(pid));
        // One call comes from the stop at the beginning of the start, the other from the stop just
        // above.
        EXPECT_EQ(home.pkillCalls(), QStringList({ webdavStopCall(), webdavStopCall() }));
    }
}

// Every way a start fails before the wait, and what it leaves.
TEST(FileProviderRuzodaTest, AStartThatFailsEarlyLeavesNothingRunning)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> rclone; // the stand-in's behaviour; none: no rclone at all
        std::optional<QByteArray> openssl; // a stand-in openssl; none: the real one
        bool configAsFolder = false;
        QString line; // the last log line (a prefix for the file error)
        bool serverLaunched = false;
    };
    const QList<Case> cases {
        { "no rclone", std::nullopt, std::nullopt, false, u"start: rclone unavailable"_s, false },
        { "openssl fails", QByteArray(), QByteArray("exit 1"), false, u"start: cert generation failed"_s, false },
        { "openssl cannot be launched", QByteArray(), QByteArray(), false, u"start: cert generation failed"_s, false },
        { "openssl writes no certificate", QByteArray(), QByteArray("exit 0"), false,
            u"start: no app-group container / empty cert"_s, true },
        { "fp-webdav.json is a folder", QByteArray(), std::nullopt, true, u"start: writing app-group config failed: "_s, true },
        // A first launch before any bring-up wrote the combine remote: the real rclone ends at once.
        { "the server exits", std::nullopt, std::nullopt, false, u"start: serve exited (rc=1) — caller should fall back to NFS"_s, true },
    };
    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuzodaHome home;
        const bool realRclone = QString::fromLatin1(c.name) == u"the server exits"_s;
        if (c.rclone) {
            home.fakeRclone(*c.rclone);
        } else if (!realRclone) {
            // Both the candidate list and PATH are emptied, so that an rclone installed on the
            // machine is not found either way.
            PlatformTools::setRcloneCandidatesForTesting(QStringList());
            home.cloud.environment.set("PATH", home.cloud.folder(u"empty-path"_s));
        }
        if (c.openssl) {
            const QString openssl = home.cloud.file(u"bin/openssl"_s);
            if (!c.openssl->isEmpty())
                CloudHome::writeProgram(openssl, *c.openssl);
            PlatformTools::setToolPathForTesting(Tool::Openssl, openssl);
        }
        if (c.configAsFolder) {
            // A folder with something in it stands where the file belongs, so the file cannot be
            // written or put in its place.
            ASSERT_TRUE(QDir().mkpath(home.configPath() + u"/inside"_s));
        }
        // Volume-scale limits: an early end must not wait for them.
        const bool up = awaitFuture(ruzoda.startFileProviderRuzoda());
        EXPECT_FALSE(up);
        const QStringList lines = home.ruzodaLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(c.line)) << lines.last().toStdString();
        // Only a server that ends during the wait has had its connection file written.
        if (!c.configAsFolder) {
            // Left out for the folder case, where the path exists from the set-up.
            EXPECT_EQ(QFileInfo::exists(home.configPath()), realRclone);
        }
        if (c.serverLaunched && !realRclone) {
            // The failed start has already stopped its server: nothing is left to wait for.
            EXPECT_FALSE(processAlive(home.endedServePid()));
            // The second call is the failed start cleaning up after itself.
            EXPECT_EQ(home.pkillCalls(), QStringList({ webdavStopCall(), webdavStopCall() }));
        } else {
            // The stop a start begins with still ran.
            EXPECT_FALSE(QFileInfo::exists(home.cloud.file(u"serve-args"_s)));
            // One call only, also when the real rclone exits on its own: that end brings no
            // further stop.
            EXPECT_EQ(home.pkillCalls(), QStringList { webdavStopCall() });
        }
        if (!c.rclone && !realRclone) {
            // rclone is looked for before any certificate is made, so without it none may appear.
            EXPECT_FALSE(QFileInfo::exists(home.stateFile(u"cert.pem"_s)));
        }
        EXPECT_FALSE(home.realServerPid());
    }
}

TEST(FileProviderRuzodaTest, ThePasswordIsThirtyTwoUrlSafeCharacters)
{
    // 32 characters from an alphabet of 64 hold up to 32 × 6 = 192 bits. None of them is a colon,
    // which separates user and password in the Authorization header.
    const QRegularExpression form(u"^[A-Za-z0-9_-]{32}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const std::optional<QString> password = FileProviderLoopback::makeLoopbackPassword();
        ASSERT_TRUE(password);
        EXPECT_TRUE(form.match(*password).hasMatch()) << password->toStdString();
        seen.insert(*password);
    }
    // With that many possible values a repeat among 500 would point to a broken random source, not
    // to chance.
    EXPECT_EQ(seen.size(), 500);
}

// Where 127.0.0.1 cannot be bound (a network namespace whose loopback has no address) or no
// socket can be opened (no descriptors left), the port comes from the fallback range.
TEST(FileProviderRuzodaTest, WithoutALoopbackToBindThePortIsFromTheFallbackRange)
{
    // Draws 50 ports, since a single one could fall between 30000 and 39999 by luck even without
    // the fallback.
    const auto fromFallback = [] {
        for (int i = 0; i < 50; ++i) {
            const int port = FileProviderLoopback::pickLoopbackPort();
            EXPECT_GE(port, 30000);
            EXPECT_LE(port, 39999);
        }
    };
    // The test plays two parts: the parent starts this same program again in a bare network
    // namespace, and the variable tells the child to check and return instead of starting yet
    // another.
    if (qEnvironmentVariableIsSet("VELMORA_TEST_NO_LOOPBACK_CHILD")) {
        // Makes sure that binding really fails here; otherwise the range check would say nothing
        // about the fallback.
        ASSERT_FALSE(CloudMountManager::freeLoopbackPort());
        fromFallback();
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELMORA_TEST_NO_LOOPBACK_CHILD"_s, u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"/usr/bin/unshare"_s,
        { u"-n"_s, u"/bin/sh"_s, u"-c"_s,
            u"ip link set lo up && ip addr del 127.0.0.1/8 dev lo && exec \"$0\" \"$@\""_s,
            QCoreApplication::applicationFilePath(),
            u"--gtest_filter=FileProviderRuzodaTest.WithoutALoopbackToBindThePortIsFromTheFallbackRange"_s });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    // Only unshare's own failure leads to a skip, which also leaves out the descriptor part below;
    // every other non-zero exit counts as a failure. The merged channels put unshare's error into
    // this output.
    if (child.exitCode() != 0 && output.contains("unshare failed"))
        GTEST_SKIP() << "no network namespaces here: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a filter that matches nothing, say after a rename, could
    // also end with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    // No descriptor left for the socket: every one below the limit is taken.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup gives the lowest free number. If 0 to 6 are open it gives 7, and a limit of 7 then
    // allows just those 0 to 6.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    // Only the soft limit is lowered, so that the process may raise it again afterwards.
    none.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // Until the limit is restored the results are only collected. A failing assertion here would
    // report, or leave the test, while no file can be opened.
    const std::optional<int> free = CloudMountManager::freeLoopbackPort();
    std::vector<int> ports;
    for (int i = 0; i < 50; ++i)
        ports.push_back(FileProviderLoopback::pickLoopbackPort());
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_FALSE(free);
    for (const int port : ports) {
        EXPECT_GE(port, 30000);
        EXPECT_LE(port, 39999);
    }
}

// The real rclone: a second start replaces the first server, its port, password and
// certificate; stop ends the server and one that an earlier run left.
TEST(FileProviderRuzodaTest, AStartReplacesTheServerAndStopEndsLeftovers)
{
    RuzodaHome home;
    home.aliasCombineRemote();
    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    ASSERT_TRUE(awaitFuture(ruzoda.startFileProviderRuzoda())) << home.ruzodaLines().join(u'\n').toStdString();
    // Read now, because the second start writes over the connection file.
    const nlohmann::json first = home.config();
    const std::optional<qint64> firstPid = home.realServerPid();
    ASSERT_TRUE(firstPid);
    ASSERT_TRUE(awaitFuture(ruzoda.startFileProviderRuzoda())) << home.ruzodaLines().join(u'\n').toStdString();
    const nlohmann::json second = home.config();
    // No wait is needed: the second start does not go on until the first server has ended.
    EXPECT_FALSE(processAlive(*firstPid));
    EXPECT_NE(first["pass"], second["pass"]);
    EXPECT_NE(first["certPEM"], second["certPEM"]);
    // The client's copy of the certificate must be the one the new server was started with.
    EXPECT_EQ(QString::fromStdString(second["certPEM"]).toUtf8(), readAll(home.stateFile(u"cert.pem"_s)));
    const int port = second["port"];
    const QByteArray cert = QByteArray::fromStdString(second["certPEM"]);
    // The new certificate is used with the old password, so the connection itself works and the
    // 401 can only be about the password.
    EXPECT_EQ(propfindRoot(port, u"vl"_s, QString::fromStdString(first["pass"]), cert).status, 401);
    const DavAnswer listing = propfindRoot(port, u"vl"_s, QString::fromStdString(second["pass"]), cert);
    EXPECT_EQ(listing.status, 207) << listing.error.toStdString();
    EXPECT_TRUE(listing.body.contains("Home")) << listing.body.toStdString();
    EXPECT_EQ(modeOf(home.stateFile(u"key.pem"_s)), 0600);
    EXPECT_EQ(modeOf(home.configPath()), 0600);

    // A server an earlier run left, not this instance's child.
    const int leftoverPort = FileProviderLoopback::pickLoopbackPort();
    qint64 leftover = 0;
    // Started detached, so the instance holds no process object for it and only pkill's pattern
    // can reach it. The arguments come from the same function a start uses, so the command line
    // has the form the pattern expects.
    ASSERT_TRUE(QProcess::startDetached(u"/usr/bin/rclone"_s,
        FileProviderLoopback::serverArguments(u"VelmoraCloud"_s, leftoverPort, home.stateFile(u"cert.pem"_s),
            home.stateFile(u"key.pem"_s), home.stateFile(u"cache"_s)),
        {}, &leftover));
    // And the server of another installation of this user (its state in another home): not ours
    // to end. Its home lies inside this one, so only the whole path tells the two apart.
    const QString other = home.cloud.folder(u"other home/.velmora/state/fp-webdav"_s);
    ASSERT_TRUE(QFile::copy(home.stateFile(u"cert.pem"_s), other + u"/cert.pem"_s));
    ASSERT_TRUE(QFile::copy(home.stateFile(u"key.pem"_s), other + u"/key.pem"_s));
    qint64 foreign = 0;
    ASSERT_TRUE(QProcess::startDetached(u"/usr/bin/rclone"_s,
        FileProviderLoopback::serverArguments(u"VelmoraCloud"_s, FileProviderLoopback::pickLoopbackPort(),
            other + u"/cert.pem"_s, other + u"/key.pem"_s, other + u"/cache"_s),
        {}, &foreign));
    // Only while it is that server: should the stop end it after all, its pid may go to another
    // test's process.
    struct EndAtExit {
        qint64 pid;
        QString argument;
        ~EndAtExit()
        {
            if (ProcessSignal::ifStillTheOne(
                    pid_t(pid), SIGKILL, [this] { return commandLineOf(pid).contains(argument); }))
                (void)QTest::qWaitFor([this] { return !processAlive(pid); }, 30000);
        }
    } endForeign { foreign, other + u"/cert.pem"_s };
    // Waits until /proc shows the foreign server under its own command line, so that it is there
    // to be spared when the stop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandLineOf(foreign).contains(other + u"/cert.pem"_s); }, 30000));
    // Looked up before the stop, since afterwards there should be nothing left to find.
    const std::optional<qint64> current = home.realServerPid();
    ruzoda.stopFileProviderRuzoda();
    // pkill sends its signal and returns, so the leftover gets time to end. The instance's own
    // server is checked below without a wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(leftover); }, 30000));
    ASSERT_TRUE(current);
    EXPECT_FALSE(processAlive(*current));
    EXPECT_TRUE(processAlive(foreign)) << "another home's server was ended";
    // Three stops in all: one in each of the two starts, and the one above.
    EXPECT_EQ(home.pkillCalls(), QStringList(3, webdavStopCall()));
}

// A server that ignores SIGTERM is killed once the (scaled) 12 seconds are over.
TEST(FileProviderRuzodaTest, StopKillsAServerThatIgnoresTerminate)
{
    // This scale turns 12 s into 0.6 s, and the 120 s readiness wait into 6 s.
    RuzodaHome home(u"0.05"_s);
    // An empty trap makes the shell ignore SIGTERM. Nothing listens on the port, so the start
    // itself runs into its time limit.
    home.fakeRclone("trap '' TERM\nwhile :; do sleep 0.1; done");
    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    EXPECT_FALSE(awaitFuture(ruzoda.startFileProviderRuzoda()));
    const qint64 pid = home.servePid();
    ASSERT_TRUE(processAlive(pid));
    EXPECT_EQ(home.ruzodaLines().last(), kTimedOut.arg(portOf(home.serveArgs())));
    ruzoda.stopFileProviderRuzoda();
    // Checked at once, because the stop must not return before the killed process is gone.
    EXPECT_FALSE(processAlive(pid));
}

// No volume log yet: the lines go to the system log only, and no log file is made.
TEST(FileProviderRuzodaTest, WithoutTheVolumeLogLinesGoToTheSystemLogOnly)
{
    RuzodaHome home;
    // RuzodaHome has just made the log, so it is taken away again before the start.
    ASSERT_TRUE(QFile::remove(CloudMountManager::logFilePath()));
    // A start without rclone fails right after its first steps, which makes it the shortest way to
    // exactly one log line.
    PlatformTools::setRcloneCandidatesForTesting(QStringList());
    home.cloud.environment.set("PATH", home.cloud.folder(u"empty-path"_s));
    SystemLog::Capture capture;
    EXPECT_FALSE(awaitFuture(FileProviderRuzoda::shared().startFileProviderRuzoda()));
    EXPECT_EQ(capture.lines().filter(u"FileProviderRuzoda"_s), QStringList { u"Velmora: FileProviderRuzoda start: rclone unavailable"_s });
    EXPECT_FALSE(QFileInfo::exists(CloudMountManager::logFilePath()));
}

TEST(FileProviderRuzodaTest, TheRouteIsPreferredUnlessSwitchedOffOrWithoutTheExtension)
{
    struct Case {
        const char *name;
        // Three states: without a value the key is removed, which shows that the route is on by
        // default when the extension is there.
        std::optional<bool> key;
        bool extension;
        bool preferred;
    };
    const QList<Case> cases {
        { "key absent, extension present", std::nullopt, true, true },
        { "key false, extension present", false, true, false },
        { "key true, no extension", true, false, false },
        { "key true, extension present", true, true, true },
    };
    // The bundle path belongs to the whole process, so each case puts it back for the tests that
    // follow.
    const QString bundleBefore = PlatformPaths::bundlePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuzodaHome home;
        const QString bundle = home.cloud.folder(u"Velmora.app"_s);
        PlatformPaths::setBundlePath(bundle);
        if (c.extension) {
            // pluginsPath() is asked only after the bundle path was set. The folders alone stand
            // for the extension: the preference does not depend on a program inside them.
            ASSERT_TRUE(QDir().mkpath(PlatformPaths::pluginsPath() + u"/VelmoraFileProvider.appex/Contents/MacOS"_s));
        }
        const QString key = QString::fromUtf16(FileProviderRuzoda::kPreferenceKey);
        if (c.key)
            UserDefaults::shared().setValue(key, *c.key);
        else
            UserDefaults::shared().remove(key);
        EXPECT_EQ(FileProviderRuzoda::isFileProviderPreferred(), c.preferred);
        PlatformPaths::setBundlePath(bundleBefore);
    }
}

// Neither the key nor the connection file (which holds the password) is ever readable by
// another user, even where an older run left the folders open: a reader polls them as the
// unprivileged user through repeated starts.
TEST(FileProviderRuzodaTest, AnotherUserNeverOpensTheKeyOrTheConnectionFile)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    RuzodaHome home;
    home.aliasCombineRemote();
    // Everything up to the two folders is open to the reader, the folders themselves too.
    const QString group = PlatformPaths::appGroupFolder();
    // Both folders are made before the first start, so that the start meets existing ones with
    // open permissions instead of making its own.
    ASSERT_TRUE(QDir().mkpath(group));
    ASSERT_TRUE(QDir().mkpath(home.stateFile({})));
    for (QString folder : { group, home.stateFile({}) }) {
        // Climbs from each folder up to the home, opening every level, and ends once the path lies
        // outside it. cleanPath drops the trailing slash first; with it, path() would return the
        // same folder and not its parent.
        while (folder.startsWith(home.cloud.home.path())) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0) << folder.toStdString();
            folder = QFileInfo(QDir::cleanPath(folder)).path();
        }
    }
    // The control lies one level above fp-webdav, so it stays readable when the start closes that
    // folder. It shows that the reader could reach this far.
    const QString control = home.cloud.file(u".velmora/state/readable.txt"_s);
    ASSERT_TRUE(CloudHome::writeFile(control, "open to all"));
    ::chmod(QFile::encodeName(control).constData(), 0644);

    TestUser::Home readerHome(user);
    ASSERT_TRUE(readerHome.isValid());
    const QString stop = readerHome.file(u"stop"_s);
    QProcess reader;
    QProcessEnvironment extra;
    extra.insert(u"KEY"_s, home.stateFile(u"key.pem"_s));
    extra.insert(u"JSON"_s, home.configPath());
    extra.insert(u"CONTROL"_s, control);
    extra.insert(u"STOP"_s, stop);
    user.prepare(reader, readerHome, extra);
    reader.setProcessChannelMode(QProcess::MergedChannels);
    // "true < file" opens the file without reading it, so one successful open is enough to count.
    // A redirection that fails on a special built-in such as ":" may end the shell, while with
    // true only the condition fails. Error output is dropped, as refusals are the normal case.
    reader.start(u"/bin/sh"_s,
        { u"-c"_s,
            u"exec 2>/dev/null; n=0; c=0; k=0; j=0; while [ ! -e \"$STOP\" ]; do "
            "if true < \"$KEY\"; then k=$((k+1)); fi; "
            "if true < \"$JSON\"; then j=$((j+1)); fi; "
            "if true < \"$CONTROL\"; then c=$((c+1)); fi; n=$((n+1)); done; "
            "echo \"rounds $n control $c key $k json $j\""_s });
    ASSERT_TRUE(reader.waitForStarted(60000));

    FileProviderRuzoda &ruzoda = FileProviderRuzoda::shared();
    // Each start writes the key and the connection file anew, so three starts give the reader
    // several chances to catch a moment of wider permissions.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(awaitFuture(ruzoda.startFileProviderRuzoda())) << home.ruzodaLines().join(u'\n').toStdString();
        // The folders were 0755 before the first start, so 0700 shows that a start narrows
        // existing folders too.
        EXPECT_EQ(modeOf(home.stateFile({})), 0700);
        EXPECT_EQ(modeOf(group), 0700);
        EXPECT_EQ(modeOf(home.stateFile(u"key.pem"_s)), 0600);
        EXPECT_EQ(modeOf(home.configPath()), 0600);
    }
    ruzoda.stopFileProviderRuzoda();
    // The reader ends its loop and prints its counts when this file appears, so it goes on polling
    // through the last stop.
    ASSERT_TRUE(CloudHome::writeFile(stop, ""));
    reader.waitForFinished(60000);
    // The state is checked instead of the wait's return value, which is also false when the reader
    // had already ended.
    ASSERT_EQ(reader.state(), QProcess::NotRunning);
    const QString output = QString::fromUtf8(reader.readAll());
    const QRegularExpressionMatch counts
        = QRegularExpression(u"rounds (\\d+) control (\\d+) key (\\d+) json (\\d+)"_s).match(output);
    ASSERT_TRUE(counts.hasMatch()) << output.toStdString();
    EXPECT_GT(counts.captured(1).toInt(), 0);
    // The control must open in every round; otherwise the zeros below could merely mean that the
    // reader was shut out of the home.
    EXPECT_EQ(counts.captured(2), counts.captured(1)) << "the reader could not reach the home at all";
    EXPECT_EQ(counts.captured(3), u"0"_s) << "key.pem was opened";
    EXPECT_EQ(counts.captured(4), u"0"_s) << "fp-webdav.json was opened";
}

} // namespace
