/*
 * Scans the catalogue folders for ".app" items and turns each into an AppEntry, reading its
 * Info.plist and asking du, mdls and codesign through run(). scan() takes the running identifiers
 * once, builds the entries one after another and sorts them; the asynchronous operations put that
 * work on a private pool and pass the result on through thenWhileAlive(). The last list and its
 * time sit in one process-wide Cache without a lock, so its accessors assert the main thread. A
 * step that fails leaves 0, none or false in its own field and the entry is still listed.
 */
#include "AppCatalogue/AppDiscovery.h"

#include <algorithm>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/BundleInfo.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/RunningApps.h"

using namespace Qt::StringLiterals;

namespace
{

// A larger Info.plist is no application's: the bundle counts as unreadable rather than
// being read into memory.
constexpr qint64 kMaxInfoPlistBytes = 8 * 1024 * 1024;
// A tool that never ends keeps only its worker; the others go on.
constexpr int kPoolThreads = 4;

// storeCache() sets both members together, so one is present exactly when the other is.
struct Cache {
    std::optional<std::vector<AppEntry>> apps;
    std::optional<QDateTime> at;
};

// No lock guards the instance: each accessor below calls assertMainThread() first, and a new one
// has to do the same.
Cache &cache()
{
    static Cache instance;
    return instance;
}

QThreadPool &pool()
{
    // Never destroyed: a worker waiting on a hung tool must not hold up the process's exit.
    static QThreadPool *instance = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(kPoolThreads);
        return created;
    }();
    return *instance;
}

// Passes while there is no application object, and checks nothing in builds that disable Q_ASSERT.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

