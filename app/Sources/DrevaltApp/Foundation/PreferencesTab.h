#pragma once

#include <array>
#include <optional>

#include <QString>

// The preferences window's tabs, in sidebar order. A tab's raw value is its title and is what
// Velmora.preferences.landOn carries.
enum class PreferencesTab {
    Interface,
    Services,
    QuietHours,
    Rules,
    Notifications,
    UpdatesSupport,
    JunkYard,
    Shortcuts,
    Permissions,
    Advanced,
};

namespace PreferencesTabs
{

// Every tab, in sidebar order.
const std::array<PreferencesTab, 10> &all();
QString rawValue(PreferencesTab tab);
// The symbol beside the title in the sidebar.
QString symbol(PreferencesTab tab);
// The tab whose raw value is exactly `text` (case and blanks included); none otherwise.
std::optional<PreferencesTab> fromRawValue(const QString &text);

} // namespace PreferencesTabs
