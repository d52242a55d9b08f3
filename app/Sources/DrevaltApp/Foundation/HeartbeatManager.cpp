/*
 * Keeps two persisted byte counters, posts them to the service as a JSON report and lowers them by
 * what was acknowledged. Control runs in a loop: scheduleNextPing() or armRetry() arms the one
 * m_fireTimer, its timeout calls fire(), fire() queues sendHeartbeat(), and the reply handler arms
 * the timer again. Large counts and a returning network enter that loop at fire() out of turn, and
 * m_isSending keeps two requests from overlapping. Counting works before start(), but the regular
 * schedule begins there.
 */
#include "Foundation/HeartbeatManager.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include "Foundation/AppVersion.h"
#include "Foundation/DiagnosticsLog.h"
#include "Platform/InternetDate.h"
#include "Foundation/ServiceRequests.h"
#include "Platform/NetworkPath.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// These keys are the stored format: renaming one leaves the value of earlier runs unread, and
// pending bytes would start again from 0.
const QString kPendingSavedKey = u"vl.heartbeat.pendingStorageSavedBytes"_s;
const QString kPendingTransferredKey = u"vl.heartbeat.pendingDataTransferredBytes"_s;
const QString kPeriodStartedKey = u"vl.heartbeat.periodStartedAt"_s;
const QString kNextPingDueKey = u"vl.heartbeat.nextPingDue"_s;
const QString kLifetimeSavedKey = u"vl.heartbeat.lifetimeStorageSavedBytes"_s;
const QString kLifetimeTransferredKey = u"vl.heartbeat.lifetimeDataTransferredBytes"_s;
const QString kLastSuccessKey = u"vl.heartbeat.lastSuccessfulPingAt"_s;

void logLine(const QString &line)
{
    qCDebug(lcDiagnostics).noquote() << u"heartbeat: "_s + line;
}

