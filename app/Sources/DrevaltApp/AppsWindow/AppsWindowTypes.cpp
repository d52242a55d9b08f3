/*
 * Converts the sort order and location filter to and from text by looking cases up in constant
 * tables. The raw-value table of each enum serves both directions, so what rawValue returns is
 * what the matching FromRaw function accepts. Titles and symbols are looked up one way only. The
 * tables and the kAll arrays are separate lists, so a new case needs a row in each table of its
 * enum and a place in its array, whose size of 4 is also part of the declared return type.
 */
#include "AppsWindow/AppsWindowTypes.h"

#include "Foundation/RawValueTable.h"

namespace
{

// Editing a string here means text produced with the old spelling no longer converts back. Titles
// can change freely: "lastUsed" gives LastUsed, while the title "Last used" gives none.
constexpr RawValueRow<AppsSortOrder> kSortOrderRaw[] = {
    { AppsSortOrder::Name, u"name" },
    { AppsSortOrder::LastUsed, u"lastUsed" },
    { AppsSortOrder::Size, u"size" },
    { AppsSortOrder::Safety, u"safety" },
};
constexpr RawValueRow<AppsSortOrder> kSortOrderTitles[] = {
    { AppsSortOrder::Name, u"Name" },
    { AppsSortOrder::LastUsed, u"Last used" },
    { AppsSortOrder::Size, u"Size" },
    { AppsSortOrder::Safety, u"Safety" },
};
constexpr RawValueRow<AppsLocationFilter> kLocationRaw[] = {
    { AppsLocationFilter::All, u"all" },
    { AppsLocationFilter::InternalDisk, u"internalDisk" },
    { AppsLocationFilter::Moved, u"moved" },
    { AppsLocationFilter::Offloaded, u"offloaded" },
};
constexpr RawValueRow<AppsLocationFilter> kLocationTitles[] = {
    { AppsLocationFilter::All, u"All locations" },
    { AppsLocationFilter::InternalDisk, u"Internal" },
    { AppsLocationFilter::Moved, u"Moved" },
    { AppsLocationFilter::Offloaded, u"Offloaded" },
};
constexpr RawValueRow<AppsLocationFilter> kLocationSymbols[] = {
    { AppsLocationFilter::All, u"square.grid.2x2" },
    { AppsLocationFilter::InternalDisk, u"internaldrive" },
    { AppsLocationFilter::Moved, u"externaldrive" },
    { AppsLocationFilter::Offloaded, u"tray.full" },
};

} // namespace

const std::array<AppsSortOrder, 4> &allAppsSortOrders()
{
    // Static storage keeps the returned reference valid after the call; a plain local array would
    // leave it dangling.
    static constexpr std::array<AppsSortOrder, 4> kAll = { AppsSortOrder::Name, AppsSortOrder::LastUsed,
        AppsSortOrder::Size, AppsSortOrder::Safety };
    return kAll;
}

const std::array<AppsLocationFilter, 4> &allAppsLocationFilters()
{
    static constexpr std::array<AppsLocationFilter, 4> kAll = { AppsLocationFilter::All,
        AppsLocationFilter::InternalDisk, AppsLocationFilter::Moved, AppsLocationFilter::Offloaded };
    return kAll;
}

QString rawValue(AppsSortOrder order)
{
    return rawValueOf<AppsSortOrder>(kSortOrderRaw, order);
}

QString rawValue(AppsLocationFilter filter)
{
    return rawValueOf<AppsLocationFilter>(kLocationRaw, filter);
}

std::optional<AppsSortOrder> appsSortOrderFromRaw(const QString &raw)
{
    return caseOfRawValue<AppsSortOrder>(kSortOrderRaw, raw);
}

std::optional<AppsLocationFilter> appsLocationFilterFromRaw(const QString &raw)
{
    return caseOfRawValue<AppsLocationFilter>(kLocationRaw, raw);
}

QString title(AppsSortOrder order)
{
    return rawValueOf<AppsSortOrder>(kSortOrderTitles, order);
}

QString title(AppsLocationFilter filter)
{
    return rawValueOf<AppsLocationFilter>(kLocationTitles, filter);
}

QString symbolName(AppsLocationFilter filter)
{
    return rawValueOf<AppsLocationFilter>(kLocationSymbols, filter);
}
