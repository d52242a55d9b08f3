/*
 * Finds which applications hold files open under a folder. probe starts lsof and returns at once;
 * when it ends, a pool thread runs entriesOf, which feeds the output through parseLines (process
 * number to command name) and group (processes gathered by application), and the answer goes back
 * through the reply wrapper made at the start. An empty list means that nothing was found to
 * report, while no value means that lsof did not start or ran out of time.
 */
#include "Foundation/FolderInUseProbe.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unistd.h>

#include <QCollator>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include "Foundation/CallingThreadReply.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kTimeLimitSeconds = 8.0;
// After the terminate request: no lsof outlives the probe by more than this.
constexpr double kKillGraceSeconds = 0.2;

// lsof reports command names cut to a few characters on some systems, so several of these
// are such cut names; all are compared as prefixes of the lower-cased command name.
const QSet<QString> &systemCommandPrefixes()
{
    static const QSet<QString> prefixes {
        u"mds"_s,
        u"mdworker"_s,
        u"mdsync"_s,
        u"mdwrite"_s,
        u"mdflagwri"_s,
        u"corespotl"_s,
        u"fseventsd"_s,
        u"tccd"_s,
        u"bird"_s,
        u"cloudd"_s,
        u"nsurlsess"_s,
        u"cfprefsd"_s,
        u"syncdefau"_s,
        u"quicklook"_s,
        u"securityd"_s,
        u"trustd"_s,
        u"distnoted"_s,
        u"coreduetd"_s,
        u"suggestd"_s,
        u"sharingd"_s,
        u"knowledge"_s,
        u"assistant"_s,
        u"parsec-fb"_s,
        u"backupd"_s,
        u"revisiond"_s,
        u"accountsd"_s,
        u"contactsd"_s,
        u"akd"_s,
        u"lsd"_s,
        u"launchser"_s,
        u"coreservi"_s,
        u"diagnosti"_s,
        u"reportcra"_s,
        u"spindumpd"_s,
        u"iconservi"_s,
        u"imagent"_s,
        u"applespel"_s,
        u"windowser"_s,
        u"loginwind"_s,
        u"diskmount"_s,
        u"fsck_"_s,
        u"rapportd"_s,
        u"secinitd"_s,
        u"appsleep"_s,
    };
    return prefixes;
}

// Compared with the lower-cased identifier. An entry ending in a dot covers a whole family of
// names; one without also matches the bare name itself.
constexpr const char16_t *kSystemBundlePrefixes[] = {
    u"com.apple.coreservices.",
    u"com.apple.metadata.",
    u"com.apple.spotlight.",
    u"com.apple.spotlightservices.",
    u"com.apple.tccd",
    u"com.apple.cloudd",
    u"com.apple.suggestd",
    u"com.apple.knowledge-agent",
    u"com.apple.quicklook.",
    u"com.apple.parsec-fbf",
    u"com.apple.fileproviderd",
    u"com.apple.sharingd",
    u"com.apple.coreduetd",
};

// The application and the storage service's agent label.
constexpr const char16_t *kOwnIdentifiers[] = { u"com.velmora.app", u"com.velmora.service" };

// Gathers the processes of one application, or of one command without an application, while group
// runs. The first process sets the names; later ones add to the lists.
struct Bucket {
    QString name;
    std::optional<QString> bundleID;
    std::optional<QString> iconName;
    QList<qint32> pids;
    QList<RunningApplication> apps;
};

struct Lsof {
    QString path;
    double timeLimitSeconds = kTimeLimitSeconds;
    double killGraceSeconds = kKillGraceSeconds;
};

#ifdef VELMORA_TEST_BUILD
std::mutex s_testMutex;
std::optional<FolderInUseProbe::TestLsof> s_testLsof;
#endif

Lsof lsof()
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_testMutex);
    if (s_testLsof)
        return { s_testLsof->path, s_testLsof->timeLimitSeconds, s_testLsof->killGraceSeconds };
#endif
    return { PlatformTools::path(Tool::Lsof) };
}

bool isSystemService(const QString &command, const std::optional<QString> &bundleID)
{
    const QString lowerCommand = command.toLower();
    for (const QString &prefix : systemCommandPrefixes()) {
        if (lowerCommand.startsWith(prefix))
            return true;
    }
    if (!bundleID)
        return false;
    const QString lowerBundle = bundleID->toLower();
    return std::any_of(std::begin(kSystemBundlePrefixes), std::end(kSystemBundlePrefixes), [&](const char16_t *prefix) {
        return lowerBundle.startsWith(QString::fromUtf16(prefix));
    });
}

bool isOwnIdentifier(const std::optional<QString> &bundleID)
{
    return bundleID && std::any_of(std::begin(kOwnIdentifiers), std::end(kOwnIdentifiers), [&](const char16_t *own) {
        return *bundleID == QString::fromUtf16(own);
    });
}

// A 32-bit decimal with an optional sign and nothing else around it.
std::optional<qint32> pidOf(QStringView text)
{
    // The digits are checked by hand because toLongLong also accepts surrounding whitespace. +12
    // gives 12, " 12" gives nothing, and 2147483648 parses as 64 bits but fails the range test
    // below.
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

std::optional<FolderInUseProbe::Entries> entriesOf(const ProcessEngine::Finished &finished)
{
    // Output cut off by the time limit is discarded rather than shown as a full list. The exit
    // status is not consulted, since lsof can exit non-zero after printing usable lines.
    if (!finished.launched || finished.timedOut)
        return std::nullopt;
    const QString text = decodeStrictUtf8(finished.output).value_or(QString());
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return FolderInUseProbe::group(FolderInUseProbe::parseLines(lines), static_cast<qint32>(::getpid()));
}

} // namespace

