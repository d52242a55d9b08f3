/*
 * Runs AutoUpdater's background download from the first check of a manifest to the start of the
 * install helper, against a local HTTPS server and faked system tools. A typical test queues the
 * server's answers, starts an updater either directly or through a freshly signed manifest, and
 * waits until it is ready or has failed. It then compares the phase, the files in the temporary
 * home, the records in UserDefaults and the requests the server saw. Those files and records
 * outlive a single updater, which is how the tests imitate a next launch. For the same reason,
 * tests that loop over cases must clear leftovers before each one.
 */
#include "Updates/AutoUpdater.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "FakeUpdateTools.h"
#include "Foundation/Relauncher.h"
#include "ManifestSigner.h"
#include "Platform/PlatformPaths.h"
#include "Platform/UserDefaults.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;
using Kind = AutoUpdater::Phase::Kind;
using Answer = LocalHttpServer::Answer;

namespace
{

// An upper limit for each wait, not a delay: qWaitFor returns as soon as its condition holds, so a
// large value costs time only when a test is about to fail.
constexpr int kBackgroundDownloadWaitMs = 30000;

// The user-visible texts are compared with what the updater reports, so a change of wording there
// has to be repeated here.
const QString kInterrupted
    = u"The update download was interrupted. It will continue automatically the next time you open Velmora."_s;
const QString kDiscarded = u"The downloaded update failed verification and was discarded. Velmora will try again."_s;
// What the faked codesign prints for a build signed with a certificate. The install test swaps it
// for an ad-hoc answer or for nothing.
const QByteArray kSigned = "Executable=/Applications/Velmora.app/Contents/MacOS/Velmora\n"
                           "Authority=Velmora Release\nAuthority=Velmora Root CA\n";

// Joins the SHA-256 digests of a running counter until 256 KiB are reached: 32 bytes a round, 8192
// rounds, 262144 bytes exactly. The result is the same on each call but has no repeating pattern,
// so a resume at a wrong offset changes the content. The seed moves the counter by 100000, more
// than the 8192 values one image uses, so images 0 and 1 have no counter in common.
QByteArray imageBytes(int seed = 0)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 256 * 1024; ++i)
        bytes += QCryptographicHash::hash(QByteArray::number(i + seed * 100000), QCryptographicHash::Sha256);
    return bytes;
}

// Gives lower-case hex. Several tests pass the upper-case form on purpose, because the updater has
// to treat both as the same digest.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Creates missing parent folders and replaces existing content; the file is closed on return, so
// the updater sees all bytes. A failed ASSERT leaves this helper only, and the calling test runs
// on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString key(const char16_t *name)
{
    return QString::fromUtf16(name);
}