// The stored number under `key`; none when the key is absent or holds no number.
std::optional<qint64> storedNumber(const QString &key)
{
    // The stored type decides, with no conversion from text: a number kept as a string gives none.
    const QVariant stored = UserDefaults::shared().value(key);
    switch (stored.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return stored.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong value = stored.toULongLong();
        if (value > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    case QMetaType::Double: {
        // A fraction is cut toward zero, so 12.9 gives 12. The test below is written negated
        // because NaN fails both comparisons and must end up rejected; the bound 9.2e18 lies just
        // under the 64-bit limit of about 9.223e18.
        const double value = stored.toDouble();
        // Out of range or not finite: no count rather than a wrapped one.
        if (!(value > -9.2e18 && value < 9.2e18))
            return std::nullopt;
        return static_cast<qint64>(value);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> storedDate(const QString &key)
{
    const QVariant stored = UserDefaults::shared().value(key);
    // Checked before toDateTime(), so that a value of another type is not converted into a date by
    // accident.
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime date = stored.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    // Only two numbers of the same sign can overflow, so the sign of b alone tells which limit to
    // stop at.
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// An integer that fits 64 bits, or a failure for any other JSON value.
Result<std::optional<qint64>, QString> optionalCount(const nlohmann::json &object, const char *key)
{
    // A missing key and an explicit null both succeed with no value; the caller then leaves its
    // stored total alone.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<qint64>();
    // Has to come before the is_number_integer() test, which is also true for unsigned values and
    // would skip the range check. 9223372036854775807 passes here and 9223372036854775808 fails.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return Result<std::optional<qint64>, QString>::failure(QString::fromLatin1(key) + u" is out of range"_s);
        return std::optional<qint64>(static_cast<qint64>(value));
    }
    // Negative integers arrive here. A number written with a fraction, such as 5.0, is a float to
    // the parser and fails below.
    if (found->is_number_integer())
        return std::optional<qint64>(found->get<std::int64_t>());
    return Result<std::optional<qint64>, QString>::failure(QString::fromLatin1(key) + u" is not an integer"_s);
}

} // namespace

Result<HeartbeatManager::Reply, QString> HeartbeatManager::Reply::decode(const QByteArray &body)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next test catches.
    const nlohmann::json parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return Result<Reply, QString>::failure(u"the reply is not a JSON object"_s);
    Reply reply;
    // A missing or null ok leaves the field empty and decoding succeeds; sendHeartbeat() then
    // treats the reply as rejected, since it accepts nothing but true.
    if (const auto ok = parsed.find("ok"); ok != parsed.end() && !ok->is_null()) {
        if (!ok->is_boolean())
            return Result<Reply, QString>::failure(u"ok is not a Boolean"_s);
        reply.ok = ok->get<bool>();
    }
    // A due date in any form but text is no due date: the next report comes 12 hours later.
    if (const auto next = parsed.find("next_ping_after"); next != parsed.end() && next->is_string())
        reply.nextPingAfter = QString::fromStdString(next->get<std::string>());
    const auto saved = optionalCount(parsed, "lifetime_storage_saved_bytes");
    if (!saved)
        return Result<Reply, QString>::failure(saved.error());
    reply.lifetimeStorageSavedBytes = saved.value();
    const auto moved = optionalCount(parsed, "lifetime_data_transferred_bytes");
    if (!moved)
        return Result<Reply, QString>::failure(moved.error());
    reply.lifetimeDataTransferredBytes = moved.value();
    return reply;
}

HeartbeatManager::Seams HeartbeatManager::Seams::system()
{
    // bounded() excludes its upper end, hence high + 1: for 30 and 120, the value 120 can be
    // drawn.
    return { [] { return QDateTime::currentDateTimeUtc(); },
        [](int low, int high) { return static_cast<int>(QRandomGenerator::global()->bounded(low, high + 1)); },
        &NetworkPath::shared() };
}

HeartbeatManager &HeartbeatManager::shared()
{
    static HeartbeatManager *instance = [] {
        // Never deleted, so the manager stays valid for callers that run late in shutdown. The
        // timer is its child and moves to the other thread with it.
        auto *made = new HeartbeatManager;
        // Its timers and signals belong to the main thread, whoever asks first.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *instance;
}

HeartbeatManager::HeartbeatManager(Seams seams, QObject *parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_fireTimer(new QTimer(this))
{
    m_fireTimer->setSingleShot(true);
    m_fireTimer->setTimerType(Qt::CoarseTimer);
    // The kind is cleared before fire(), because fire() may arm a retry at once; clearing it
    // afterwards would report that running timer as None.
    connect(m_fireTimer, &QTimer::timeout, this, [this] {
        m_timerKind = TimerKind::None;
        fire();
    });
    m_periodStartedAt = now();
    loadPending();
}

HeartbeatManager::~HeartbeatManager() = default;

QDateTime HeartbeatManager::now() const
{
    // Seams without a clock fall back to the system time in UTC.
    return m_seams.now ? m_seams.now() : QDateTime::currentDateTimeUtc();
}

void HeartbeatManager::start()
{
    if (m_didStart)
        return;
    m_didStart = true;
    // Reads the stored values again, which loses nothing because record() persists each amount as
    // it is added.
    loadPending();
    if (m_seams.networkPath && !m_watchingPath) {
        m_watchingPath = true;
        connect(m_seams.networkPath, &NetworkPath::pathUpdated, this, &HeartbeatManager::handlePathUpdate);
        m_networkAvailable = m_seams.networkPath->isSatisfied();
    }
    scheduleNextPing();
}

void HeartbeatManager::loadPending()
{
    // A missing or unreadable counter counts as 0, and so does a negative one: a stored -5 loads
    // as 0.
    m_pendingStorageSavedBytes = std::max<qint64>(storedNumber(kPendingSavedKey).value_or(0), 0);
    m_pendingDataTransferredBytes = std::max<qint64>(storedNumber(kPendingTransferredKey).value_or(0), 0);
    if (const std::optional<QDateTime> started = storedDate(kPeriodStartedKey)) {
        m_periodStartedAt = *started;
    } else {
        // Stored at once, so that a later run continues this period instead of beginning its own.
        m_periodStartedAt = now();
        UserDefaults::shared().setValue(kPeriodStartedKey, m_periodStartedAt);
    }
    m_nextPingDue = storedDate(kNextPingDueKey);
    Q_EMIT changed();
}

void HeartbeatManager::persistPending()
{
    UserDefaults &defaults = UserDefaults::shared();
    defaults.setValue(kPendingSavedKey, m_pendingStorageSavedBytes);
    defaults.setValue(kPendingTransferredKey, m_pendingDataTransferredBytes);
    defaults.setValue(kPeriodStartedKey, m_periodStartedAt);
    // Without the removal, a date from an earlier report would come back at the next
    // loadPending().
    if (m_nextPingDue)
        defaults.setValue(kNextPingDueKey, *m_nextPingDue);
    else
        defaults.remove(kNextPingDueKey);
}

void HeartbeatManager::recordStorageSaved(qint64 bytes)
{
    record(m_pendingStorageSavedBytes, bytes);
}

void HeartbeatManager::recordDataTransferred(qint64 bytes)
{
    record(m_pendingDataTransferredBytes, bytes);
}

// Both counters share this path. The amount is on disk before listeners hear of it and before an
// early report is considered.
void HeartbeatManager::record(qint64 &counter, qint64 bytes)
{
    if (bytes <= 0)
        return;
    counter = saturatingAdd(counter, bytes);
    persistPending();
    Q_EMIT changed();
    considerEarlyPing();
}

qint64 HeartbeatManager::lifetimeStorageSavedBytes() const
{
    // Read from the user defaults on each call; the manager keeps no copy of its own.
    return storedNumber(kLifetimeSavedKey).value_or(0);
}

qint64 HeartbeatManager::lifetimeDataTransferredBytes() const
{
    return storedNumber(kLifetimeTransferredKey).value_or(0);
}

std::optional<QDateTime> HeartbeatManager::lastSuccessfulPingAt() const
{
    return storedDate(kLastSuccessKey);
}

bool HeartbeatManager::didStart() const
{
    return m_didStart;
}

bool HeartbeatManager::isSending() const
{
    return m_isSending;
}

qint64 HeartbeatManager::pendingStorageSavedBytes() const
{
    return m_pendingStorageSavedBytes;
}

qint64 HeartbeatManager::pendingDataTransferredBytes() const
{
    return m_pendingDataTransferredBytes;
}

QDateTime HeartbeatManager::periodStartedAt() const
{
    return m_periodStartedAt;
}

std::optional<QDateTime> HeartbeatManager::nextPingDue() const
{
    return m_nextPingDue;
}

int HeartbeatManager::consecutiveFailures() const
{
    return m_consecutiveFailures;
}

bool HeartbeatManager::networkAvailable() const
{
    return m_networkAvailable;
}

std::optional<QDateTime> HeartbeatManager::lastEarlyTriggerAt() const
{
    return m_lastEarlyTriggerAt;
}

HeartbeatManager::TimerKind HeartbeatManager::armedTimer() const
{
    return m_timerKind;
}

std::optional<double> HeartbeatManager::armedIntervalSeconds() const
{
    // m_armedSeconds keeps its last value after the timer ends, so the kind decides whether it
    // still means anything.
    if (m_timerKind == TimerKind::None)
        return std::nullopt;
    return m_armedSeconds;
}

double HeartbeatManager::retryDelaySeconds(int failures)
{
    // In seconds: one failure waits 60, four wait 3600, and six or more stay at 21600 (six hours).
    static constexpr double kLadder[] = { 60, 300, 900, 3600, 10800, 21600 };
    if (failures < 1)
        return kLadder[0];
    return kLadder[std::min<int>(failures, std::size(kLadder)) - 1];
}

void HeartbeatManager::considerEarlyPing()
{
    const QDateTime current = now();
    // At most one early trigger per 60 seconds, so a burst of small records does not queue a
    // report for each.
    if (m_lastEarlyTriggerAt && m_lastEarlyTriggerAt->secsTo(current) < kEarlyWindowSeconds)
        return;
    const qint64 saved = m_pendingStorageSavedBytes;
    const qint64 moved = m_pendingDataTransferredBytes;
    const std::optional<QDateTime> lastSuccess = lastSuccessfulPingAt();
    // With no success on record the time since counts as endless, so the lower threshold applies
    // from the first report on.
    const qint64 sinceSuccess = lastSuccess ? lastSuccess->secsTo(current) : std::numeric_limits<qint64>::max();
    // The limits themselves do not trigger. With 150,000,000 bytes pending, a last success two
    // hours ago (7200 s) gives an early report, while one 30 minutes ago (1800 s) does not; above
    // 1,000,000,000 bytes the last success no longer matters.
    const bool large = saved > kLargePending || moved > kLargePending;
    const bool notable = (saved > kNotablePending || moved > kNotablePending) && sinceSuccess > kNotableAfterSeconds;
    if (!large && !notable)
        return;
    m_lastEarlyTriggerAt = current;
    // A separate one-shot timer, so the regular or retry timer stays armed meanwhile. Bytes
    // recorded during the five seconds go out too, since sendHeartbeat() reads the counters when
    // it runs.
    QTimer::singleShot(TestHooks::scaled(std::chrono::seconds(kEarlyDelaySeconds)), this, [this] { fire(); });
}

// There is one timer for both kinds, so arming replaces whatever was waiting. The unscaled seconds
// are kept for armedIntervalSeconds(); the time hook affects only the real wait.
void HeartbeatManager::arm(double seconds, TimerKind kind)
{
    m_fireTimer->stop();
    m_armedSeconds = seconds;
    m_timerKind = kind;
    m_fireTimer->start(TestHooks::scaled(std::chrono::milliseconds(std::llround(seconds * 1000.0))));
}

void HeartbeatManager::scheduleNextPing()
{
    m_fireTimer->stop();
    m_timerKind = TimerKind::None;
    const QDateTime current = now();
    QDateTime fireAt;
    if (!m_nextPingDue) {
        const int low = 30;
        const int high = 120;
        // No due date is known, as on a first run: wait a random 30 to 120 seconds, or 30 when the
        // seams give no random source.
        fireAt = current.addSecs(m_seams.randomSeconds ? m_seams.randomSeconds(low, high) : low);
    } else if (*m_nextPingDue > current) {
        fireAt = *m_nextPingDue;
    } else {
        // The due date passed while the program was closed or busy, so the report goes out almost
        // at once.
        fireAt = current.addSecs(2);
    }
    // The floor also covers a due date that is very near: one 0.4 seconds ahead still waits 2
    // seconds.
    arm(std::max(2.0, static_cast<double>(current.msecsTo(fireAt)) / 1000.0), TimerKind::Regular);
}

void HeartbeatManager::armRetry(double seconds)
{
    arm(seconds, TimerKind::Retry);
}

void HeartbeatManager::fire()
{
    // Nothing needs arming here: the request under way arms the next timer when its reply comes,
    // whether it succeeds or fails.
    if (m_isSending) {
        logLine(u"heartbeat already in flight, skipping"_s);
        return;
    }
    if (!m_networkAvailable) {
        logLine(u"heartbeat skipped -- network offline; will retry on path-update"_s);
        // The retry is a fallback next to handlePathUpdate(). It does not raise
        // m_consecutiveFailures, so time offline does not lengthen the back-off.
        armRetry(kOfflineRetrySeconds);
        return;
    }
    QMetaObject::invokeMethod(this, &HeartbeatManager::sendHeartbeat, Qt::QueuedConnection);
}

void HeartbeatManager::sendHeartbeat()
{
    // fire() may have queued a second send before the first set the flag.
    if (m_isSending)
        return;
    m_isSending = true;
    Q_EMIT changed();
    // The amounts are copied because the counters can grow while the request is out; the reply
    // handler takes off exactly what was sent.
    const qint64 saved = m_pendingStorageSavedBytes;
    const qint64 moved = m_pendingDataTransferredBytes;
    const QDateTime periodStart = m_periodStartedAt;
    // Skips only when the due date is still ahead and both counters are zero. A report that is
    // due, or the first one without a due date, is sent even with zero amounts.
    if (m_nextPingDue && *m_nextPingDue > now() && saved == 0 && moved == 0) {
        scheduleNextPing();
        m_isSending = false;
        Q_EMIT changed();
        return;
    }

    const QString version = AppVersion::currentAppVersion();
    const nlohmann::json body = { { "app_version", version.toStdString() },
        { "period_storage_saved_bytes", saved },
        { "period_data_transferred_bytes", moved },
        { "period_started_at", InternetDate::format(periodStart).toStdString() } };
    QNetworkRequest request(
        ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), QString::fromLatin1(kEndpointPath)));
    if (request.url().isEmpty()) {
        // No service in this build: nothing is sent and nothing is retried; the figures wait.
        logLine(u"heartbeat skipped -- "_s + ServiceRequests::noAddressDescription());
        finishSend(false);
        return;
    }
    // The time hook shortens the schedule, not the time the service has to answer.
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kRequestTimeout).count()));
    // Manual for both means the shared session's cookies are neither sent with the report nor
    // changed by the reply.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setRawHeader("X-VL-Version", version.toUtf8());
    TestHooks::applyTrustedCa(request);

    QNetworkReply *reply = ServiceRequests::sharedSession().post(request, QByteArray::fromStdString(body.dump()));
    // With this as the context object, the handler does not run once the manager is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, saved, moved] {
        reply->deleteLater();
        QString error;
        std::optional<Reply> decoded;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt also sets error() for HTTP failures such as 404, so a missing status is what marks a
        // failure to get any answer. With a status present, the code is judged below.
        if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
            error = reply->errorString();
        } else if (!status.isValid()) {
            error = u"httpStatus(-1)"_s;
        } else if (const int code = status.toInt(); code < 200 || code > 299) {
            error = u"httpStatus(%1)"_s.arg(code);
        } else {
            Result<Reply, QString> parsed = Reply::decode(reply->readAll());
            if (!parsed)
                error = parsed.error();
            else if (parsed.value().ok != true)
                error = u"rejected"_s;
            else
                decoded = parsed.value();
        }

        // The counters and the period start stay as they are, so the next attempt sends these
        // bytes again together with newer ones.
        if (!decoded) {
            ++m_consecutiveFailures;
            const double delay = retryDelaySeconds(m_consecutiveFailures);
            logLine(u"heartbeat failed (#%1, %2) -- retry in %3s"_s.arg(m_consecutiveFailures)
                        .arg(error)
                        .arg(static_cast<qint64>(delay)));
            armRetry(delay);
            finishSend(false);
            return;
        }

        // Subtracting instead of zeroing keeps what was recorded meanwhile: 500 sent and 200 added
        // since gives 700 - 500 = 200 still pending.
        m_pendingStorageSavedBytes = std::max<qint64>(m_pendingStorageSavedBytes - saved, 0);
        m_pendingDataTransferredBytes = std::max<qint64>(m_pendingDataTransferredBytes - moved, 0);
        const QDateTime current = now();
        m_periodStartedAt = current;
        UserDefaults &defaults = UserDefaults::shared();
        // A total missing from the reply leaves the stored one in place.
        if (decoded->lifetimeStorageSavedBytes)
            defaults.setValue(kLifetimeSavedKey, *decoded->lifetimeStorageSavedBytes);
        if (decoded->lifetimeDataTransferredBytes)
            defaults.setValue(kLifetimeTransferredKey, *decoded->lifetimeDataTransferredBytes);
        std::optional<QDateTime> due;
        if (decoded->nextPingAfter) {
            // The form with fractional seconds is tried first, then the plain one. If neither
            // parses, the next report is due 43200 seconds (12 hours) from now.
            due = InternetDate::parseWithFractionalSeconds(*decoded->nextPingAfter);
            if (!due)
                due = InternetDate::parse(*decoded->nextPingAfter);
        }
        m_nextPingDue = due.value_or(current.addSecs(kDefaultNextPingSeconds));
        m_consecutiveFailures = 0;
        defaults.setValue(kLastSuccessKey, current);
        // Has to follow the new counters, period start and due date, as it writes all of them;
        // scheduleNextPing() likewise reads the new due date.
        persistPending();
        scheduleNextPing();
        logLine(u"heartbeat ok -- next at %1"_s.arg(m_nextPingDue->toString(Qt::ISODate)));
        finishSend(true);
    });
}

void HeartbeatManager::finishSend(bool succeeded)
{
    // Cleared before the signals, so a listener that asks isSending() sees the attempt as over.
    m_isSending = false;
    Q_EMIT changed();
    Q_EMIT reportFinished(succeeded);
}

void HeartbeatManager::handlePathUpdate(bool satisfied)
{
    const bool wasAvailable = m_networkAvailable;
    m_networkAvailable = satisfied;
    // Only a change from offline to online fires; repeated updates while online do nothing. If
    // nothing is due or pending, sendHeartbeat() just schedules again.
    if (satisfied && !wasAvailable) {
        logLine(u"network back online; checking for missed heartbeat"_s);
        fire();
    }
}

#ifdef VELMORA_TEST_BUILD
// m_watchingPath is left set because the connection to the network path survives the reset; a
// second start() would otherwise connect it twice.
void HeartbeatManager::resetForTesting()
{
    m_fireTimer->stop();
    m_timerKind = TimerKind::None;
    m_armedSeconds = 0;
    m_lastEarlyTriggerAt.reset();
    m_didStart = false;
    m_consecutiveFailures = 0;
    m_isSending = false;
    m_networkAvailable = true;
    m_periodStartedAt = now();
    loadPending();
}
#endif
