/*
 * Sends one GET and boils whatever happens down to a single Outcome, which failureMessage() then
 * turns into the text a fetcher publishes. get() returns at once and calls `done` later from the
 * event loop, even with no address to ask. A timer owned by the reply aborts it at the deadline,
 * and a flag shared by the two lambdas tells the finished handler that the abort was a time-out.
 */
#include "Updates/ManifestDownload.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "Foundation/ServiceRequests.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace ManifestDownload
{

void get(QNetworkAccessManager &network,
    QNetworkRequest request,
    std::chrono::milliseconds timeout,
    QObject *context,
    std::function<void(const Outcome &)> done)
{
    if (request.url().isEmpty()) {
        // No address in this build: nothing is asked, and it ends as an unreachable host does.
        QTimer::singleShot(0, context, [done = std::move(done)] {
            Outcome outcome;
            outcome.kind = Outcome::Kind::NetworkError;
            outcome.errorDescription = ServiceRequests::noAddressDescription();
            done(outcome);
        });
        return;
    }
    // Both attributes are needed: the first keeps the answer from being read out of a cache, the
    // second keeps it from being stored in one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    TestHooks::applyTrustedCa(request);
    QNetworkReply *reply = network.get(request);

    // Our own deadline, so a time-out is told apart from a cancel (both abort the reply).
    auto timedOut = std::make_shared<bool>(false);
    // As a child of the reply the timer is deleted with it, so it cannot fire on a reply that is
    // gone.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(timeout);

    QObject::connect(reply, &QNetworkReply::finished, context, [reply, timedOut, done = std::move(done)] {
        // A reply must not be deleted directly inside its own signal; deleteLater() leaves it
        // valid until this handler has read the status and body.
        reply->deleteLater();
        Outcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Tested first, because an aborted reply reports OperationCanceledError and may already
        // have a status.
        if (*timedOut) {
            outcome.kind = Outcome::Kind::NetworkError;
            outcome.errorDescription = u"The request timed out."_s;
        } else if (status.isValid() && error != QNetworkReply::OperationCanceledError) {
            // HTTP error statuses come with a reply error too; the status is what counts.
            outcome.kind = Outcome::Kind::Response;
            outcome.status = status.toInt();
            outcome.body = reply->readAll();
        } else if (error == QNetworkReply::OperationCanceledError) {
            outcome.kind = Outcome::Kind::OtherError;
            outcome.errorDescription = reply->errorString();
        } else if (error != QNetworkReply::NoError) {
            outcome.kind = Outcome::Kind::NetworkError;
            outcome.errorDescription = reply->errorString();
        } else {
            outcome.kind = Outcome::Kind::NotHttp;
        }
        done(outcome);
    });
}

QString failureMessage(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Kind::Response:
        // Only 200 counts as success: a 204 gives "Manifest fetch failed: HTTP 204".
        return outcome.status == 200 ? QString() : u"Manifest fetch failed: HTTP %1"_s.arg(outcome.status);
    case Outcome::Kind::NetworkError:
        return u"Network error: "_s + outcome.errorDescription;
    case Outcome::Kind::OtherError:
        return u"Manifest fetch failed: "_s + outcome.errorDescription;
    case Outcome::Kind::NotHttp:
        break;
    }
    return u"Unexpected response (no HTTPURLResponse)"_s;
}

} // namespace ManifestDownload
