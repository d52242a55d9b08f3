/*
 * Runs the updater end to end against a local HTTPS server, faked system tools and a temporary
 * home, and checks what a user or the helper script would see. A fixture redirects process-wide
 * settings (bundle path, quit request, environment), and the tests then start an update and spin
 * the event loop until the phase is Done or Failed. Published phases, server requests, recorded
 * tool calls and the launched script are then compared with the expected ones. State on disk
 * outlives a single updater, so table-driven tests clear what their checks depend on before the
 * next case.
 */
#include "Updates/AutoUpdater.h"

#include <functional>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "FakeUpdateTools.h"
#include "Foundation/Relauncher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FileChecks::contentOf;
using FileChecks::modeOf;
using Kind = AutoUpdater::Phase::Kind;
using Answer = LocalHttpServer::Answer;

namespace
{

// An upper bound in milliseconds, not a delay: the waits return as soon as their condition holds,
// so a slow machine gets two minutes while a passing run pays nothing.
constexpr int kLongWaitMs = 120000;

// Looked up in the captured log by its exact text, so rewording the updater's line means changing
// it here too.
const QString kAdHocLine
    = u"AutoUpdater: running app is ad-hoc signed; skipping spctl --assess (SHA-256 already verified)"_s;
const QString kNotarization = u"Apple notarization check failed on the downloaded file. macOS Gatekeeper wouldn't "
                              "accept this DMG. Try again, or use 'Open download in browser' to grab a fresh copy."_s;
// What codesign prints for a build with a certificate chain. The Authority lines set it apart from
// the "Signature=adhoc" output that some cases use.
const QByteArray kSigned = "Executable=/Applications/Velmora.app/Contents/MacOS/Velmora\n"
                           "Authority=Velmora Release\nAuthority=Velmora Root CA\n";

// Chains the SHA-256 digests of "0", "1", "2" and so on until 600 KiB are reached: 614400 / 32 =
// 19200 rounds, with no overshoot. The content is the same on every call, so digests match between
// calls, and no stretch repeats, so a part written at the wrong offset changes the digest.
QByteArray imageBytes()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 600 * 1024; ++i)
        bytes += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
    return bytes;
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Rebuilds the updater's message with both digests cut to 12 characters. left() returns a shorter
// string whole, so "abc" gives "Expected abc…" and an empty digest gives just "…".
QString verificationMessage(const QString &expected, const QString &got)
{
    return u"Verification failed — the downloaded file's signature doesn't match the manifest. Your network may be "
           "modifying the download. (Expected "_s
        + expected.left(12) + u"…, got "_s + got.left(12) + u"…)"_s;
}

