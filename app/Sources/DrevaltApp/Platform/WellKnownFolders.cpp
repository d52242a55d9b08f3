/*
 * Translates folder names relative to a macOS home into paths on this platform. path() gives one
 * answer, from the table or the generic caches rule; paths() checks the name first, then adds the
 * config and data folders to that answer. Both build on baseFolder(), which reads the XDG
 * variables anew on each call. With the macOS layout in force the table is bypassed and the name
 * is simply joined to the home.
 */
#include "Platform/WellKnownFolders.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <QDir>

using namespace Qt::StringLiterals;

namespace WellKnownFolders
{

namespace
{

// Names are compared whole, so a row covers its own folder and not those below it. An empty last
// column stands for the base folder itself. A row for a folder below Library/Caches is needed
// where the Linux name differs, as with "Yarn" and "yarn"; it is found before the generic rule can
// apply.
constexpr std::array kTable {
    Entry { u"Library/Containers/com.docker.docker/Data", Base::Home, u".docker/desktop/vms" },
    Entry { u"Library/Caches/Homebrew", Base::Cache, u"Homebrew" },
    Entry { u"Library/Caches/pip", Base::Cache, u"pip" },
    Entry { u"Library/Caches/Yarn", Base::Cache, u"yarn" },
    Entry { u"Library/Caches/com.apple.QuickLook.thumbnailcache", Base::Cache, u"thumbnails" },
    Entry { u".npm/_cacache", Base::Home, u".npm/_cacache" },
    Entry { u".cargo/registry/cache", Base::Home, u".cargo/registry/cache" },
    Entry { u".gradle/caches", Base::Home, u".gradle/caches" },
    Entry { u"Downloads", Base::Home, u"Downloads" },
    Entry { u"Desktop", Base::Home, u"Desktop" },
    Entry { u"Documents", Base::Home, u"Documents" },
    Entry { u".pnpm-store", Base::Data, u"pnpm/store" },
    Entry { u"Library/Application Support/Claude", Base::Config, u"Claude" },
    Entry { u"Library/Application Support/Cursor", Base::Config, u"Cursor" },
    Entry { u"Library/Application Support/Code", Base::Config, u"Code" },
    Entry { u"Library/Application Support/Slack", Base::Config, u"Slack" },
    Entry { u"Library/Application Support/discord", Base::Config, u"discord" },
    Entry { u"Library/Application Support/Microsoft Teams", Base::Config, u"Microsoft/Microsoft Teams" },
    Entry { u"Library/Application Support/Spotify", Base::Config, u"spotify" },
    Entry { u"Library/Application Support/zoom.us", Base::Home, u".zoom" },
    Entry { u".Trash", Base::Data, u"Trash/files" },
    Entry { u"Library/Mail", Base::Home, u".thunderbird" },
    // The storage history's monitored folders.
    Entry { u"Library/Caches", Base::Cache, u"" },
    Entry { u"Movies", Base::Home, u"Videos" },
    Entry { u"Pictures", Base::Home, u"Pictures" },
};

// Atomic, so a change on one thread may meet lookups on another.
std::atomic_bool s_macLayout = false;

bool macLayout()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return s_macLayout.load();
#endif
}

// The rest of a relative name below `prefix`, when it names something there; a name that
// climbs out or holds empty parts names nothing.
std::optional<QString> below(const QString &macRelative, QStringView prefix)
{
    // The name has to be longer than the prefix: "Library/Application Support/" alone names no
    // application and gives none.
    if (macRelative.size() <= prefix.size() || !macRelative.startsWith(prefix))
        return std::nullopt;
    const QString rest = macRelative.sliced(prefix.size());
    // "a/../b" and "a//b" are both refused, the second for its empty middle part. A trailing slash
    // leaves an empty part too.
    for (const QString &part : rest.split(u'/')) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            return std::nullopt;
    }
    return rest;
}

// As the script reads them: an unset or empty variable gives the default below the home.
QString baseFolder(Base base, const QString &home)
{
    const auto xdg = [&home](const char *variable, const QString &fallback) {
        const QString value = qEnvironmentVariable(variable);
        return value.isEmpty() ? home + u'/' + fallback : value;
    };
    switch (base) {
    case Base::Home:
        return home;
    case Base::Cache:
        return xdg("XDG_CACHE_HOME", u".cache"_s);
    case Base::Config:
        return xdg("XDG_CONFIG_HOME", u".config"_s);
    case Base::Data:
        return xdg("XDG_DATA_HOME", u".local/share"_s);
    }
    // Reached only by a value outside the enumerators.
    return home;
}

} // namespace

std::span<const Entry> table()
{
    return kTable;
}

std::optional<QString> path(const QString &macRelative)
{
    // Takes $HOME first and asks Qt for the home only when the variable is unset.
    return path(macRelative, qEnvironmentVariable("HOME", QDir::homePath()));
}

std::optional<QString> path(const QString &macRelative, const QString &home)
{
    if (macLayout())
        return home + u'/' + macRelative;
    for (const Entry &entry : kTable) {
        if (macRelative != QStringView(entry.macRelative))
            continue;
        const QString relative = QString::fromUtf16(entry.linuxRelative);
        const QString base = baseFolder(entry.base, home);
        // Without this case "Library/Caches" would end in a slash and no longer equal the same
        // folder written without one.
        return relative.isEmpty() ? base : base + u'/' + relative;
    }
    static constexpr QStringView kCaches = u"Library/Caches/";
    // With $XDG_CACHE_HOME unset and the home at /home/a, "Library/Caches/x/y" becomes
    // /home/a/.cache/x/y.
    if (macRelative.size() > kCaches.size() && macRelative.startsWith(kCaches))
        return baseFolder(Base::Cache, home) + u'/' + macRelative.sliced(kCaches.size());
    return std::nullopt;
}

std::vector<QString> paths(const QString &macRelative, const QString &home)
{
    std::vector<QString> found;
    const auto add = [&found](const QString &folder) {
        // Keeps the order of first appearance, so the table's answer stays in front.
        if (std::find(found.begin(), found.end(), folder) == found.end())
            found.push_back(folder);
    };
    // A name that climbs out of the home or holds empty parts names nothing in it.
    if (!below(u'/' + macRelative, u"/"))
        return found;
    if (macLayout()) {
        add(home + u'/' + macRelative);
        return found;
    }
    if (const std::optional<QString> mapped = path(macRelative, home))
        add(*mapped);
    // "Library/Application Support/Code" gives two folders, as its table row and the config folder
    // are the same path. "Library/Application Support/Microsoft Teams" gives three, because its
    // row lies one level deeper.
    if (const std::optional<QString> rest = below(macRelative, u"Library/Application Support/")) {
        add(baseFolder(Base::Config, home) + u'/' + *rest);
        add(baseFolder(Base::Data, home) + u'/' + *rest);
    }
    return found;
}

#ifdef VELMORA_TEST_BUILD
void setMacLayoutForTesting(bool macLayout)
{
    s_macLayout = macLayout;
}
#endif

} // namespace WellKnownFolders
