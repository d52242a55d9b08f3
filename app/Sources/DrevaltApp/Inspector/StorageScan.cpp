/*
 * Runs the scan script as a child process and turns its line-delimited JSON into rows and totals.
 * Output chunks go from the main thread to a one-thread pool, which splits and parses them, and
 * the frames come back as queued calls to applyFrames. The end of the run takes the same path, so
 * handleTermination sorts the rows after the last frame has been applied. Each queued call carries
 * its run number and does nothing once a newer run has begun.
 */
#include "Inspector/StorageScan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "Inspector/NDJSONLineBuffer.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace
{

// An exact integral JSON number within the signed 64-bit range; 1e3 counts, 12.5 does not.
std::optional<qint64> exactInteger(const json &value)
{
    // is_number_integer() is also true for unsigned values, which need the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t raw = value.get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(raw);
    }
    if (value.is_number_float()) {
        const double raw = value.get<double>();
        // 2^63 is exact in a double; every integral double below it fits.
        constexpr double kLimit = 9223372036854775808.0;
        // The lower bound is inclusive and the upper one exclusive: -2^63 fits a qint64, 2^63 does
        // not, and converting an out-of-range double is undefined.
        if (!std::isfinite(raw) || std::trunc(raw) != raw || raw < -kLimit || raw >= kLimit)
            return std::nullopt;
        return qint64(raw);
    }
    return std::nullopt;
}

// A missing key, a wrong type and an out-of-range number all read as 0, so a bad size does not
// cost the whole frame.
qint64 integerOrZero(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return 0;
    return exactInteger(*found).value_or(0);
}

// A JSON boolean, or the numbers 0 and 1; anything else is no flag at all.
std::optional<bool> flag(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number()) {
        // Read as a double, so 1 and 1.0 both count as true.
        const double raw = found->get<double>();
        if (raw == 0)
            return false;
        if (raw == 1)
            return true;
    }
    return std::nullopt;
}

