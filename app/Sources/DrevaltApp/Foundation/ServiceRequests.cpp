#include "Foundation/ServiceRequests.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "Foundation/AppVersion.h"
#include "Foundation/ProductSettings.h"
#include "Platform/PlatformTexts.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

// The built-in address, or the test build's loopback replacement for it.
QUrl address(const QString &name, const char *text)
{
    return TestHooks::serviceAddress(name, QUrl(QString::fromUtf8(text), QUrl::StrictMode));
}

} // namespace

namespace ServiceRequests
{

QUrl serviceBaseURL()
{
    return address(u"serviceBaseURL"_s, ProductSettings::kServiceBaseURL);
}

QUrl serviceFallbackBaseURL()
{
    return address(u"serviceFallbackBaseURL"_s, ProductSettings::kServiceFallbackBaseURL);
}

QUrl productSiteURL()
{
    return address(u"productSiteURL"_s, ProductSettings::kProductSiteURL);
}

QUrl makerSiteURL()
{
    return address(u"makerSiteURL"_s, ProductSettings::kMakerSiteURL);
}

QUrl manifestV1URL()
{
    return address(u"manifestV1URL"_s, ProductSettings::kManifestV1URL);
}

QUrl debugUploadURL()
{
    return address(u"debugUploadURL"_s, ProductSettings::kDebugUploadURL);
}

QUrl debugDisableURL()
{
    return address(u"debugDisableURL"_s, ProductSettings::kDebugDisableURL);
}

QUrl serviceURL(const QUrl &base, const QString &endpointPath)
{
    if (base.isEmpty())
        return {};
    QUrl url = base;
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    path += endpointPath.startsWith(u'/') ? endpointPath.mid(1) : endpointPath;
    url.setPath(path);
    return url;
}

QString noAddressDescription()
{
    return u"This build has no address for the service."_s;
}

QNetworkAccessManager &sharedSession()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void serviceRequestHeaders(QNetworkRequest &request, const QString &fingerprint)
{
    const QByteArray version = AppVersion::currentAppVersion().toUtf8();
    request.setRawHeader("User-Agent", "Velmora/" + version + " (" + PlatformTexts::userAgentPlatform().toUtf8() + ")");
    request.setRawHeader("X-VL-Version", version);
    if (!fingerprint.isEmpty())
        request.setRawHeader("X-VL-Fingerprint", fingerprint.toUtf8());
}

} // namespace ServiceRequests
