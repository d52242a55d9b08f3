// The transfer half of RcloneClient: a job's command line, its statistics, and its process.
#include "Cloud/RcloneClient.h"

#include <csignal>
#include <map>
#include <mutex>
#include <tuple>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent>

#include "Cloud/RcloneFlagsCache.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/RecordJson.h"
#include "Platform/StrictUtf8.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTransferPipeBytes = 1024 * 1024;
// The pause between whole-run retries of a job that touches a remote.
constexpr std::chrono::milliseconds kRetriesSleep = std::chrono::seconds(5);

constexpr const char16_t *kChecksumBackends[]
    = { u"s3", u"drive", u"googlephotos", u"dropbox", u"onedrive", u"box" };

// The text before a side's first ":" when that colon stands after the first character.
std::optional<QString> nameBeforeColon(const QString &side)
{
    const qsizetype colon = side.indexOf(u':');
    if (colon < 1)
        return std::nullopt;
    return side.left(colon);
}

// A remote path: the name before the first ":" holds no "/".
std::optional<QString> remoteNameOf(const QString &side)
{
    const std::optional<QString> name = nameBeforeColon(side);
    if (!name || name->contains(u'/'))
        return std::nullopt;
    return name;
}

struct ProbeKey {
    QString path;
    qint64 size;
    qint64 modified;
    bool operator<(const ProbeKey &other) const
    {
        return std::tie(path, size, modified) < std::tie(other.path, other.size, other.modified);
    }
};

std::mutex s_probeMutex;
std::map<ProbeKey, QFuture<bool>> s_probes;

ProbeKey probeKeyOf(const QString &rclone)
{
    const QFileInfo info(rclone);
    return { info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch() };
}

// The answer of a probe that has finished; none while it runs or before it started.
std::optional<bool> probedPartialSuffix(const QString &rclone)
{
    std::lock_guard lock(s_probeMutex);
    const auto found = s_probes.find(probeKeyOf(rclone));
    if (found == s_probes.end() || !found->second.isFinished() || found->second.resultCount() == 0)
        return std::nullopt;
    return found->second.result();
}

