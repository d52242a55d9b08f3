/*
 * Checks how an install learns that it is targeted for debug uploads, and what an upload or a
 * switch-off does to its local state. The targeting tests seal PINs into manifest entries, spoil
 * some of them, and compare the resulting status and sentence. The upload tests queue replies on a
 * local HTTP server, wait for the uploader's future, and then examine the recorded requests, the
 * capture folder, the stored consent and the PIN. Replies have to be queued before the call they
 * answer. The uploader works on the fixture's own fetcher and logger, so the tests can watch both.
 */
#include "Diagnostics/DebugLogUploader.h"

#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "DiagnosticsFixture.h"
#include "Foundation/Base64.h"
#include "Foundation/MachineIdentity.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/HelperChannel.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using Kind = DebugTargetingStatus::Kind;

namespace
{

using Entry = ManifestV2::DebugTargetEntry;

// An entry whose ciphertext or nonce is rewritten after sealing.
Entry withCiphertext(Entry entry, const QByteArray &decoded)
{
    // Takes raw bytes and encodes them here, so the field stays valid Base64 and an entry fails
    // for its content, not its spelling. The entry is a copy, and the caller's own is unchanged.
    entry.pinCiphertext = QString::fromLatin1(Base64::encode(decoded));
    return entry;
}

Entry tampered(Entry entry)
{
    // Flipping the lowest bit of the last byte always changes the data and keeps its length, so
    // the damage can show only when the entry is opened. Text that does not decode becomes an
    // empty ciphertext.
    QByteArray sealed = Base64::decodeStrict(entry.pinCiphertext.toLatin1()).value_or(QByteArray());
    if (!sealed.isEmpty())
        sealed[sealed.size() - 1] = static_cast<char>(sealed.back() ^ 0x01);
    return withCiphertext(entry, sealed);
}

struct TargetingCase {
    const char *name;
    // Builds the published manifest's list; none: no manifest, or no field when `manifest`.
    std::function<std::optional<QList<Entry>>(const QString &id, const QString &pin)> targets;
    bool manifest;
    DebugTargetingStatus expected;
    // Null leaves the sentence unchecked, for rows that share a status whose wording another row
    // already covers.
    const char *message;
};

void PrintTo(const TargetingCase &c, std::ostream *os)
{
    *os << c.name;
}

// The table is built before any test's home exists, so rows hold functions in place of finished
// entries. The test calls them with the application ID and PIN it finds at run time. The rows for
// two and for one other install exist because the sentence changes between plural and singular.
const TargetingCase kTargetingCases[] = {
    { "NoManifest", [](auto &, auto &) { return std::nullopt; }, false, { Kind::NoManifest },
        "No manifest yet. Try Refresh manifest, or check your network connection." },
    { "NoField", [](auto &, auto &) { return std::nullopt; }, true, { Kind::NoDebugTargetsField },
        "Manifest received but contains no debug_targets field. Backend may be out of date." },
    { "EmptyList", [](auto &, auto &) { return QList<Entry> {}; }, true, { Kind::NoTargets },
        "Manifest received. No installs are currently targeted for debug uploads." },
    { "TwoOthers",
        [](auto &, auto &pin) {
            // Both entries hold this install's PIN under other IDs, so the ID alone decides
            // whether an entry is its own.
            return QList<Entry> { PinSealer::seal(u"appid:other1"_s, pin), PinSealer::seal(u"appid:other2"_s, pin) };
        },
        true, { Kind::NotOnList, 2 },
        "Manifest received but your Application ID is not on the list (2 other installs are targeted). Re-share your "
        "CURRENT ID with support." },
    { "OneOther", [](auto &, auto &pin) { return QList<Entry> { PinSealer::seal(u"appid:other1"_s, pin) }; }, true,
        { Kind::NotOnList, 1 },
        "Manifest received but your Application ID is not on the list (1 other install is targeted). Re-share your "
        "CURRENT ID with support." },
    { "Targeted", [](auto &id, auto &pin) { return QList<Entry> { PinSealer::seal(id, pin) }; }, true,
        { Kind::Targeted }, "Targeted — debug uploads are enabled for this install." },
    { "AnotherPin", [](auto &id, auto &) { return QList<Entry> { PinSealer::seal(id, u"99999999"_s) }; }, true,
        { Kind::PinMismatch },
        "Your Application ID is on the list but your local PIN doesn't match what support set. Re-share your current "
        "PIN with support." },
    { "SealedForAnotherId",
        [](auto &id, auto &pin) {
            // The sealed data is bound to the ID it was made for. Renaming the entry makes it
            // match this install, but it no longer opens, and that counts as unreadable, not as a
            // wrong PIN.
            Entry entry = PinSealer::seal(u"appid:other1"_s, pin);
            entry.applicationID = id;
            return QList<Entry> { entry };
        },
        true, { Kind::PinEntryUnreadable },
        "Your Application ID is on the list but the PIN entry didn't decrypt. App and backend may be out of sync — "
        "contact support." },
    { "SealedUnderAnotherLabel",
        [](auto &id, auto &pin) { return QList<Entry> { PinSealer::seal(id, pin, "velmora-pin-v01-OTHERLBL|") }; },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "TamperedTag", [](auto &id, auto &pin) { return QList<Entry> { tampered(PinSealer::seal(id, pin)) }; }, true,
        { Kind::PinEntryUnreadable }, nullptr },
    { "NonceOf16Bytes",
        [](auto &id, auto &pin) {
            // This nonce decodes properly and is rejected for its length, unlike the later row
            // whose nonce has a character outside the Base64 alphabet.
            Entry entry = PinSealer::seal(id, pin);
            entry.pinNonce = QString::fromLatin1(Base64::encode(QByteArray(16, 'n')));
            return QList<Entry> { entry };
        },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "CiphertextOf16Bytes",
        [](auto &id, auto &pin) { return QList<Entry> { withCiphertext(PinSealer::seal(id, pin), QByteArray(16, 'c')) }; },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "CiphertextWithALineBreak",
        [](auto &id, auto &pin) {
            // Position 4 lies between two Base64 groups, so a decoder that skipped white space
            // would recover the original bytes and open the entry. The expected status requires
            // strict decoding.
            Entry entry = PinSealer::seal(id, pin);
            entry.pinCiphertext.insert(4, u'\n');
            return QList<Entry> { entry };
        },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "NonceWithAStrayCharacter",
        [](auto &id, auto &pin) {
            Entry entry = PinSealer::seal(id, pin);
            entry.pinNonce += u'!';
            return QList<Entry> { entry };
        },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "OnlyTheFirstOwnEntryCounts",
        [](auto &id, auto &pin) {
            // The search passes over the other install and stops at the first entry with this ID.
            // That one is damaged, and the intact entry after it is not tried as a fallback.
            return QList<Entry> { PinSealer::seal(u"appid:other1"_s, pin), tampered(PinSealer::seal(id, pin)),
                PinSealer::seal(id, pin) };
        },
        true, { Kind::PinEntryUnreadable }, nullptr },
    { "AGoodFirstOwnEntryWins",
        [](auto &id, auto &pin) { return QList<Entry> { PinSealer::seal(id, pin), tampered(PinSealer::seal(id, pin)) }; },
        true, { Kind::Targeted }, nullptr },
};

class DebugTargeting : public testing::TestWithParam<TargetingCase>
{
protected:
    TempHome m_home;
};

TEST_P(DebugTargeting, TheStatusAndItsSentence)
{
    const TargetingCase &c = GetParam();
    std::optional<ManifestV2> manifest;
    // Without a manifest the row's function is not called. With one, a function that returns
    // nullopt leaves the field absent, which is a different status from an empty list.
    if (c.manifest) {
        manifest.emplace();
        manifest->debugTargets = c.targets(applicationID(), currentDebugPIN());
    }
    const DebugTargetingStatus status = DebugLogUploader::debugTargetingStatus(manifest);
    EXPECT_EQ(status.kind, c.expected.kind);
    EXPECT_EQ(status.otherCount, c.expected.otherCount);
    if (c.message) {
        EXPECT_EQ(status.message(), QString::fromUtf8(c.message));
    }
}

// The row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Manifests, DebugTargeting, testing::ValuesIn(kTargetingCases),
    [](const testing::TestParamInfo<TargetingCase> &info) { return std::string(info.param.name); });

