#pragma once

#include <array>
#include <optional>

#include <QString>

// How the Apps window orders its lists; the raw value is the case name.
enum class AppsSortOrder : quint8 { Name, LastUsed, Size, Safety };
// Which apps the All Apps list holds; the raw value is the case name.
enum class AppsLocationFilter : quint8 { All, InternalDisk, Moved, Offloaded };
// The control that has the window's keyboard focus.
enum class AppsFocusTarget : quint8 { Search, Grid };

// Every case, in declaration order (also the order of the menu's entries).
const std::array<AppsSortOrder, 4> &allAppsSortOrders();
const std::array<AppsLocationFilter, 4> &allAppsLocationFilters();

QString rawValue(AppsSortOrder order);
QString rawValue(AppsLocationFilter filter);
// Exact, case-sensitive; none for any other text.
std::optional<AppsSortOrder> appsSortOrderFromRaw(const QString &raw);
std::optional<AppsLocationFilter> appsLocationFilterFromRaw(const QString &raw);

// What the sort and filter menu shows: "Last used", "All locations", and the location's
// symbol when its entry is not the selected one.
QString title(AppsSortOrder order);
QString title(AppsLocationFilter filter);
QString symbolName(AppsLocationFilter filter);