// A HOME whose /Applications holds the running Velmora 1.0.0, the update tools faked, the
// helper's launch recorded instead of run, and the service and downloads on one local HTTPS
// server.
class BackgroundDownload : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        // The overrides are set before a test body creates its first fetcher or updater, so the
        // service address and the applications folder already point at the local server and the
        // temporary home.
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
        m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
        m_environment.set("VELMORA_TEST_APPLICATIONS_ROOT", m_home.file(u"Applications"_s));
        m_bundle = m_home.file(u"Applications/Velmora.app"_s);
        QDir().mkpath(m_bundle + u"/Contents/MacOS"_s);
        // The bundle's plist is built with the same key that publish() signs with, and with
        // version 1.0.0, which is what the offered versions are measured against: 2.0 is newer,
        // 1.0.0 is not.
        writeFile(m_bundle + u"/Contents/Info.plist"_s,
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n%1\n</dict>\n</plist>\n"_s
                .arg(ManifestSigner::infoPlist(u"1.0.0"_s, m_key))
                .toUtf8());
        PlatformPaths::setBundlePath(m_bundle);
        m_fakes.setMarker(u"codesign.out"_s, true, kSigned);
        // Quitting is counted rather than carried out, since a real quit would end the test
        // process.
        Relauncher::setQuitRequest([this] { ++m_quits; });
    }

    // Both settings are static and outlive the fixture. The quit callback captures this, so
    // leaving it in place would let a later call write to a destroyed object.
    void TearDown() override
    {
        Relauncher::setQuitRequest({});
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    QUrl imageUrl() const { return m_server.url(u"/Velmora-2.0.dmg"_s); }

    // A signed manifest of `version` offering `sha` from `url`, fetched by `fetcher`.
    void publish(ManifestFetcherV2 &fetcher, const QString &version, const std::optional<QString> &sha, const QUrl &url)
    {
        // The edits come before sign(), because the signature has to cover the final body. They
        // are plain text replacements: if the template's URL or digest line changes, they match
        // nothing and the manifest silently keeps its own values. No digest removes the whole
        // line, while an empty QString leaves "sha256": "" in place, and the launch check is
        // tested with both.
        QByteArray body = ManifestSigner::body(version);
        body.replace("https://downloads.example.test/Velmora-2.4.1.dmg", url.toString().toUtf8());
        const QByteArray shaLine = "\"sha256\": \"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08\",";
        body.replace(shaLine, sha ? "\"sha256\": \"" + sha->toUtf8() + "\"," : QByteArray());
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(body, m_key),
            .path = u"/manifest.json"_s });
        // Waiting here means that the manifest is in the fetcher before the updater is asked to
        // look at it.
        ASSERT_TRUE(ManifestSigner::waitFor(fetcher.fetch()));
        ASSERT_TRUE(fetcher.manifest()) << fetcher.lastError().value_or(QString()).toStdString();
    }

    // Runs one start and waits until the updater has settled (ready or failed).
    void startAndSettle(AutoUpdater &updater, const QString &version, const QString &sha)
    {
        // There are two waits because the callback only tells that the updater has decided what to
        // do; a download it started may still be running then. The second wait ends with either
        // outcome, so callers must check which one they got.
        bool decided = false;
        updater.startBackgroundDownload(version, sha, imageUrl(), [&] { decided = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return decided; }, kBackgroundDownloadWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.readyToInstall() || updater.phase().kind == Kind::Failed; },
            kBackgroundDownloadWaitMs));
    }

    // Filters out the manifest requests, which reach the same server. The list grows over a whole
    // test, so tests with several cases note its size first and look at what was added.
    QList<LocalHttpServer::Request> imageRequests() const
    {
        QList<LocalHttpServer::Request> found;
        for (const auto &request : m_server.requests()) {
            if (request.path == "/Velmora-2.0.dmg")
                found << request;
        }
        return found;
    }

    // The launch check against a fresh manifest offering `version` and `sha`.
    void launchCheck(AutoUpdater &updater, const QString &version, const QString &sha)
    {
        // The updater gets a raw pointer, so the fixture owns the fetcher and keeps it alive
        // beyond the test's local updaters. A further call destroys the previous fetcher; an
        // updater still using that one must be gone by then.
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        publish(*m_fetcher, version, sha, imageUrl());
        updater.setManifestFetcher(m_fetcher.get());
        updater.autoDownloadIfNeeded();
        // Checked without running the event loop: the version has to be recorded before
        // autoDownloadIfNeeded() returns, which is also what lets a second check see that a
        // download is under way.
        ASSERT_EQ(updater.downloadingVersion(), version);
    }

    static bool settled(const AutoUpdater &updater)
    {
        return updater.readyToInstall() || updater.phase().kind == Kind::Failed;
    }

    // Takes any QVariant, so tests can store markers of the wrong type as well as valid ones.
    void setMarker(const QVariant &marker) { UserDefaults::shared().setValue(key(AutoUpdater::kResumeMarkerKey), marker); }

    const QString m_key = ManifestSigner::freshKey();
    TempHome m_home;
    ScopedEnvironment m_environment;
    FakeUpdateTools m_fakes { true };
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    QString m_bundle;
    // Raised by the callback from SetUp and reset for each case of the install test.
    int m_quits = 0;
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
};