// A HOME whose applications folder holds the running Velmora.app, the update tools faked,
// the helper's launch recorded instead of run, and the service on a local HTTPS server.
class Updater : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a missing CA or a server that
    // isn't listening is reported once instead of as a puzzling download error. The environment is
    // set before a test creates its updater.
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        // Waits shrink to a twentieth, so a limit of one minute becomes three seconds.
        m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
        // Points the updater's idea of the applications folder into the temporary home, so the
        // bundle created below counts as properly installed.
        m_environment.set("VELMORA_TEST_APPLICATIONS_ROOT", m_home.file(u"Applications"_s));
        m_bundle = m_home.file(u"Applications/Velmora.app"_s);
        QDir().mkpath(m_bundle + u"/Contents/MacOS"_s);
        PlatformPaths::setBundlePath(m_bundle);
        setCodesign(kSigned, 0);
        // Counts quit requests rather than ending the test process.
        Relauncher::setQuitRequest([this] { ++m_quits; });
    }

    // Both settings are static and outlive the fixture. The quit callback captures this, so
    // leaving it in place would let a later request write to a destroyed object.
    void TearDown() override
    {
        Relauncher::setQuitRequest({});
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    // Sets the output and exit status codesign will report. Both are replaced together, so a case
    // can't inherit half of the previous one's answer.
    void setCodesign(const QByteArray &output, int status)
    {
        m_fakes.setMarker(u"codesign.out"_s, true, output);
        m_fakes.setMarker(u"codesign.status"_s, true, QByteArray::number(status));
    }

    // Records every phase the updater publishes.
    void watch(AutoUpdater &updater)
    {
        // Call before starting an attempt, or its first phases are missed. Clearing the list keeps
        // the phases of an earlier case out. The updater is also the connection's context, so the
        // recording ends with it.
        m_phases.clear();
        QObject::connect(&updater, &AutoUpdater::phaseChanged, &updater, [this](const AutoUpdater::Phase &phase) {
            m_phases << phase;
        });
    }

    static bool settled(const AutoUpdater &updater)
    {
        const Kind kind = updater.phase().kind;
        return kind == Kind::Done || kind == Kind::Failed;
    }

    // qWaitFor keeps processing events, which the download needs to move at all. A timeout is a
    // non-fatal failure, so callers still go on to check the phase, and their message shows where
    // the updater got stuck.
    void waitUntilSettled(const AutoUpdater &updater, int timeoutMs = kLongWaitMs)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled(updater); }, timeoutMs));
    }

    // Hidden files count too, so a leftover with a leading dot is noticed. A folder that doesn't
    // exist gives an empty list.
    QStringList temporaryFiles() const
    {
        return QDir(PlatformPaths::temporaryFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // The scripts the fake bash was started with so far; it runs detached, so a started
    // helper shows here a little later (waitForLaunch).
    QStringList launched() const
    {
        // No file means that no helper has been started yet, which is a normal result and not an
        // error.
        if (!QFileInfo::exists(m_fakes.file(u"launched"_s)))
            return {};
        return QString::fromUtf8(contentOf(m_fakes.file(u"launched"_s))).split(u'\n', Qt::SkipEmptyParts);
    }

    // Returns at once if an entry is already there, so a test that launches more than once must
    // remove the "launched" file between cases.
    bool waitForLaunch() const
    {
        return QTest::qWaitFor([this] { return !launched().isEmpty(); }, kLongWaitMs);
    }

    // Tells whether the disk image was assessed. The "install" type matters: the helper script
    // assesses the copied app with "execute", which must not count here.
    bool assessed() const
    {
        return m_fakes.calls().join(u'\n').contains(u"spctl --assess --type install -v "_s);
    }

    // Queues one answer for one request. A test whose updater asks again needs a further answer or
    // a fallback.
    void serveImage(const QByteArray &body, QList<LocalHttpServer::Header> headers = {})
    {
        m_server.enqueue({ .status = 200, .headers = std::move(headers), .body = body });
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    FakeUpdateTools m_fakes { true };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    QString m_bundle;
    QList<AutoUpdater::Phase> m_phases;
    // GoogleTest builds a new fixture for each test, so this starts at zero per test but not per
    // case inside a loop.
    int m_quits = 0;
};

// Covers what decides whether a downloaded image gets installed: the digest first, then codesign's
// view of the running app, then spctl's verdict on the image. A digest mismatch ends the attempt
// before spctl runs.
TEST_F(Updater, DownloadedImageOutcomes)
{
    const QByteArray image = imageBytes();
    const QString digest = sha256Of(image);
    struct Case {
        const char *name;
        QByteArray body;
        QString expected;
        QByteArray codesignOutput;
        int codesignStatus;
        bool spctlRejects;
        QString message; // empty: the helper starts
        bool assessed;
        bool adHocLine;
    };
    // Several rows make spctl refuse on purpose. In the ad-hoc row the helper must start all the
    // same, which proves the verdict was not asked for. In the rows where codesign fails or names
    // no authority the refusal must win, so only an explicit "Signature=adhoc" skips the
    // assessment.
    const Case cases[] = {
        { "signed build, accepted image", image, digest, kSigned, 0, false, {}, true, false },
        { "upper-case digest", image, digest.toUpper(), kSigned, 0, false, {}, true, false },
        { "wrong digest", image, sha256Of("other"), kSigned, 0, false,
            verificationMessage(sha256Of("other"), digest), false, false },
        { "short digest shown whole", image, u"abc"_s, kSigned, 0, false, verificationMessage(u"abc"_s, digest),
            false, false },
        { "empty digest", image, QString(), kSigned, 0, false, verificationMessage({}, digest), false, false },
        { "digest not hex", image, QString(64, u'z'), kSigned, 0, false, verificationMessage(QString(64, u'z'), digest),
            false, false },
        { "an HTML page instead of the image", "<html><body>Sign in to continue</body></html>", digest, kSigned, 0,
            false, verificationMessage(digest, sha256Of("<html><body>Sign in to continue</body></html>")), false,
            false },
        { "assessment refuses", image, digest, kSigned, 0, true, kNotarization, true, false },
        { "ad-hoc build trusts the matching digest", image, digest, "Signature=adhoc\n", 0, true, {}, false, true },
        { "codesign fails: still assessed", image, digest, {}, 1, true, kNotarization, true, false },
        { "codesign silent: still assessed", image, digest, {}, 0, false, {}, true, false },
        { "codesign without authority: still assessed", image, digest, "Executable=x\n", 0, true, kNotarization,
            true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts the images in this folder and reads the recorded calls, so remains of
        // the previous case would give false results.
        QDir(PlatformPaths::temporaryFolder()).removeRecursively();
        QFile::remove(m_fakes.file(u"calls"_s));
        QFile::remove(m_fakes.file(u"launched"_s));
        setCodesign(c.codesignOutput, c.codesignStatus);
        m_fakes.setMarker(u"spctl.reject"_s, c.spctlRejects);
        m_quits = 0;
        serveImage(c.body);
        // Declared before the updater, so the capture is running when the signature line may be
        // logged.
        SystemLog::Capture log;
        AutoUpdater updater;
        watch(updater);

        updater.installUpdate(m_server.url(u"/velmora-2.0.dmg"_s), c.expected);
        waitUntilSettled(updater);

        EXPECT_EQ(assessed(), c.assessed);
        EXPECT_EQ(log.contains(kAdHocLine), c.adHocLine);
        // Partial downloads are listed as well. A rejected file must leave neither kind behind,
        // and a successful run must leave exactly one entry, the finished image.
        const QStringList dmgs = QDir(PlatformPaths::temporaryFolder()).entryList({ u"*.dmg"_s, u"*.part"_s });
        if (!c.message.isEmpty()) {
            EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(c.message));
            EXPECT_TRUE(dmgs.isEmpty()) << dmgs.join(u' ').toStdString();
            EXPECT_TRUE(launched().isEmpty());
            EXPECT_EQ(m_quits, 0);
            continue;
        }
        ASSERT_EQ(updater.phase().kind, Kind::Done) << updater.phase().message.toStdString();
        // The quit request may come after the Done phase, so it is waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, kLongWaitMs));
        ASSERT_EQ(dmgs.size(), 1);
        ASSERT_TRUE(waitForLaunch());
        const QString imagePath = PlatformPaths::temporaryFolder() + u'/' + dmgs.first();
        EXPECT_TRUE(dmgs.first().startsWith(u"velmora-update-"_s));
        EXPECT_EQ(contentOf(imagePath), image);
        ASSERT_EQ(launched().size(), 1);
        const QString script = launched().first();
        // Only the owner may read, change or run the script.
        EXPECT_EQ(modeOf(script), 0700);
        const QString text = QString::fromUtf8(contentOf(script));
        // The script carries its paths as single-quoted shell assignments, so they are compared
        // with the quotes included.
        EXPECT_TRUE(text.contains(u"DMG='"_s + imagePath + u"'"_s));
        EXPECT_TRUE(text.contains(u"DEST='"_s + m_bundle + u"'"_s));
        EXPECT_TRUE(text.contains(u"rm -f \"$DMG\""_s));
        // The copy is checked again unless the ad-hoc build skipped the image's check.
        EXPECT_EQ(text.contains(u"--assess --type execute"_s), c.assessed);

        // The road: downloading from 0 up to 1, verifying, installing, relaunching, done.
        QList<Kind> road;
        // Collapses runs of the same kind: Downloading at 0.0, 0.4 and 1.0 becomes one entry.
        // Progress short of complete must stay at or below 0.99, so exactly 1.0 means that the
        // download has finished.
        for (const AutoUpdater::Phase &phase : m_phases) {
            if (road.isEmpty() || road.last() != phase.kind)
                road << phase.kind;
            if (phase.kind == Kind::Downloading && phase.progress < 1.0) {
                EXPECT_LE(phase.progress, 0.99);
            }
        }
        EXPECT_EQ(road, (QList<Kind> { Kind::Downloading, Kind::Verifying, Kind::Installing, Kind::Relaunching, Kind::Done }));
        EXPECT_EQ(m_phases.first(), AutoUpdater::Phase::downloading(0.0));
        // Searches from the back, since the last Downloading phase has to be the one that reports
        // 1.0.
        const auto lastDownload = std::find_if(m_phases.rbegin(), m_phases.rend(),
            [](const AutoUpdater::Phase &phase) { return phase.kind == Kind::Downloading; });
        EXPECT_EQ(*lastDownload, AutoUpdater::Phase::downloading(1.0));
    }
}

// Nothing is queued, so the server answers with its 404. Five requests in total means the first
// attempt and four more, and the partial file must be gone once the updater gives up.
TEST_F(Updater, AServerErrorIsRetriedFiveTimes)
{
    AutoUpdater updater;
    updater.installUpdate(m_server.url(u"/missing.dmg"_s), sha256Of("x"));
    waitUntilSettled(updater);

    EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(u"Couldn't download the update: Server returned HTTP 404."_s));
    EXPECT_EQ(m_server.requestCount(), 5);
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(u' ').toStdString();
}

TEST_F(Updater, ACutConnectionResumesWithRangeAndIfRange)
{
    const QByteArray image = imageBytes();
    const qsizetype half = image.size() / 2;
    // The connection drops after 307200 of 614400 bytes. The ETag sent with it is what lets the
    // updater ask for the rest.
    m_server.enqueue({ .status = 200, .headers = { { "ETag", "\"v2-image\"" } }, .body = image, .cutAfterBytes = half });
    // Content-Range counts from zero and includes its last byte, hence size - 1: "bytes
    // 307200-614399/614400".
    m_server.enqueue({ .status = 206,
        .headers = { { "ETag", "\"v2-image\"" },
            { "Content-Range", "bytes " + QByteArray::number(half) + '-' + QByteArray::number(image.size() - 1) + '/'
                    + QByteArray::number(image.size()) } },
        .body = image.mid(half) });
    AutoUpdater updater;

    updater.installUpdate(m_server.url(u"/velmora-2.0.dmg"_s), sha256Of(image));
    waitUntilSettled(updater);

    ASSERT_EQ(updater.phase().kind, Kind::Done) << updater.phase().message.toStdString();
    ASSERT_EQ(m_server.requestCount(), 2);
    const LocalHttpServer::Request resumed = m_server.requests().at(1);
    EXPECT_EQ(resumed.header("Range"), "bytes=" + QByteArray::number(half) + '-');
    // If-Range makes the server send the rest only if the image is still the same one. Otherwise
    // it sends the whole new file, and two versions are never joined.
    EXPECT_EQ(resumed.header("If-Range"), "\"v2-image\"");
    EXPECT_FALSE(m_server.requests().at(0).hasHeader("Range"));

    const QStringList dmgs = QDir(PlatformPaths::temporaryFolder()).entryList({ u"*.dmg"_s });
    ASSERT_EQ(dmgs.size(), 1);
    // A second implementation hashes the joined file, so the result doesn't rest on Qt's hash
    // alone. The tool prints the digest, then spaces and the file name, and section() keeps the
    // first field.
    QProcess sha256sum;
    sha256sum.start(u"sha256sum"_s, { PlatformPaths::temporaryFolder() + u'/' + dmgs.first() });
    ASSERT_TRUE(sha256sum.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(sha256sum.readAllStandardOutput()).section(u' ', 0, 0), sha256Of(image));
}

// How the next attempt goes after a cut, by what the server said and answers next.
TEST_F(Updater, ResumeOnlyWhatTheServerConfirms)
{
    const QByteArray image = imageBytes();
    const qsizetype half = image.size() / 2;
    const QByteArray range = "bytes " + QByteArray::number(half) + '-' + QByteArray::number(image.size() - 1) + '/'
        + QByteArray::number(image.size());
    // A well-formed range that starts at byte 7 instead of the requested 307200. Its body matches
    // the header, so the updater can notice the mismatch only by comparing the range with its own
    // request.
    const QByteArray wrongRange = "bytes 7-" + QByteArray::number(image.size() - 1) + '/'
        + QByteArray::number(image.size());
    struct Case {
        const char *name;
        QList<Answer> answers;
        // An empty entry stands for a request without a Range header, that is, a download from the
        // start.
        QList<QByteArray> ranges; // the Range header of each request, in order
    };
    // In the first case the 200 carries the whole new image, so the saved half must be dropped:
    // appending would give 921600 bytes. In the third, the 206 is discarded and a third request
    // starts from zero. A weak ETag promises only equivalent content, not equal bytes, so HTTP
    // doesn't allow it in If-Range.
    const Case cases[] = {
        { "a 200 to the ranged request starts again",
            { { .status = 200, .headers = { { "ETag", "\"a\"" } }, .body = image, .cutAfterBytes = half },
                { .status = 200, .headers = { { "ETag", "\"b\"" } }, .body = image } },
            { {}, "bytes=" + QByteArray::number(half) + '-' } },
        { "Last-Modified serves as the validator",
            { { .status = 200, .headers = { { "Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT" } }, .body = image,
                  .cutAfterBytes = half },
                { .status = 206, .headers = { { "Content-Range", range } }, .body = image.mid(half) } },
            { {}, "bytes=" + QByteArray::number(half) + '-' } },
        { "a 206 of another range starts from zero",
            { { .status = 200, .headers = { { "ETag", "\"a\"" } }, .body = image, .cutAfterBytes = half },
                { .status = 206, .headers = { { "ETag", "\"a\"" }, { "Content-Range", wrongRange } },
                    .body = image.mid(7) },
                { .status = 200, .body = image } },
            { {}, "bytes=" + QByteArray::number(half) + '-', {} } },
        { "no validator, no resume",
            { { .status = 200, .body = image, .cutAfterBytes = half }, { .status = 200, .body = image } },
            { {}, {} } },
        { "a weak ETag cannot validate a range",
            { { .status = 200, .headers = { { "ETag", "W/\"a\"" } }, .body = image, .cutAfterBytes = half },
                { .status = 200, .body = image } },
            { {}, {} } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case keeps the request list and any unused answers apart. It is declared
        // before the updater and so outlives it.
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        for (const Answer &answer : c.answers)
            server.enqueue(answer);
        AutoUpdater updater;

        updater.installUpdate(server.url(u"/velmora-2.0.dmg"_s), sha256Of(image));
        waitUntilSettled(updater);

        EXPECT_EQ(updater.phase().kind, Kind::Done) << updater.phase().message.toStdString();
        QList<QByteArray> ranges;
        for (const LocalHttpServer::Request &request : server.requests())
            ranges << request.header("Range");
        EXPECT_EQ(ranges, c.ranges);
    }
}

// A server that never answers, or drips for ever, ends at the limits as a download error.
TEST_F(Updater, HangsAndEndlessDripsEndAtTheLimits)
{
    struct Case {
        const char *name;
        Answer answer;
    };
    // The two cases reach different limits. A hang sends no byte and hits the short one. The drip
    // keeps resetting that one, but at 16 bytes per 5 ms the 64 MiB would take hours, so the limit
    // on the whole download ends it.
    const Case cases[] = {
        { "hangs", { .hang = true } },
        { "drips", { .status = 200, .body = QByteArray(64 << 20, 'd'), .dripBytes = 16, .dripInterval = 5ms } },
    };
    // The 30-minute limit becomes 1.8 seconds, the minute without a byte 60 ms: the drips come twelve
    // times as often.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.001"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // A fallback, because all five attempts must meet the same behaviour.
        server.setFallback(c.answer);
        AutoUpdater updater;

        updater.installUpdate(server.url(u"/velmora-2.0.dmg"_s), sha256Of("x"));
        waitUntilSettled(updater, 300000);

        EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(u"Couldn't download the update: The request timed out."_s));
        EXPECT_EQ(server.requestCount(), 5);
        EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(u' ').toStdString();
    }
}

