// The companion release check: at most every six hours, the latest release from the service,
// and one update notice to each connected device that runs an older version.
#include <memory>

#include <QNetworkRequest>
#include <QTimer>

#include "Foundation/MachineIdentity.h"
#include "Foundation/RecordJson.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/ThenWhileAlive.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaReplies.h"
#include "Updates/ManifestDownload.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kCheckSpacingSeconds = 21600;
constexpr double kPushLimit = 10;
constexpr qsizetype kMaxReleaseBytes = 1024 * 1024;

} // namespace

void RuzodaManager::pushUpdateNotices(
    QStringList targets, const Object &notice, const std::shared_ptr<QPromise<void>> &done)
{
    // One notice at a time, each after the previous reply or its limit.
    if (targets.isEmpty())
        return done->finish();
    Object request = notice;
    request["peer"] = targets.takeFirst().toStdString();
    thenWhileAlive(call(std::move(request), kPushLimit), this, [this, targets, notice, done](std::optional<Object>) {
        pushUpdateNotices(targets, notice, done);
    });
}

QList<qint64> RuzodaManager::versionComponents(const QString &version)
{
    QString rest = version;
    while (rest.startsWith(u'v'))
        rest.remove(0, 1);
    QList<qint64> components;
    for (const QString &piece : rest.split(u'.', Qt::SkipEmptyParts)) {
        qsizetype digits = 0;
        while (digits < piece.size() && piece.at(digits) >= u'0' && piece.at(digits) <= u'9')
            ++digits;
        bool ok = false;
        const qint64 value = piece.left(digits).toLongLong(&ok);
        components.append(ok ? value : 0);
    }
    return components;
}

bool RuzodaManager::isOlderVersion(const QString &version, const QString &than)
{
    const QList<qint64> a = versionComponents(version);
    const QList<qint64> b = versionComponents(than);
    for (qsizetype n = 0; n < std::max(a.size(), b.size()); ++n) {
        const qint64 left = a.value(n, 0);
        const qint64 right = b.value(n, 0);
        if (left != right)
            return left < right;
    }
    return false;
}

void RuzodaManager::checkCompanionUpdate()
{
    const bool reported = std::any_of(m_statuses.cbegin(), m_statuses.cend(), [](const DeviceStatus &s) {
        return s.connected && !s.version.isEmpty();
    });
    if (!reported)
        return;
    const QDateTime current = now();
    if (m_lastRuzodaUpdateCheck && double(m_lastRuzodaUpdateCheck->msecsTo(current)) / 1000.0 < kCheckSpacingSeconds)
        return;
    // Before the check runs, so a failed one also waits six hours.
    m_lastRuzodaUpdateCheck = current;
    QTimer::singleShot(0, this, [this] { runCompanionUpdateCheck(); });
}

QFuture<void> RuzodaManager::runCompanionUpdateCheck()
{
    auto done = RuzodaReplies::startedPromise();
    QNetworkRequest request(ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), u"/api/ruzoda/latest"_s));
    ServiceRequests::serviceRequestHeaders(request, MachineIdentity::machineFingerprint());
    ManifestDownload::get(ServiceRequests::sharedSession(),
        request,
        ServiceRequests::kServiceRequestTimeout,
        this,
        [this, done](const ManifestDownload::Outcome &outcome) {
            if (outcome.kind != ManifestDownload::Outcome::Kind::Response || outcome.status != 200
                || outcome.body.size() > kMaxReleaseBytes)
                return done->finish();
            const nlohmann::json release =
                nlohmann::json::parse(outcome.body.constBegin(), outcome.body.constEnd(), nullptr, false);
            if (!release.is_object())
                return done->finish();
            const QString latest = Ruzoda::textOrEmpty(release, "version");
            if (latest.isEmpty())
                return done->finish();
            const QString notes = Ruzoda::textOrEmpty(release, "notes");
            const QString url = companionDownloadURL(release);
            QStringList targets;
            for (const DeviceStatus &status : std::as_const(m_statuses)) {
                if (status.connected && !status.version.isEmpty() && isOlderVersion(status.version, latest))
                    targets.append(status.peer);
            }
            const Object notice = { { "cmd", "push-update" }, { "latest", latest.toStdString() },
                { "notes", notes.toStdString() }, { "url", url.toStdString() } };
            pushUpdateNotices(targets, notice, done);
        });
    return done->future();
}
