#include "Junk/JunkFilter.h"

#include <array>

#include "Foundation/RawValueTable.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::array<RawValueRow<JunkFilter>, 9> kFilters { {
    { JunkFilter::All, u"all" },
    { JunkFilter::Pinned, u"pinned" },
    { JunkFilter::Clipboard, u"clipboard" },
    { JunkFilter::Notes, u"notes" },
    { JunkFilter::Media, u"media" },
    { JunkFilter::Files, u"files" },
    { JunkFilter::Links, u"links" },
    { JunkFilter::Text, u"text" },
    { JunkFilter::Rich, u"rich" },
} };

constexpr std::array<RawValueRow<JunkDateFilter>, 6> kDateFilters { {
    { JunkDateFilter::Any, u"any" },
    { JunkDateFilter::Today, u"today" },
    { JunkDateFilter::Yesterday, u"yesterday" },
    { JunkDateFilter::TwoDays, u"twoDays" },
    { JunkDateFilter::ThreeDays, u"threeDays" },
    { JunkDateFilter::Earlier, u"earlier" },
} };

template <typename Enum, size_t N>
std::optional<Enum> caseOf(const std::array<RawValueRow<Enum>, N> &table, const QString &raw, Qt::CaseSensitivity cs)
{
    for (const auto &[value, name] : table) {
        if (QString::compare(raw, QString::fromUtf16(name), cs) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

const QList<JunkFilter> &allJunkFilters()
{
    static const QList<JunkFilter> all = [] {
        QList<JunkFilter> list;
        for (const auto &row : kFilters)
            list.append(row.first);
        return list;
    }();
    return all;
}

const QList<JunkDateFilter> &allJunkDateFilters()
{
    static const QList<JunkDateFilter> all = [] {
        QList<JunkDateFilter> list;
        for (const auto &row : kDateFilters)
            list.append(row.first);
        return list;
    }();
    return all;
}

QString rawValueOf(JunkFilter filter)
{
    return rawValueOf<JunkFilter>(kFilters, filter);
}

QString rawValueOf(JunkDateFilter filter)
{
    return rawValueOf<JunkDateFilter>(kDateFilters, filter);
}

std::optional<JunkFilter> junkFilterFromRawValue(const QString &raw, Qt::CaseSensitivity cs)
{
    return caseOf(kFilters, raw, cs);
}

std::optional<JunkDateFilter> junkDateFilterFromRawValue(const QString &raw, Qt::CaseSensitivity cs)
{
    return caseOf(kDateFilters, raw, cs);
}

QString labelOf(JunkDateFilter filter)
{
    switch (filter) {
    case JunkDateFilter::Any:
        return u"Any time"_s;
    case JunkDateFilter::Today:
        return u"Today"_s;
    case JunkDateFilter::Yesterday:
        return u"Yesterday"_s;
    case JunkDateFilter::TwoDays:
        return u"2 days ago"_s;
    case JunkDateFilter::ThreeDays:
        return u"3 days ago"_s;
    case JunkDateFilter::Earlier:
        return u"Earlier"_s;
    }
    return QString();
}

bool junkFilterMatches(JunkFilter filter, const JunkItem &item)
{
    switch (filter) {
    case JunkFilter::All:
        return true;
    case JunkFilter::Pinned:
        return item.pinned;
    case JunkFilter::Clipboard:
        return item.source == JunkSource::Clipboard || item.source == JunkSource::Hotkey;
    case JunkFilter::Notes:
        return item.source == JunkSource::Manual;
    case JunkFilter::Media:
        return item.isImageLike();
    case JunkFilter::Files:
        return item.kind == JunkKind::FileRef || item.kind == JunkKind::FileGroup;
    case JunkFilter::Links:
        return item.linkURL().has_value();
    case JunkFilter::Text:
        return item.kind == JunkKind::Text && !item.linkURL().has_value();
    case JunkFilter::Rich:
        return item.kind == JunkKind::RichText;
    }
    return false;
}

qint64 junkDayDistance(const QDateTime &createdAt, const QDateTime &now)
{
    if (!createdAt.isValid() || !now.isValid())
        return 0;
    return createdAt.toLocalTime().date().daysTo(now.toLocalTime().date());
}

bool junkDateFilterMatches(JunkDateFilter filter, const JunkItem &item, const QDateTime &now)
{
    const qint64 days = filter == JunkDateFilter::Any ? 0 : junkDayDistance(item.createdAt, now);
    switch (filter) {
    case JunkDateFilter::Any:
        return true;
    case JunkDateFilter::Today:
        return days <= 0;
    case JunkDateFilter::Yesterday:
        return days == 1;
    case JunkDateFilter::TwoDays:
        return days == 2;
    case JunkDateFilter::ThreeDays:
        return days == 3;
    case JunkDateFilter::Earlier:
        return days >= 4;
    }
    return false;
}