// The location check has to come before any other work, whichever way the update is started.
TEST_F(Updater, OutsideTheApplicationsFolderNothingStarts)
{
    PlatformPaths::setBundlePath(m_home.file(u"Downloads/Velmora.app"_s));
    // The image exists, and so does the bundle used below, so a refusal can't be due to a missing
    // file.
    const QString dmg = m_home.file(u"Velmora.dmg"_s);
    QFile(dmg).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        std::function<void(AutoUpdater &)> start;
        QString message;
    };
    const Case cases[] = {
        { "download", [this](AutoUpdater &u) { u.installUpdate(m_server.url(u"/v.dmg"_s), sha256Of("x")); },
            u"Velmora must be installed in /Applications before auto-update can run. Drag the new DMG to /Applications "
            "and relaunch."_s },
        { "chosen image", [dmg](AutoUpdater &u) { u.installFromDMG(dmg); },
            u"Velmora must be installed in /Applications before it can update itself."_s },
        { "mounted bundle", [this](AutoUpdater &u) { u.installFromMountedApp(m_bundle); },
            u"Velmora must be installed in /Applications before it can update itself."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AutoUpdater updater;
        c.start(updater);
        // Checked without running the event loop: the refusal must be published before the start
        // call returns.
        EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(c.message));
    }
    EXPECT_EQ(m_server.requestCount(), 0);
    // Not even codesign may have been run.
    EXPECT_TRUE(m_fakes.calls().isEmpty());
}