TEST_F(BackgroundDownload, FilesAndRecordsAreWhereAndHowTheNextLaunchFindsThem)
{
    // The slash becomes a dash, and the digest is lower-cased and cut to eight characters:
    // AB12CD34EF gives ab12cd34.
    EXPECT_EQ(AutoUpdater::downloadedDMGURL(u"2.4/beta"_s, u"AB12CD34EF"_s),
        m_home.file(u".velmora/state/updates/2.4-beta-ab12cd34.dmg"_s));
    // With its slashes replaced, "../../x" is a plain file name, so a version string cannot lead
    // out of the updates folder. A digest shorter than eight characters is used as it is.
    EXPECT_EQ(AutoUpdater::downloadedDMGURL(u"../../x"_s, u"ab"_s), m_home.file(u".velmora/state/updates/..-..-x-ab.dmg"_s));
    EXPECT_EQ(AutoUpdater::resumeDataURL(), m_home.file(u".velmora/state/update-resume.dat"_s));
    AutoUpdater::ensureUpdatesDirectory();
    EXPECT_EQ(modeOf(m_home.file(u".velmora/state/updates"_s)), 0700);

    AutoUpdater::saveInFlight({ u"2.0"_s, u"ABC"_s, imageUrl() });
    // The digest comes back in the case it was saved in.
    EXPECT_EQ(AutoUpdater::loadInFlight(), (AutoUpdater::InFlight { u"2.0"_s, u"ABC"_s, imageUrl() }));
    // The record is one JSON string, not a map, which is why a QVariantMap with the right keys is
    // among the bad records below.
    EXPECT_EQ(UserDefaults::shared().value(key(AutoUpdater::kInFlightKey)).typeId(), QMetaType::QString);

    // Records that are not what was written count as none.
    const QVariant badRecords[] = {
        u"not json"_s,
        u"[1,2]"_s,
        u"{\"version\":2,\"sha\":\"a\",\"downloadURL\":\"u\"}"_s,
        u"{\"version\":\"2\",\"sha\":\"a\"}"_s,
        QVariantMap { { u"version"_s, u"2.0"_s }, { u"sha"_s, u"a"_s }, { u"downloadURL"_s, u"u"_s } },
        42,
    };
    for (const QVariant &bad : badRecords) {
        SCOPED_TRACE(bad.toString().toStdString());
        UserDefaults::shared().setValue(key(AutoUpdater::kInFlightKey), bad);
        EXPECT_EQ(AutoUpdater::loadInFlight(), std::nullopt);
    }

    // Saving writes two things, the data file and a marker in UserDefaults naming version and
    // digest. The cases below replace the marker and leave the file alone, so the marker decides
    // whether the data is handed out.
    AutoUpdater::saveResumeData("resume", u"2.0"_s, u"abc"_s);
    EXPECT_EQ(modeOf(AutoUpdater::resumeDataURL()), 0600);
    struct MarkerCase {
        const char *name;
        QVariant marker;
        bool found;
    };
    // The version must match as a whole, so 2.0.1 does not pass for 2.0, and it must be a string.
    // The digest is compared without regard to case.
    const MarkerCase markers[] = {
        { "as saved", QVariantMap { { u"version"_s, u"2.0"_s }, { u"sha"_s, u"abc"_s } }, true },
        { "hash in another case", QVariantMap { { u"version"_s, u"2.0"_s }, { u"sha"_s, u"ABC"_s } }, true },
        { "another version", QVariantMap { { u"version"_s, u"2.0.1"_s }, { u"sha"_s, u"abc"_s } }, false },
        { "another hash", QVariantMap { { u"version"_s, u"2.0"_s }, { u"sha"_s, u"abd"_s } }, false },
        { "not a map", u"2.0"_s, false },
        { "a number for the version", QVariantMap { { u"version"_s, 2 }, { u"sha"_s, u"abc"_s } }, false },
    };
    for (const MarkerCase &c : markers) {
        SCOPED_TRACE(c.name);
        setMarker(c.marker);
        EXPECT_EQ(AutoUpdater::loadResumeData(u"2.0"_s, u"abc"_s),
            c.found ? std::optional<QByteArray>("resume") : std::nullopt);
    }
    // Both halves have to go: a marker left behind could later be matched with a file it was not
    // written for.
    AutoUpdater::clearResumeData();
    EXPECT_FALSE(QFileInfo::exists(AutoUpdater::resumeDataURL()));
    EXPECT_FALSE(UserDefaults::shared().contains(key(AutoUpdater::kResumeMarkerKey)));
}

