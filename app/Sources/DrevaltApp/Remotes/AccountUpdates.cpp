/*
 * Writes settings as a chain of asynchronous calls: each successful reply starts the next update,
 * and one shared promise is finished either by the emptied list or by the first failure. With
 * three updates and a failure in the second, the first stays written and the third is never sent.
 */
#include "Remotes/AccountUpdates.h"

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QPromise>

#include "Cloud/RcloneClient.h"
#include "Foundation/ThenWhileAlive.h"

using namespace Qt::StringLiterals;

namespace AccountUpdates
{

namespace
{

void applyFrom(const QString &remoteName, QList<Update> updates,
    const std::shared_ptr<QPromise<std::optional<QString>>> &done)
{
    if (updates.isEmpty()) {
        done->addResult(std::optional<QString>());
        done->finish();
        return;
    }
    const Update next = updates.takeFirst();
    // An empty value is not marked secret, since obscuring it would store a non-empty text instead
    // of clearing the setting.
    thenWhileAlive(RcloneClient::configUpdate(remoteName, next.key, next.value, next.secret && !next.value.isEmpty()),
        QCoreApplication::instance(),
        [remoteName, updates, done, key = next.key](const RcloneRunResult &result) {
            if (!result.ok) {
                done->addResult(std::optional<QString>(u"Couldn't update %1: %2"_s.arg(key, result.output)));
                done->finish();
                return;
            }
            applyFrom(remoteName, updates, done);
        });
}

} // namespace

QFuture<std::optional<QString>> apply(const QString &remoteName, const QList<Update> &updates)
{
    // QPromise can be moved but not copied; the shared pointer lets each callback hold the same
    // one.
    auto done = std::make_shared<QPromise<std::optional<QString>>>();
    done->start();
    applyFrom(remoteName, updates, done);
    return done->future();
}

} // namespace AccountUpdates