TEST_F(Updater, AnAttemptInProgressIgnoresNewOnes)
{
    // A request that is never answered holds the first attempt in Downloading at 0.0 while the
    // others are tried.
    m_server.setFallback({ .hang = true });
    const QString dmg = m_home.file(u"Velmora.dmg"_s);
    QFile(dmg).open(QIODevice::WriteOnly);
    AutoUpdater updater;
    updater.installUpdate(m_server.url(u"/v.dmg"_s), sha256Of("x"));
    ASSERT_EQ(updater.phase(), AutoUpdater::Phase::downloading(0.0));
    ASSERT_TRUE(m_server.waitForRequests(1, 60000));
    // Recording starts only now, after the first attempt has published its phase, so an entry in
    // the list would have to come from one of the three calls below.
    watch(updater);

    updater.installUpdate(m_server.url(u"/other.dmg"_s), sha256Of("y"));
    updater.installFromDMG(dmg);
    updater.installFromMountedApp(m_bundle);

    EXPECT_EQ(updater.phase(), AutoUpdater::Phase::downloading(0.0));
    EXPECT_TRUE(m_phases.isEmpty());
    EXPECT_FALSE(m_fakes.calls().join(u'\n').contains(u"spctl"_s));
}

// A user's own file comes with no digest to compare, so unlike a download it gets no exemption on
// an ad-hoc build: spctl has the final say.
TEST_F(Updater, AChosenImageIsAlwaysAssessed)
{
    // Spaces and single quotes in the path check that it reaches the tool as one unchanged
    // argument.
    const QString dmg = m_home.file(u"Down loads/Velmora 'B'.dmg"_s);
    QDir().mkpath(QFileInfo(dmg).path());
    QFile(dmg).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        QString image;
        QByteArray codesignOutput;
        bool spctlRejects;
        QString message; // empty: the helper starts
    };
    const Case cases[] = {
        { "missing", m_home.file(u"nothing.dmg"_s), kSigned, false, u"That DMG could not be found."_s },
        { "refused", dmg, kSigned, true, u"macOS Gatekeeper wouldn't accept that DMG."_s },
        { "refused on an ad-hoc build", dmg, "Signature=adhoc\n", true, u"macOS Gatekeeper wouldn't accept that DMG."_s },
        { "accepted", dmg, kSigned, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_fakes.file(u"launched"_s));
        setCodesign(c.codesignOutput, 0);
        m_fakes.setMarker(u"spctl.reject"_s, c.spctlRejects);
        AutoUpdater updater;
        watch(updater);

        updater.installFromDMG(c.image);
        waitUntilSettled(updater);

        // The second half excuses the "missing" case, whose file never existed.
        EXPECT_TRUE(QFileInfo::exists(c.image) || c.image != dmg) << "the user's image is never deleted";
        if (!c.message.isEmpty()) {
            EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(c.message));
            EXPECT_TRUE(launched().isEmpty());
            continue;
        }
        ASSERT_EQ(updater.phase().kind, Kind::Done) << updater.phase().message.toStdString();
        ASSERT_TRUE(waitForLaunch());
        ASSERT_EQ(launched().size(), 1);
        const QString text = QString::fromUtf8(contentOf(launched().first()));
        // The script must say that it keeps the image, since this one belongs to the user, whereas
        // a downloaded image is removed.
        EXPECT_TRUE(text.contains(u"Keeping user-supplied DMG"_s));
        EXPECT_TRUE(text.contains(u"--assess --type execute"_s));
        EXPECT_TRUE(m_fakes.calls().join(u'\n').contains(u"spctl --assess --type install -v "_s + dmg));
        // There is nothing to download, so the first phase is already Verifying.
        EXPECT_EQ(m_phases.first().kind, Kind::Verifying);
    }
}

