/*
 * Keeps the signed manifest and answers from it whether an update exists or is required. A body
 * from the network or the cache must decode, carry a signature and verify under the key resolved
 * at construction before it reaches m_manifest. Control runs from fetch() through the base's
 * start() to judge() and, on success, accept(), which publishes, caches and then serves the debug
 * capture. A cached manifest answers version questions too, but does not count as fresh.
 */
#include "Updates/ManifestFetcherV2.h"

#include <chrono>
#include <limits>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTimer>

#include "Foundation/AppVersion.h"
#include "Foundation/PreferencesOpener.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/StateFiles.h"
#include "Platform/TestHooks.h"
#include "Updates/ManifestDownload.h"
#include "Updates/ManifestSignature.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr char kCacheName[] = "manifest-v2-cache.json";
constexpr char kEndpointPath[] = "/manifest.json";
// The consent prompt waits a moment so it does not open in the middle of start-up.
constexpr std::chrono::milliseconds kConsentPromptDelay = 1000ms;

// A piece as a signed decimal integer: an optional sign, then digits only; else -1.
qint64 versionPiece(const QString &piece)
{
    // A lone sign leaves no digits and gives -1, as "3b" does; "+12" gives 12 and "-3" gives -3.
    qsizetype i = 0;
    bool negative = false;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.startsWith(u'-');
        i = 1;
    }
    if (i == piece.size())
        return -1;
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const QChar c = piece.at(i);
        if (c < u'0' || c > u'9')
            return -1;
        const int digit = c.unicode() - u'0';
        // Tests for overflow before multiplying, as signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits, giving exactly the qint64 maximum, while 8
        // makes the piece -1.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

ManifestFetcherV2::DebugCapture &debugCapture()
{
    // Either function may be empty, in which case it is skipped; both callers test before calling.
    static ManifestFetcherV2::DebugCapture capture;
    return capture;
}

bool debugCaptureWantsConsent()
{
    const ManifestFetcherV2::DebugCapture &capture = debugCapture();
    return capture.wantsConsent && capture.wantsConsent();
}

} // namespace

void ManifestFetcherV2::setDebugCapture(DebugCapture capture)
{
    debugCapture() = std::move(capture);
}

ManifestFetcherV2 &ManifestFetcherV2::shared()
{
    static ManifestFetcherV2 *instance = new ManifestFetcherV2(QCoreApplication::instance());
    return *instance;
}

ManifestFetcherV2::ManifestFetcherV2(QObject *parent)
    : ManifestFetcherBase(parent)
    , m_signingKey(ManifestSignature::manifestSigningKey())
{
    // Needs m_signingKey, which the initialiser list has set by now; with an empty key no cache
    // would verify.
    loadCache();
}

ManifestFetcherV2::~ManifestFetcherV2() = default;

QString ManifestFetcherV2::cachePath()
{
    return stateURL(QString::fromLatin1(kCacheName));
}

const std::optional<ManifestV2> &ManifestFetcherV2::manifest() const
{
    return m_manifest;
}

bool ManifestFetcherV2::hasFreshManifest() const
{
    return m_hasFreshManifest;
}

QFuture<void> ManifestFetcherV2::fetch()
{
    QNetworkRequest request(
        ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), QString::fromLatin1(kEndpointPath)));
    // Unlike the unsigned manifest's request, this one goes to the product service and is given
    // the machine fingerprint.
    ServiceRequests::serviceRequestHeaders(request, MachineIdentity::machineFingerprint());
    return start(request, TestHooks::scaled(ServiceRequests::kServiceRequestTimeout));
}

bool ManifestFetcherV2::updateAvailable() const
{
    return m_manifest && compareVersions(AppVersion::currentAppVersion(), m_manifest->version) == -1;
}

