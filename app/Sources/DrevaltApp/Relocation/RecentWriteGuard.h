#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// What one recent-write scan found: a source still being written is not moved.
struct RecentWriteReport {
    bool isRecent = false;
    std::optional<QString> recentItem;
    std::optional<QDateTime> recentItemModified;
    int windowHours = 0;
    qint64 filesScanned = 0;
    std::optional<QString> message;
};

// Looks for a regular file (hidden entries and hidden folders skipped, links and
// folders not tested themselves) or the source folder itself modified later than
// windowHours ago. Never fails: what cannot be read is not recent. Blocking.
RecentWriteReport scanForRecentWrites(const QString &source, int windowHours);

// The refusal text: what was modified, how long ago and when to try again.
QString recentWriteMessage(const QString &item, const QDateTime &modified, int windowHours);
QString recentWriteMessage(const QString &item, const QDateTime &modified, int windowHours, const QDateTime &now);