namespace FolderInUseProbe
{

void probe(const QString &path, QObject *context, Completion done)
{
    std::function<void(std::optional<Entries>)> deliver =
        replyOnCallingThread<std::optional<Entries>>(context, std::move(done));
    // A path that does not exist gets an empty list, not a failure, and lsof is never started.
    if (!QFileInfo::exists(path)) {
        deliver(Entries {});
        return;
    }
    const Lsof program = lsof();
    ProcessEngine::Request request;
    request.launchPath = program.path;
    // +D searches the whole tree below the path. -F pc prints one field per line, led by its
    // letter, such as p412 and then cbash, which is the form parseLines expects.
    request.args = QStringList { u"+D"_s, path, u"-F"_s, u"pc"_s };
    request.timeoutSeconds = program.timeLimitSeconds;
    request.killGraceSeconds = program.killGraceSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    ProcessEngine::shared().start(std::move(request), [deliver = std::move(deliver)](ProcessEngine::Finished finished) {
        // Off the engine's thread: application lookups read files.
        QThreadPool::globalInstance()->start(
            [deliver, finished = std::move(finished)] { deliver(entriesOf(finished)); });
    });
}

// A p line selects the process that the following c lines describe; lines with other letters are
// ignored. p412, cbash, p413 gives 412 with bash and 413 with an empty name.
std::map<qint32, QString> parseLines(const QStringList &lines)
{
    std::map<qint32, QString> processes;
    std::optional<qint32> current;
    for (const QString &line : lines) {
        if (line.startsWith(u'p')) {
            // An unreadable number clears the current process, so the c line after it is not
            // credited to the process before.
            current = pidOf(QStringView(line).sliced(1));
            if (current)
                processes.try_emplace(*current);
        } else if (line.startsWith(u'c')) {
            if (!current)
                continue;
            QString name = line.sliced(1);
            QString &known = processes[*current];
            // If a process is listed with several names, the longest wins, as shorter ones may be
            // cut.
            if (name.size() > known.size())
                known = std::move(name);
        }
    }
    return processes;
}

Entries group(const std::map<qint32, QString> &processes, qint32 ownPid)
{
    std::map<QString, Bucket> buckets;
    for (const auto &[pid, command] : processes) {
        if (pid == ownPid)
            continue;
        const std::optional<RunningApplication> app = RunningApps::applicationFor(pid);
        const std::optional<QString> bundleID =
            app && !app->desktopId.isEmpty() ? std::optional<QString>(app->desktopId) : std::nullopt;
        if (isSystemService(command, bundleID))
            continue;

        const QString number = QString::number(pid);
        if (app) {
            // The key decides which processes merge, from the most to the least specific source:
            // desktop identifier, executable base name, command, process number. Without an
            // identifier, /opt/tools/edit.bin gives edit, and a second process of that file joins
            // the same bucket.
            QString key;
            if (bundleID)
                key = *bundleID;
            else if (!app->executablePath.isEmpty())
                key = QFileInfo(app->executablePath).completeBaseName();
            else
                key = command.isEmpty() ? u"pid-"_s + number : command;
            auto [it, isNew] = buckets.try_emplace(key);
            Bucket &bucket = it->second;
            // The map is walked in ascending process number, so the lowest one in the bucket
            // supplies the name and icon.
            if (isNew) {
                bucket.name = !app->localizedName.isEmpty() ? app->localizedName : !command.isEmpty() ? command : key;
                bucket.bundleID = bundleID;
                if (!app->iconName.isEmpty())
                    bucket.iconName = app->iconName;
            }
            bucket.pids.append(pid);
            bucket.apps.append(*app);
            continue;
        }
        // The prefix marks keys of processes without an application: bash becomes cmd-bash and
        // shares one bucket, while a nameless process 77 becomes cmd-pid-77 and stands alone.
        const QString key = u"cmd-"_s + (command.isEmpty() ? u"pid-"_s + number : command);
        auto [it, isNew] = buckets.try_emplace(key);
        Bucket &bucket = it->second;
        if (isNew)
            bucket.name = command.isEmpty() ? u"Process "_s + number : command;
        bucket.pids.append(pid);
    }

    Entries entries;
    for (auto &[key, bucket] : buckets) {
        // ownPid removes just this process; this test removes other processes that carry one of
        // the program's own identifiers.
        if (isOwnIdentifier(bucket.bundleID))
            continue;
        std::sort(bucket.pids.begin(), bucket.pids.end());
        entries.append(
            { key, bucket.name, bucket.bundleID, bucket.iconName, std::move(bucket.pids), std::move(bucket.apps) });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Entries arrive in key order from the map, and the stable sort keeps that order for names
    // that compare equal, such as Edit and edit, so the same processes give the same list.
    std::stable_sort(entries.begin(), entries.end(), [&](const FolderInUseEntry &a, const FolderInUseEntry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return entries;
}

#ifdef VELMORA_TEST_BUILD
void setLsofForTesting(const std::optional<TestLsof> &lsof)
{
    // lsof() reads the override under the same mutex; passing no value brings back the real tool.
    std::lock_guard lock(s_testMutex);
    s_testLsof = lsof;
}
#endif

} // namespace FolderInUseProbe
