#pragma once

#include <optional>
#include <span>
#include <vector>

#include <QString>

// Where the well-known macOS folders the scans and rules probe (given relative to the home,
// as "Library/Caches/pip") live on this platform. On macOS each is where its name says; on
// Linux each maps to its freedesktop home, or to nothing, and a probe with nothing here is
// skipped, never faked. The service script keeps the same table (well_known_set).
namespace WellKnownFolders
{

// The folder a Linux home is taken from: the home itself or an XDG base folder
// ($XDG_CACHE_HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME, each with its standard default).
enum class Base { Home, Cache, Config, Data };

struct Entry {
    const char16_t *macRelative;
    Base base;
    const char16_t *linuxRelative;
};

// Every folder that has a home here, in the script's order. After them one generic row,
// which the table does not hold: any other "Library/Caches/<x>" is "$XDG_CACHE_HOME/<x>".
std::span<const Entry> table();

// The absolute path of `macRelative` on this platform; none when it has no equivalent.
std::optional<QString> path(const QString &macRelative);
// The same for the home at `home` (the XDG variables are still this process's).
std::optional<QString> path(const QString &macRelative, const QString &home);

// Every folder here that holds what `macRelative` holds on macOS, for the searches that look
// for an application's data (the uninstaller, the data denylist). A table row gives its path;
// "Library/Application Support/<x>" also gives "$XDG_CONFIG_HOME/<x>" and "$XDG_DATA_HOME/<x>",
// where Linux programs keep that data; "Library/Caches/<x>" gives "$XDG_CACHE_HOME/<x>"; any
// other folder gives none, and the search skips it.
std::vector<QString> paths(const QString &macRelative, const QString &home);

// Test builds only: answer with the macOS layout (every folder where its name says, below
// the home) instead of this platform's; false restores it.
void setMacLayoutForTesting(bool macLayout);

} // namespace WellKnownFolders
