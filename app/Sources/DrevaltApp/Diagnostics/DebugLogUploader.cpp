/*
 * Tells whether the manifest's debug list names this install, uploads the log bundle and turns
 * debugging off again. The targeting check opens the install's PIN entry and compares it with the
 * local PIN; the upload does not consult that check, and learns of a refusal from the service's
 * 403. Both network operations return a future at once and end it from callbacks bound to the
 * manifest fetcher. Their final step re-reads the manifest, so the future of a successful upload,
 * or of any disable, ends only after that.
 */
#include "Diagnostics/DebugLogUploader.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/AppVersion.h"
#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugLogCollector.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/Base64.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ProductKeys.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/StrictUtf8.h"
#include "Platform/Crypto.h"
#include "Platform/TestHooks.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Qt applies a transfer timeout to a stretch without any bytes moving, so a slow upload that keeps
// advancing is not cut off.
constexpr auto kUploadTimeout = 120s;
constexpr auto kDisableTimeout = 30s;
// The tag plus at least one byte of ciphertext, so an entry that seals an empty PIN is refused.
constexpr int kMinimumSealedBytes = Crypto::kAesGcmTagSize + 1;

using UploadOutcome = Result<DebugLogUploadResult, DebugLogUploadError>;

UploadOutcome failure(DebugLogUploadError::Kind kind, QString text = {}, int status = 0)
{
    return UploadOutcome::failure(DebugLogUploadError { kind, std::move(text), status });
}