std::optional<QString> text(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

StorageScan::StorageScan(QObject *parent)
    : QObject(parent)
{
    m_parser.setMaxThreadCount(1);
    m_parser.setObjectName(u"velmora.inspector.scan"_s);
}

StorageScan::~StorageScan()
{
    if (m_process) {
        // The script goes on alone; its output is read into the process object and dropped.
        m_process->disconnect(this);
        // Without a parent the process outlives this object, whose destruction would otherwise
        // delete it and kill the script.
        m_process->setParent(nullptr);
        if (m_process->state() == QProcess::NotRunning)
            delete m_process.data();
        else
            connect(m_process.data(), &QProcess::finished, m_process.data(), &QObject::deleteLater);
    }
    // Frames still being parsed post to this object; Qt drops them once it is gone.
    m_parser.waitForDone();
}

const QList<StorageScan::Row> &StorageScan::rows() const
{
    return m_rows;
}

bool StorageScan::isRunning() const
{
    return m_isRunning;
}

bool StorageScan::hasScannedOnce() const
{
    return m_hasScannedOnce;
}

const QString &StorageScan::phase() const
{
    return m_phase;
}

qint64 StorageScan::totalBytes() const
{
    return m_totalBytes;
}

qint64 StorageScan::probedCount() const
{
    return m_probedCount;
}

const std::optional<QString> &StorageScan::lastError() const
{
    return m_lastError;
}

std::optional<StorageScan::ParsedFrame> StorageScan::parseFrame(const QByteArray &line)
{
    if (line.isEmpty())
        return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    // A string under "phase" decides the kind: such an object is a phase frame even if it also has
    // a path.
    if (const std::optional<QString> phase = text(object, "phase"))
        return PhaseFrame { *phase, integerOrZero(object, "total_bytes"), integerOrZero(object, "probed") };
    const std::optional<QString> path = text(object, "path");
    const std::optional<QString> label = text(object, "label");
    const std::optional<bool> actionable = flag(object, "actionable");
    // Path, label and flag are required, while a missing size has already become 0.
    if (!path || !label || !actionable)
        return std::nullopt;
    return RowFrame { *path, *label, integerOrZero(object, "size_bytes"), *actionable };
}

void StorageScan::applyFrames(const QList<ParsedFrame> &frames)
{
    for (const ParsedFrame &frame : frames) {
        if (const auto *row = std::get_if<RowFrame>(&frame)) {
            m_rows.append(Row { QUuid::createUuid(), row->path, row->label, row->sizeBytes, row->actionable });
        } else {
            const auto &phase = std::get<PhaseFrame>(frame);
            m_phase = phase.name;
            // Other phases change only the name, so the totals stay at 0 until "done" arrives.
            if (phase.name == kDonePhase) {
                m_totalBytes = phase.totalBytes;
                m_probedCount = phase.probed;
            }
        }
    }
    Q_EMIT changed();
}

void StorageScan::start()
{
    if (m_isRunning)
        return;
    // State is reset and announced before the launch, so listeners first see an empty, running
    // scan; hasScannedOnce keeps its value from earlier runs.
    m_rows.clear();
    m_totalBytes = 0;
    m_probedCount = 0;
    m_phase = kStartedPhase;
    m_isRunning = true;
    m_lastError.reset();
    Q_EMIT changed();

    const quint64 run = ++m_run;
    auto *process = new QProcess(this);
    process->setProgram(PlatformTools::path(Tool::Bash));
    process->setArguments({ QDir::homePath() + u"/.velmora/velmora.sh"_s, u"scan-storage"_s });
    process->setStandardErrorFile(QProcess::nullDevice());
    // The application's environment, with the platform's tools first on the PATH as for every
    // script run: the script measures with the bundle's walk where it finds it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> platform = PlatformTools::scriptEnvironment();
    // insert() overwrites, so the platform's value wins over an inherited variable of the same
    // name.
    for (auto it = platform.constBegin(); it != platform.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    // Shared by all chunk tasks of this run, because one JSON line can arrive split over two
    // chunks; a new run gets its own, so no partial line carries over. Only the parser's thread
    // uses it.
    auto buffer = std::make_shared<NDJSONLineBuffer>();
    // Chunks go to the parser in the order they are read; the end goes after the last one.
    const auto parseChunk = [this, buffer, run](const QByteArray &chunk, bool endOfRun) {
        m_parser.start([this, buffer, run, chunk, endOfRun] {
            QList<ParsedFrame> frames;
            for (const QByteArray &line : buffer->append(chunk)) {
                if (std::optional<ParsedFrame> frame = parseFrame(line))
                    frames.append(std::move(*frame));
            }
            if (!frames.isEmpty()) {
                QMetaObject::invokeMethod(
                    this,
                    [this, run, frames] {
                        // m_run is compared here, on the main thread where start() changes it, and
                        // not in the worker.
                        if (run == m_run)
                            applyFrames(frames);
                    },
                    Qt::QueuedConnection);
            }
            // Posted after this chunk's frames; queued calls to one object run in posting order,
            // so the sort sees every row.
            if (endOfRun) {
                QMetaObject::invokeMethod(
                    this,
                    [this, run] {
                        if (run == m_run)
                            handleTermination();
                    },
                    Qt::QueuedConnection);
            }
        });
    };
    connect(process, &QProcess::readyReadStandardOutput, this, [process, parseChunk] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (!chunk.isEmpty())
            parseChunk(chunk, false);
    });
    connect(process, &QProcess::finished, this, [process, parseChunk] {
        // Reads what was left in the pipe when the process ended; an empty chunk is still sent,
        // since it carries the end-of-run mark.
        parseChunk(process->readAllStandardOutput(), true);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, run](QProcess::ProcessError error) {
        // Only a failed start is handled here, because finished() is not emitted for it; after a
        // crash finished() still comes and ends the run in the usual way.
        if (error == QProcess::FailedToStart && run == m_run)
            launchFailed(process->errorString());
    });
    process->start(QIODevice::ReadOnly);
    // Frees the previous run's ended process, which would otherwise stay a child of this object
    // for the rest of its life.
    if (m_process && m_process->state() == QProcess::NotRunning)
        m_process->deleteLater();
    m_process = process;
}

void StorageScan::launchFailed(const QString &reason)
{
    // Reached from a process's own error signal, so deletion is left to the event loop.
    if (m_process)
        m_process->deleteLater();
    m_lastError = u"Couldn't launch scan: "_s + reason;
    // hasScannedOnce is not set and scanEnded() is not emitted: a launch that failed is no
    // finished scan, but start() may be called again.
    m_isRunning = false;
    Q_EMIT changed();
}

void StorageScan::handleTermination()
{
    // Reached whatever the script's exit code, so the phase need not be "done" here and the totals
    // may still be 0.
    m_isRunning = false;
    m_hasScannedOnce = true;
    // Stable, so rows of equal size keep the order in which the script printed them.
    std::stable_sort(
        m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.sizeBytes > b.sizeBytes; });
    Q_EMIT changed();
    Q_EMIT scanEnded();
}