TEST(DebugTargetingTest, ARotatedPinNoLongerMatchesTheSameEntry)
{
    TempHome home;
    std::optional<ManifestV2> manifest(std::in_place);
    manifest->debugTargets = QList<Entry> { PinSealer::seal(applicationID(), currentDebugPIN()) };
    EXPECT_EQ(DebugLogUploader::debugTargetingStatus(manifest).kind, Kind::Targeted);
    // The entry still opens after the rotation, because its ID has not changed. It then yields the
    // old PIN, hence a mismatch and not an unreadable entry.
    rotateDebugPIN();
    EXPECT_EQ(DebugLogUploader::debugTargetingStatus(manifest).kind, Kind::PinMismatch);
}

TEST(DebugTargetingTest, OpeningGivesThePinOrNothing)
{
    // The PIN begins with a zero and has to come back as text with that zero in place. The other
    // calls show that a one-letter change in the ID, an empty ciphertext or an empty nonce gives
    // no PIN.
    const Entry entry = PinSealer::seal(u"appid:abc"_s, u"01234567"_s);
    EXPECT_EQ(DebugLogUploader::openPinEntry(entry.pinCiphertext, entry.pinNonce, u"appid:abc"_s), u"01234567"_s);
    EXPECT_FALSE(DebugLogUploader::openPinEntry(entry.pinCiphertext, entry.pinNonce, u"appid:abd"_s));
    EXPECT_FALSE(DebugLogUploader::openPinEntry(u""_s, entry.pinNonce, u"appid:abc"_s));
    EXPECT_FALSE(DebugLogUploader::openPinEntry(entry.pinCiphertext, u""_s, u"appid:abc"_s));
}