// A missing or null member is merely absent; one of another type sets `wrongType`. The flag is
// never cleared here, so one variable can collect the verdict of several calls.
std::optional<QString> textMember(const nlohmann::json &object, const char *key, bool &wrongType)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string()) {
        wrongType = true;
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

QString DebugTargetingStatus::message() const
{
    switch (kind) {
    case Kind::Targeted:
        return u"Targeted — debug uploads are enabled for this install."_s;
    case Kind::NoManifest:
        return u"No manifest yet. Try Refresh manifest, or check your network connection."_s;
    case Kind::NoDebugTargetsField:
        return u"Manifest received but contains no debug_targets field. Backend may be out of date."_s;
    case Kind::NoTargets:
        return u"Manifest received. No installs are currently targeted for debug uploads."_s;
    case Kind::PinEntryUnreadable:
        return u"Your Application ID is on the list but the PIN entry didn't decrypt. App and backend may be out of "
               u"sync — contact support."_s;
    case Kind::PinMismatch:
        return u"Your Application ID is on the list but your local PIN doesn't match what support set. Re-share your "
               u"current PIN with support."_s;
    case Kind::NotOnList: {
        // One gives "1 other install is targeted", three give "3 other installs are targeted".
        const QString count = otherCount == 1 ? u"1 other install is targeted"_s
                                              : QString::number(otherCount) + u" other installs are targeted"_s;
        return u"Manifest received but your Application ID is not on the list ("_s + count
            + u"). Re-share your CURRENT ID with support."_s;
    }
    }
    return {};
}

// `status` is used for Http alone; the last two kinds ignore `text` as well.
QString DebugLogUploadError::description() const
{
    switch (kind) {
    case Kind::Bundle:
        return u"Could not assemble the log bundle: "_s + text;
    case Kind::Network:
        return u"Network error: "_s + text;
    case Kind::Http:
        return u"Server returned HTTP "_s + QString::number(status) + u": "_s + text;
    case Kind::Rejected:
        return u"Upload rejected: "_s + text;
    case Kind::RequestBuildFailed:
        return u"Could not build the upload request."_s;
    case Kind::UnexpectedResponse:
        return u"Server returned an unexpected response."_s;
    }
    return {};
}

DebugLogUploader::Services DebugLogUploader::Services::standard()
{
    return { ManifestFetcherV2::shared(), LocalDebugLogger::shared() };
}

DebugTargetingStatus DebugLogUploader::debugTargetingStatus(const Services &services)
{
    return debugTargetingStatus(services.fetcher.manifest());
}

// The checks run from the outside in, and the first that fails names the status: manifest, field,
// entries, own ID, readable PIN, equal PIN.
DebugTargetingStatus DebugLogUploader::debugTargetingStatus(const std::optional<ManifestV2> &manifest)
{
    using Kind = DebugTargetingStatus::Kind;
    if (!manifest)
        return { Kind::NoManifest };
    if (!manifest->debugTargets)
        return { Kind::NoDebugTargetsField };
    const QList<ManifestV2::DebugTargetEntry> &targets = *manifest->debugTargets;
    if (targets.isEmpty())
        return { Kind::NoTargets };
    const QString id = applicationID();
    // The first entry with this ID decides. A later duplicate is not tried, even when the first
    // does not open.
    const auto entry = std::find_if(targets.cbegin(), targets.cend(),
        [&](const ManifestV2::DebugTargetEntry &candidate) { return candidate.applicationID == id; });
    // Our own ID is not in the list at this point, so its full size is the number of other
    // installs.
    if (entry == targets.cend())
        return { Kind::NotOnList, targets.size() };
    const std::optional<QString> pin = openPinEntry(entry->pinCiphertext, entry->pinNonce, id);
    if (!pin)
        return { Kind::PinEntryUnreadable };
    return { *pin == currentDebugPIN() ? Kind::Targeted : Kind::PinMismatch };
}

QString DebugLogUploader::debugTargetingMessage(const Services &services)
{
    return debugTargetingStatus(services).message();
}

// Each reason for failure gives the same empty result, which debugTargetingStatus reports as
// PinEntryUnreadable.
std::optional<QString> DebugLogUploader::openPinEntry(
    const QString &ciphertext, const QString &nonce, const QString &applicationID)
{
    const QByteArray label(ProductSettings::kPinLabel);
    if (label.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> sealed = Base64::decodeStrict(ciphertext.toUtf8());
    const std::optional<QByteArray> nonceBytes = Base64::decodeStrict(nonce.toUtf8());
    if (!sealed || !nonceBytes || nonceBytes->size() != Crypto::kAesGcmNonceSize)
        return std::nullopt;
    if (sealed->size() < kMinimumSealedBytes)
        return std::nullopt;
    // The key depends on the application ID, so an entry sealed for one install does not open
    // under another's ID. SHA-256 gives the 32 bytes of an AES-256 key.
    const QByteArray key = QCryptographicHash::hash(label + applicationID.toUtf8(), QCryptographicHash::Sha256);
    // The tag is stored behind the ciphertext. With a 16-byte tag, a sealed value of 22 bytes
    // splits into 6 bytes of ciphertext and the 16 of the tag.
    const Crypto::SealedBox box { sealed->left(sealed->size() - Crypto::kAesGcmTagSize),
        sealed->right(Crypto::kAesGcmTagSize) };
    const std::optional<QByteArray> plain = Crypto::aesGcmOpen(key, *nonceBytes, box);
    if (!plain)
        return std::nullopt;
    return decodeStrictUtf8(*plain);
}

// Lenient about what is absent, strict about types: a missing or null member is left unset, while
// a member of the wrong type voids the whole reply. Which members must be present is decided by
// uploadDebugBundle.
std::optional<DebugLogUploader::Envelope> DebugLogUploader::decodeEnvelope(const QByteArray &body)
{
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing inside a network callback.
    const nlohmann::json reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    Envelope envelope;
    bool wrongType = false;
    if (const auto ok = reply.find("ok"); ok != reply.end() && !ok->is_null()) {
        if (!ok->is_boolean())
            return std::nullopt;
        envelope.ok = ok->get<bool>();
    }
    if (const auto size = reply.find("size_bytes"); size != reply.end() && !size->is_null()) {
        // The parser stores non-negative integers as unsigned, so they need a range check before
        // the cast: 9223372036854775808 is one too large and is refused. Negative integers take
        // the second branch, and a fraction such as 1.5 matches neither.
        if (size->is_number_unsigned() && size->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
            envelope.sizeBytes = static_cast<qint64>(size->get<std::uint64_t>());
        else if (size->is_number_integer() && !size->is_number_unsigned())
            envelope.sizeBytes = size->get<std::int64_t>();
        else
            return std::nullopt;
    }
    envelope.logID = textMember(reply, "log_id", wrongType);
    envelope.sha256 = textMember(reply, "sha256", wrongType);
    envelope.expiresAt = textMember(reply, "expires_at", wrongType);
    if (wrongType)
        return std::nullopt;
    return envelope;
}

QByteArray DebugLogUploader::clientNoteHeader(const QString &note)
{
    // Counts what a reader sees as characters, so the cut never splits an emoji or a letter from
    // its accent. A note shorter than the limit runs out of boundaries and keeps its full length.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, note);
    qsizetype end = note.size();
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == kClientNoteHeaderLimit) {
            end = graphemes.position();
            break;
        }
    }
    QString header = note.left(end);
    // A header cannot carry line breaks or other control characters.
    for (QChar &c : header) {
        // Replaced one for one after the cut: a CR LF pair counted as one character there but
        // becomes two spaces here.
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return header.toUtf8();
}

QFuture<UploadOutcome> DebugLogUploader::uploadDebugBundle(
    const std::optional<QString> &clientNote, const Services &services)
{
    // QPromise can only be moved, while the callbacks below are copied, so they share one. If the
    // last copy goes before finish ran, the promise's destructor cancels the future and a waiting
    // caller is released.
    auto promise = std::make_shared<QPromise<UploadOutcome>>();
    QFuture<UploadOutcome> future = promise->future();
    promise->start();
    const auto finish = [promise](UploadOutcome outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };

    // Read once on the calling thread, so the bundle's record and the request's headers carry the
    // same ID and machine facts.
    const QString id = applicationID();
    const QMap<QString, QString> info = MachineIdentity::machineInfo();
    // The callbacks run after this call has returned, when `services` may be gone, so they capture
    // pointers to the two objects. The logger has to outlive the upload; the fetcher is the
    // callbacks' context.
    ManifestFetcherV2 *fetcher = &services.fetcher;
    LocalDebugLogger *logger = &services.logger;
    // Reading and compressing the files can take long, so it runs on a pool thread.
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(),
                       [clientNote, id, info] { return DebugLogCollector::buildBundle(clientNote, id, info); }),
        fetcher,
        [=](const Result<QByteArray, DebugLogCollector::BundleError> &bundle) {
            if (!bundle)
                return finish(failure(DebugLogUploadError::Kind::Bundle, DebugLogCollector::message(bundle.error())));
            const QUrl address = ServiceRequests::debugUploadURL();
            // A relative address such as "/upload" counts as valid for QUrl, hence the separate
            // tests for scheme and host.
            if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
                return finish(failure(DebugLogUploadError::Kind::RequestBuildFailed));

            QNetworkRequest request(address);
            request.setTransferTimeout(static_cast<int>(TestHooks::scaled(kUploadTimeout).count()));
            request.setRawHeader("Content-Type", "application/gzip");
            request.setRawHeader("Content-Length", QByteArray::number(bundle.value().size()));
            request.setRawHeader("X-Application-ID", id.toUtf8());
            request.setRawHeader("X-App-Version", AppVersion::currentAppVersion().toUtf8());
            request.setRawHeader("X-OS-Version", info.value(u"os_version"_s).toUtf8());
            request.setRawHeader("X-Arch", info.value(u"arch"_s).toUtf8());
            if (clientNote && !clientNote->isEmpty())
                request.setRawHeader("X-Client-Note", clientNoteHeader(*clientNote));
            TestHooks::applyTrustedCa(request);

            QNetworkReply *reply = ServiceRequests::sharedSession().post(request, bundle.value());
            QObject::connect(reply, &QNetworkReply::finished, fetcher, [=] {
                // The reply is still emitting its signal here, so it is deleted later, from the
                // event loop.
                reply->deleteLater();
                const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // Without a status no HTTP answer arrived. This is tested before error(), because
                // Qt also sets an error for answers such as 404, which belong to Http with their
                // status and body.
                if (!statusAttribute.isValid()) {
                    if (reply->error() != QNetworkReply::NoError)
                        return finish(failure(DebugLogUploadError::Kind::Network, reply->errorString()));
                    return finish(failure(DebugLogUploadError::Kind::UnexpectedResponse));
                }
                const int status = statusAttribute.toInt();
                const QByteArray body = reply->readAll();
                if (status == 403)
                    return finish(failure(DebugLogUploadError::Kind::Rejected,
                        u"This install is not currently allowed to upload debug logs. Contact support to enable it."_s));
                // A body that is not valid UTF-8 leaves the text empty; the status is still
                // reported.
                if (status < 200 || status > 299)
                    return finish(failure(DebugLogUploadError::Kind::Http, decodeStrictUtf8(body).value_or(QString()), status));
                const std::optional<Envelope> envelope = decodeEnvelope(body);
                // A 2xx status alone is not success: the reply must also say ok and carry all four
                // facts the result is made of.
                if (!envelope || envelope->ok != true || !envelope->logID || !envelope->sizeBytes || !envelope->sha256
                    || !envelope->expiresAt)
                    return finish(failure(DebugLogUploadError::Kind::UnexpectedResponse));
                const DebugLogUploadResult result { *envelope->logID, *envelope->sizeBytes, *envelope->sha256,
                    *envelope->expiresAt };
                // Reached only after the service confirmed the bundle, so a failed upload leaves
                // the local captures in place for another try.
                logger->purgeCaptures();
                // The callback takes no outcome from the fetch, so a failed re-read does not turn
                // a finished upload into an error.
                thenWhileAlive(fetcher->fetch(), fetcher, [finish, result] { finish(result); });
            });
        });
    return future;
}

