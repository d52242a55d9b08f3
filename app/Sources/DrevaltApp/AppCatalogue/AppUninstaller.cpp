#include "AppCatalogue/AppUninstaller.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fts.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Foundation/ShellQuote.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformPaths.h"
#include "Platform/RunningApps.h"
#include "Platform/SystemLog.h"
#include "Platform/Trash.h"
#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kQuitLooks = 12;
constexpr int kQuitLookMs = 250;
constexpr int kAfterForceMs = 300;
constexpr int kMinimumNameLength = 3;

struct Row {
    const char16_t *location; // under the Library folder; <id> or <name> follows
    const char16_t *suffix;
    const char16_t *label;
};

constexpr Row kIdentifierRows[] = {
    { u"Application Support", u"", u"Application support files" },
    { u"Application Scripts", u"", u"App scripts" },
    { u"Caches", u"", u"Cached data" },
    { u"Preferences", u".plist", u"Saved preferences" },
    { u"Containers", u"", u"Sandbox container" },
    { u"Saved Application State", u".savedState", u"Saved window state" },
    { u"Logs", u"", u"Log files" },
    { u"HTTPStorages", u"", u"Website data" },
    { u"HTTPStorages", u".binarycookies", u"Cookies" },
    { u"WebKit", u"", u"Web cache" },
    { u"Cookies", u".binarycookies", u"Cookies" },
};

constexpr Row kNameRows[] = {
    { u"Application Support", u"", u"Application support files" },
    { u"Caches", u"", u"Cached data" },
    { u"Logs", u"", u"Log files" },
};

struct Scan {
    const char16_t *folder;
    const char16_t *label;
};

constexpr Scan kScans[] = {
    { u"Group Containers", u"Shared app group data" },
    { u"LaunchAgents", u"Background launch item" },
    { u"Preferences/ByHost", u"Per-device preferences" },
};

QThreadPool &pool()
{
    static QThreadPool *instance = new QThreadPool;
    return *instance;
}

bool existsNoFollow(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString homeFolder()
{
    return QDir::homePath();
}

// An identifier the searches may use: at least two non-empty dot-separated parts, and no
// character that would make it more than one file name. Anything else (say "com", taken from
// some app's Info.plist) would match other applications' folders.
std::optional<QString> usableIdentifier(const std::optional<QString> &bundleID)
{
    if (!bundleID || bundleID->contains(u'/') || bundleID->contains(QChar(0)))
        return std::nullopt;
    if (bundleID->split(u'.', Qt::SkipEmptyParts).size() < 2)
        return std::nullopt;
    return bundleID;
}

// `identifier` stands in `name` with a "." or an end of the name on each side of it:
// "TEAMID.com.example.App" holds "com.example.App", "com.example.AppPro" does not.
bool holdsIdentifier(const QString &name, const QString &identifier)
{
    const QString haystack = name.toLower();
    const QString needle = identifier.toLower();
    if (needle.isEmpty())
        return false;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        const bool startsClean = at == 0 || haystack[at - 1] == u'.';
        const bool endsClean = end == haystack.size() || haystack[end] == u'.';
        if (startsClean && endsClean)
            return true;
    }
    return false;
}

// Where this platform keeps what "~/Library/<relative>" holds on macOS.
std::vector<QString> libraryPlaces(const QString &relative, const QString &home)
{
    return WellKnownFolders::paths(u"Library/"_s + relative, home);
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

AppUninstaller::Item makeItem(const QString &path, const QString &label)
{
    return AppUninstaller::Item { QUuid::createUuid(), path, label, AppUninstaller::allocatedSize(path), false, false };
}

QByteArray uninstallerLinkBytes(const QByteArray &path)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    return target;
}

enum class ListedLink { Deleted, Gone, Replaced };

// Deletes the item only while it is still the link the plan listed: a vendor's reinstall may
// have put a real bundle (or a link elsewhere) in its place since, and that must not be
// destroyed without passing through the Trash.
ListedLink deleteListedLink(const AppUninstaller::Item &item)
{
    const QByteArray path = QFile::encodeName(item.url);
    struct stat info {
    };
    if (::lstat(path.constData(), &info) != 0)
        return ListedLink::Gone;
    if (!S_ISLNK(info.st_mode) || item.linkTarget.isEmpty() || uninstallerLinkBytes(path) != item.linkTarget)
        return ListedLink::Replaced;
    // A failure to delete the link itself is not reported, as for any direct item.
    ::unlink(path.constData());
    return ListedLink::Deleted;
}

