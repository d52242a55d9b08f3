#include "Junk/JunkAssistant.h"

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include "Foundation/ThenWhileAlive.h"
#include "Junk/JunkSettings.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

JunkAssistant &JunkAssistant::shared()
{
    static JunkAssistant *const assistant = new JunkAssistant();
    return *assistant;
}

JunkAssistant::JunkAssistant()
    : JunkAssistant(Options {})
{
}

JunkAssistant::JunkAssistant(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_lastPing(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC))
    , m_network(new QNetworkAccessManager(this))
{
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

JunkAssistant::~JunkAssistant() = default;

bool JunkAssistant::available() const
{
    return m_available;
}

bool JunkAssistant::pinging() const
{
    return m_pinging;
}

QDateTime JunkAssistant::lastPing() const
{
    return m_lastPing;
}

QString JunkAssistant::endpoint() const
{
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(kEndpointKey));
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    return QString::fromLatin1(kDefaultEndpoint);
}

std::optional<QUrl> JunkAssistant::loopbackEndpoint(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    const QString host = url.host();
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return url;
    const QHostAddress address(host);
    if (address.isNull() || !address.isLoopback())
        return std::nullopt;
    return url;
}

qint64 JunkAssistant::ttlDays(double ttlSeconds)
{
    const double days = std::ceil(ttlSeconds / 86400.0);
    if (!(days >= 1))
        return 1;
    if (days >= double(kMaxTTLDays))
        return kMaxTTLDays;
    return qint64(days);
}

void JunkAssistant::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    Q_EMIT availableChanged();
}

void JunkAssistant::refresh(bool force)
{
    if (!JunkSettings::boolValue(QString::fromLatin1(kEnabledKey), false)) {
        setAvailable(false);
        return;
    }
    const auto url = loopbackEndpoint(endpoint());
    if (!url) {
        setAvailable(false);
        return;
    }
    const QDateTime now = m_options.clock();
    if (!force && m_lastPing.secsTo(now) < kRefreshInterval.count())
        return;
    if (m_pinging)
        return;
    m_pinging = true;
    m_lastPing = now;
    thenWhileAlive(ping(*url), this, [this](bool answered) {
        setAvailable(answered);
        m_pinging = false;
    });
}

QFuture<bool> JunkAssistant::ping(const QUrl &url)
{
    // Through the relay, which outlives this object: whoever holds the future gets its answer.
    return thenWhileAliveResult(exchange(QNetworkRequest(url), "GET", QByteArray(), m_options.pingTimeout),
        ThenWhileAliveDetail::relay(),
        [](std::optional<int> status) { return status.has_value(); });
}

QFuture<bool> JunkAssistant::post(const QString &text, qint64 days, const std::optional<QString> &remind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QtFuture::makeReadyFuture(false);
    const auto url = loopbackEndpoint(endpoint());
    if (!url)
        return QtFuture::makeReadyFuture(false);
    nlohmann::json body { { "text", trimmed.toStdString() }, { "ttlDays", std::max<qint64>(days, 1) } };
    if (remind && !remind->isEmpty())
        body["remind"] = remind->toStdString();
    QNetworkRequest request(*url);
    request.setRawHeader("content-type", "application/json");
    const QByteArray encoded = QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return thenWhileAliveResult(exchange(request, "POST", encoded, m_options.postTimeout),
        ThenWhileAliveDetail::relay(),
        [](std::optional<int> status) { return status && *status >= 200 && *status <= 299; });
}

QFuture<bool> JunkAssistant::send(const JunkItem &item)
{
    return post(item.plainText, ttlDays(item.ttlSeconds));
}

QFuture<std::optional<int>> JunkAssistant::exchange(
    QNetworkRequest request, const QByteArray &method, const QByteArray &body, std::chrono::milliseconds timeout)
{
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    promise->start();
    QFuture<std::optional<int>> future = promise->future();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = method == "GET" ? m_network->get(request) : m_network->sendCustomRequest(request, method, body);
    auto done = std::make_shared<bool>(false);
    auto finish = [promise, done, reply](std::optional<int> status) {
        if (*done)
            return;
        *done = true;
        promise->addResult(status);
        promise->finish();
        // Not from inside the reply's own signal: Qt then reports the abort twice.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    };
    auto statusOf = [reply]() -> std::optional<int> {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return std::nullopt;
        return status.toInt();
    };
    // The status line and headers are all that is needed; the body is never read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [finish, statusOf] {
        if (const auto status = statusOf())
            finish(status);
    });
    connect(reply, &QNetworkReply::finished, this, [finish, statusOf] { finish(statusOf()); });
    QTimer::singleShot(timeout, reply, [finish] { finish(std::nullopt); });
    return future;
}