// The uploader against the local service, with a debug logger of the test's.
class DebugUpload : public DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        DiagnosticsFixture::SetUp();
        // Made once the bundle names its signing key.
        m_fetcher = std::make_unique<ManifestFetcherV2>();
        LocalDebugLogger::Services logger = LocalDebugLogger::Services::standard();
        // The targets are looked up at each call, so the logger sees the manifest as it stands
        // then, and nothing while there is none.
        logger.currentTargets = [this]() -> std::optional<QList<Entry>> {
            return m_fetcher->manifest() ? m_fetcher->manifest()->debugTargets : std::nullopt;
        };
        logger.channel = &m_channel;
        m_logger = std::make_unique<LocalDebugLogger>(std::move(logger));
    }

    DebugLogUploader::Services services()
    {
        return { *m_fetcher, *m_logger };
    }

    Result<DebugLogUploadResult, DebugLogUploadError> upload(const std::optional<QString> &note = {})
    {
        QFuture<Result<DebugLogUploadResult, DebugLogUploadError>> future
            = DebugLogUploader::uploadDebugBundle(note, services());
        EXPECT_TRUE(waitForFuture(future));
        // result() would block on a future that has not finished. A timeout or a missing result
        // therefore becomes a made-up Bundle error, which the calling test reports as a wrong
        // outcome.
        if (!future.isFinished() || future.resultCount() != 1)
            return Result<DebugLogUploadResult, DebugLogUploadError>::failure({ DebugLogUploadError::Kind::Bundle, u"none"_s });
        return future.result();
    }

    // The reply is tied to the path, so a manifest request made around the same time does not use
    // it up.
    void answerUpload(int status, const QByteArray &body)
    {
        m_server.enqueue({ .status = status, .body = body, .path = u"/api/debug/upload"_s });
    }

    QList<LocalHttpServer::Request> requestsFor(const QByteArray &path) const
    {
        // The order of arrival is kept, and tests rely on it when they take the last request.
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request &request : m_server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    // Earlier captures and the consent for the current PIN, as a targeted install has them.
    void leaveCaptures()
    {
        ASSERT_TRUE(QDir().mkpath(LocalDebugLogger::captureFolder()));
        ASSERT_TRUE(TreeFiles::writeFile(capture(), "{}", 0600));
        // The stored consent is the PIN itself, so it belongs to one PIN and has to be written
        // after that PIN is known.
        UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
    }

    bool consentStored() const
    {
        return UserDefaults::shared().contains(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey));
    }

    QString capture() const
    {
        return LocalDebugLogger::captureFolder() + u"/snapshot-2026-12-17T10-00-00Z.json"_s;
    }

    // Members are destroyed in reverse order, so the logger goes first, while the fetcher its
    // callback reads and the channel it points to still exist. Moving m_logger above them would
    // break that.
    std::unique_ptr<ManifestFetcherV2> m_fetcher;
    // A channel with no daemon: a restart asked of it does nothing.
    QObject m_channelContext;
    HelperChannel m_channel { &m_channelContext };
    std::unique_ptr<LocalDebugLogger> m_logger;
};

