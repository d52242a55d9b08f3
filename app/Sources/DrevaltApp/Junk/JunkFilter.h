#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "Junk/JunkItem.h"

// The category of a scrap list. Raw values "all", "pinned", "clipboard", "notes", "media",
// "files", "links", "text", "rich".
enum class JunkFilter { All, Pinned, Clipboard, Notes, Media, Files, Links, Text, Rich };

// The age of a scrap in calendar days. Raw values "any", "today", "yesterday", "twoDays",
// "threeDays", "earlier".
enum class JunkDateFilter { Any, Today, Yesterday, TwoDays, ThreeDays, Earlier };

const QList<JunkFilter> &allJunkFilters();
const QList<JunkDateFilter> &allJunkDateFilters();
QString rawValueOf(JunkFilter filter);
QString rawValueOf(JunkDateFilter filter);
// Exact by default; smart find compares without regard to letter case.
std::optional<JunkFilter> junkFilterFromRawValue(const QString &raw, Qt::CaseSensitivity cs = Qt::CaseSensitive);
std::optional<JunkDateFilter> junkDateFilterFromRawValue(
    const QString &raw, Qt::CaseSensitivity cs = Qt::CaseSensitive);
// "Any time", "Today", "Yesterday", "2 days ago", "3 days ago", "Earlier".
QString labelOf(JunkDateFilter filter);

bool junkFilterMatches(JunkFilter filter, const JunkItem &item);
// Calendar days from the local day of `createdAt` to the local day of `now`, in the current
// time zone; negative for a scrap dated in the future.
qint64 junkDayDistance(const QDateTime &createdAt, const QDateTime &now);
bool junkDateFilterMatches(JunkDateFilter filter, const JunkItem &item, const QDateTime &now);