// files/<name> free in the home's Trash, held by an empty info file until the real one is
// written, so two items of one name (or another program's trashing meanwhile) never meet.
QString reserveTrashName(const QString &trash, const QString &fileName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = Trash::freeTrashName(trash, fileName);
        if (name.isEmpty())
            return {};
        const QByteArray info = QFile::encodeName(trash + u"/info/"_s + name + u".trashinfo"_s);
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

struct QuitState {
    QString bundleID;
    QPointer<QObject> context;
    std::function<void(bool)> done;
    int looks = 0;
};

QFuture<QList<RunningBundleApplication>> lookFor(const QString &bundleID)
{
    // This user's instances only, as the Mac's running list is the session's: another user's is
    // theirs to quit, and a signal would end it with whatever it has not saved.
    return QtConcurrent::run(&pool(), [bundleID] {
        QList<RunningBundleApplication> own = RunningApps::bundleApplications(bundleID);
        own.removeIf([uid = qint64(::geteuid())](const RunningBundleApplication &app) { return app.ownerID != uid; });
        return own;
    });
}

// Asks (or forces) each instance to end, on the pool, then goes on with `then` on the main thread.
void signalAll(QList<RunningBundleApplication> running, bool force, std::function<void()> then)
{
    thenWhileAlive(QtConcurrent::run(&pool(),
                       [running = std::move(running), force] {
                           for (const RunningBundleApplication &app : running)
                               force ? RunningApps::forceTerminate(app) : RunningApps::terminate(app);
                       }),
        QCoreApplication::instance(),
        std::move(then));
}

void finishQuit(const std::shared_ptr<QuitState> &state, bool result)
{
    if (state->context)
        state->done(result);
}

void nextLook(const std::shared_ptr<QuitState> &state);

void afterForce(const std::shared_ptr<QuitState> &state)
{
    QTimer::singleShot(kAfterForceMs, QCoreApplication::instance(), [state] {
        thenWhileAlive(lookFor(state->bundleID),
            QCoreApplication::instance(),
            [state](QList<RunningBundleApplication> left) { finishQuit(state, left.isEmpty()); });
    });
}

void nextLook(const std::shared_ptr<QuitState> &state)
{
    QTimer::singleShot(kQuitLookMs, QCoreApplication::instance(), [state] {
        thenWhileAlive(
            lookFor(state->bundleID), QCoreApplication::instance(), [state](QList<RunningBundleApplication> running) {
                if (running.isEmpty()) {
                    finishQuit(state, true);
                    return;
                }
                if (++state->looks < kQuitLooks) {
                    nextLook(state);
                    return;
                }
                signalAll(std::move(running), true, [state] { afterForce(state); });
            });
    });
}

} // namespace

std::vector<AppUninstaller::Item> AppUninstaller::Plan::leftoverItems() const
{
    std::vector<Item> leftovers;
    std::copy_if(
        items.begin(), items.end(), std::back_inserter(leftovers), [](const Item &i) { return !i.isAppBundle; });
    return leftovers;
}

std::optional<AppUninstaller::Item> AppUninstaller::Plan::appItem() const
{
    for (const Item &item : items) {
        if (item.isAppBundle)
            return item;
    }
    return std::nullopt;
}

std::optional<AppUninstaller::Item> AppUninstaller::appBundleItem(const QString &url, bool removeDirectly)
{
    const QString path = standardizedPath(url);
    if (!existsNoFollow(path))
        return std::nullopt;
    return Item {
        QUuid::createUuid(), path, u"Application — "_s + lastComponent(path), allocatedSize(path), true, removeDirectly
    };
}

QByteArray AppUninstaller::linkTarget(const QString &url)
{
    return uninstallerLinkBytes(QFile::encodeName(url));
}

qint64 AppUninstaller::allocatedSize(const QString &url)
{
    const QByteArray root = QFile::encodeName(url);
    struct stat info {
    };
    if (::lstat(root.constData(), &info) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode))
        return static_cast<qint64>(info.st_blocks) * 512;
    char *roots[] = { const_cast<char *>(root.constData()), nullptr };
    FTS *tree = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!tree)
        return 0;
    qint64 total = 0;
    while (FTSENT *entry = ::fts_read(tree)) {
        switch (entry->fts_info) {
        case FTS_F:
        case FTS_SL:
        case FTS_SLNONE:
        case FTS_DEFAULT:
            total += static_cast<qint64>(entry->fts_statp->st_blocks) * 512;
            break;
        default:
            // Folders add nothing of their own; unreadable entries cost only themselves.
            break;
        }
    }
    ::fts_close(tree);
    return total;
}

