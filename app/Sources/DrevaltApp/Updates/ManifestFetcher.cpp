/*
 * Fetches the product manifest and holds the last accepted copy in memory and on disk. fetch()
 * hands the request to the base's start(), which later calls judge() with the outcome; judge()
 * ends in exactly one of fail() or succeed(). A refusal leaves the earlier manifest in place,
 * whether it came from the cache or from a previous fetch.
 */
#include "Updates/ManifestFetcher.h"

#include <chrono>

#include <QCoreApplication>
#include <QNetworkRequest>

#include "Foundation/AppVersion.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/StateFiles.h"
#include "Platform/TestHooks.h"
#include "Updates/ManifestDownload.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr char kCacheName[] = "manifest-cache.json";
constexpr char kProduct[] = "velmora";
constexpr std::chrono::milliseconds kTimeout = 15s;

} // namespace

ManifestFetcher &ManifestFetcher::shared()
{
    // The application object is the parent and deletes the instance, so it must exist before the
    // first call and the reference must not be used after it is gone.
    static ManifestFetcher *instance = new ManifestFetcher(QCoreApplication::instance());
    return *instance;
}

ManifestFetcher::ManifestFetcher(QObject *parent)
    : ManifestFetcherBase(parent)
{
    // Silently nothing when the cache cannot be read or decoded; no product test here.
    if (const std::optional<QByteArray> cached = readCache(cachePath())) {
        // No signal is emitted for a cached manifest, as nothing can be connected during
        // construction; users read manifest() once they have the object.
        Result<Manifest, ManifestDecodeError> decoded = Manifest::decode(*cached);
        if (decoded)
            m_manifest = std::move(decoded).value();
    }
}

ManifestFetcher::~ManifestFetcher() = default;

QString ManifestFetcher::cachePath()
{
    return stateURL(QString::fromLatin1(kCacheName));
}

const std::optional<Manifest> &ManifestFetcher::manifest() const
{
    return m_manifest;
}

QFuture<void> ManifestFetcher::fetch()
{
    // Only its own User-Agent: this host is not the product service and gets no fingerprint.
    QNetworkRequest request(ServiceRequests::manifestV1URL());
    request.setRawHeader("User-Agent", "Velmora/" + AppVersion::currentAppVersion().toUtf8());
    return start(request, TestHooks::scaled(kTimeout));
}

void ManifestFetcher::judge(const ManifestDownload::Outcome &outcome)
{
    const QString failure = ManifestDownload::failureMessage(outcome);
    if (!failure.isEmpty())
        return fail(failure);
    Result<Manifest, ManifestDecodeError> decoded = Manifest::decode(outcome.body);
    if (!decoded)
        return fail(u"Couldn't parse manifest: "_s + decoded.error().description);
    // The comparison is exact, including letter case, and comes before m_manifest is touched.
    if (decoded.value().product != QLatin1String(kProduct))
        return fail(
            u"Manifest is for product '%1', expected '%2'"_s.arg(decoded.value().product, QLatin1String(kProduct)));

    // The manifest is stored before the signal so that slots read the new one; the cache comes
    // last, since a failed write must not affect the result.
    m_manifest = std::move(decoded).value();
    emit manifestChanged();
    succeed();
    writeCache(cachePath(), outcome.body);
}
