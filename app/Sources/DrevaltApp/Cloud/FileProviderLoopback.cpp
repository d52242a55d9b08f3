/*
 * Chooses the server's port and password, turns them into rclone arguments and a JSON object, and
 * tests the running server with one pinned TLS request. The probe reaches libcurl through a table
 * of function pointers that is filled once and then shared by later probes. The certificate check
 * and the body collector work on objects on the probe's stack, handed to libcurl as plain
 * pointers, so both must outlive the transfer. Apart from that table nothing is kept between
 * calls, so the caller must give the probe the same port, password and certificate as the server.
 */
#include "Cloud/FileProviderLoopback.h"

#include <optional>
#include <string>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QRandomGenerator>

#include "Cloud/CloudMountManager.h"
#include "Foundation/Base64.h"
#include "Platform/LibraryFunctions.h"
#include "Platform/StrictUtf8.h"
#include "Platform/SecureRandom.h"
#include "paths/CertificatePin.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFallbackPortBase = 30000;
constexpr int kFallbackPortCount = 10000;
// A multiple of 3, so base64 needs no padding: 24 / 3 * 4 = 32 characters.
constexpr int kPasswordBytes = 24;
// The whole request, and the longest silence (connecting, or between bytes) within it.
constexpr long kRequestSeconds = 60;
constexpr long kInactivitySeconds = 8;
// A root listing is a few kilobytes; a server sending more than this is not the one we started.
constexpr std::size_t kBodyLimit = 8 * 1024 * 1024;

// libcurl's functions, from the library opened at the first probe.
struct Curl {
    decltype(&curl_easy_init) init = nullptr;
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
    decltype(&curl_easy_strerror) describe = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;

    // Null when the library or one of its functions is missing; global set-up done once.
    static const Curl *get()
    {
        // A function-local static is initialised once even when several workers arrive together. A
        // failed load is kept as well, so later probes report it without trying again.
        static const std::optional<Curl> loaded = []() -> std::optional<Curl> {
            LibraryFunctions library(u"curl"_s, 4);
            Curl api;
            decltype(&curl_global_init) globalInit = nullptr;
            library.resolve(globalInit, "curl_global_init");
            library.resolve(api.init, "curl_easy_init");
            library.resolve(api.setopt, "curl_easy_setopt");
            library.resolve(api.perform, "curl_easy_perform");
            library.resolve(api.getinfo, "curl_easy_getinfo");
            library.resolve(api.cleanup, "curl_easy_cleanup");
            library.resolve(api.describe, "curl_easy_strerror");
            library.resolve(api.slistAppend, "curl_slist_append");
            library.resolve(api.slistFreeAll, "curl_slist_free_all");
            // The order matters: globalInit may still be null unless every function was resolved.
            if (!library.complete() || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
                return std::nullopt;
            return api;
        }();
        return loaded ? &*loaded : nullptr;
    }
};

// The certificate check of the probe: chain and names are replaced by the pin, so the handshake
// goes on only when the leaf is this start's certificate.
struct AcceptLoopback {
    // Without a value, verify() refuses every handshake.
    std::optional<std::string> pinnedDER;

    // Stands in for OpenSSL's whole chain check, so a self-signed leaf passes and its dates are
    // not looked at. Returning 1 lets the handshake go on, 0 ends it.
    static int verify(X509_STORE_CTX *store, void *data)
    {
        const auto *self = static_cast<const AcceptLoopback *>(data);
        if (self->pinnedDER && CertificatePin::matches(X509_STORE_CTX_get0_cert(store), *self->pinnedDER))
            return 1;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }

    // libcurl calls this once its own set-up of the context is done, so these settings have the
    // last word. `data` is the probe's AcceptLoopback, passed on to verify().
    static CURLcode install(CURL *, void *sslContext, void *data)
    {
        auto *context = static_cast<SSL_CTX *>(sslContext);
        // Needed for verify() to count: under SSL_VERIFY_NONE a client carries on whatever the
        // check returned.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(context, verify, data);
        return CURLE_OK;
    }
};

struct Body {
    std::string bytes;
    // Tells a transfer stopped by intoBody() from any other write error.
    bool tooLong = false;
};

// May run many times for one answer. Returning less than it was given makes libcurl end the
// transfer with CURLE_WRITE_ERROR. A body of exactly 8388608 bytes is accepted; the chunk that
// would pass that is dropped whole.
std::size_t intoBody(char *data, std::size_t size, std::size_t count, void *target)
{
    auto *body = static_cast<Body *>(target);
    if (body->bytes.size() + size * count > kBodyLimit) {
        body->tooLong = true;
        return 0;
    }
    body->bytes.append(data, size * count);
    return size * count;
}

// Counts matches that do not overlap, as each search starts behind the last match. `word` must not
// be empty, or the search would never advance.
int occurrences(const QString &text, const QString &word)
{
    int count = 0;
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.size()))
        ++count;
    return count;
}

} // namespace