// The extra member shows that fields the uploader does not know are accepted and ignored.
constexpr char kGoodReply[] = R"({"ok":true,"log_id":"log-7","size_bytes":4096,"sha256":"ab12","expires_at":"2027-01-01T00:00:00Z","extra":1})";

TEST_F(DebugUpload, ASuccessPostsTheBundleThenPurgesAndRefreshes)
{
    leaveCaptures();
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u".velmora/velmora.conf"_s), "NVMe=/Volumes/NVMe\n"));
    answerUpload(200, kGoodReply);
    // Both replies are in place before the upload starts, because a successful upload goes on to
    // fetch the manifest by itself.
    serveManifest(signedManifest(false, false, false));

    const Result<DebugLogUploadResult, DebugLogUploadError> result = upload();
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result.value(), (DebugLogUploadResult { u"log-7"_s, 4096, u"ab12"_s, u"2027-01-01T00:00:00Z"_s }));

    const QList<LocalHttpServer::Request> uploads = requestsFor("/api/debug/upload");
    ASSERT_EQ(uploads.size(), 1);
    const LocalHttpServer::Request &request = uploads.first();
    const QMap<QString, QString> info = MachineIdentity::machineInfo();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/gzip");
    // The length must be that of the compressed bundle as received.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
    EXPECT_EQ(request.header("X-Application-ID"), applicationID().toUtf8());
    EXPECT_EQ(request.header("X-App-Version"), "3.1.0");
    EXPECT_EQ(request.header("X-OS-Version"), info.value(u"os_version"_s).toUtf8());
    EXPECT_EQ(request.header("X-Arch"), "x86_64");
    EXPECT_FALSE(request.hasHeader("X-Client-Note"));
    EXPECT_FALSE(request.hasHeader("X-VL-Version"));
    EXPECT_FALSE(request.hasHeader("X-VL-Fingerprint"));
    // The body is the bundle: a gzip member whose archive holds the configuration.
    const QString file = m_home.file(u"sent.tar.gz"_s);
    // The received bytes are checked with tar and not compared with a second bundle, whose record
    // would carry its own upload time.
    ASSERT_TRUE(TreeFiles::writeFile(file, request.body));
    QString listing;
    ASSERT_TRUE(TreeFiles::run(u"tar"_s, { u"-tzf"_s, file }, &listing));
    // The captures go up with the bundle.
    EXPECT_EQ(listing, u"manifest.json\nvelmora/velmora.conf\nvelmora/debug-capture/snapshot-2026-12-17T10-00-00Z.json\n"_s);

    // The captures went up and are gone here, with the consent.
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_FALSE(consentStored());
    // The manifest was asked for after the upload.
    const QList<LocalHttpServer::Request> all = m_server.requests();
    // At least two requests are needed for the order to mean anything: the upload, and the
    // manifest request as the last of all. Nothing waits between upload() and these checks, so the
    // refresh has to be over before the future finishes.
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all.last().path, "/manifest.json");
    EXPECT_TRUE(m_fetcher->manifest());
}

