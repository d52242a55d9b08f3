// Which nudges are active, and the dismissed and surfaced memories.
#include "Engagement/EngagementStore.h"

#include <algorithm>

#include <QVariantMap>

#include "Engagement/EngagementMemories.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

// Stored dismissals are taken all or nothing: one value that is not a number leaves the whole map
// out. Entries whose end has already come are skipped, and the write-back that follows replaces
// the stored map with what was kept.
void EngagementStore::loadMemories()
{
    const QDateTime at = now();
    const QVariant stored = defaults().value(QString::fromUtf16(kDismissedKey));
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        const bool numbers = std::all_of(map.begin(), map.end(), UserDefaults::isNumber);
        for (auto entry = map.begin(); numbers && entry != map.end(); ++entry) {
            const QDateTime end = UserDefaults::dateFromSeconds(entry.value().toDouble());
            if (end > at)
                m_dismissedNudges.insert(entry.key(), end);
        }
    }
    persistDismissed();
    m_surfacedNudges = engagementTextSet(defaults().value(QString::fromUtf16(kSurfacedKey))).value_or(QSet<QString>());
    m_seenContentIDs = engagementTextSet(defaults().value(QString::fromUtf16(kSeenContentKey))).value_or(QSet<QString>());
}

// Both feed bounds are inclusive: a nudge is active at the very second of its start and of its
// expiry. A dismissal works the other way, and has ended once its end time is reached. A timestamp
// that does not parse sets no bound.
void EngagementStore::refreshActiveNudges()
{
    const QDateTime at = now();
    QList<Nudge> active;
    for (const Nudge &nudge : std::as_const(m_allNudges)) {
        const std::optional<QDateTime> starts = parseFeedTimestamp(nudge.startsAt);
        if (starts && at < *starts)
            continue;
        const std::optional<QDateTime> expires = parseFeedTimestamp(nudge.expiresAt);
        if (expires && at > *expires)
            continue;
        const auto dismissed = m_dismissedNudges.constFind(nudge.id);
        if (dismissed != m_dismissedNudges.constEnd() && at < *dismissed)
            continue;
        active << nudge;
    }
    m_activeNudges = std::move(active);
    emit activeNudgesChanged();
    if (m_changed)
        m_changed();
    // Must follow the assignment above, since it reads m_activeNudges.
    surfaceNewNudges();
}

// An id joins the surfaced set once and is saved, so later refreshes and launches do not post for
// it again. Several new nudges in one pass share a single post.
void EngagementStore::surfaceNewNudges()
{
    bool added = false;
    for (const Nudge &nudge : std::as_const(m_activeNudges)) {
        if (nudge.surfaceApp && !m_surfacedNudges.contains(nudge.id)) {
            m_surfacedNudges.insert(nudge.id);
            added = true;
        }
    }
    if (!added)
        return;
    defaults().setValue(QString::fromUtf16(kSurfacedKey), engagementTextArray(m_surfacedNudges));
    AppBus::shared().post(u"Velmora.surfaceForNudge"_s);
}

void EngagementStore::dismiss(const QString &nudgeID)
{
    const QDateTime at = now();
    std::optional<QDateTime> end;
    const auto nudge = std::find_if(
        m_allNudges.cbegin(), m_allNudges.cend(), [&](const Nudge &candidate) { return candidate.id == nudgeID; });
    if (nudge != m_allNudges.cend())
        end = parseFeedTimestamp(nudge->expiresAt);
    // A dismissal lasts until the nudge's own expiry when that parses, otherwise for
    // kDismissalLength from now. An id that is not in m_allNudges takes the second path too.
    m_dismissedNudges.insert(nudgeID, end ? *end : at.addSecs(kDismissalLength.count()));
    persistDismissed();
    refreshActiveNudges();
}

void EngagementStore::persistDismissed()
{
    const QDateTime at = now();
    // erase returns the entry after the removed one, so the loop must not step again after it.
    for (auto entry = m_dismissedNudges.begin(); entry != m_dismissedNudges.end();)
        entry = entry.value() <= at ? m_dismissedNudges.erase(entry) : std::next(entry);
    QVariantMap stored;
    // Seconds with a fraction, the form loadMemories reads back: 1500 ms is stored as 1.5.
    for (auto entry = m_dismissedNudges.cbegin(); entry != m_dismissedNudges.cend(); ++entry)
        stored.insert(entry.key(), double(entry.value().toMSecsSinceEpoch()) / 1000.0);
    defaults().setValue(QString::fromUtf16(kDismissedKey), stored);
}