TEST_F(BackgroundDownload, TheNextLaunchTakesResumesOrStartsAgain)
{
    const QByteArray image = imageBytes();
    // The start is given the upper-case digest while the marker holds the lower-case one, so a
    // resume works only if the comparison ignores case.
    const QString sha = sha256Of(image).toUpper();
    const QString dest = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha);
    // Must equal the path the updater itself downloads to, since resume data that names another
    // file is refused.
    const QString partial = dest + u".part"_s;
    const qsizetype half = image.size() / 2;
    const QByteArray etag = "\"v2-image\"";
    const QByteArray resume
        = SessionResumeData { imageUrl(), etag, partial }.encode();
    const QVariantMap marker { { u"version"_s, u"2.0"_s }, { u"sha"_s, sha.toLower() } };
    const Answer whole { .status = 200, .headers = { { "ETag", etag } }, .body = image };
    // The second half as a server sends it: half is 131072, so the header reads "bytes
    // 131072-262143/262144".
    const Answer rest { .status = 206,
        .headers = { { "ETag", etag },
            { "Content-Range", "bytes " + QByteArray::number(half) + '-' + QByteArray::number(image.size() - 1) + '/'
                    + QByteArray::number(image.size()) } },
        .body = image.mid(half) };
    // A 206 whose part begins at byte 0 although byte 131072 was asked for. Appending it would
    // corrupt the file, so the updater has to drop it and ask again without a range.
    const Answer elsewhere { .status = 206,
        .headers = { { "ETag", etag }, { "Content-Range", "bytes 0-9/" + QByteArray::number(image.size()) } },
        .body = image.left(10) };

    struct Case {
        const char *name;
        QByteArray leftImage; // at dest before the launch
        QByteArray leftPartial;
        QByteArray leftResume;
        QVariant leftMarker;
        QList<Answer> answers;
        // An empty entry stands for a request without a Range header, and the length of the list
        // is also the expected number of requests.
        QList<QByteArray> ranges; // the Range header of each image request
    };
    const QByteArray fromHalf = "bytes=" + QByteArray::number(half) + '-';
    // A resume needs all of these at once: a matching marker, data that decodes, a partial path
    // equal to the updater's own, and the partial file on disk. The later cases break one each and
    // expect a full download instead of a failure. The first case queues no answer, so it passes
    // only if the image on disk is used without a request.
    const Case cases[] = {
        { "an image that verifies: no download", image, {}, resume, marker, {}, {} },
        { "an image that does not verify: deleted, then downloaded", "stale", {}, {}, {}, { whole }, { "" } },
        { "resume data and marker for it: resumed", {}, image.left(half), resume, marker, { rest }, { fromHalf } },
        { "a 200 to the ranged request: from the top", {}, image.left(half), resume, marker, { whole },
            { fromHalf } },
        { "a part that starts elsewhere: from the top", {}, image.left(half), resume, marker, { elsewhere, whole },
            { fromHalf, "" } },
        { "a marker for another version", {}, image.left(half), resume,
            QVariantMap { { u"version"_s, u"1.9"_s }, { u"sha"_s, sha } }, { whole }, { "" } },
        { "resume data naming another file", {}, image.left(half),
            SessionResumeData { imageUrl(), etag, m_home.file(u"elsewhere.part"_s) }.encode(), marker, { whole },
            { "" } },
        { "the partial file gone", {}, {}, resume, marker, { whole }, { "" } },
        { "resume data that is not a record", {}, image.left(half), "garbage", marker, { whole }, { "" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the files of the previous case. The marker is kept in UserDefaults and is
        // removed separately below; the in-flight record needs no reset, because each case ends by
        // expecting that it is gone.
        QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
        AutoUpdater::ensureUpdatesDirectory();
        if (!c.leftImage.isEmpty())
            writeFile(dest, c.leftImage);
        if (!c.leftPartial.isEmpty())
            writeFile(partial, c.leftPartial);
        if (!c.leftResume.isEmpty())
            writeFile(AutoUpdater::resumeDataURL(), c.leftResume);
        UserDefaults::shared().remove(key(AutoUpdater::kResumeMarkerKey));
        if (c.leftMarker.isValid())
            setMarker(c.leftMarker);
        const qsizetype before = imageRequests().size();
        for (const Answer &answer : c.answers) {
            // The case table is const, so the path is set on a copy.
            Answer forImage = answer;
            forImage.path = u"/Velmora-2.0.dmg"_s;
            m_server.enqueue(forImage);
        }

        AutoUpdater updater;
        startAndSettle(updater, u"2.0"_s, sha);

        // The digest is reported in the case the caller passed, here upper case, although the file
        // name uses lower case.
        ASSERT_EQ(updater.readyToInstall(), (AutoUpdater::ReadyUpdate { dest, u"2.0"_s, sha }))
            << updater.phase().message.toStdString();
        EXPECT_EQ(updater.phase(), AutoUpdater::Phase {});
        EXPECT_EQ(updater.downloadingVersion(), std::nullopt);
        EXPECT_EQ(contentOf(dest), image);
        // When an image was there beforehand the mode is not checked, since in the first case the
        // file is the one writeFile() made, with default permissions.
        if (c.leftImage.isEmpty()) {
            EXPECT_EQ(modeOf(dest), 0600);
        }
        EXPECT_FALSE(QFileInfo::exists(partial));
        EXPECT_EQ(AutoUpdater::loadInFlight(), std::nullopt);
        EXPECT_FALSE(UserDefaults::shared().contains(key(AutoUpdater::kResumeMarkerKey)));
        EXPECT_FALSE(QFileInfo::exists(AutoUpdater::resumeDataURL()));
        const QList<LocalHttpServer::Request> requests = imageRequests().mid(before);
        ASSERT_EQ(requests.size(), c.ranges.size());
        for (qsizetype i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].header("Range"), c.ranges[i]);
            // If-Range goes with a range and carries the ETag, so a server whose image has changed
            // answers with the whole file instead of a part that does not fit.
            EXPECT_EQ(requests[i].header("If-Range"), c.ranges[i].isEmpty() ? QByteArray() : etag);
        }
        // An answer left in the queue would be served to the next case.
        EXPECT_EQ(m_server.pendingAnswers(), 0);
    }
}