struct ReplyCase {
    const char *name;
    int status;
    QByteArray body;
    const char *description;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

// A 403 has its own sentence whatever its body says. Other failures show the status and the body,
// and a body that is not UTF-8 leaves nothing after the colon. A 200 counts as success only with
// an ok that is the boolean true and with the expected members present in their proper types, so
// the text "true" and a size given as text are both refused.
const ReplyCase kReplyCases[] = {
    { "Forbidden", 403, "{\"ok\":false}",
        "Upload rejected: This install is not currently allowed to upload debug logs. Contact support to enable it." },
    { "TooLarge", 413, "bundle too large", "Server returned HTTP 413: bundle too large" },
    { "ServerErrorNotUtf8", 500, "\xff\xfe oops", "Server returned HTTP 500: " },
    { "NotJson", 200, "<html>ok</html>", "Server returned an unexpected response." },
    { "TopLevelArray", 200, "[]", "Server returned an unexpected response." },
    { "NotOk", 200, R"({"ok":false,"log_id":"l","size_bytes":1,"sha256":"s","expires_at":"e"})",
        "Server returned an unexpected response." },
    { "OkAbsent", 200, R"({"log_id":"l","size_bytes":1,"sha256":"s","expires_at":"e"})",
        "Server returned an unexpected response." },
    { "NoExpiry", 200, R"({"ok":true,"log_id":"l","size_bytes":1,"sha256":"s"})",
        "Server returned an unexpected response." },
    { "SizeAsText", 200, R"({"ok":true,"log_id":"l","size_bytes":"1","sha256":"s","expires_at":"e"})",
        "Server returned an unexpected response." },
    { "OkAsText", 200, R"({"ok":"true","log_id":"l","size_bytes":1,"sha256":"s","expires_at":"e"})",
        "Server returned an unexpected response." },
};

// Joins the upload fixture with the parameter interface, so each reply row runs with its own
// server, home and logger.
class DebugUploadReply : public DebugUpload, public testing::WithParamInterface<ReplyCase>
{
};

TEST_P(DebugUploadReply, EachReplyGivesItsSentenceAndChangesNothingLocally)
{
    const ReplyCase &c = GetParam();
    leaveCaptures();
    answerUpload(c.status, c.body);
    // Read before the upload, so the last check can tell that a failed upload did not rotate the
    // PIN.
    const QString pin = currentDebugPIN();
    const Result<DebugLogUploadResult, DebugLogUploadError> result = upload(u"a note"_s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description(), QString::fromUtf8(c.description));
    EXPECT_EQ(FileChecks::contentOf(capture()), "{}");
    EXPECT_TRUE(consentStored());
    // A failed upload does not refresh the manifest either, so no request for it may have arrived
    // by the time the future is done.
    EXPECT_TRUE(requestsFor("/manifest.json").isEmpty());
    EXPECT_EQ(currentDebugPIN(), pin);
}

INSTANTIATE_TEST_SUITE_P(Replies, DebugUploadReply, testing::ValuesIn(kReplyCases),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(DebugUpload, WithoutTheServiceItIsANetworkError)
{
    leaveCaptures();
    // With the server stopped there is no HTTP status to report, so the error has to be of the
    // Network kind.
    m_server.stop();
    const Result<DebugLogUploadResult, DebugLogUploadError> result = upload();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, DebugLogUploadError::Kind::Network);
    EXPECT_TRUE(result.error().description().startsWith(u"Network error: "_s));
    // The wording after the prefix comes from the network layer and can vary, so the check asks
    // only that there is some.
    EXPECT_GT(result.error().description().size(), QString(u"Network error: "_s).size());
    EXPECT_EQ(FileChecks::contentOf(capture()), "{}");
    EXPECT_TRUE(consentStored());
}

TEST_F(DebugUpload, TheNoteHeaderIsCutAndCleanedWhileTheBundleKeepsTheNote)
{
    struct Case {
        const char *name;
        QString note;
        QByteArray header;
    };
    // The header keeps 500 characters. Of these 800 that means all 300 of the first letter and 200
    // of the second, so the expected value also shows that the cut keeps the beginning.
    const QString longNote = QString(300, u'a') + QString(500, u'b');
    // 600 letters each with a combining accent: 500 user-perceived characters are 1,000 code units.
    QString accented;
    for (int i = 0; i < 600; ++i)
        accented += u"e\u0301"_s;
    // Each control character becomes one space, so a carriage return with its line feed leaves
    // two, and the note cannot break the header into several lines. Letters outside ASCII and the
    // emoji are sent as UTF-8.
    const Case cases[] = {
        { "Long", longNote, (QString(300, u'a') + QString(200, u'b')).toUtf8() },
        { "Combining", accented, accented.left(1000).toUtf8() },
        { "ControlCharacters", u"line one\r\nline two\tend\x01more"_s, "line one  line two end more" },
        { "Unicode", u"Ärger mit 🙂"_s, u"Ärger mit 🙂"_s.toUtf8() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused upload is enough here, since the request is recorded all the same and the
        // uploader leaves the local state as it was for the next case.
        answerUpload(500, "no");
        // The server keeps the requests of earlier cases, so the new one is recognised by the
        // count going up by one.
        const qsizetype before = requestsFor("/api/debug/upload").size();
        ASSERT_FALSE(upload(c.note).ok());
        const QList<LocalHttpServer::Request> uploads = requestsFor("/api/debug/upload");
        ASSERT_EQ(uploads.size(), before + 1);
        EXPECT_EQ(uploads.last().header("X-Client-Note"), c.header);
        // The bundle's record holds the note exactly as typed.
        const QString file = m_home.file(u"sent.tar.gz"_s);
        ASSERT_TRUE(TreeFiles::writeFile(file, uploads.last().body));
        QString record;
        ASSERT_TRUE(TreeFiles::run(u"tar"_s, { u"-xzOf"_s, file, u"manifest.json"_s }, &record));
        const nlohmann::json parsed = nlohmann::json::parse(record.toStdString(), nullptr, false);
        ASSERT_TRUE(parsed.is_object());
        // A record without the note gives an empty string here and fails the comparison, because
        // none of these notes is empty.
        EXPECT_EQ(QString::fromStdString(parsed.value("client_note", "")), c.note);
    }
    // An empty note sends no header.
    answerUpload(500, "no");
    ASSERT_FALSE(upload(u""_s).ok());
    EXPECT_FALSE(requestsFor("/api/debug/upload").last().hasHeader("X-Client-Note"));
}

struct DisableCase {
    const char *name;
    std::optional<int> status; // none: the service is gone
    bool accepted;
};

void PrintTo(const DisableCase &c, std::ostream *os)
{
    *os << c.name;
}

// Any of these answers must lead to the same local clean-up. Only the returned value differs: true
// for 200 and 204, false for an error status or no connection.
const DisableCase kDisableCases[] = {
    { "Accepted", 200, true },
    { "NoContent", 204, true },
    { "ServerError", 500, false },
    { "Forbidden", 403, false },
    { "NoNetwork", std::nullopt, false },
};

class DebugDisable : public DebugUpload, public testing::WithParamInterface<DisableCase>
{
};

TEST_P(DebugDisable, AlwaysStopsPurgesRotatesAndRefreshes)
{
    const DisableCase &c = GetParam();
    // Capturing for this install, with its first snapshot written.
    UserDefaults::shared().setValue(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey), currentDebugPIN());
    // The spy exists before capturing begins, so the signal of the first snapshot cannot be
    // missed.
    QSignalSpy snapshots(m_logger.get(), &LocalDebugLogger::snapshotDone);
    m_logger->applyTargets(QList<Entry> { PinSealer::seal(applicationID(), currentDebugPIN()) });
    ASSERT_TRUE(m_logger->isActive());
    // Waiting for the snapshot gives the purge something to remove. It also keeps the log lines of
    // the start out of the capture opened next, whose logger lines are compared exactly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshots.isEmpty(); }, 30000));
    SystemLog::Capture log;
    if (c.status)
        m_server.enqueue({ .status = *c.status, .path = u"/api/debug/disable"_s });
    else
        m_server.stop();
    const QString before = currentDebugPIN();
    // Set up after the preparations and before disable, so it counts the rotation that disable
    // causes and nothing earlier.
    QSignalSpy posted(&AppBus::shared(), &AppBus::posted);

    QFuture<bool> future = DebugLogUploader::disable(services());
    ASSERT_TRUE(waitForFuture(future));
    // The future reports only whether the service accepted the request. The checks that follow do
    // not depend on it.
    EXPECT_EQ(future.result(), c.accepted);

    // Stopped, then the captures and the consent removed.
    EXPECT_FALSE(m_logger->isActive());
    EXPECT_FALSE(QFileInfo::exists(LocalDebugLogger::captureFolder()));
    EXPECT_FALSE(consentStored());
    const QStringList lines = log.lines().filter(u"[LocalDebugLogger] "_s);
    // The order is part of the check: a logger still running during the purge could write to the
    // folder again.
    EXPECT_EQ(lines, (QStringList { u"[LocalDebugLogger] stopped"_s, u"[LocalDebugLogger] purged capture dir"_s }));
    EXPECT_NE(currentDebugPIN(), before);
    int rotations = 0;
    for (const QList<QVariant> &arguments : posted)
        rotations += arguments.at(0).value<BusNotification>().name == QLatin1String(kDebugUploadPINDidRotate);
    EXPECT_EQ(rotations, 1);
    if (c.status) {
        const QList<LocalHttpServer::Request> disables = requestsFor("/api/debug/disable");
        ASSERT_EQ(disables.size(), 1);
        EXPECT_EQ(disables.first().header("Content-Type"), "application/json");
        // The body is compared byte for byte, so it has to be compact JSON with the application ID
        // as its single member.
        EXPECT_EQ(disables.first().body, R"({"application_id":")" + applicationID().toUtf8() + R"("})");
        // The manifest is asked for after the switch-off.
        EXPECT_EQ(m_server.requests().last().path, "/manifest.json");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DebugDisable, testing::ValuesIn(kDisableCases),
    [](const testing::TestParamInfo<DisableCase> &info) { return std::string(info.param.name); });

} // namespace
