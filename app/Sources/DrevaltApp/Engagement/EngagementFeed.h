#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "Engagement/LearningItem.h"
#include "Engagement/Nudge.h"

// The engagement feed as the service replies it and the cache file holds it. Decoding is
// tolerant: a field that is missing, null or of another type takes its default, a list
// element that does not decode is dropped, and only a reply that is not a JSON object fails.
struct EngagementFeed {
    bool ok = true;
    std::optional<QString> segment;
    std::optional<qint64> pollAfterSeconds;
    QList<LearningItem> content;
    QList<Nudge> nudges;

    // Nothing when the bytes are not JSON or not an object.
    static std::optional<EngagementFeed> decode(const QByteArray &bytes);

    friend bool operator==(const EngagementFeed &, const EngagementFeed &) = default;
};

// The body of a feed request.
struct EngagementFeedRequest {
    QString fingerprint;
    QString appVersion;
    QStringList dismissedNudgeIDs;

    // {"fingerprint":…, "app_version":…, "dismissed_nudge_ids":[…]}
    QByteArray encode() const;
};

// An internet date-time (RFC 3339) with fractional seconds, else without; nothing otherwise.
std::optional<QDateTime> parseFeedTimestamp(const QString &text);
std::optional<QDateTime> parseFeedTimestamp(const std::optional<QString> &text);