bool ManifestFetcherV2::updateRequired() const
{
    if (!m_manifest || !m_manifest->minSupportedAppVersion)
        return false;
    // Being below the minimum is not enough: running 1.0 with minimum 1.2 is required to update
    // when 1.1 is published, but not when the published version is still 1.0, as there is nothing
    // newer to move to.
    return compareVersions(AppVersion::currentAppVersion(), *m_manifest->minSupportedAppVersion) == -1
        && updateAvailable();
}

int ManifestFetcherV2::compareVersions(const QString &a, const QString &b)
{
    // Empty pieces are dropped, so "1..2" equals "1.2" and an empty string compares like "0".
    // Pieces compare as numbers: "1.10" is higher than "1.9", and "1.2" equals "1.2.0". In
    // "1.2-beta" the second piece is "2-beta", which counts as -1 and puts it below "1.2".
    const QStringList left = a.split(u'.', Qt::SkipEmptyParts);
    const QStringList right = b.split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? versionPiece(left[i]) : 0;
        const qint64 y = i < right.size() ? versionPiece(right[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void ManifestFetcherV2::loadCache()
{
    // Whatever is wrong with the cache, it is simply not used; the next accepted fetch
    // replaces it.
    const std::optional<QByteArray> cached = readCache(cachePath());
    if (!cached)
        return;
    const QByteArray &body = *cached;
    Result<ManifestV2, ManifestDecodeError> decoded = ManifestV2::decode(body);
    // The order matters: the signature may be read only after decoding succeeded and it is known
    // to be present.
    if (!decoded || !decoded.value().signature
        || !ManifestSignature::verifyManifestSignature(body, *decoded.value().signature, m_signingKey))
        return;
    m_manifest = std::move(decoded).value();
}

void ManifestFetcherV2::judge(const ManifestDownload::Outcome &outcome)
{
    const QString failure = ManifestDownload::failureMessage(outcome);
    if (!failure.isEmpty())
        return fail(failure);
    Result<ManifestV2, ManifestDecodeError> decoded = ManifestV2::decode(outcome.body);
    if (!decoded)
        return fail(u"Couldn't parse manifest: "_s + decoded.error().description);
    if (!decoded.value().signature)
        return fail(u"Manifest missing signature — refusing payload"_s);
    // Verified over the received bytes, not the decoded record, so members that decoding does not
    // keep are covered as well.
    if (!ManifestSignature::verifyManifestSignature(outcome.body, *decoded.value().signature, m_signingKey))
        return fail(u"Manifest signature mismatch — refusing payload"_s);
    accept(std::move(decoded).value(), outcome.body);
}

void ManifestFetcherV2::accept(ManifestV2 manifest, const QByteArray &body)
{
    m_manifest = std::move(manifest);
    emit manifestChanged();
    // Emitted once per fetcher, on the first accepted fetch; loadCache() leaves the flag alone.
    if (!m_hasFreshManifest) {
        m_hasFreshManifest = true;
        emit hasFreshManifestChanged();
    }
    succeed();
    writeCache(cachePath(), body);

    // The capture gets the new targets before offerDebugConsent() asks whether it wants consent.
    if (debugCapture().applyTargets)
        debugCapture().applyTargets(m_manifest->debugTargets);
    offerDebugConsent();
}

void ManifestFetcherV2::offerDebugConsent()
{
    if (m_debugConsentPromptShown || !debugCaptureWantsConsent())
        return;
    QTimer::singleShot(TestHooks::scaled(kConsentPromptDelay), this, [this] {
        // Asked again because the answer may change during the delay, and because two manifests
        // accepted within it each start a timer; the first to open the preferences stops the
        // other.
        if (m_debugConsentPromptShown || !debugCaptureWantsConsent())
            return;
        PreferencesOpener *delegate = PreferencesOpener::applicationDelegate();
        if (!delegate)
            return;
        delegate->openPreferences(PreferencesOpener::notificationsTab());
        // Set only once the preferences were opened: without a delegate it stays false, and the
        // next accepted manifest tries again.
        m_debugConsentPromptShown = true;
    });
}