TEST_F(BackgroundDownload, FailuresSayWhatHappenedAndKeepWhatTheNextLaunchNeeds)
{
    const QByteArray image = imageBytes();
    const QString sha = sha256Of(image);
    const QString dest = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha);
    struct Case {
        const char *name;
        Answer answer;
        bool destIsFolder;
        // Compared as a prefix, because the message about saving goes on with a detail that is not
        // fixed here.
        QString message;
        bool recordStays;
        bool resumeSaved;
    };
    // A digest mismatch is the one failure here that drops the in-flight record; after the others
    // the next launch can still find it. Resume data is saved only for the strong ETag: HTTP does
    // not allow a weak one in If-Range, and with none there is no way to tell that the rest
    // belongs to the same image. The cuts come after 100000 of 262144 bytes.
    const Case cases[] = {
        { "server error", { .status = 404, .body = "missing" }, false,
            u"The update server returned an error (HTTP 404). Velmora will try again."_s, true, false },
        { "image with another digest", { .status = 200, .body = imageBytes(1) }, false, kDiscarded, false, false },
        { "cut after a validator", { .status = 200, .headers = { { "ETag", "\"e1\"" } }, .body = image,
              .cutAfterBytes = 100000 }, false, kInterrupted, true, true },
        { "cut without a validator", { .status = 200, .body = image, .cutAfterBytes = 100000 }, false, kInterrupted,
            true, false },
        { "weak ETag only", { .status = 200, .headers = { { "ETag", "W/\"e1\"" } }, .body = image,
              .cutAfterBytes = 100000 }, false, kInterrupted, true, false },
        { "the image path taken by a folder", { .status = 200, .body = image }, true,
            u"Couldn't save the downloaded update: "_s, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
        // Deleting the folder does not touch the marker in UserDefaults, which the cut with a
        // validator leaves behind.
        AutoUpdater::clearResumeData();
        // The folder holds a file, so it can be neither removed as an empty folder nor replaced by
        // renaming a file onto it.
        if (c.destIsFolder)
            writeFile(dest + u"/inside"_s, "x");
        Answer answer = c.answer;
        answer.path = u"/Velmora-2.0.dmg"_s;
        m_server.enqueue(answer);

        AutoUpdater updater;
        startAndSettle(updater, u"2.0"_s, sha);

        EXPECT_EQ(updater.readyToInstall(), std::nullopt);
        ASSERT_EQ(updater.phase().kind, Kind::Failed);
        EXPECT_TRUE(updater.phase().message.startsWith(c.message)) << updater.phase().message.toStdString();
        EXPECT_EQ(updater.downloadingVersion(), std::nullopt);
        EXPECT_EQ(AutoUpdater::loadInFlight().has_value(), c.recordStays);
        if (!c.destIsFolder) {
            EXPECT_FALSE(QFileInfo::exists(dest));
        }
        const std::optional<QByteArray> resume = AutoUpdater::loadResumeData(u"2.0"_s, sha);
        EXPECT_EQ(resume.has_value(), c.resumeSaved);
        if (resume) {
            const std::optional<SessionResumeData> data = SessionResumeData::decode(*resume);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->partialPath, dest + u".part"_s);
            EXPECT_EQ(data->validator, "\"e1\"");
            EXPECT_EQ(modeOf(AutoUpdater::resumeDataURL()), 0600);
            // How much arrived before the cut is not fixed, so the partial file is compared with
            // the start of the image at its own length and must merely not be empty.
            EXPECT_EQ(contentOf(data->partialPath), image.left(QFileInfo(data->partialPath).size()));
            EXPECT_GT(QFileInfo(data->partialPath).size(), 0);
        }
        QDir(dest).removeRecursively();
    }
}

