#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

class ManifestFetcherV2;
class QNetworkAccessManager;

// Crash reports, performance samples and named events for the product's service. Each kind
// is sent only while the published signed manifest switches it on; sending is best effort:
// a failure is one log line and the report is gone (no queue, no retry). Any thread may call;
// the work runs on the client's thread and several reports may be in flight at once. The
// futures finish when the attempt has ended, for callers that want to wait.
class TelemetryClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TelemetryClient)

public:
    struct CrashPayload {
        QString occurredAt;
        std::optional<QString> arch;
        std::optional<QString> osVersion;
        std::optional<QString> stackTrace;
        std::optional<QString> crashMessage;
    };

    struct PerfPayload {
        QString sampledAt;
        std::optional<qint64> ramMB;
        std::optional<double> cpuPct;
        std::optional<qint64> diskUsedGB;
        std::optional<qint64> inFlightMoves;
    };

    struct EventPayload {
        QString event;
        std::optional<std::map<QString, QString>> props;
        QString occurredAt;
    };

    static constexpr char kCrashPath[] = "/api/telemetry/crash";
    static constexpr char kPerfPath[] = "/api/telemetry/perf";
    static constexpr char kEventPath[] = "/api/telemetry/event";

    // Created on first use on the application's thread, over the shared manifest fetcher.
    static TelemetryClient &shared();

    // The switches are read from `fetcher`, which must outlive the client.
    explicit TelemetryClient(const ManifestFetcherV2 &fetcher, QObject *parent = nullptr);
    ~TelemetryClient() override;

    QFuture<void> sendCrash(const CrashPayload &payload);
    QFuture<void> sendPerf(const PerfPayload &payload);
    // occurred_at is stamped once the events switch has been found on.
    QFuture<void> sendEvent(const QString &name, const std::optional<std::map<QString, QString>> &props = {});

    // The report bodies: compact JSON, keys in byte order, "/" unescaped, absent members left
    // out. Nothing when the text cannot be encoded; `error` then says why.
    static std::optional<QByteArray> encode(const CrashPayload &payload, QString *error = nullptr);
    static std::optional<QByteArray> encode(const PerfPayload &payload, QString *error = nullptr);
    static std::optional<QByteArray> encode(const EventPayload &payload, QString *error = nullptr);

    // Each reads the published manifest; false without one. Client's thread only.
    bool crashEnabled() const;
    bool perfEnabled() const;
    bool eventsEnabled() const;

private:
    enum class Kind { Crash, Perf, Event };
    using Body = std::function<std::optional<QByteArray>(QString *error)>;
    // On the client's thread: when the kind is switched on, encodes the body and posts it.
    QFuture<void> send(Kind kind, const char *path, Body body);
    bool enabled(Kind kind) const;
    void post(const std::optional<QByteArray> &body, const QString &encodeError, const QUrl &address,
        std::function<void()> done);

    const ManifestFetcherV2 &m_fetcher;
    QNetworkAccessManager *m_session;
};
