#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;

// One GET of a manifest document, shared by both manifest fetchers: no local cache, a time
// limit for the whole exchange, the test CA trusted in test builds. The outcome arrives on
// the context's thread; nothing is thrown. An empty address is never asked: it ends as a
// network error.
namespace ManifestDownload
{

struct Outcome {
    enum class Kind {
        Response, // an HTTP status (any) and its body
        NetworkError, // the transfer failed: no connection, TLS, time-out, ...
        OtherError, // cancelled, or not an HTTP exchange at all
        NotHttp, // an answer without an HTTP status
    };
    Kind kind = Kind::NotHttp;
    int status = 0;
    QByteArray body;
    QString errorDescription;
};

void get(QNetworkAccessManager &network,
    QNetworkRequest request,
    std::chrono::milliseconds timeout,
    QObject *context,
    std::function<void(const Outcome &)> done);

// The failure message both fetchers publish for an outcome that is not a 200 response; empty
// for a 200 response.
QString failureMessage(const Outcome &outcome);

} // namespace ManifestDownload