// The result says only whether the service accepted the request; the local steps in `conclude` run
// on either answer.
QFuture<bool> DebugLogUploader::disable(const Services &services)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    ManifestFetcherV2 *fetcher = &services.fetcher;
    LocalDebugLogger *logger = &services.logger;
    // Whatever the service answered, capture stops, the PIN changes and the list is re-read.
    const auto conclude = [promise, fetcher, logger](bool accepted) {
        // Stopping comes before purging, so that a capture still running does not leave new files
        // behind the purge.
        logger->stop();
        logger->purgeCaptures();
        // An entry still listed with the old PIN no longer matches, so the targeting check then
        // reports PinMismatch.
        rotateDebugPIN();
        thenWhileAlive(fetcher->fetch(), fetcher, [promise, accepted] {
            promise->addResult(accepted);
            promise->finish();
        });
    };

    const QString id = applicationID();
    const QUrl address = ServiceRequests::debugDisableURL();
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) {
        // No request can be sent, but the local steps still run and the future still ends, with
        // false, after the manifest is re-read.
        conclude(false);
        return future;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(static_cast<int>(TestHooks::scaled(kDisableTimeout).count()));
    request.setRawHeader("Content-Type", "application/json");
    TestHooks::applyTrustedCa(request);
    // The inner braces make a key and value pair, so this is an object with one member and not an
    // array.
    const nlohmann::json body = { { "application_id", id.toStdString() } };
    QNetworkReply *reply = ServiceRequests::sharedSession().post(request, QByteArray::fromStdString(body.dump()));
    QObject::connect(reply, &QNetworkReply::finished, fetcher, [reply, conclude] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A timeout or a lost connection leaves no status and counts as not accepted.
        conclude(status.isValid() && status.toInt() >= 200 && status.toInt() <= 299);
    });
    return future;
}