TEST_F(BackgroundDownload, ProgressIsCappedAndNeedsAKnownLength)
{
    const QByteArray image = imageBytes();
    QByteArray chunked;
    // Builds the chunked transfer format by hand: the size in hex, a line break, the data, a line
    // break. The 262144 bytes make eight chunks, each headed "8000", and a chunk of size 0 ends
    // the body.
    for (qsizetype at = 0; at < image.size(); at += 32768) {
        const QByteArray piece = image.mid(at, 32768);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct Case {
        const char *name;
        QList<LocalHttpServer::Header> headers;
        QByteArray body;
        bool progress;
    };
    const Case cases[] = {
        { "known length", {}, image, true },
        { "chunked, no length", { { "Transfer-Encoding", "chunked" } }, chunked, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
        // Sent in eight steps with pauses between them, so the client has a chance to report
        // progress before the end.
        m_server.enqueue({ .status = 200, .headers = c.headers, .body = c.body, .path = u"/Velmora-2.0.dmg"_s,
            .dripBytes = 32768, .dripInterval = std::chrono::milliseconds(5) });
        AutoUpdater updater;
        QList<AutoUpdater::Phase> phases;
        // Connected before the launch check, otherwise the first phase, downloading at 0.0, would
        // be missed.
        QObject::connect(&updater, &AutoUpdater::phaseChanged, [&](const AutoUpdater::Phase &p) { phases << p; });
        launchCheck(updater, u"2.0"_s, sha256Of(image));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(updater); }, kBackgroundDownloadWaitMs));
        ASSERT_TRUE(updater.readyToInstall()) << updater.phase().message.toStdString();
        ASSERT_FALSE(phases.isEmpty());
        EXPECT_EQ(phases.first(), AutoUpdater::Phase::downloading(0.0));
        qsizetype fractions = 0;
        for (const AutoUpdater::Phase &phase : phases) {
            if (phase.kind != Kind::Downloading)
                continue;
            // All bytes received would be 1.0; the cap keeps a finished transfer from looking like
            // a finished update while the image is still to be verified.
            EXPECT_LE(phase.progress, 0.99);
            // Counts the phases above zero. Without a known length there is nothing to divide by,
            // so the chunked case must stay at 0.0 throughout.
            fractions += phase.progress > 0.0;
        }
        EXPECT_EQ(fractions > 0, c.progress);
    }
}

TEST_F(BackgroundDownload, ASecondStartReattachesToTheLiveTaskAndCancelsExtras)
{
    const QString sha = sha256Of(imageBytes());
    const QString partial = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha) + u".part"_s;
    // Hanging answers keep both tasks alive for the whole test, so neither can finish before the
    // updater finds them.
    for (int i = 0; i < 2; ++i)
        m_server.enqueue({ .status = 200, .body = imageBytes(), .path = u"/Velmora-2.0.dmg"_s, .hang = true });
    AutoUpdater updater;
    AutoUpdater::ensureUpdatesDirectory();
    AutoUpdater::saveInFlight({ u"2.0"_s, sha, imageUrl() });
    BackgroundDownloadSession &session = updater.bgSession();
    // Two tasks for the same URL and partial file are put straight into the updater's own session,
    // next to a matching in-flight record. This is the state the start has to recognise as its own
    // download.
    const quint64 first = session.downloadTask(imageUrl(), partial);
    const quint64 second = session.downloadTask(imageUrl(), partial);
    session.resume(first);
    session.resume(second);
    // Both requests must have arrived first, or the count at the end could not show that no third
    // one was made.
    ASSERT_TRUE(m_server.waitForRequests(2));

    bool decided = false;
    updater.startBackgroundDownload(u"2.0"_s, sha.toUpper(), imageUrl(), [&] { decided = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return decided; }, kBackgroundDownloadWaitMs));
    EXPECT_EQ(updater.phase(), AutoUpdater::Phase::downloading(0.0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return updater.existingBackgroundTasks().size() == 1; }, kBackgroundDownloadWaitMs));
    // The earlier task is the one kept, still running; the other is cancelled.
    EXPECT_EQ(updater.existingBackgroundTasks().first().id, first);
    EXPECT_EQ(updater.existingBackgroundTasks().first().state, BackgroundDownloadSession::TaskState::Running);
    // The cancellation reported before the task left the list; what it posted has run.
    QCoreApplication::processEvents();
    // Cancelling the extra task must not be taken for a failure of the download that goes on.
    EXPECT_EQ(updater.phase(), AutoUpdater::Phase::downloading(0.0));
    EXPECT_EQ(m_server.requestCount(), 2);
}