TEST_F(Updater, AMountedBundleGoesToTheMountUpdater)
{
    const QString mounted = m_home.file(u"Volumes/Velmora 2/Velmora.app"_s);
    struct Case {
        const char *name;
        bool present;
        QString message;
    };
    // The order matters: "missing" runs before the other case creates the folder, which then
    // stays.
    const Case cases[] = {
        { "missing", false, u"The update couldn't be found on the mounted disk."_s },
        { "present", true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present)
            QDir().mkpath(mounted + u"/Contents"_s);
        AutoUpdater updater;
        watch(updater);

        updater.installFromMountedApp(mounted);

        if (!c.message.isEmpty()) {
            EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(c.message));
            continue;
        }
        // Read straight after the call, with no wait: this way of updating finishes its phases
        // before it returns.
        EXPECT_EQ(updater.phase().kind, Kind::Done);
        QList<Kind> road;
        for (const AutoUpdater::Phase &phase : m_phases)
            road << phase.kind;
        // Repeats are not collapsed here, so each phase must be published exactly once, and there
        // is no Verifying step.
        EXPECT_EQ(road, (QList<Kind> { Kind::Installing, Kind::Relaunching, Kind::Done }));
        ASSERT_TRUE(waitForLaunch());
        ASSERT_EQ(launched().size(), 1);
        EXPECT_TRUE(contentOf(launched().first()).contains("DMG-mount updater started"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, kLongWaitMs));
    }
}