namespace FileProviderLoopback
{

int pickLoopbackPort()
{
    if (const std::optional<int> port = CloudMountManager::freeLoopbackPort())
        return *port;
    // bounded() leaves out its upper limit, so the highest sum is 30000 + 9999. Nothing has tested
    // whether this port is free.
    return kFallbackPortBase + int(QRandomGenerator::global()->bounded(kFallbackPortCount));
}

std::optional<QString> makeLoopbackPassword()
{
    const std::optional<QByteArray> bytes = SecureRandom::bytes(kPasswordBytes);
    if (!bytes)
        return std::nullopt;
    QByteArray text = Base64::encode(*bytes);
    text.replace('/', '_').replace('+', '-');
    // Does nothing for 24 bytes; it matters once the byte count is no longer a multiple of 3.
    text.replace("=", "");
    return QString::fromLatin1(text);
}

QStringList serverArguments(
    const QString &combineRemote, int port, const QString &certPath, const QString &keyPath, const QString &cacheFolder)
{
    // stopFileProviderRuzoda() finds leftover servers by a pattern that spells out the words from
    // "serve" to the certificate path. A change to their order or spelling here must be made there
    // too.
    return {
        u"serve"_s, u"webdav"_s, combineRemote + u':',
        u"--addr"_s, u"127.0.0.1:"_s + QString::number(port),
        u"--cert"_s, certPath,
        u"--key"_s, keyPath,
        u"--vfs-cache-mode"_s, u"full"_s,
        u"--cache-dir"_s, cacheFolder,
        u"--vfs-cache-max-size"_s, u"20G"_s,
        u"--vfs-cache-max-age"_s, u"168h"_s,
        u"--vfs-cache-poll-interval"_s, u"1m"_s,
        u"--vfs-write-back"_s, u"5s"_s,
        u"--dir-cache-time"_s, u"10s"_s,
        u"--buffer-size"_s, u"32M"_s,
        u"--vfs-read-ahead"_s, u"128M"_s,
        u"--transfers"_s, u"8"_s,
        u"--checkers"_s, u"16"_s,
        u"--low-level-retries"_s, u"10"_s,
        u"--retries"_s, u"3"_s,
    };
}

QByteArray configJson(const FileProviderRuzoda::Config &config)
{
    // The ordered type keeps the keys as inserted; the plain one would sort them and put "certPEM"
    // first.
    nlohmann::ordered_json object;
    object["port"] = config.port;
    object["user"] = config.user.toStdString();
    object["pass"] = config.pass.toStdString();
    object["certPEM"] = config.certPEM.toStdString();
    return QByteArray::fromStdString(object.dump());
}

ProbeOutcome probeWebDAV(int port, const QString &user, const QString &password, const QByteArray &certificatePEM)
{
    if (port < 1 || port > 65535)
        return {};
    const Curl *curl = Curl::get();
    if (curl == nullptr)
        return { false, u"probe: libcurl cannot be loaded"_s };
    CURL *handle = curl->init();
    if (!handle)
        return { false, u"probe: "_s + QString::fromUtf8(curl->describe(CURLE_FAILED_INIT)) };

    AcceptLoopback pin { CertificatePin::derFromPEM(certificatePEM.toStdString()) };
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    const std::string authorization
        = "Authorization: Basic " + Base64::encode((user + u':' + password).toUtf8()).toStdString();
    curl_slist *headers = curl->slistAppend(nullptr, "Depth: 1");
    if (headers)
        headers = curl->slistAppend(headers, authorization.c_str());
    char errorText[CURL_ERROR_SIZE] = {};
    Body body;
    CURLcode set = headers ? CURLE_OK : CURLE_OUT_OF_MEMORY;
    // The first failure sticks and the later options are skipped. A libcurl that does not know one
    // of them therefore sends no request at all, rather than one without the pin or the time
    // limits.
    const auto option = [&](CURLoption name, auto value) {
        if (set == CURLE_OK)
            set = curl->setopt(handle, name, value);
    };
    option(CURLOPT_URL, url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "https");
    // Never through a proxy the environment names: the password is for this machine only.
    option(CURLOPT_PROXY, "");
    // Timeouts must not rely on signals, because the probe runs on a worker thread.
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_ERRORBUFFER, errorText);
    option(CURLOPT_CUSTOMREQUEST, "PROPFIND");
    option(CURLOPT_HTTPHEADER, headers);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    // A certificate of our own making for 127.0.0.1: its names mean nothing, the pin decides.
    option(CURLOPT_SSL_VERIFYHOST, 0L);
    // A resumed session presents no certificate, so the pin would not be consulted.
    option(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    option(CURLOPT_SSL_CTX_FUNCTION, &AcceptLoopback::install);
    option(CURLOPT_SSL_CTX_DATA, static_cast<void *>(&pin));
    option(CURLOPT_TIMEOUT, kRequestSeconds);
    option(CURLOPT_CONNECTTIMEOUT, kInactivitySeconds);
    // Fewer than 1 byte a second for 8 seconds ends the transfer.
    option(CURLOPT_LOW_SPEED_LIMIT, 1L);
    option(CURLOPT_LOW_SPEED_TIME, kInactivitySeconds);
    option(CURLOPT_WRITEFUNCTION, intoBody);
    option(CURLOPT_WRITEDATA, static_cast<void *>(&body));
    const CURLcode done = set == CURLE_OK ? curl->perform(handle) : set;
    long status = 0;
    // Has to come before cleanup() frees the handle. The status stays 0 when no answer arrived.
    curl->getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl->cleanup(handle);
    curl->slistFreeAll(headers);

    // A stop for length is let through so that the status is judged first: an oversized 404 is
    // logged as "HTTP 404", an oversized 207 is just not up.
    if (done != CURLE_OK && !(done == CURLE_WRITE_ERROR && body.tooLong)) {
        const QString description = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl->describe(done));
        return { false, u"probe: "_s + description };
    }
    if (status != 207)
        return { false, u"probe: HTTP "_s + QString::number(status) };
    if (body.tooLong)
        return {};
    const QString text = decodeStrictUtf8(QByteArray::fromStdString(body.bytes)).value_or(QString());
    // One `<href>/</href>` pair already counts as 2, so a root without entries passes. A body that
    // is not valid UTF-8 became empty text above and counts 0.
    return { occurrences(text, u"href"_s) >= 2, std::nullopt };
}

} // namespace FileProviderLoopback