// Each chunk by itself: its non-empty lines, or none when it is not UTF-8.
QStringList linesOfChunk(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return {};
    const std::optional<QString> text = decodeStrictUtf8(chunk);
    if (!text)
        return {};
    return text->split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

bool RcloneClient::hasDriveOrPhotoRemoteName(const SyncJob &job)
{
    for (const QString *side : { &job.source, &job.destination }) {
        if (const std::optional<QString> name = nameBeforeColon(*side)) {
            const QString lower = name->toLower();
            if (lower.contains(u"drive"_s) || lower.contains(u"photo"_s))
                return true;
        }
    }
    return false;
}

bool RcloneClient::involvesRemotePath(const SyncJob &job)
{
    return remoteNameOf(job.source) || remoteNameOf(job.destination);
}

bool RcloneClient::involvesChecksumBackend(const SyncJob &job)
{
    const QList<Remote> &accounts = RemoteManager::shared().remotes();
    for (const QString *side : { &job.source, &job.destination }) {
        const std::optional<QString> name = remoteNameOf(*side);
        if (!name)
            continue;
        const auto account = std::find_if(
            accounts.cbegin(), accounts.cend(), [&name](const Remote &remote) { return remote.name == *name; });
        if (account == accounts.cend())
            continue;
        for (const char16_t *type : kChecksumBackends) {
            if (account->type == QStringView(type))
                return true;
        }
    }
    return false;
}

QFuture<bool> RcloneClient::probePartialSuffix(const QString &rclone)
{
    const ProbeKey key = probeKeyOf(rclone);
    std::lock_guard lock(s_probeMutex);
    if (const auto found = s_probes.find(key); found != s_probes.end())
        return found->second;
    QFuture<bool> probe = QtConcurrent::run([rclone] {
        // An earlier process's answer for this very program file saves starting it again.
        const std::optional<RcloneFlagsCache::Program> program = RcloneFlagsCache::programOf(rclone);
        if (program) {
            if (const std::optional<bool> known = RcloneFlagsCache::partialSuffix(*program))
                return *known;
        }
        const RcloneRunResult flags = runNow(rclone, { u"help"_s, u"flags"_s });
        const bool known = flags.ok && flags.output.contains(u"--partial-suffix"_s);
        // A failed run proves nothing about the program: it is asked again next time.
        if (program && flags.ok)
            RcloneFlagsCache::storePartialSuffix(*program, known);
        return known;
    });
    s_probes.emplace(key, probe);
    return probe;
}

#ifdef VELMORA_TEST_BUILD
void RcloneClient::forgetProbesForTesting()
{
    std::lock_guard lock(s_probeMutex);
    s_probes.clear();
}
#endif

QStringList RcloneClient::buildTransferArguments(const SyncJob &job)
{
    QStringList args;
    // rclone takes a copy's destination as a folder: a single file sent to "dav:a.jpg" would
    // land at "dav:a.jpg/a.jpg". The *to forms name the file itself.
    switch (job.mode) {
    case JobMode::Copy:
        args << (job.isFileItem ? u"copyto"_s : u"copy"_s);
        break;
    case JobMode::Move:
        args << (job.isFileItem ? u"moveto"_s : u"move"_s);
        break;
    case JobMode::SyncOneWay:
        args << (job.isFileItem ? u"copyto"_s : u"sync"_s);
        break;
    case JobMode::Bisync:
        args << u"bisync"_s;
        if (job.bisyncResync)
            args << u"--resync"_s;
        break;
    }
    args << job.source << job.destination;
    args << u"--transfers"_s << QString::number(job.transfers) << u"--checkers"_s << QString::number(job.checkers);
    if (job.bandwidthLimit && !job.bandwidthLimit->isEmpty())
        args << u"--bwlimit"_s << *job.bandwidthLimit;
    if (!hasDriveOrPhotoRemoteName(job))
        args << u"--fast-list"_s;
    args << u"--use-server-modtime"_s << u"--metadata"_s;
    // A run resuming a stopped one must recopy the files it left truncated (SyncJob).
    if ((job.mode == JobMode::Copy || job.mode == JobMode::Move) && !job.resumesStoppedRun && !job.overwritesSameNames)
        args << u"--update"_s;
    if (job.mode == JobMode::Move && !job.isFileItem && job.removesEmptiedSourceFolders)
        args << u"--create-empty-src-dirs"_s << u"--delete-empty-src-dirs"_s;
    if (!job.conflictFilterFile.isEmpty())
        args << u"--exclude-from"_s << job.conflictFilterFile;
    args << u"--use-json-log"_s << u"--stats"_s << u"1s"_s << u"--stats-one-line"_s << u"--log-level"_s << u"INFO"_s;
    if (job.dryRun)
        args << u"--dry-run"_s;
    if (involvesRemotePath(job)) {
        // Scaled like every long wait, so that a test sees all ten retries without waiting out their pauses.
        const std::chrono::milliseconds pause = TestHooks::scaled(kRetriesSleep);
        const QString sleep = pause.count() % 1000 == 0 ? QString::number(pause.count() / 1000) + u's'
                                                          : QString::number(pause.count()) + u"ms"_s;
        args << u"--retries"_s << u"10"_s << u"--low-level-retries"_s << u"20"_s << u"--retries-sleep"_s << sleep;
        // Releases without the option refuse every job that names it.
        const std::optional<QString> rclone = locateRclone();
        if (rclone) {
            if (probedPartialSuffix(*rclone).value_or(false))
                args << u"--partial-suffix"_s << u".partial"_s;
            else
                probePartialSuffix(*rclone);
        }
        if (involvesChecksumBackend(job))
            args << u"--checksum"_s;
    } else if (job.mode == JobMode::Move) {
        // Sizes and times alone take a same-sized file of the same time but other bytes for the
        // source's copy, and the move would delete the source's file; local files hash cheaply.
        args << u"--checksum"_s;
    }
    return args;
}

std::optional<JobProgress> RcloneClient::parseStatsLine(const QString &line)
{
    // Most lines are one per file and hold no statistics; they are not worth parsing.
    if (!line.contains(u"\"stats\""_s))
        return std::nullopt;
    const nlohmann::json parsed = RecordJson::parse(line.toUtf8());
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const nlohmann::json *stats = RecordJson::field(parsed, "stats");
    if (!stats || !stats->is_object())
        return std::nullopt;
    JobProgress progress;
    progress.bytesTransferred = RecordJson::int64(*stats, "bytes").value_or(0);
    progress.bytesTotal = RecordJson::int64(*stats, "totalBytes").value_or(0);
    progress.filesTransferred = RecordJson::int64(*stats, "transfers").value_or(0);
    progress.filesTotal = RecordJson::int64(*stats, "totalTransfers").value_or(0);
    if (const nlohmann::json *speed = RecordJson::field(*stats, "speed"); speed && speed->is_number())
        progress.speedBytesPerSec = speed->get<double>();
    progress.etaSeconds = RecordJson::int64(*stats, "eta");
    progress.errors = RecordJson::int64(*stats, "errors").value_or(0);
    if (const nlohmann::json *transferring = RecordJson::field(*stats, "transferring");
        transferring && transferring->is_array() && !transferring->empty() && transferring->front().is_object())
        progress.currentFile = RecordJson::string(transferring->front(), "name");
    return progress;
}

Result<QProcess *, CloudError> RcloneClient::startTransfer(
    const SyncJob &job, ProgressHandler onProgress, LineHandler onLine, ExitHandler onExit, QObject *parent)
{
    if (const auto refused = refuseOptionLike({ job.source, job.destination }))
        return Result<QProcess *, CloudError>::failure(*refused);
    const std::optional<QString> rclone = locateRclone();
    if (!rclone)
        return Result<QProcess *, CloudError>::failure(CloudError { CloudError::Kind::RcloneMissing, {} });
    auto *process = new QProcess(parent);
    process->setProgram(*rclone);
    process->setArguments(buildTransferArguments(job));
    process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // rclone logs a line per file and stalls its transfers while the pipe is full: 64 KiB
        // hold a fast copy's lines of less than a tenth of a second, shorter than a busy
        // machine may keep our event loop from reading.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kTransferPipeBytes);
        ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, kTransferPipeBytes);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, onLine, onProgress] {
        for (const QString &line : linesOfChunk(process->readAllStandardError())) {
            onLine(line);
            if (const std::optional<JobProgress> progress = parseStatsLine(line))
                onProgress(*progress);
        }
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, onLine] {
        for (const QString &line : linesOfChunk(process->readAllStandardOutput()))
            onLine(line);
    });
    QObject::connect(process,
        &QProcess::finished,
        process,
        [process, onExit](int exitCode, QProcess::ExitStatus status) {
            QObject::disconnect(process, &QProcess::readyReadStandardError, nullptr, nullptr);
            QObject::disconnect(process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
            onExit(exitCode, status == QProcess::CrashExit);
        });
    process->start();
    if (!process->waitForStarted(-1)) {
        const QString reason = process->errorString();
        process->disconnect();
        delete process;
        return Result<QProcess *, CloudError>::failure(CloudError { CloudError::Kind::LaunchFailed, reason });
    }
    return process;
}
