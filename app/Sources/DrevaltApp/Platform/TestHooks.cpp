/*
 * Every hook reads its environment variable through variable(), which gives nothing unless the
 * build has the test option, so callers need no conditional code of their own. Each function then
 * checks the text for its purpose, and a value that fails counts as not set. Nothing is cached, so
 * a test can change a variable between two calls.
 */
#include "Platform/TestHooks.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "Platform/PlatformLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kMaxTimeScale = 1000.0;

// A variable that is set but empty gives an empty string, not nothing; each caller decides what
// that means.
std::optional<QString> variable(const QString &name)
{
#ifdef VELMORA_TEST_BUILD
    const QByteArray key = name.toUtf8();
    if (qEnvironmentVariableIsSet(key.constData()))
        return qEnvironmentVariable(key.constData());
#endif
    return std::nullopt;
}

// Compares the host's text alone and looks up no name, so a host name other than localhost is
// refused even if it resolves to this machine.
bool isLoopback(const QUrl &url)
{
    if (url.host() == u"localhost"_s)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

namespace TestHooks
{

#ifdef VELMORA_TEST_BUILD
const bool kCompiledIn = true;
#else
const bool kCompiledIn = false;
#endif

std::optional<QUrl> serviceAddress(const QString &name)
{
    const std::optional<QString> text = variable(u"VELMORA_TEST_URL_"_s + name);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s) || !isLoopback(url)) {
        qCWarning(lcPlatform) << "ignoring the test address for" << name << "(not a loopback http(s) address)";
        return std::nullopt;
    }
    return url;
}

QUrl serviceAddress(const QString &name, const QUrl &address)
{
    // A hook that is set but refused also falls back to `address`.
    return serviceAddress(name).value_or(address);
}

std::optional<QString> trustedCaFile()
{
    std::optional<QString> path = variable(u"VELMORA_TEST_CA_FILE"_s);
    // Unlike computerName(), an empty value here means not set.
    if (path && path->isEmpty())
        return std::nullopt;
    return path;
}

void applyTrustedCa(QNetworkRequest &request)
{
    const std::optional<QString> path = trustedCaFile();
    if (!path)
        return;
    QFile file(*path);
    const QList<QSslCertificate> extra =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll()) : QList<QSslCertificate>();
    if (extra.isEmpty()) {
        qCWarning(lcPlatform) << "no CA certificate in the test CA file" << *path;
        return;
    }
    // sslConfiguration() returns a copy, so the change counts only once it is set back. The
    // certificates are added to those already there, and this must happen before the request is
    // sent.
    QSslConfiguration tls = request.sslConfiguration();
    tls.addCaCertificates(extra);
    request.setSslConfiguration(tls);
}

std::optional<QString> computerName()
{
    return variable(u"VELMORA_TEST_COMPUTER_NAME"_s);
}

// The folder the variable names, cleaned; nothing when it is not set or not absolute.
static std::optional<QString> absoluteFolder(const QString &name, const char *what)
{
    const std::optional<QString> text = variable(name);
    if (!text)
        return std::nullopt;
    if (!QDir::isAbsolutePath(*text)) {
        qCWarning(lcPlatform) << "ignoring the test" << what << *text << "(not absolute)";
        return std::nullopt;
    }
    // For example, "/tmp/a/../root/" becomes "/tmp/root".
    return QDir::cleanPath(*text);
}

std::optional<QString> openedAddressesFile()
{
    const std::optional<QString> file = variable(u"VELMORA_TEST_OPENED_ADDRESSES"_s);
    if (!file || !QDir::isAbsolutePath(*file))
        return std::nullopt;
    return file;
}

std::optional<QString> fuseDevice()
{
    const std::optional<QString> device = variable(u"VELMORA_TEST_FUSE_DEVICE"_s);
    if (!device || !QDir::isAbsolutePath(*device))
        return std::nullopt;
    return device;
}

std::optional<QString> applicationsRoot()
{
    return absoluteFolder(u"VELMORA_TEST_APPLICATIONS_ROOT"_s, "applications folder");
}

std::optional<QString> systemRoot()
{
    return absoluteFolder(u"VELMORA_TEST_SYSTEM_ROOT"_s, "system root");
}

double timeScale()
{
    const std::optional<QString> text = variable(u"VELMORA_TEST_TIME_SCALE"_s);
    if (!text)
        return 1.0;
    bool ok = false;
    const double factor = text->toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor <= 0.0 || factor > kMaxTimeScale) {
        qCWarning(lcPlatform) << "ignoring the test time scale" << *text;
        return 1.0;
    }
    return factor;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds duration)
{
    const double factor = timeScale();
    // Zero and negative durations come back as they are, so the minimum of 1 ms below never turns
    // them into a wait.
    if (factor == 1.0 || duration.count() <= 0)
        return duration;
    const double result = std::round(double(duration.count()) * factor);
    // Tested before the cast, because converting a double beyond the integer's range is undefined.
    if (result >= double(std::chrono::milliseconds::max().count()))
        return std::chrono::milliseconds::max();
    // With a factor of 0.01, 1500 ms becomes 15 ms, while 20 ms gives 0.2, rounds to 0 and is
    // raised to 1 ms.
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(result)));
}

} // namespace TestHooks