// The helper can fail at two points, when its script is written and when bash is started. Either
// way the app must keep running, so no quit may be requested.
TEST_F(Updater, HelperFailuresAreReported)
{
    const QByteArray image = imageBytes();
    const QString mounted = m_home.file(u"Volumes/Velmora 2/Velmora.app"_s);
    QDir().mkpath(mounted + u"/Contents"_s);
    {
        SCOPED_TRACE("bash cannot start");
        // A path with no file behind it makes the start itself fail, after the image has been
        // downloaded and verified.
        PlatformTools::setToolPathForTesting(Tool::Bash, m_home.file(u"no-bash"_s));
        serveImage(image);
        AutoUpdater updater;
        updater.installUpdate(m_server.url(u"/velmora-2.0.dmg"_s), sha256Of(image));
        waitUntilSettled(updater);
        EXPECT_EQ(updater.phase().kind, Kind::Failed);
        EXPECT_TRUE(updater.phase().message.startsWith(u"Couldn't start the installer helper: "_s))
            << updater.phase().message.toStdString();
        EXPECT_TRUE(QDir(PlatformPaths::temporaryFolder()).entryList({ u"*.dmg"_s }).isEmpty());
        EXPECT_EQ(m_quits, 0);
        // The tool path is a static setting, so the fake bash is put back. The block above uses
        // only non-fatal checks, so this line is reached even when one of them fails.
        PlatformTools::setToolPathForTesting(Tool::Bash, m_fakes.file(u"bash"_s));
    }
    {
        SCOPED_TRACE("the temporary folder cannot be written");
        QDir(PlatformPaths::temporaryFolder()).removeRecursively();
        // A plain file now sits where the folder should be, so nothing can be created beneath it.
        // Unlike removed write permissions, this also stops a privileged user.
        QFile(PlatformPaths::temporaryFolder()).open(QIODevice::WriteOnly);
        AutoUpdater updater;
        updater.installFromMountedApp(mounted);
        EXPECT_EQ(updater.phase().kind, Kind::Failed);
        EXPECT_TRUE(updater.phase().message.startsWith(u"Couldn't prepare the installer helper: "_s))
            << updater.phase().message.toStdString();
        EXPECT_TRUE(launched().isEmpty());
        EXPECT_EQ(m_quits, 0);
    }
}

TEST(UpdateDigest, MatchesSha256sumAndReportsUnreadableFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"image.dmg"_s);
    // 614400 + 12345 = 626745 bytes, so the last read comes up short and must be hashed by its
    // real length.
    const QByteArray bytes = imageBytes() + imageBytes().left(12345); // not a whole number of reads
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes. Without it the digest could be taken from an
    // incomplete file.
    file.close();

    const auto digest = AutoUpdater::sha256Hex(path);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(digest.value(), sha256Of(bytes));
    // An unreadable path must come back as an error and not as the digest of empty input, which
    // would look like a valid result.
    EXPECT_FALSE(AutoUpdater::sha256Hex(dir.filePath(u"missing.dmg"_s)).ok());
    EXPECT_FALSE(AutoUpdater::sha256Hex(dir.path()).ok()) << "a folder has no digest";
}

} // namespace
