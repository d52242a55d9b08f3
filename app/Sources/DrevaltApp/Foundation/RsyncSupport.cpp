/*
 * Finds a usable rsync, remembers it and builds the arguments for its copies. prewarm() and
 * refresh() queue probe() on one private thread; probe() walks candidates() and lets inspect() run
 * each until one is accepted. store() puts the outcome, found or not, into the shared State, where
 * current() and hasProbed() read it under the same mutex. The mutex is never held while a
 * candidate runs, so readers do not wait for one.
 */
#include "Foundation/RsyncSupport.h"

#include <mutex>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>

#include "Foundation/BlankTrim.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

// Versions compare field by field as numbers, so 3.10.0 counts as newer than 3.2.7.
constexpr RsyncSupport::Version kTimeOptionsSince { 3, 2, 7 };

// probeStarted is raised by prewarm() alone, resultStored by every store(). An empty result with
// resultStored set means that a probe found nothing.
struct State {
    std::mutex mutex;
    std::optional<RsyncSupport> result;
    bool probeStarted = false;
    bool resultStored = false;
#ifdef VELMORA_TEST_BUILD
    std::optional<QStringList> systemCandidates;
#endif
};

State &state()
{
    static State shared;
    return shared;
}

// One thread, so probes run in the order they were asked for. Never destroyed: a probe
// stuck on a hanging candidate must not hold up the end of the process. A probe still
// running while the process tears down its statics corrupts the heap, so the application
// object's end waits a bounded while for it.
QThreadPool &probeThread()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        // A negative timeout keeps the one thread alive between probes.
        created->setExpiryTimeout(-1);
        // Runs when the application object is destroyed and waits at most five seconds. A post
        // routine is a plain function pointer, so the lambda captures nothing and asks
        // probeThread() for the pool.
        qAddPostRoutine([] { probeThread().waitForDone(5000); });
        return created;
    }();
    return *pool;
}

