/*
 * Collects cleanup candidates from a discovery script and from walks over cache folders, and turns
 * both into CleanupSource records. The walks work in two steps: the candidate functions only list
 * folders, then measured() sizes the whole list side by side and applies the size floor in list
 * order. discoverSources joins the two on a private thread pool: it starts the script, measures
 * the walked folders while the script runs, then reads the script's frames and drops repeated
 * paths. What varies between runs comes in through the Context. A script that fails to launch
 * gives an empty list, and a failed du a size of 0, not an error.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include "CleanupRules/CleanupDiscovery.h"
#include "Foundation/SideBySide.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/TestHooks.h"
#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace CleanupDiscovery
{

namespace
{

// The size floor of the cache walks: 50 MiB and more.
constexpr qint64 kFloorBytes = 52428799;
constexpr double kScriptLimitSeconds = 90;
// A du stuck on a hung mount below the home would otherwise hold the run, and every later
// run, forever.
constexpr double kDiskUsageLimitSeconds = 300;
constexpr double kDiskUsageKillGraceSeconds = 2;

const QStringList kHiddenCacheNames = { u"cache"_s, u"Cache"_s, u"caches"_s, u"Caches"_s, u"_cacache"_s, u".cache"_s };

// Discovery's own threads, never the global pool's: each runs one discovery, which waits on
// its du and the script.
QThreadPool &discoveryPool()
{
    static QThreadPool pool;
    return pool;
}

// Multiplies a time limit by the test hook's factor: at a factor of 0.1 the script's 90 seconds
// become 9.
double scaledSeconds(double seconds)
{
    return seconds * TestHooks::timeScale();
}

// The std::function is tested first because calling an empty one throws std::bad_function_call.
qint64 measure(const QString &path, const Context &context)
{
    return context.diskUsage ? context.diskUsage(path) : diskUsageBytes(path);
}

QDateTime now(const Context &context)
{
    return context.clock ? context.clock() : QDateTime::currentDateTimeUtc();
}

// A real folder: a link is never followed, whatever it points at.
bool isFolder(const QFileInfo &info)
{
    return !info.isSymLink() && info.isDir();
}

// Tells the cache walks which folders the table already covers. Without it such a folder would
// also turn up as a plain Cache source, and cacheSources or dotFolderCacheSources called alone
// have no later step that drops repeats.
bool endsWithTableSuffix(const QString &path, const Context &context)
{
    for (const DevCacheDef &row : context.table) {
        if (path.endsWith(row.suffix))
            return true;
    }
    return false;
}

// The date is that of the folder itself, not of the newest file inside. When the file system gives
// none, the context's clock is used, so the folder counts as just modified rather than old.
CleanupSource folderSource(
    const QFileInfo &info, const QString &label, qint64 bytes, CleanupCategory category, const Context &context)
{
    const QDateTime modified = info.lastModified().toUTC();
    return CleanupSource {
        info.filePath(), label, bytes, modified.isValid() ? modified : now(context), category, std::nullopt, true
    };
}

// Hidden entries are included because the walk of the home looks for dot folders; the cache walk
// filters them out by name. Sorting keeps the candidates in the same order from run to run. A
// missing or unreadable folder gives no names.
QStringList entryNames(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The service's discover-sources, started now and read once it has ended, so the walks can
// measure their folders meanwhile. No future (and no process) without the script.
std::optional<std::future<ProcessEngine::Finished>> startScript(const Context &context)
{
    const QString script = context.home + u"/.velmora/velmora.sh"_s;
    if (!QFileInfo::exists(script))
        return std::nullopt;
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Bash);
    request.args = { script, u"discover-sources"_s };
    request.timeoutSeconds = scaledSeconds(kScriptLimitSeconds);
    // A std::promise can't be copied, so the callback holds it through a shared pointer, which
    // also keeps it alive after this function returns.
    auto promise = std::make_shared<std::promise<ProcessEngine::Finished>>();
    std::future<ProcessEngine::Finished> finished = promise->get_future();
    ProcessEngine::shared().start(
        std::move(request), [promise](ProcessEngine::Finished result) { promise->set_value(std::move(result)); });
    return finished;
}

// Blocks until the process has ended. Exit status and timeout are not looked at, so what the
// script wrote before failing still counts.
QList<CleanupSource> scriptSourcesOf(std::optional<std::future<ProcessEngine::Finished>> run)
{
    if (!run)
        return {};
    const ProcessEngine::Finished finished = run->get();
    if (!finished.launched)
        return {};
    return parseSourceFrames(decodeStrictUtf8(finished.output).value_or(QString()));
}

// A folder a walk has found, measured later together with the others.
struct Candidate {
    QFileInfo info;
    QString label;
    CleanupCategory category;
    // Kept only past the size floor.
    bool floored;
};

// Each candidate's size, at most one du per hardware thread at once (a du mostly waits on
// the file system, and starting one costs about as much as measuring a cache folder), then
// the floors in list order: the sources and their order are those of one du after another.
QList<CleanupSource> measured(const QList<Candidate> &candidates, const Context &context)
{
    const std::size_t count = std::size_t(candidates.size());
    // One slot per candidate, sized up front: each call writes only its own slot, so the threads
    // need no lock and the vector never reallocates under them.
    std::vector<qint64> sizes(count, 0);
    // No thread to be had means fewer at once, never a failed discovery.
    runSideBySide(count, count, [&](std::size_t i) {
        sizes[i] = measure(candidates[qsizetype(i)].info.filePath(), context);
    });

    QList<CleanupSource> sources;
    for (std::size_t i = 0; i < count; ++i) {
        const Candidate &candidate = candidates[qsizetype(i)];
        // A floored candidate of exactly 50 MiB (52428800) passes because it is greater than
        // 52428799; one byte less is dropped, and so is a folder whose du failed and gave 0.
        // Developer caches have no floor and stay even at 0 bytes.
        if (!candidate.floored || sizes[i] > kFloorBytes)
            sources << folderSource(candidate.info, candidate.label, sizes[i], candidate.category, context);
    }
    return sources;
}

QList<Candidate> devCacheCandidates(const Context &context)
{
    QList<Candidate> candidates;
    for (const DevCacheDef &row : context.table) {
        // A row outside the home carries an absolute path and is used as it is. Others are joined
        // to the home: the suffix .foo/cache under /home/u becomes /home/u/.foo/cache.
        const QFileInfo info(row.suffix.startsWith(u'/') ? row.suffix : context.home + u'/' + row.suffix);
        if (isFolder(info))
            candidates << Candidate { info, row.label, CleanupCategory::DevCache, false };
    }
    return candidates;
}

// Looks one level deep and labels each folder with its own name. Sizes aren't known yet, so the
// floor is only marked here and applied in measured().
QList<Candidate> cacheFolderCandidates(const QString &parent, const Context &context)
{
    QList<Candidate> candidates;
    for (const QString &name : entryNames(parent)) {
        if (name.startsWith(u'.'))
            continue;
        const QFileInfo child(parent + u'/' + name);
        if (isFolder(child) && !endsWithTableSuffix(child.filePath(), context))
            candidates << Candidate { child, name, CleanupCategory::Cache, true };
    }
    return candidates;
}

QList<Candidate> cacheCandidates(const Context &context)
{
    QList<Candidate> candidates;
    for (const QString &parent : cacheWalkParents(context))
        candidates << cacheFolderCandidates(parent, context);
    return candidates;
}

QList<Candidate> dotFolderCacheCandidates(const Context &context)
{
    QList<Candidate> candidates;
    for (const QString &name : entryNames(context.home)) {
        // .cache is left out because cacheWalkParents lists it, so the cache walk already takes
        // its subfolders one by one.
        if (!name.startsWith(u'.') || name == u".Trash"_s || name == u".cache"_s)
            continue;
        const QString child = context.home + u'/' + name;
        if (!isFolder(QFileInfo(child)))
            continue;
        for (const QString &cacheName : kHiddenCacheNames) {
            const QFileInfo sub(child + u'/' + cacheName);
            if (isFolder(sub) && !endsWithTableSuffix(sub.filePath(), context))
                candidates << Candidate { sub, name + u" cache"_s, CleanupCategory::Cache, true };
        }
    }
    return candidates;
}

std::optional<CleanupSource> sourceFromFrame(const QString &line)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next test filters out.
    const nlohmann::json frame = nlohmann::json::parse(line.toStdString(), nullptr, false);
    if (frame.is_discarded() || !frame.is_object() || frame.empty() || frame.contains("phase"))
        return std::nullopt;
    const auto path = frame.find("path");
    if (path == frame.end() || !path->is_string())
        return std::nullopt;
    CleanupSource source;
    source.path = QString::fromStdString(path->get<std::string>());
    source.category = CleanupCategory::AppCache;
    const auto label = frame.find("label");
    source.label = label != frame.end() && label->is_string() ? QString::fromStdString(label->get<std::string>())
                                                              : source.path.section(u'/', -1);
    const auto bytes = frame.find("bytes");
    if (bytes != frame.end() && bytes->is_number()) {
        // Integers are not read through double, which would lose precision above 2^53. An unsigned
        // value too large for qint64 is capped at its maximum. A fraction such as 1536.7 is cut to
        // 1536, and the upper clamp of 9.2e18 lies below 2^63, so the cast stays in range.
        if (bytes->is_number_unsigned())
            source.bytes =
                qint64(std::min<std::uint64_t>(bytes->get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
        else if (bytes->is_number_integer())
            source.bytes = bytes->get<qint64>();
        else
            source.bytes = static_cast<qint64>(
                std::clamp(bytes->get<double>(), double(std::numeric_limits<qint64>::min()), 9.2e18));
    }
    const auto mtime = frame.find("mtime");
    // Seconds since the epoch, kept to the millisecond: 1.5 becomes 1500. A missing or non-numeric
    // mtime counts as 0, the epoch itself.
    const double seconds = mtime != frame.end() && mtime->is_number() ? mtime->get<double>() : 0.0;
    source.lastModified = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    const auto readable = frame.find("readable");
    // Only a boolean false marks a source unreadable; a missing key or another type counts as
    // readable.
    source.readable = readable == frame.end() || !readable->is_boolean() || readable->get<bool>();
    return source;
}

} // namespace

QFuture<QList<CleanupSource>> discoverSources(const Context &context)
{
    return QtConcurrent::run(&discoveryPool(), [context] {
        // Started before the walks so that both run at the same time; its result is read only
        // after the folders are measured.
        std::optional<std::future<ProcessEngine::Finished>> script = startScript(context);
        // The three walks' folders measured as one list, so none waits for another's du.
        const QList<CleanupSource> walked =
            measured(devCacheCandidates(context) + cacheCandidates(context) + dotFolderCacheCandidates(context), context);
        // Script sources go first, so when the script and a walk report the same path, the
        // script's label, size and category win.
        QList<CleanupSource> all = scriptSourcesOf(std::move(script));
        all << walked;
        QList<CleanupSource> unique;
        QSet<QString> seen;
        for (CleanupSource &source : all) {
            if (seen.contains(source.path))
                continue;
            // Must come before the move, which leaves source.path unspecified.
            seen.insert(source.path);
            unique << std::move(source);
        }
        return unique;
    });
}

QFuture<QList<CleanupSource>> scriptSources(const Context &context)
{
    return QtConcurrent::run(&discoveryPool(), [context] { return scriptSourcesOf(startScript(context)); });
}

// Each line stands on its own, so a malformed or cut-off line costs only itself.
QList<CleanupSource> parseSourceFrames(const QString &output)
{
    QList<CleanupSource> sources;
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        if (std::optional<CleanupSource> source = sourceFromFrame(line.toString()))
            sources << std::move(*source);
    }
    return sources;
}

QList<CleanupSource> devCacheSources(const Context &context)
{
    return measured(devCacheCandidates(context), context);
}

QList<CleanupSource> cacheFolderSources(const QString &parent, const Context &context)
{
    return measured(cacheFolderCandidates(parent, context), context);
}

QStringList cacheWalkParents(const Context &context)
{
    QStringList parents;
    const QString caches =
        WellKnownFolders::path(u"Library/Caches"_s, context.home).value_or(context.home + u"/Library/Caches"_s);
    // The check below compares text, so the path is cleaned first: /home/u//.cache would not equal
    // /home/u/.cache, and the folder would be walked twice.
    parents << QDir::cleanPath(caches);
    const QString dotCache = context.home + u"/.cache"_s;
    if (!parents.contains(dotCache))
        parents << dotCache;
    return parents;
}

QList<CleanupSource> cacheSources(const Context &context)
{
    return measured(cacheCandidates(context), context);
}

QList<CleanupSource> dotFolderCacheSources(const Context &context)
{
    return measured(dotFolderCacheCandidates(context), context);
}

// Blocks the calling thread until du ends. A result of 0 can mean an empty folder or a failure;
// callers can't tell which.
qint64 diskUsageBytes(const QString &path)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    request.args = { u"-sk"_s, diskUsageArgument(path) };
    request.timeoutSeconds = scaledSeconds(kDiskUsageLimitSeconds);
    request.killGraceSeconds = kDiskUsageKillGraceSeconds;
    request.mergeStderr = false;
    // A pipe nobody reads would stall du after 64 KiB of warnings.
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched || finished.timedOut)
        return 0;
    // du exits 1 for a folder it could read only in part; its total still counts here.
    return bytesFromDiskUsageOutput(finished.output).value_or(0);
}

// Reads only the text before the first tab, so nothing in the path can disturb the number: a field
// of 2048 gives 2048 * 1024 = 2097152.
std::optional<qint64> bytesFromDiskUsageOutput(const QByteArray &output)
{
    const std::optional<QString> text = decodeStrictUtf8(output);
    if (!text)
        return std::nullopt;
    const QStringList pieces = text->split(u'\t', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QStringView number = pieces.first();
    while (!number.isEmpty() && (number.front() == u' ' || number.front() == u'\t'))
        number = number.sliced(1);
    while (!number.isEmpty() && (number.back() == u' ' || number.back() == u'\t'))
        number.chop(1);
    const QStringView digits =
        !number.isEmpty() && (number.front() == u'+' || number.front() == u'-') ? number.sliced(1) : number;
    // Asks for ASCII digits after an optional sign. isDigit alone also accepts digits of other
    // scripts, hence the limit of 128. An empty field or a lone sign gives no value.
    if (digits.isEmpty()
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    const qint64 kilobytes = number.toLongLong(&ok);
    // Checked before multiplying because signed overflow is undefined. The largest count accepted
    // is 9007199254740991, the qint64 maximum divided by 1024 and rounded down.
    if (!ok || kilobytes > std::numeric_limits<qint64>::max() / 1024
        || kilobytes < std::numeric_limits<qint64>::min() / 1024)
        return std::nullopt;
    return kilobytes * 1024;
}

QString diskUsageArgument(const QString &path)
{
    return path.startsWith(u'-') ? u"./"_s + path : path;
}

} // namespace CleanupDiscovery