TEST_F(BackgroundDownload, AQuitKeepsWhatArrivedAndTheNextLaunchGoesOnFromThere)
{
    const QByteArray image = imageBytes();
    const QString sha = sha256Of(image);
    const QString partial = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha) + u".part"_s;
    // A quarter of the image, then nothing more on that connection: on a loaded machine a body that
    // only came slowly could all have arrived before the test looked at the progress.
    m_server.enqueue({ .status = 200, .headers = { { "ETag", "\"q\"" } }, .body = image,
        .path = u"/Velmora-2.0.dmg"_s, .dripBytes = image.size() / 4, .dripInterval = std::chrono::milliseconds::max() });
    {
        AutoUpdater updater;
        launchCheck(updater, u"2.0"_s, sha);
        // The quarter that is sent brings progress to about 0.25, so 0.1 is reached even though
        // the rest never comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.phase().progress > 0.1; }, kBackgroundDownloadWaitMs));
        updater.stopBackgroundDownloads();
        // A stop on quitting is not reported as a failure. Leaving this block then destroys the
        // updater, as the end of the process would.
        EXPECT_EQ(updater.phase().kind, Kind::Downloading);
    }
    // Read from disk rather than assumed, since the answer below has to start exactly where the
    // file ends: with 65536 bytes kept, "bytes 65536-262143/262144".
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, image.size());
    ASSERT_TRUE(AutoUpdater::loadResumeData(u"2.0"_s, sha));
    EXPECT_TRUE(AutoUpdater::loadInFlight());

    m_server.enqueue({ .status = 206,
        .headers = { { "ETag", "\"q\"" },
            { "Content-Range", "bytes " + QByteArray::number(kept) + '-' + QByteArray::number(image.size() - 1) + '/'
                    + QByteArray::number(image.size()) } },
        .body = image.mid(kept),
        .path = u"/Velmora-2.0.dmg"_s });
    AutoUpdater next;
    startAndSettle(next, u"2.0"_s, sha);
    ASSERT_TRUE(next.readyToInstall()) << next.phase().message.toStdString();
    EXPECT_EQ(contentOf(next.readyToInstall()->dmgURL), image);
    EXPECT_EQ(imageRequests().last().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
}

TEST_F(BackgroundDownload, TheLaunchCheckStartsOnlyWhatIsNewAndComplete)
{
    const QByteArray image = imageBytes();
    const QString sha = sha256Of(image);
    struct Case {
        const char *name;
        QString version;
        std::optional<QString> sha;
        bool alreadyReady;
        bool downloads;
    };
    // A manifest without a digest and one with an empty digest both start nothing, as the image
    // could not be verified. The ready case offers the digest in upper case while the image was
    // made ready under the lower-case one, so a comparison that minds case would download it
    // again.
    const Case cases[] = {
        { "newer with a digest", u"2.0"_s, sha, false, true },
        { "newer without a digest", u"2.0"_s, std::nullopt, false, false },
        { "newer with an empty digest", u"2.0"_s, QString(), false, false },
        { "the same release already ready", u"2.0"_s, sha.toUpper(), true, false },
        { "not newer", u"1.0.0"_s, sha, false, false },
        { "a version with slashes", u"2.0/beta"_s, sha, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_home.file(u".velmora/state/updates"_s)).removeRecursively();
        // Declared before the updater, so it is destroyed after it and the pointer handed over
        // stays valid.
        ManifestFetcherV2 fetcher;
        publish(fetcher, c.version, c.sha, imageUrl());
        AutoUpdater updater;
        updater.setManifestFetcher(&fetcher);
        if (c.alreadyReady) {
            // With the verified image already in place, startAndSettle() gets to ready without
            // asking the server.
            writeFile(AutoUpdater::downloadedDMGURL(c.version, sha), image);
            startAndSettle(updater, c.version, sha);
            ASSERT_TRUE(updater.readyToInstall());
        }
        const qsizetype before = imageRequests().size();
        if (c.downloads)
            m_server.enqueue({ .status = 200, .body = image, .path = u"/Velmora-2.0.dmg"_s });

        updater.autoDownloadIfNeeded();
        EXPECT_EQ(updater.downloadingVersion(), c.downloads ? std::optional(c.version) : std::nullopt);
        // A second check in the same process starts nothing more.
        updater.autoDownloadIfNeeded();
        if (!c.downloads) {
            // Lets anything the two checks may have posted run first; otherwise an empty task list
            // would prove little.
            QCoreApplication::processEvents();
            EXPECT_EQ(updater.existingBackgroundTasks().size(), 0);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.readyToInstall().has_value(); }, kBackgroundDownloadWaitMs))
            << updater.phase().message.toStdString();
        // Two checks, one request.
        EXPECT_EQ(imageRequests().size(), before + 1);
        const QString file = QFileInfo(updater.readyToInstall()->dmgURL).fileName();
        EXPECT_EQ(QFileInfo(updater.readyToInstall()->dmgURL).path(), m_home.file(u".velmora/state/updates"_s));
        // For 2.0/beta the name begins "2.0-beta-", followed by eight digits of the digest.
        EXPECT_EQ(file, QString(c.version).replace(u'/', u'-') + u'-' + sha.left(8) + u".dmg"_s);
    }
}

