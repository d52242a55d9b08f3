#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include "Junk/JunkItem.h"

class QNetworkAccessManager;
class QNetworkRequest;

// The client of Penwick, the note-taking program on this machine that takes notes over
// loopback HTTP: whether it answers, and text scraps posted to it as notes. Only loopback
// endpoints are used, never through a proxy, and redirects are never followed, so nothing
// leaves this machine. Lives on the main thread.
class JunkAssistant final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkAssistant)
public:
    using Clock = std::function<QDateTime()>;
    struct Options {
        Clock clock;
        std::chrono::milliseconds pingTimeout { 1500 };
        std::chrono::milliseconds postTimeout { 5000 };
    };

    static constexpr auto kEnabledKey = "JunkAssistantEnabled";
    static constexpr auto kEndpointKey = "JunkAssistantEndpoint";
    static constexpr auto kDefaultEndpoint = "http://127.0.0.1:3456/api/notes";
    // Unforced refreshes closer than this to the last ping do nothing.
    static constexpr std::chrono::seconds kRefreshInterval { 10 };
    // The largest day count sent; longer lifetimes are sent as this.
    static constexpr qint64 kMaxTTLDays = 2147483647;

    static JunkAssistant &shared();
    JunkAssistant();
    explicit JunkAssistant(Options options, QObject *parent = nullptr);
    ~JunkAssistant() override;

    bool available() const;
    bool pinging() const;
    QDateTime lastPing() const;
    // The endpoint setting when set and not empty, else the default.
    QString endpoint() const;
    // An http or https address on this machine (a loopback address or "localhost"); none for
    // any other text.
    static std::optional<QUrl> loopbackEndpoint(const QString &text);
    // Whole days of a lifetime, rounded up, from 1 to kMaxTTLDays.
    static qint64 ttlDays(double ttlSeconds);

    // Checks again whether Penwick answers; the result arrives in available().
    void refresh(bool force);
    // True when Penwick accepted the note (a 2xx answer).
    QFuture<bool> post(const QString &text, qint64 ttlDays, const std::optional<QString> &remind = std::nullopt);
    QFuture<bool> send(const JunkItem &item);
    // True when any HTTP answer arrived.
    QFuture<bool> ping(const QUrl &url);

Q_SIGNALS:
    void availableChanged();

private:
    // Sends the request and ends the future with the answer's status as soon as its headers
    // arrive (the body is never read); none when there was no answer within `timeout`.
    QFuture<std::optional<int>> exchange(QNetworkRequest request, const QByteArray &method,
        const QByteArray &body, std::chrono::milliseconds timeout);
    void setAvailable(bool available);

    Options m_options;
    bool m_available = false;
    QDateTime m_lastPing;
    bool m_pinging = false;
    QNetworkAccessManager *m_network;
};
