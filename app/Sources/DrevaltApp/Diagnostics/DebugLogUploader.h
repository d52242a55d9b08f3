#pragma once

#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include "Platform/Result.h"
#include "Updates/ManifestV2.h"

class LocalDebugLogger;
class ManifestFetcherV2;

// Whether support has targeted this install for debug uploads: its Application ID is on the
// manifest's debug_targets and the entry's sealed PIN opens to the current debug PIN.
struct DebugTargetingStatus {
    enum class Kind { Targeted, NoManifest, NoDebugTargetsField, NoTargets, PinEntryUnreadable, PinMismatch, NotOnList };
    Kind kind = Kind::NoManifest;
    // NotOnList: how many entries the list holds.
    qsizetype otherCount = 0;
    bool operator==(const DebugTargetingStatus &) const = default;

    // The sentence the notifications pane shows.
    QString message() const;
};

// What the service says it stored, copied from its reply.
struct DebugLogUploadResult {
    QString logID;
    qint64 sizeBytes = 0;
    QString sha256;
    QString expiresAt;
    bool operator==(const DebugLogUploadResult &) const = default;
};

struct DebugLogUploadError {
    enum class Kind { Bundle, Network, Http, Rejected, RequestBuildFailed, UnexpectedResponse };
    Kind kind = Kind::UnexpectedResponse;
    // Bundle: the builder's description; Network: the transport's; Http: the reply body;
    // Rejected: the reason.
    QString text;
    int status = 0;
    bool operator==(const DebugLogUploadError &) const = default;

    // The one sentence shown as it stands.
    QString description() const;
};

// The debug-log upload, its switch-off and the targeting check. Main thread, apart from
// openPinEntry() (any thread) and the bundle build (a pool thread).
class DebugLogUploader
{
public:
    // The upload reply; every member optional, unknown ones ignored.
    struct Envelope {
        std::optional<bool> ok;
        std::optional<QString> logID;
        std::optional<qint64> sizeBytes;
        std::optional<QString> sha256;
        std::optional<QString> expiresAt;
    };

    // The manifest fetcher and the local debug logger the operations work with.
    struct Services {
        ManifestFetcherV2 &fetcher;
        LocalDebugLogger &logger;
        static Services standard();
    };

    static constexpr int kClientNoteHeaderLimit = 500;

    static DebugTargetingStatus debugTargetingStatus(const Services &services = Services::standard());
    static DebugTargetingStatus debugTargetingStatus(const std::optional<ManifestV2> &manifest);
    static QString debugTargetingMessage(const Services &services = Services::standard());

    // The PIN sealed in one entry: AES-256-GCM (ciphertext then 16-byte tag, 12-byte nonce, both
    // standard Base64) under SHA-256 of the build's PIN label and the Application ID. Nothing
    // when any step fails, or when the build has no label.
    static std::optional<QString> openPinEntry(
        const QString &ciphertext, const QString &nonce, const QString &applicationID);

    // Builds the bundle off the main thread and posts it; a success clears the local captures
    // and refreshes the manifest.
    static QFuture<Result<DebugLogUploadResult, DebugLogUploadError>> uploadDebugBundle(
        const std::optional<QString> &clientNote, const Services &services = Services::standard());
    // Asks the service to stop debug uploads for this install; whatever it answers, stops and
    // clears local capture, rotates the PIN and refreshes the manifest. True when the service
    // accepted (2xx).
    static QFuture<bool> disable(const Services &services = Services::standard());

    static std::optional<Envelope> decodeEnvelope(const QByteArray &body);
    // The note as the X-Client-Note header carries it: control characters as blanks, cut at
    // kClientNoteHeaderLimit user-perceived characters.
    static QByteArray clientNoteHeader(const QString &note);
};