TEST_F(BackgroundDownload, TheReadyInstallChecksAgainAndOnlyAcceptsOurReleases)
{
    const QByteArray image = imageBytes();
    const QString sha = sha256Of(image);
    const QString notarization
        = u"Apple notarization check failed on the downloaded update. Try again from the notification."_s;
    struct Case {
        const char *name;
        bool outsideApplications;
        bool imageGone;
        bool imageChanged;
        QByteArray codesign;
        int codesignStatus;
        bool spctlRejects;
        QString message; // empty: the helper starts
        bool stillReady;
        bool assessed;
    };
    // The ad-hoc case has spctl set to refuse and still succeeds, which shows that the assessment
    // is skipped for such a build. A codesign that fails with no output does not count as ad-hoc:
    // the image is assessed, and the refusal stops the install. A missing or altered image ends
    // readiness, while a wrong location or a refusal leaves the image ready for another try.
    const Case cases[] = {
        { "signed build, accepted image", false, false, false, kSigned, 0, false, {}, true, true },
        { "outside /Applications", true, false, false, kSigned, 0, false,
            u"Velmora must be installed in /Applications before it can update itself. Drag it to /Applications and "
            "relaunch."_s,
            true, false },
        { "image gone", false, true, false, kSigned, 0, false,
            u"The downloaded update is no longer on disk. Velmora will download it again."_s, false, false },
        { "image changed", false, false, true, kSigned, 0, false,
            u"The downloaded update failed a final verification and was removed. Velmora will download it again."_s,
            false, false },
        { "assessment refuses", false, false, false, kSigned, 0, true, notarization, true, true },
        { "codesign fails: still assessed", false, false, false, {}, 1, true, notarization, true, true },
        { "ad-hoc build", false, false, false, "Signature=adhoc\n", 0, true, {}, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
        // The fakes' records must be cleared, or a call or launch from an earlier case would be
        // taken for one of this case.
        QFile::remove(m_fakes.file(u"calls"_s));
        QFile::remove(m_fakes.file(u"launched"_s));
        m_fakes.setMarker(u"codesign.out"_s, true, c.codesign);
        m_fakes.setMarker(u"codesign.status"_s, true, QByteArray::number(c.codesignStatus));
        m_fakes.setMarker(u"spctl.reject"_s, c.spctlRejects);
        m_quits = 0;
        const QString dest = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha);
        writeFile(dest, image);
        AutoUpdater updater;
        startAndSettle(updater, u"2.0"_s, sha);
        ASSERT_TRUE(updater.readyToInstall());
        // These changes come after the updater has reported ready, so the check made at the start
        // of a download cannot catch them; installReadyUpdate() has to look again.
        if (c.outsideApplications)
            updater.setBundlePath(m_home.file(u"Desktop/Velmora.app"_s));
        if (c.imageGone)
            QFile::remove(dest);
        if (c.imageChanged)
            writeFile(dest, "changed");

        updater.installReadyUpdate();
        // A second request while the first runs does nothing.
        updater.installReadyUpdate();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return updater.phase().kind == Kind::Failed || updater.phase().kind == Kind::Done; },
                kBackgroundDownloadWaitMs));

        const bool assessed = m_fakes.calls().join(u'\n').contains(u"spctl --assess --type install -v "_s + dest);
        EXPECT_EQ(assessed, c.assessed);
        EXPECT_EQ(updater.readyToInstall().has_value(), c.stillReady);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(updater.phase(), AutoUpdater::Phase::failed(c.message));
            // The file and the ready state go together: where readiness is kept the image remains,
            // and where it is lost the image is gone too.
            EXPECT_EQ(QFileInfo::exists(dest), c.stillReady);
            EXPECT_FALSE(QFileInfo::exists(m_fakes.file(u"launched"_s)));
            EXPECT_EQ(m_quits, 0);
            continue;
        }
        EXPECT_EQ(updater.phase().kind, Kind::Done);
        // The quit is awaited because it may come after the phase has turned to Done. The second
        // install request must not have added another.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, kBackgroundDownloadWaitMs));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo::exists(m_fakes.file(u"launched"_s)); }, kBackgroundDownloadWaitMs));
        // The recorded launch holds the path of the helper script, so the script itself is read in
        // a second step.
        const QString script = QString::fromUtf8(contentOf(m_fakes.file(u"launched"_s))).trimmed();
        const QString text = QString::fromUtf8(contentOf(script));
        // The script has to name this very image and the running bundle, and to contain the
        // command that deletes the image.
        EXPECT_TRUE(text.contains(u"DMG='"_s + dest + u"'"_s));
        EXPECT_TRUE(text.contains(u"DEST='"_s + m_bundle + u"'"_s));
        EXPECT_TRUE(text.contains(u"rm -f \"$DMG\""_s));
        // The helper checks its copy again unless this build is ad-hoc signed.
        EXPECT_EQ(text.contains(u"--assess --type execute"_s), c.assessed);
    }
}

} // namespace
