/*
 * Sends crash, performance and event reports as JSON, each kind only while the manifest's switch
 * for it is on. The public send functions wrap their payload in an encoding function and hand it
 * to send(), which moves to the client's thread, checks the switch, encodes and calls post().
 * Failures are logged and not reported to the caller: the future finishes alike after success,
 * failure and a switched-off kind. The manifest fetcher is held by reference and must outlive the
 * client.
 */
#include "Diagnostics/TelemetryClient.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>

#include "Platform/InternetDate.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr auto kRequestTimeout = 5s;

std::string text(const QString &value)
{
    return value.toStdString();
}

// An unset value leaves the key out instead of writing null. QString has its own branch because
// the JSON library has no built-in conversion for it.
template<typename T>
void putIfSet(nlohmann::json &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object[key] = text(*value);
    else
        object[key] = *value;
}

// nlohmann's default object keeps keys in byte order and writes "/" as it is.
std::optional<QByteArray> dump(const nlohmann::json &object, QString *error)
{
    try {
        // dump() throws when a string is not valid UTF-8; caught here, that becomes a logged
        // failure in post() and not an exception in the event loop.
        return QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception &failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
}

void logSendFailed(const QString &description)
{
    SystemLog::write(u"Velmora telemetry: send failed: %1"_s.arg(description));
}

} // namespace

// Created on first use and owned by the application object, which must exist by then and must
// outlast each use.
TelemetryClient &TelemetryClient::shared()
{
    static TelemetryClient *instance = new TelemetryClient(ManifestFetcherV2::shared(), QCoreApplication::instance());
    return *instance;
}

TelemetryClient::TelemetryClient(const ManifestFetcherV2 &fetcher, QObject *parent)
    : QObject(parent)
    , m_fetcher(fetcher)
    , m_session(new QNetworkAccessManager(this))
{
    // Ephemeral: nothing is cached, and cookies are neither sent nor kept (set per request).
    m_session->setCache(nullptr);
    m_session->setTransferTimeout(static_cast<int>(TestHooks::scaled(kRequestTimeout).count()));
}

TelemetryClient::~TelemetryClient() = default;

// The time is written in each report; the other keys appear only when their values are set.
std::optional<QByteArray> TelemetryClient::encode(const CrashPayload &payload, QString *error)
{
    nlohmann::json object = nlohmann::json::object();
    object["occurred_at"] = text(payload.occurredAt);
    putIfSet(object, "arch", payload.arch);
    putIfSet(object, "os_version", payload.osVersion);
    putIfSet(object, "stack_trace", payload.stackTrace);
    putIfSet(object, "crash_message", payload.crashMessage);
    return dump(object, error);
}

// A zero is still written, since only an unset value is dropped: with no running jobs,
// in_flight_moves is 0.
std::optional<QByteArray> TelemetryClient::encode(const PerfPayload &payload, QString *error)
{
    nlohmann::json object = nlohmann::json::object();
    object["sampled_at"] = text(payload.sampledAt);
    putIfSet(object, "ram_mb", payload.ramMB);
    putIfSet(object, "cpu_pct", payload.cpuPct);
    putIfSet(object, "disk_used_gb", payload.diskUsedGB);
    putIfSet(object, "in_flight_moves", payload.inFlightMoves);
    return dump(object, error);
}

std::optional<QByteArray> TelemetryClient::encode(const EventPayload &payload, QString *error)
{
    nlohmann::json object = nlohmann::json::object();
    object["event"] = text(payload.event);
    object["occurred_at"] = text(payload.occurredAt);
    // An empty map still gives an empty props object; only missing props leave the key out.
    if (payload.props) {
        nlohmann::json props = nlohmann::json::object();
        for (const auto &[key, value] : *payload.props)
            props[text(key)] = text(value);
        object["props"] = std::move(props);
    }
    return dump(object, error);
}

bool TelemetryClient::crashEnabled() const
{
    return enabled(Kind::Crash);
}

