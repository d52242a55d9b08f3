#pragma once

#include <chrono>

#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

// The product's service and web addresses (build settings; test builds may point each at a
// loopback server through TestHooks) and what every request to the service carries.
namespace ServiceRequests
{

// Every request to the product service gives up after this long.
inline constexpr std::chrono::seconds kServiceRequestTimeout { 15 };

QUrl serviceBaseURL();
QUrl serviceFallbackBaseURL();
QUrl productSiteURL();
QUrl makerSiteURL();
QUrl manifestV1URL();
// Fixed addresses on the service's host, not formed from the base address.
QUrl debugUploadURL();
QUrl debugDisableURL();

// The base address with an endpoint path appended ("/api/telemetry/crash" -> <base>/api/telemetry/crash);
// empty when the base is.
QUrl serviceURL(const QUrl &base, const QString &endpointPath);

// Every address may be empty, as a build from the tree leaves them: a caller whose address is
// empty makes no request at all (so no host is looked up) and takes its way for a service it
// cannot reach, with this as the transport's reason.
QString noAddressDescription();

// The process's shared HTTP client (cookies and cache shared), on the application's thread.
QNetworkAccessManager &sharedSession();

// Sets User-Agent "Velmora/<version> (<platform>)", X-VL-Version and, when the fingerprint is
// not empty, X-VL-Fingerprint, replacing earlier values. Callers pass
// MachineIdentity::machineFingerprint().
void serviceRequestHeaders(QNetworkRequest &request, const QString &fingerprint);

} // namespace ServiceRequests