// Result and flag change under one lock, so no reader sees the flag without the result it stands
// for.
void store(const std::optional<RsyncSupport> &result)
{
    std::lock_guard lock(state().mutex);
    state().result = result;
    state().resultStored = true;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<int> decimal(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

void RsyncSupport::prewarm()
{
    {
        std::lock_guard lock(state().mutex);
        // Test and set share one lock, so two callers arriving together still start a single
        // probe.
        if (state().probeStarted)
            return;
        state().probeStarted = true;
    }
    probeThread().start([] { store(probe()); });
}

void RsyncSupport::refresh(std::function<void()> completion)
{
    probeThread().start([completion = std::move(completion)]() mutable {
        std::optional<RsyncSupport> result = probe();
        QCoreApplication *app = QCoreApplication::instance();
        // With no application object there is no main thread to hand over to, so storing and
        // completion happen on the probe thread.
        if (!app) {
            store(result);
            if (completion)
                completion();
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [result = std::move(result), completion = std::move(completion)] {
                // Stored first, so that a completion calling current() sees the new result.
                store(result);
                if (completion)
                    completion();
            },
            Qt::QueuedConnection);
    });
}

std::optional<RsyncSupport> RsyncSupport::current()
{
    std::lock_guard lock(state().mutex);
    return state().result;
}

// A refresh() without an earlier prewarm() leaves this false, even after its result is stored.
bool RsyncSupport::hasProbed()
{
    std::lock_guard lock(state().mutex);
    return state().probeStarted && state().resultStored;
}

QStringList RsyncSupport::arguments(const QString &source, const QString &destination, bool inplace, bool update) const
{
    QStringList args { u"-aHEX"_s };
    // Who may open a file is as much the file as its mode: ACLs go along wherever rsync can.
    if (!lacksAcls)
        args.append(u"-A"_s);
    // Without incremental recursion rsync builds the full file list first, so the overall progress
    // is measured against a complete total.
    args.append({ u"-v"_s, u"--info=progress2"_s, u"--no-inc-recursive"_s });
    // Version 3.2.6 gets neither time option; 3.4.1 with "no crtimes" gets only --atimes.
    if (version >= kTimeOptionsSince) {
        // A build without creation times refuses --crtimes and copies nothing at all.
        if (!lacksCrtimes)
            args.append(u"--crtimes"_s);
        args.append(u"--atimes"_s);
    }
    args.append(inplace ? u"--inplace"_s : u"--sparse"_s);
    if (update)
        args.append(u"--update"_s);
    // The slashes copy a folder's contents into the destination folder. A single file
    // (followed through a link) is copied as itself: with slashes rsync would make a
    // folder of the destination and fail.
    const QFileInfo info(source);
    // exists() and isDir() follow links. A missing source, or a link leading nowhere, takes the
    // folder form below.
    if (info.exists() && !info.isDir()) {
        args.append(source);
        args.append(destination);
        return args;
    }
    args.append(source + u'/');
    args.append(destination + u'/');
    return args;
}

QStringList RsyncSupport::candidates()
{
    QStringList paths;
    const QString bundled = PlatformPaths::resourcesPath() + u"/bin/rsync"_s;
    if (QFileInfo(PlatformPaths::resourcesPath()).isDir() && isExecutableFile(bundled))
        paths.append(bundled);
#ifdef VELMORA_TEST_BUILD
    {
        std::lock_guard lock(state().mutex);
        // A list that is set but empty still replaces the platform's table, leaving only the
        // bundled program to try.
        if (state().systemCandidates) {
            paths.append(*state().systemCandidates);
            return paths;
        }
    }
#endif
    paths.append(PlatformTools::rsyncCandidates());
    return paths;
}

std::optional<RsyncSupport> RsyncSupport::probe()
{
    for (const QString &candidate : candidates()) {
        // Skips absent or non-executable paths without the cost of starting a process.
        if (!isExecutableFile(candidate))
            continue;
        if (std::optional<RsyncSupport> record = inspect(candidate))
            return record;
    }
    return std::nullopt;
}

std::optional<RsyncSupport> RsyncSupport::inspect(const QString &candidate)
{
    ProcessEngine::Request request;
    request.launchPath = candidate;
    request.args = QStringList { u"--version"_s };
    request.mergeStderr = false;
    // Warnings on standard error are kept out of the text that is matched below.
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    if (!finished.launched)
        return std::nullopt;

    // Output that is not valid UTF-8 becomes empty text and so fails the "rsync" test below.
    const QString text = decodeStrictUtf8(finished.output).value_or(QString());
    const QString lower = text.toLower();
    // openrsync has to be ruled out by name, because its name contains "rsync" and would pass the
    // second test.
    if (lower.contains(u"openrsync"_s) || !lower.contains(u"rsync"_s))
        return std::nullopt;
    if (!lower.contains(u"version 3."_s) && !lower.contains(u"version 4."_s))
        return std::nullopt;

    static const QRegularExpression lineBreaks(u"[\\n\\r]"_s);
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    RsyncSupport record;
    record.path = candidate;
    record.versionLine = lines.isEmpty() ? u"rsync (GNU 3+)"_s : trimBlanksAndTabs(lines.first()).toString();
    // Only the first line is parsed, while the check above searched the whole text. When that line
    // has no version, 3.0.0 is assumed, which lies below kTimeOptionsSince and so withholds the
    // time options.
    record.version = parseVersion(record.versionLine).value_or(Version { 3, 0, 0 });
    // Matched against the lowercased text, so the search words here must be lowercase too.
    record.lacksCrtimes = lower.contains(u"no crtimes"_s);
    record.lacksAcls = lower.contains(u"no acls"_s);
    return record;
}

// "rsync  version 3.2.7  protocol version 31" gives 3.2.7, as the first match wins, and "version
// 3.4" gives 3.4.0. A major or minor number too large for int gives nothing; such a patch number
// counts as 0.
std::optional<RsyncSupport::Version> RsyncSupport::parseVersion(const QString &line)
{
    static const QRegularExpression pattern(
        u"version\\s+(\\d+)\\.(\\d+)(?:\\.(\\d+))?"_s, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> major = decimal(match.captured(1));
    const std::optional<int> minor = decimal(match.captured(2));
    if (!major || !minor)
        return std::nullopt;
    return Version { *major, *minor, decimal(match.captured(3)).value_or(0) };
}

#ifdef VELMORA_TEST_BUILD
void RsyncSupport::setSystemCandidatesForTesting(const std::optional<QStringList> &paths)
{
    std::lock_guard lock(state().mutex);
    state().systemCandidates = paths;
}

void RsyncSupport::resetForTesting()
{
    // All three fields go back under one lock, after which prewarm() can start a probe again.
    std::lock_guard lock(state().mutex);
    state().result.reset();
    state().probeStarted = false;
    state().resultStored = false;
}
#endif