bool isSymbolicLink(const QString &path)
{
    struct stat info {
    };
    // lstat looks at the item itself; stat would follow the link and describe its target. A path
    // that cannot be examined counts as no link.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The size is du's first tab-separated field: "2048", a tab and the path give 2048 × 1024 =
// 2097152 bytes.
qint64 measuredSize(const QString &path)
{
    const auto [status, output] = AppDiscovery::run(PlatformTools::path(Tool::Du), { u"-sk"_s, path });
    // du also exits non-zero when part of the tree could not be read, so a partial total is
    // dropped.
    if (status != 0)
        return 0;
    const QStringList pieces = output.split(u'\t', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.first().trimmed();
    // Standard error is merged into the output, so the first field may be the start of a message;
    // only a bare integer passes.
    static const QRegularExpression kInteger(u"^[+-]?[0-9]+$"_s);
    if (!kInteger.match(first).hasMatch())
        return 0;
    bool ok = false;
    const qint64 kilobytes = first.toLongLong(&ok);
    // Checked before multiplying, because signed overflow is undefined. The largest accepted value
    // is 9007199254740991 kilobytes.
    if (!ok || kilobytes > std::numeric_limits<qint64>::max() / 1024
        || kilobytes < std::numeric_limits<qint64>::min() / 1024)
        return 0;
    return kilobytes * 1024;
}

// "2024-05-01 12:00:00 +0000", as both of mdls's date patterns read it.
std::optional<QDateTime> parsedMetadataDate(const QString &text)
{
    static const QRegularExpression kDate(
        u"^([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) ([+-])([0-9]{2}):?([0-9]{2})$"_s);
    const QRegularExpressionMatch match = kDate.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto part = [&match](int n) {
        return match.captured(n).toInt();
    };
    const QDate date(part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    // The pattern only counts digits, so month 13 or hour 24 gets this far and is refused here.
    if (!date.isValid() || !time.isValid() || part(8) > 23 || part(9) > 59)
        return std::nullopt;
    // Seconds east of UTC: "+0530" gives 5 × 3600 + 30 × 60 = 19800, "-0800" gives -28800.
    const int offset = (part(8) * 3600 + part(9) * 60) * (match.captured(7) == u"-"_s ? -1 : 1);
    const QDateTime when(date, time, Qt::OffsetFromUTC, offset);
    if (!when.isValid())
        return std::nullopt;
    return when.toUTC();
}

// None stands both for an item without a recorded use and for a failed query, so sort() puts
// either among the never-used apps.
std::optional<QDateTime> lastUse(const QString &path)
{
    const auto [status, output] =
        AppDiscovery::run(PlatformTools::path(Tool::Mdls), { u"-name"_s, u"kMDItemLastUsedDate"_s, u"-raw"_s, path });
    if (status != 0)
        return std::nullopt;
    const QString text = output.trimmed();
    if (text.isEmpty() || text == u"(null)"_s)
        return std::nullopt;
    return parsedMetadataDate(text);
}

// codesign prints the certificate chain as "Authority=" lines, the signing certificate first, and
// the loop decides on the first one. An item without such lines, unsigned or signed ad hoc, ends
// at false whatever the exit status.
bool appleSigned(const QString &path)
{
    const auto [status, output] =
        AppDiscovery::run(PlatformTools::path(Tool::Codesign), { u"-dv"_s, u"--verbose=2"_s, path });
    Q_UNUSED(status)
    static constexpr QStringView kAuthority = u"Authority=";
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(kAuthority))
            continue;
        const QString authority = line.mid(kAuthority.size());
        if (authority.startsWith(u"Developer ID Application:"_s))
            return false;
        return authority.startsWith(u"Apple Mac OS"_s) || authority == u"Software Signing"_s
            || authority.startsWith(u"Apple Software Update"_s) || authority.startsWith(u"Apple iPhone OS"_s);
    }
    return false;
}

std::optional<BundleInfo> openBundle(const QString &path)
{
    // Only a plain file of a sane size is read: a list linked to a device or a pipe would be
    // read without end.
    struct stat list {
    };
    const QByteArray listPath = QFile::encodeName(path + u"/Contents/Info.plist"_s);
    // stat follows links, so the limits apply to the file a linked list leads to. When stat itself
    // fails, the decision is left to BundleInfo.
    if (::stat(listPath.constData(), &list) == 0 && (!S_ISREG(list.st_mode) || list.st_size > kMaxInfoPlistBytes))
        return std::nullopt;
    BundleInfo bundle(path);
    if (!bundle.isValid())
        return std::nullopt;
    return bundle;
}

// Every item of the folder, hidden ones and dangling links included, by name.
QStringList itemsOf(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // QDir::System is the flag that keeps broken links in the list; without it an app linked to an
    // absent drive would drop out.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

std::pair<qint32, QString> AppDiscovery::run(const QString &executable, const QStringList &arguments)
{
    ProcessEngine::Request request;
    request.launchPath = executable;
    request.args = arguments;
    // appleSigned() depends on this: codesign writes its details to standard error.
    request.mergeStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched)
        return { -1, finished.launchError };
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is converted to a QString; held in an auto variable,
    // it would not have run yet when hasError() is asked.
    QString text = decoder.decode(finished.output);
    // One bad byte empties the whole text but leaves the status, so measuredSize() can see status
    // 0 with no output and still has to return 0.
    if (decoder.hasError())
        text.clear();
    return { finished.status, text };
}

QSet<QString> AppDiscovery::runningIdentifiers()
{
    QSet<QString> identifiers;
    for (const RunningBundleApplication &app : RunningApps::bundleApplications()) {
        if (!app.bundleIdentifier.isEmpty())
            identifiers.insert(app.bundleIdentifier);
    }
    return identifiers;
}

AppEntry AppDiscovery::buildEntry(const QString &path, const QSet<QString> &runningIdentifiers)
{
    AppEntry entry;
    entry.path = path;
    entry.isSymlink = isSymbolicLink(path);

    const QString fileName = path.section(u'/', -1);
    // Drops the last four characters whatever they are: "Notes.app" becomes "Notes". A path that
    // ends in "/" has an empty last section and gives an empty name.
    const QString fallbackName = fileName.size() >= 4 ? fileName.chopped(4) : QString();
    entry.name = fallbackName;
    if (const std::optional<BundleInfo> bundle = openBundle(path)) {
        entry.bundleID = bundle->identifier();
        if (const std::optional<QString> display = bundle->string(u"CFBundleDisplayName"_s))
            entry.name = *display;
        else if (const std::optional<QString> name = bundle->string(u"CFBundleName"_s))
            entry.name = *name;
        const std::optional<QString> category = bundle->string(u"LSApplicationCategoryType"_s);
        if (category && !category->isEmpty())
            entry.category = appCategoryFromRaw(*category);
    }

    entry.sizeBytes = measuredSize(path);
    entry.lastUsed = lastUse(path);
    entry.isAppleSigned = appleSigned(path);

    entry.id = entry.bundleID.value_or(path);
    // A bundle without an identifier never counts as running.
    entry.isRunning = entry.bundleID && runningIdentifiers.contains(*entry.bundleID);
    entry.isOffloaded = false;
    return entry;
}

std::vector<AppEntry> AppDiscovery::scan()
{
    // Taken once before the slow tools run, so every entry is judged against the same set.
    const QSet<QString> running = runningIdentifiers();
    std::vector<AppEntry> entries;
    QSet<QString> taken;
    for (const QString &folder : PlatformPaths::catalogueFolders()) {
        for (const QString &name : itemsOf(folder)) {
            if (!name.endsWith(u".app"_s))
                continue;
            const QString path = folder + u'/' + name;
            // A folder listed twice would otherwise give its apps twice and run the tools again
            // for each.
            if (taken.contains(path))
                continue;
            taken.insert(path);
            entries.push_back(buildEntry(path, running));
        }
    }
    sort(entries);
    return entries;
}

void AppDiscovery::sort(std::vector<AppEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const AppEntry &a, const AppEntry &b) {
        // Names compare by code unit, so "Zed" comes before "apple". Two unused apps B and A, then
        // C used in May and D used in March, end up as A, B, D, C; equal keys keep their scan
        // order.
        if (!a.lastUsed && !b.lastUsed)
            return a.name < b.name;
        if (!a.lastUsed || !b.lastUsed)
            return !a.lastUsed;
        return *a.lastUsed < *b.lastUsed;
    });
}

