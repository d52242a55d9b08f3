#include "AppCatalogue/AppDataDenylist.h"

#include <QCoreApplication>
#include <QDir>

#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace
{

struct BuiltIn {
    const char16_t *path;
    const char16_t *appName;
    const char16_t *reason;
};

constexpr BuiltIn kBaseline[] = {
    { u"~/Library/Application Support/Claude",
        u"Claude desktop",
        u"Claude desktop holds open IndexedDB / leveldb / sqlite databases plus the tandrel VM's rootfs.img. Moving "
        u"while Claude is running can corrupt these databases and trigger a complete profile reset (chat history "
        u"loss). Quit Claude entirely before considering a manual move." },
    { u"~/Library/Application Support/Cursor",
        u"Cursor",
        u"Cursor (Electron + sqlite + leveldb) writes continuously to its data folder. Moving while running corrupts "
        u"the workspace databases." },
    { u"~/Library/Application Support/Code",
        u"Visual Studio Code",
        u"VS Code stores extension state, workspace cache, and the language-server protocol databases here. Active "
        u"write transactions cannot survive a move." },
    { u"~/Library/Application Support/discord",
        u"Discord",
        u"Discord (Electron) maintains active sqlite + leveldb stores for cache and message indexing." },
    { u"~/Library/Application Support/Slack",
        u"Slack",
        u"Slack (Electron) maintains active sqlite stores for cache and message indexing." },
    { u"~/Library/Application Support/Microsoft Teams",
        u"Microsoft Teams",
        u"Teams (Electron) maintains active sqlite + leveldb stores." },
    { u"~/Library/Application Support/Spotify",
        u"Spotify",
        u"Spotify holds open the local audio cache (~10 GB typical) plus playback state. Moving while playing or "
        u"downloading corrupts the cache index." },
    { u"~/Library/Mail",
        u"Apple Mail",
        u"Apple Mail's mailbox storage uses macOS-specific bookmarks + indexed mbox files. Moving silently breaks the "
        u"rebuild-on-next-launch logic — Mail may then re-download every IMAP message." },
    { u"~/Pictures/Photos Library.photoslibrary",
        u"Photos library",
        u"macOS Photos uses a bundle-format library with proprietary databases that are write-locked by the running "
        u"app. Moving while Photos is open can lose imports; the library itself MAY be moved via the official 'Use as "
        u"System Photo Library' workflow in Photos preferences — not via Velmora." },
    { u"~/Pictures/iPhoto Library",
        u"iPhoto library (legacy)",
        u"Legacy iPhoto library, same constraints as Photos. Should be migrated via Photos.app, not relocated as a "
        u"folder." },
    { u"~/Library/Application Support/com.velmora.app",
        u"Velmora (this app)",
        u"Velmora cannot relocate its own data folder. Doing so would corrupt the in-flight move's state — including "
        u"this protection." },
    { u"~/.velmora",
        u"Velmora state",
        u"Velmora's own state directory. Manifests, ledger, quarantine, and cache live here; moving them would break "
        u"in-progress moves and prevent recovery on next launch." },
    { u"~/Library/Containers/com.velmora.app",
        u"Velmora sandbox container",
        u"Sandboxed apps reference their container by absolute path; moving breaks the sandbox profile." },
};

constexpr char16_t kFirstHelpAnchor[] = u"manual/local-snapshots#protected-folders";

QString homeFolder()
{
    return QDir::homePath();
}

QString expandTilde(const QString &path, const QString &home)
{
    if (path == u"~"_s)
        return home;
    if (path.startsWith(u"~/"_s))
        return home + path.mid(1);
    return path;
}

bool covers(const QString &folder, const QString &path)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

// The places this platform keeps what the entry names, besides its own path: only for an entry
// below the home that names a well-known folder.
std::vector<QString> equivalents(const QString &entryPath, const QString &home)
{
    if (!entryPath.startsWith(u"~/"_s))
        return {};
    std::vector<QString> found = WellKnownFolders::paths(entryPath.mid(2), home);
    const QString literal = expandTilde(entryPath, home);
    std::erase(found, literal);
    return found;
}

} // namespace

QString rawValue(DenylistEntry::Source source)
{
    return source == DenylistEntry::Source::Manifest ? u"manifest"_s : u"baseline"_s;
}

std::optional<DenylistEntry::Source> denylistSourceFromRaw(const QString &raw)
{
    if (raw == u"baseline"_s)
        return DenylistEntry::Source::Baseline;
    if (raw == u"manifest"_s)
        return DenylistEntry::Source::Manifest;
    return std::nullopt;
}

AppDataDenylist &AppDataDenylist::shared()
{
    static AppDataDenylist *instance = new AppDataDenylist(QCoreApplication::instance());
    return *instance;
}

AppDataDenylist::AppDataDenylist(QObject *parent)
    : QObject(parent)
{
}

const std::vector<DenylistEntry> &AppDataDenylist::baseline()
{
    static const std::vector<DenylistEntry> entries = [] {
        std::vector<DenylistEntry> list;
        for (const BuiltIn &entry : kBaseline) {
            list.push_back(DenylistEntry { QString::fromUtf16(entry.path),
                QString::fromUtf16(entry.appName),
                QString::fromUtf16(entry.reason),
                list.empty() ? std::optional<QString>(QString::fromUtf16(kFirstHelpAnchor)) : std::nullopt,
                DenylistEntry::Source::Baseline });
        }
        return list;
    }();
    return entries;
}

const std::vector<DenylistEntry> &AppDataDenylist::manifestEntries() const
{
    return m_manifestEntries;
}

void AppDataDenylist::setManifestEntries(std::vector<DenylistEntry> entries)
{
    m_manifestEntries = std::move(entries);
    Q_EMIT manifestEntriesChanged();
}

DenylistVerdict AppDataDenylist::verdict(const QString &path) const
{
    const QString home = homeFolder();
    for (const std::vector<DenylistEntry> *list : { &baseline(), &m_manifestEntries }) {
        for (const DenylistEntry &entry : *list) {
            if (covers(expandTilde(entry.path, home), path))
                return DenylistVerdict::denied(entry);
            for (const QString &place : equivalents(entry.path, home)) {
                if (covers(place, path))
                    return DenylistVerdict::denied(entry);
            }
        }
    }
    return DenylistVerdict::allowed();
}