QStringList AppUninstaller::libraryRoots()
{
    const QString home = homeFolder();
    QStringList roots { home + u"/Library/"_s };
    static const QString kProbe = u"velmora-probe"_s;
    for (const QString &relative : { u"Application Support/"_s, u"Caches/"_s }) {
        for (const QString &place : libraryPlaces(relative + kProbe, home)) {
            const QString root = place.chopped(kProbe.size());
            if (!roots.contains(root))
                roots << root;
        }
    }
    return roots;
}

bool AppUninstaller::isSafeToRemove(
    const QString &url, const std::optional<QString> &bundleID, const QString &displayName)
{
    const QString path = standardizedPath(url);
    if (path.contains(u"/../"_s) || path.endsWith(u"/.."_s))
        return false;

    QStringList places = libraryRoots();
    places << PlatformPaths::applicationsFolder() + u'/' << PlatformPaths::userApplicationsFolder() + u'/';
    const bool inPlace =
        std::any_of(places.begin(), places.end(), [&path](const QString &p) { return path.startsWith(p); })
        || isInPerMacFolder(path);
    if (!inPlace)
        return false;

    const QString name = lastComponent(url);
    if (name.isEmpty() || name == u"Library"_s || name == u"Applications"_s)
        return false;

    if (const std::optional<QString> identifier = usableIdentifier(bundleID)) {
        if (holdsIdentifier(name, *identifier))
            return true;
    }

    const QString display = displayName.toLower();
    if (display.size() < kMinimumNameLength)
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot >= 0 ? name.left(dot) : name;
    return stem.toLower() == display;
}

std::vector<AppUninstaller::Item> AppUninstaller::findLeftovers(
    const QString &displayName, const std::optional<QString> &bundleID)
{
    qsizetype start = 0;
    qsizetype end = displayName.size();
    while (start < end && (displayName[start] == u' ' || displayName[start] == u'\t'))
        ++start;
    while (end > start && (displayName[end - 1] == u' ' || displayName[end - 1] == u'\t'))
        --end;
    const QString name = displayName.mid(start, end - start);
    const std::optional<QString> identifier = usableIdentifier(bundleID);
    // A name that is no single file name would search somewhere else.
    const bool nameUsable = name.size() >= kMinimumNameLength && !name.contains(u'/') && !name.contains(QChar(0));
    const QString home = homeFolder();

    std::vector<Item> items;
    QSet<QString> taken;
    const auto consider = [&](const QString &candidate, const QString &label) {
        const QString path = standardizedPath(candidate);
        if (taken.contains(path))
            return;
        taken.insert(path);
        if (existsNoFollow(path) && isSafeToRemove(path, bundleID, name))
            items.push_back(makeItem(path, label));
    };

    if (identifier) {
        for (const Row &row : kIdentifierRows) {
            const QString relative =
                QString::fromUtf16(row.location) + u'/' + *identifier + QString::fromUtf16(row.suffix);
            for (const QString &place : libraryPlaces(relative, home))
                consider(place, QString::fromUtf16(row.label));
        }
    }
    if (nameUsable) {
        for (const Row &row : kNameRows) {
            for (const QString &place : libraryPlaces(QString::fromUtf16(row.location) + u'/' + name, home))
                consider(place, QString::fromUtf16(row.label));
        }
    }
    if (identifier) {
        for (const Scan &scan : kScans) {
            for (const QString &folder : libraryPlaces(QString::fromUtf16(scan.folder), home)) {
                const QStringList entries =
                    QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
                for (const QString &entry : entries) {
                    if (holdsIdentifier(entry, *identifier))
                        consider(folder + u'/' + entry, QString::fromUtf16(scan.label));
                }
            }
        }
    }
    return items;
}

QMap<QString, QString> AppUninstaller::recycle(const QStringList &urls)
{
    QMap<QString, QString> moved;
    int failures = 0;
    for (const QString &url : urls) {
        if (const std::optional<QString> now = Trash::moveToTrash(url))
            moved.insert(url, *now);
        else
            ++failures;
    }
    if (failures > 0)
        SystemLog::write(u"AppUninstaller.recycle: "_s
            + (failures == 1 ? u"1 item could not be moved to the Trash."_s
                             : u"%1 items could not be moved to the Trash."_s.arg(failures)));
    return moved;
}