void AppDiscovery::discoverApps(QObject *context, ListHandler done)
{
    thenWhileAlive(QtConcurrent::run(&pool(), &AppDiscovery::scan), context, std::move(done));
}

void AppDiscovery::warmCache(QObject *context, ListHandler done)
{
    // The cache is stored whether or not the caller is still there to hear about it.
    QPointer<QObject> caller(context);
    // A null context and a destroyed one both leave `caller` null, so the difference is noted
    // beforehand: without a context `done` still runs, with a destroyed one it does not.
    const bool hasCaller = context != nullptr;
    discoverApps(QCoreApplication::instance(), [caller, hasCaller, done = std::move(done)](std::vector<AppEntry> apps) {
        // Stores a copy, since the list itself is moved into `done` next.
        storeCache(apps, QDateTime::currentDateTimeUtc());
        if (done && (!hasCaller || caller))
            done(std::move(apps));
    });
}

void AppDiscovery::entry(const QString &appPath, QObject *context, EntryHandler done)
{
    // The running applications are looked up on the worker too, afresh for this entry. The cache
    // is not touched.
    thenWhileAlive(QtConcurrent::run(&pool(), [appPath] { return buildEntry(appPath, runningIdentifiers()); }),
        context,
        std::move(done));
}

// Returns a copy, so a later store does not change the list a caller holds.
std::optional<std::vector<AppEntry>> AppDiscovery::cachedApps()
{
    assertMainThread();
    return cache().apps;
}

std::optional<QDateTime> AppDiscovery::cachedAt()
{
    assertMainThread();
    return cache().at;
}

void AppDiscovery::storeCache(std::vector<AppEntry> apps, const QDateTime &at)
{
    assertMainThread();
    cache().apps = std::move(apps);
    cache().at = at;
}

#ifdef VELMORA_TEST_BUILD
void AppDiscovery::resetCacheForTesting()
{
    assertMainThread();
    cache() = {};
}
#endif
