#include "Engagement/EngagementStore.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "Foundation/AppVersion.h"
#include "Engagement/EngagementMemories.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ServiceRequests.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// The cache file's feed; DefaultHighlights only when the cache cannot be read at all, and
// nothing when the bytes read do not decode.
std::optional<EngagementFeed> loadCachedFeed(const QString &cachePath, const QString &resourcePath)
{
    Result<QByteArray, FileError> cached = StoreFileReader::read(cachePath);
    if (cached)
        return EngagementFeed::decode(cached.value());
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    return EngagementFeed::decode(resource.readAll());
}

} // namespace

EngagementStore &EngagementStore::shared()
{
    static EngagementStore *instance = new EngagementStore({}, QCoreApplication::instance());
    return *instance;
}

EngagementStore::EngagementStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    loadMemories();
    startCacheLoader();
}

EngagementStore::~EngagementStore() = default;

QDateTime EngagementStore::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
}

UserDefaults &EngagementStore::defaults() const
{
    return m_options.defaults ? *m_options.defaults : UserDefaults::shared();
}

void EngagementStore::startCacheLoader()
{
    const QString cachePath = stateURL(QString::fromUtf16(kCacheName));
    const QString resources = m_options.resourcesPath.isEmpty() ? PlatformPaths::resourcesPath() : m_options.resourcesPath;
    const QString resourcePath = resources + u"/DefaultHighlights.json"_s;
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(),
                       [cachePath, resourcePath] { return loadCachedFeed(cachePath, resourcePath); }),
        this, [this](std::optional<EngagementFeed> feed) {
            m_cacheLoaded = true;
            if (feed && !m_replyApplied)
                apply(*feed);
            emit cacheLoaded();
        });
}

void EngagementStore::start()
{
    if (m_started)
        return;
    m_started = true;
    fetch();
    schedulePoll();
}

void EngagementStore::fetch(std::function<void()> done)
{
    if (m_inFlight) {
        if (done)
            done();
        return;
    }
    m_inFlight = true;
    m_fetchDone = std::move(done);
    const QUrl base = m_options.baseURL ? m_options.baseURL() : ServiceRequests::serviceBaseURL();
    QNetworkRequest request(ServiceRequests::serviceURL(base, QString::fromUtf16(kFeedPath)));
    if (request.url().isEmpty()) {
        // No service in this build: the cached feed stays, as when the service cannot be reached.
        QTimer::singleShot(0, this, [this] { endFetch(); });
        return;
    }
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(
        static_cast<int>(TestHooks::scaled(std::chrono::milliseconds(ServiceRequests::kServiceRequestTimeout)).count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const QString fingerprint = MachineIdentity::machineFingerprint();
    ServiceRequests::serviceRequestHeaders(request, fingerprint);
    TestHooks::applyTrustedCa(request);
    const EngagementFeedRequest body { fingerprint, AppVersion::currentAppVersion(), m_dismissedNudges.keys() };
    QNetworkReply *reply = ServiceRequests::sharedSession().post(request, body.encode());
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishFetch(reply); });
}

void EngagementStore::finishFetch(QNetworkReply *reply)
{
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200)
        return endFetch();
    const QByteArray bytes = reply->readAll();
    const std::optional<EngagementFeed> feed = EngagementFeed::decode(bytes);
    if (!feed)
        return endFetch();
    m_replyApplied = true;
    apply(*feed);
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(),
                       [bytes] { return saveState(bytes, QString::fromUtf16(kCacheName), true); }),
        this, [this](bool written) { emit cacheWritten(written); });
    endFetch();
}

void EngagementStore::endFetch()
{
    m_inFlight = false;
    if (std::function<void()> done = std::exchange(m_fetchDone, {}))
        done();
    emit fetchFinished();
}

void EngagementStore::refreshOnActivation()
{
    const QDateTime at = now();
    if (m_lastForegroundFetch && m_lastForegroundFetch->secsTo(at) <= kActivationSpacing.count())
        return;
    m_lastForegroundFetch = at;
    fetch();
}

bool EngagementStore::isWorkingHours(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const int weekday = local.date().dayOfWeek();
    const int hour = local.time().hour();
    return weekday >= Qt::Monday && weekday <= Qt::Friday && hour >= 9 && hour <= 17;
}

void EngagementStore::schedulePoll()
{
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setSingleShot(true);
        // Qt has no tolerance of its own; the coarsest timer lets the system batch wake-ups.
        m_pollTimer->setTimerType(Qt::VeryCoarseTimer);
        connect(m_pollTimer, &QTimer::timeout, this, [this] {
            QPointer<EngagementStore> self(this);
            fetch([self] {
                if (self)
                    self->schedulePoll();
            });
        });
    }
    m_pollTimer->stop();
    m_pollInterval = isWorkingHours(now()) ? kWorkingHoursPoll : kOffHoursPoll;
    m_pollTimer->start(TestHooks::scaled(std::chrono::milliseconds(m_pollInterval)));
}

std::optional<std::chrono::seconds> EngagementStore::pollInterval() const
{
    if (!m_pollTimer || !m_pollTimer->isActive())
        return std::nullopt;
    return m_pollInterval;
}

std::chrono::seconds EngagementStore::pollTolerance() const
{
    const std::optional<std::chrono::seconds> interval = pollInterval();
    return interval ? std::max(*interval / 10, std::chrono::seconds(60)) : std::chrono::seconds(0);
}

const QList<LearningItem> &EngagementStore::content() const
{
    return m_content;
}

QList<Nudge> EngagementStore::activeNudges() const
{
    return m_activeNudges;
}

const QList<Nudge> &EngagementStore::allNudges() const
{
    return m_allNudges;
}

const QHash<QString, QDateTime> &EngagementStore::dismissedNudges() const
{
    return m_dismissedNudges;
}

const QSet<QString> &EngagementStore::surfacedNudges() const
{
    return m_surfacedNudges;
}

bool EngagementStore::isInFlight() const
{
    return m_inFlight;
}

bool EngagementStore::hasLoadedCache() const
{
    return m_cacheLoaded;
}

bool EngagementStore::hasUnseenContent() const
{
    return std::any_of(m_content.begin(), m_content.end(),
        [this](const LearningItem &item) { return !m_seenContentIDs.contains(item.id); });
}

void EngagementStore::markContentSeen()
{
    if (!hasUnseenContent())
        return;
    for (const LearningItem &item : std::as_const(m_content))
        m_seenContentIDs.insert(item.id);
    defaults().setValue(QString::fromUtf16(kSeenContentKey), engagementTextArray(m_seenContentIDs));
    emit contentChanged();
}

void EngagementStore::apply(const EngagementFeed &feed)
{
    m_content = feed.content;
    std::stable_sort(m_content.begin(), m_content.end(),
        [](const LearningItem &a, const LearningItem &b) { return a.sortOrder < b.sortOrder; });
    m_allNudges = feed.nudges;
    emit contentChanged();
    refreshActiveNudges();
}

void EngagementStore::observeChanges(std::function<void()> changed)
{
    m_changed = std::move(changed);
}
