#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include "Engagement/EngagementFeed.h"

class QNetworkReply;
class QTimer;
class UserDefaults;

// What an engagement store runs on; tests give their own.
struct EngagementStoreOptions {
    using Clock = std::function<QDateTime()>;
    // Now; the system clock when empty.
    Clock clock;
    // The shared defaults when null.
    UserDefaults *defaults = nullptr;
    // The service base address, asked at every request; the configured one when empty.
    std::function<QUrl()> baseURL;
    // Where DefaultHighlights.json lies; the bundle's resources when empty.
    QString resourcesPath;
};

// The one owner of the engagement feed: asks the product service for it, keeps the learning
// content and the nudges to show now, caches the last good reply for the next launch, polls on
// one single-shot timer and remembers what the user has seen, dismissed and been shown. Main
// thread only; every failure leaves the previous state and waits for the next attempt.
class EngagementStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EngagementStore)

public:
    using Clock = EngagementStoreOptions::Clock;
    using Options = EngagementStoreOptions;

    static constexpr const char16_t *kFeedPath = u"/api/engagement/feed";
    static constexpr const char16_t *kCacheName = u"engagement-cache.json";
    static constexpr const char16_t *kSeenContentKey = u"EngagementSeenContent";
    static constexpr const char16_t *kDismissedKey = u"EngagementDismissedNudges";
    static constexpr const char16_t *kSurfacedKey = u"EngagementSurfacedNudges";
    static constexpr std::chrono::seconds kWorkingHoursPoll { 3600 };
    static constexpr std::chrono::seconds kOffHoursPoll { 21600 };
    static constexpr std::chrono::seconds kActivationSpacing { 60 };
    static constexpr std::chrono::seconds kDismissalLength { 2592000 };

    static EngagementStore &shared();
    // Loads the dismissed, surfaced and seen memories and starts the cache loader; sends
    // nothing and arms no timer.
    explicit EngagementStore(Options options = {}, QObject *parent = nullptr);
    ~EngagementStore() override;

    // The first call fetches and arms the poll timer; later calls do nothing.
    void start();
    // One exchange with the service; `done` runs when it has ended (at once when another is
    // under way, which this one then does not wait for).
    void fetch(std::function<void()> done = {});
    // Fetches when the last activation fetch began more than kActivationSpacing ago.
    void refreshOnActivation();
    // Re-arms the poll timer with the interval of the hour now.
    void schedulePoll();
    // Monday to Friday, 09:00 to 17:59, in local time.
    static bool isWorkingHours(const QDateTime &now);

    // Sorted by sort_order, feed order among equals.
    const QList<LearningItem> &content() const;
    QList<Nudge> activeNudges() const;
    const QList<Nudge> &allNudges() const;
    // Nudge id to the end of its dismissal.
    const QHash<QString, QDateTime> &dismissedNudges() const;
    const QSet<QString> &surfacedNudges() const;
    bool isInFlight() const;
    // The cache loader has ended, applied or not.
    bool hasLoadedCache() const;
    // The armed poll timer's interval and the slack it allows; nothing before start().
    std::optional<std::chrono::seconds> pollInterval() const;
    std::chrono::seconds pollTolerance() const;

    bool hasUnseenContent() const;
    // Adds every content id to the seen set; writes and announces only when that adds one.
    void markContentSeen();
    // Takes a decoded feed in: content, nudges, then the active nudges anew.
    void apply(const EngagementFeed &feed);

    // The active nudges recomputed from the feed's, then the new ones surfaced.
    void refreshActiveNudges();
    // Posts Velmora.surfaceForNudge once for the active nudges that ask for it and were
    // never surfaced.
    void surfaceNewNudges();
    // Hides the nudge until its expiry, else for kDismissalLength.
    void dismiss(const QString &nudgeID);
    // Drops the ended dismissals and writes the rest.
    void persistDismissed();
    // `changed` runs at every change of the active nudges; one observer.
    void observeChanges(std::function<void()> changed);

Q_SIGNALS:
    // The content or its seen state changed.
    void contentChanged();
    void activeNudgesChanged();
    // An exchange ended, applied or not.
    void fetchFinished();
    // The cache loader ended, applied or not.
    void cacheLoaded();
    // A reply's bytes reached the cache file (or failed to).
    void cacheWritten(bool written);

private:
    void loadMemories();
    void startCacheLoader();
    void finishFetch(QNetworkReply *reply);
    void endFetch();
    QDateTime now() const;
    UserDefaults &defaults() const;

    Options m_options;
    QList<LearningItem> m_content;
    QList<Nudge> m_activeNudges;
    QList<Nudge> m_allNudges;
    QHash<QString, QDateTime> m_dismissedNudges;
    bool m_inFlight = false;
    bool m_started = false;
    // Once a reply is applied the loader's older cached feed is not.
    bool m_replyApplied = false;
    bool m_cacheLoaded = false;
    QTimer *m_pollTimer = nullptr;
    std::chrono::seconds m_pollInterval { 0 };
    std::optional<QDateTime> m_lastForegroundFetch;
    QSet<QString> m_surfacedNudges;
    QSet<QString> m_seenContentIDs;
    std::function<void()> m_changed;
    std::function<void()> m_fetchDone;
};