bool AppUninstaller::recycleAsAdministrator(const QStringList &urls)
{
    if (urls.isEmpty())
        return true;
    const QString trash = Trash::homeTrashFolder();
    struct Move {
        QString source;
        QString name; // empty: no free name could be held
    };
    std::vector<Move> moves;
    QStringList commands;
    for (const QString &url : urls) {
        const QString name = reserveTrashName(trash, lastComponent(url));
        moves.push_back({ url, name });
        if (!name.isEmpty())
            commands << u"/bin/mv -f "_s + shellQuote(url) + u' ' + shellQuote(trash + u"/files/"_s + name);
    }
    const bool succeeded =
        !commands.isEmpty() && PrivilegedSession::shared().run(commands.join(u" ; "_s)) == PrivilegedOutcome::Success;
    const QDateTime now = QDateTime::currentDateTime();
    for (const Move &move : moves) {
        if (move.name.isEmpty())
            continue;
        QFile::remove(trash + u"/info/"_s + move.name + u".trashinfo"_s);
        if (!existsNoFollow(move.source) && existsNoFollow(trash + u"/files/"_s + move.name))
            Trash::writeTrashInfo(trash, move.name, move.source, now);
    }
    return succeeded;
}

void AppUninstaller::quitApp(const std::optional<QString> &bundleID, QObject *context, std::function<void(bool)> done)
{
    auto state = std::make_shared<QuitState>(QuitState { bundleID.value_or(QString()), context, std::move(done), 0 });
    if (state->bundleID.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [state] { finishQuit(state, true); });
        return;
    }
    thenWhileAlive(
        lookFor(state->bundleID), QCoreApplication::instance(), [state](QList<RunningBundleApplication> running) {
            if (running.isEmpty()) {
                finishQuit(state, true);
                return;
            }
            signalAll(std::move(running), false, [state] { nextLook(state); });
        });
}

void AppUninstaller::perform(const Plan &plan, const std::vector<Item> &removing, QObject *context, RemovalHandler done)
{
    std::vector<Item> existing;
    for (const Item &item : removing) {
        if (!item.removeDirectly && existsNoFollow(item.url))
            existing.push_back(item);
    }
    const auto answerNow = [context, &done](RemovalResult result) {
        QPointer<QObject> guard(context);
        QTimer::singleShot(0, QCoreApplication::instance(), [guard, done, result] {
            if (guard)
                done(result);
        });
    };
    if (existing.empty()) {
        answerNow({ {}, {}, u"Nothing was found to remove — it may already be gone."_s, false });
        return;
    }
    for (const Item &item : existing) {
        if (!isSafeToRemove(item.url, plan.bundleID, plan.appName)) {
            answerNow(
                { {}, {}, u"“"_s + item.label + u"” was stopped by a safety check, so nothing was removed."_s, false });
            return;
        }
    }
    std::vector<Item> direct;
    std::copy_if(
        removing.begin(), removing.end(), std::back_inserter(direct), [](const Item &i) { return i.removeDirectly; });
    auto work = [existing, direct, bundleID = plan.bundleID, appName = plan.appName] {
        RemovalResult result;
        QStringList urls;
        for (const Item &item : existing)
            urls << item.url;
        const QMap<QString, QString> moved = recycle(urls);
        std::vector<Item> pending;
        for (const Item &item : existing) {
            if (moved.contains(item.url) || !existsNoFollow(item.url))
                result.removed << item.label;
            else
                pending.push_back(item);
        }
        if (!pending.empty()) {
            QStringList pendingUrls;
            for (const Item &item : pending)
                pendingUrls << item.url;
            const bool succeeded = recycleAsAdministrator(pendingUrls);
            for (const Item &item : pending) {
                if (succeeded && !existsNoFollow(item.url))
                    result.removed << item.label;
                else
                    result.failed << item.label;
            }
            result.neededAdministrator = true;
        }
        for (const Item &item : direct) {
            if (deleteListedLink(item) != ListedLink::Replaced)
                continue;
            const bool safe = isSafeToRemove(item.url, bundleID, appName);
            if (safe && (recycle({ item.url }).contains(item.url) || !existsNoFollow(item.url)))
                result.removed << item.label;
            else
                result.failed << item.label;
        }
        return result;
    };
    thenWhileAlive(QtConcurrent::run(&pool(), std::move(work)), context, std::move(done));
}