bool TelemetryClient::perfEnabled() const
{
    return enabled(Kind::Perf);
}

bool TelemetryClient::eventsEnabled() const
{
    return enabled(Kind::Event);
}

// Without a manifest all kinds are off, so nothing is sent until one has been accepted.
bool TelemetryClient::enabled(Kind kind) const
{
    const std::optional<ManifestV2> &manifest = m_fetcher.manifest();
    if (!manifest)
        return false;
    const ManifestV2::TelemetryToggles &toggles = manifest->behaviour.telemetry;
    switch (kind) {
    case Kind::Crash:
        return toggles.crash;
    case Kind::Perf:
        return toggles.perf;
    case Kind::Event:
        return toggles.events;
    }
    // Reached only by a value outside the three kinds, which counts as off.
    return false;
}

// The payload is copied into the function because send() may run it after the caller has returned.
QFuture<void> TelemetryClient::sendCrash(const CrashPayload &payload)
{
    return send(Kind::Crash, kCrashPath, [payload](QString *error) { return encode(payload, error); });
}

QFuture<void> TelemetryClient::sendPerf(const PerfPayload &payload)
{
    return send(Kind::Perf, kPerfPath, [payload](QString *error) { return encode(payload, error); });
}

QFuture<void> TelemetryClient::sendEvent(const QString &name, const std::optional<std::map<QString, QString>> &props)
{
    return send(Kind::Event, kEventPath, [name, props](QString *error) {
        // Stamped only once the switch was found on.
        const EventPayload payload { name, props, InternetDate::formatWithMilliseconds(QDateTime::currentDateTimeUtc()) };
        return encode(payload, error);
    });
}

// On the client's own thread the work runs as far as the posted request before this returns; from
// another thread it waits for the client's event loop. `path` is held as a bare pointer until
// then, so it must point to a string that lives on. If the client is destroyed first, dropping the
// promise cancels and finishes the future.
QFuture<void> TelemetryClient::send(Kind kind, const char *path, Body body)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Queued when called from another thread: the manifest is read where it is published.
    QMetaObject::invokeMethod(this, [this, kind, path, body = std::move(body), promise] {
        // Checked before encoding, so a switched-off kind costs no JSON work.
        if (!enabled(kind))
            return promise->finish();
        QString error;
        const std::optional<QByteArray> encoded = body(&error);
        post(encoded, error, ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), QString::fromLatin1(path)),
            [promise] { promise->finish(); });
    });
    return future;
}

// Calls `done` once on each way out, which is what finishes the future from send(): at once when
// there is no body or no address, otherwise after the reply has finished.
void TelemetryClient::post(
    const std::optional<QByteArray> &body, const QString &encodeError, const QUrl &address, std::function<void()> done)
{
    if (!body) {
        logSendFailed(encodeError);
        return done();
    }
    if (address.isEmpty()) {
        logSendFailed(ServiceRequests::noAddressDescription());
        return done();
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(static_cast<int>(TestHooks::scaled(kRequestTimeout).count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    ServiceRequests::serviceRequestHeaders(request, MachineIdentity::machineFingerprint());
    TestHooks::applyTrustedCa(request);

    QNetworkReply *reply = m_session->post(request, *body);
    connect(reply, &QNetworkReply::finished, this, [reply, address, done = std::move(done)] {
        // Deleted later and not here, because the reply is still emitting finished() while this
        // runs.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is looked at first because Qt also sets an error for codes such as 503, and
        // the other branch would then log the general text. So 204 logs nothing, 503 logs the code
        // and address, and a refused connection, having no status, logs the error text.
        if (status.isValid()) {
            const int code = status.toInt();
            if (code < 200 || code > 299)
                SystemLog::write(u"Velmora telemetry: HTTP %1 on %2"_s.arg(code).arg(address.toString()));
        } else if (reply->error() != QNetworkReply::NoError) {
            logSendFailed(reply->errorString());
        }
        done();
    });
}
