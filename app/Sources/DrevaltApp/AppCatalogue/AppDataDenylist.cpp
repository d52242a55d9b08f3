#include "AppCatalogue/AppDataDenylist.h"

#include <QCoreApplication>
#include <QDir>

#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace
{

struct BuiltIn {
    const char16_t *macRelative; // under the home
    const char16_t *name;
    const char16_t *reason;
    const char16_t *anchor;
};

constexpr BuiltIn kBuiltIn[] = {
    { u"Library/Application Support/Claude",
        u"Claude",
        u"Claude keeps its sign-in, conversations cache and local databases here and holds them open while it runs; "
        u"through a link it can start signed out or lose its local state.",
        u"protected-app-data" },
    { u"Library/Application Support/Cursor",
        u"Cursor",
        u"Cursor keeps its workspace state, extensions and open databases here; editors lock these files and break "
        u"when they are reached through a link on another drive.",
        nullptr },
    { u"Library/Application Support/Code",
        u"Visual Studio Code",
        u"Visual Studio Code keeps its workspace state, extensions and open databases here; moving it corrupts "
        u"settings sync and extension state.",
        nullptr },
    { u"Library/Application Support/discord",
        u"Discord",
        u"Discord keeps its session, caches and update files here and rewrites them while it runs; a linked folder "
        u"makes it fail to start or update.",
        nullptr },
    { u"Library/Application Support/Slack",
        u"Slack",
        u"Slack keeps its workspaces' sign-in and local databases here; through a link it signs out or loses "
        u"downloaded messages.",
        nullptr },
    { u"Library/Application Support/Microsoft Teams",
        u"Microsoft Teams",
        u"Microsoft Teams keeps its sign-in and local databases here; moving them signs it out and can corrupt its "
        u"cache.",
        nullptr },
    { u"Library/Application Support/Spotify",
        u"Spotify",
        u"Spotify keeps its account state and offline files here and verifies their location; moved, it discards "
        u"them and downloads everything again.",
        nullptr },
    { u"Library/Mail",
        u"Apple Mail",
        u"The mail application keeps its mailboxes and index here; a mailbox on a drive that is missing at start "
        u"is rebuilt from scratch or lost.",
        nullptr },
    { u"Pictures/Photos Library.photoslibrary",
        u"Photos library",
        u"A photo library is one database; the photo application refuses or damages a library reached through a "
        u"link.",
        nullptr },
    { u"Pictures/iPhoto Library",
        u"iPhoto library (legacy)",
        u"A legacy photo library is one database; moving it piecemeal breaks its references to the pictures.",
        nullptr },
    { u"Library/Application Support/com.velmora.app",
        u"Velmora (this app)",
        u"Velmora keeps its own data here; it must stay on the internal disk so Velmora works when the drive is "
        u"away.",
        nullptr },
    { u".velmora",
        u"Velmora state",
        u"Velmora's journals, settings and move records live here; they must stay on the internal disk so moves "
        u"can be resumed and undone when the drive is away.",
        nullptr },
    { u"Library/Containers/com.velmora.app",
        u"Velmora sandbox container",
        u"Velmora's own container must stay on the internal disk so Velmora works when the drive is away.",
        nullptr },
};

QString expandTilde(const QString &path)
{
    if (path == u"~"_s)
        return QDir::homePath();
    if (path.startsWith(u"~/"_s))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

AppDataDenylist &AppDataDenylist::shared()
{
    static AppDataDenylist *instance = new AppDataDenylist(QCoreApplication::instance());
    return *instance;
}

AppDataDenylist::AppDataDenylist(QObject *parent)
    : QObject(parent)
{
    for (const BuiltIn &entry : kBuiltIn) {
        const QString relative = QString::fromUtf16(entry.macRelative);
        // A folder with a home on this platform is named there; the others keep their
        // macOS name, which matches nothing here.
        const std::optional<QString> mapped = WellKnownFolders::path(relative);
        QString path = u"~/"_s + relative;
        if (mapped) {
            const QString home = QDir::homePath();
            path = mapped->startsWith(home + u'/') ? u"~"_s + mapped->mid(home.size()) : *mapped;
        }
        m_baseline.push_back(DenylistEntry { path,
            QString::fromUtf16(entry.name),
            QString::fromUtf16(entry.reason),
            entry.anchor ? std::optional<QString>(QString::fromUtf16(entry.anchor)) : std::nullopt,
            DenylistEntry::Source::Baseline });
    }
}

const std::vector<DenylistEntry> &AppDataDenylist::baseline() const
{
    return m_baseline;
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
    for (const std::vector<DenylistEntry> *list : { &m_baseline, &m_manifestEntries }) {
        for (const DenylistEntry &entry : *list) {
            const QString expanded = expandTilde(entry.path);
            if (path == expanded || path.startsWith(expanded + u'/'))
                return { entry };
        }
    }
    return {};
}
