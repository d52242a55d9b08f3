/*
 * Keeps a list of transfers in memory for the charts and mirrors new entries to a file with one
 * event per line. A recorded event joins both that list and a queue of pending writes; the saver
 * takes the whole queue as one batch and appends it on its worker, trimming the file when it has
 * grown too large. A refresh goes the other way: the worker decodes the file and the result
 * replaces the list on the main thread. Worker jobs use copies of the path and batch, never the
 * members, and range queries read memory alone.
 */
#include "Foundation/TransferEventStore.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QFile>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/AtomicFile.h"
#include "Foundation/DeferredSaver.h"
#include "Foundation/RecordFiles.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kEventsFile = "transfer-events.ndjson"_L1;
constexpr qint64 kSecondsPerDay = 86400;

// Set once shared() has built the store. flushSharedNow() reads this pointer instead of calling
// shared(), so a flush at quit does not create a store and start a read.
std::atomic<TransferEventStore *> s_sharedEventStore { nullptr };

bool inRange(const TransferEvent &event, TransferDirection direction, const QDateTime &from, const QDateTime &to)
{
    return event.direction == direction && from <= event.ts && event.ts <= to;
}

} // namespace

TransferEventStore::Options TransferEventStore::Options::standard()
{
    // The delay and the refresh at start keep the defaults of Options: 1000 ms and true.
    Options options;
    options.path = stateURL(kEventsFile);
    options.clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    return options;
}

TransferEventStore &TransferEventStore::shared()
{
    // Deliberately never destroyed: it lives for the whole process, and the quit path has
    // flushed it by the time the process ends.
    static TransferEventStore *instance = [] {
        auto *store = new TransferEventStore(Options::standard());
        s_sharedEventStore.store(store);
        return store;
    }();
    return *instance;
}

void TransferEventStore::flushSharedNow()
{
    if (TransferEventStore *store = s_sharedEventStore.load())
        store->flushNow();
}

// The saver's delay is read from m_options, as `options` has been moved from by then. This relies
// on m_options being declared before m_saver.
TransferEventStore::TransferEventStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_saver(new DeferredSaver(m_options.flushDelay, DeferredSaver::Writes::Append, this))
{
    // Calling an empty std::function throws, and both record() and refresh() call the clock
    // unchecked.
    if (!m_options.clock)
        m_options.clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
    if (m_options.refreshAtStart)
        refresh();
}

// The saver is a child object, deleted by QObject's destructor after this body, so it can still be
// used here.
TransferEventStore::~TransferEventStore()
{
    // The worker's reads hand their results to this object: they finish first.
    m_saver->waitForWorker(std::chrono::hours(1));
}

const QList<TransferEvent> &TransferEventStore::events() const
{
    return m_events;
}

// Empty until the first refresh has delivered its result.
const std::optional<QDateTime> &TransferEventStore::lastRefresh() const
{
    return m_lastRefresh;
}

void TransferEventStore::record(TransferService service, TransferDirection direction, qint64 bytes)
{
    const TransferEvent event { m_options.clock(), service, direction, bytes };
    m_pendingWrites.append(event);
    m_events.append(event);
    emit eventsChanged();
    scheduleFlush();
}

void TransferEventStore::scheduleFlush()
{
    // The batch is taken when the saver calls this lambda, not now, so events recorded up to then
    // share one append. If flush() has emptied the queue in the meantime, the lambda returns an
    // empty function.
    m_saver->request([this] { return takeBatch(); });
}

// Moves the queue into a job for the worker and leaves it empty, so each event belongs to exactly
// one batch. An empty function means there is nothing to write.
std::function<void()> TransferEventStore::takeBatch()
{
    if (m_pendingWrites.isEmpty())
        return {};
    return [batch = std::exchange(m_pendingWrites, {}), path = m_options.path] {
        appendEvents(batch, path);
    };
}

QFuture<void> TransferEventStore::flush()
{
    // Takes the batch at once instead of waiting for the delay; with nothing pending the returned
    // future is already finished.
    if (auto write = takeBatch())
        return m_saver->enqueue(std::move(write));
    return QtFuture::makeReadyFuture();
}

QFuture<void> TransferEventStore::refresh()
{
    return thenWhileAlive(m_saver->run([path = m_options.path] { return loadEvents(path); }),
        this,
        [this](const QList<TransferEvent> &loaded) {
            // Runs on the main thread, and not at all if the store is gone. Both members are set
            // before either signal, so a slot of one already sees the new value of the other.
            m_events = loaded;
            m_lastRefresh = m_options.clock();
            emit eventsChanged();
            emit lastRefreshChanged();
        });
}

QList<DailyServiceTotals> TransferEventStore::dailyTotals(
    TransferDirection direction, const QDateTime &from, const QDateTime &to) const
{
    std::map<QDateTime, std::map<TransferService, qint64>> days;
    for (const TransferEvent &event : m_events) {
        if (!inRange(event, direction, from, to))
            continue;
        // Grouped by the local start of day, so two events on one UTC date can fall on different
        // days here. The map's key order puts the earliest day first.
        const QDateTime day = event.ts.toLocalTime().date().startOfDay();
        // The lookup creates a missing day or service with a sum of 0, so a service whose events
        // carry 0 bytes is still listed.
        qint64 &sum = days[day][event.service];
        // Only a damaged file can overflow a day's sum; it stops at the limit.
        if (qAddOverflow(sum, event.bytes, &sum))
            sum = event.bytes > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    QList<DailyServiceTotals> result;
    for (auto &[day, totals] : days)
        result.append(DailyServiceTotals { day, std::move(totals) });
    return result;
}

QList<TransferService> TransferEventStore::activeServices(
    TransferDirection direction, const QDateTime &from, const QDateTime &to) const
{
    std::set<TransferService> seen;
    for (const TransferEvent &event : m_events) {
        if (inRange(event, direction, from, to))
            seen.insert(event.service);
    }
    QList<TransferService> result;
    // Walks the fixed list rather than the set, so the result follows that list's order.
    for (const TransferService service : kAllTransferServices) {
        if (seen.contains(service))
            result.append(service);
    }
    return result;
}

bool TransferEventStore::flushNow(std::chrono::milliseconds budget)
{
    return m_saver->flushNow([this] { return takeBatch(); }, budget);
}

QList<TransferEvent> TransferEventStore::loadEvents(const QString &path)
{
    QList<TransferEvent> events;
    if (!RecordFiles::offMainThread("read the transfer events"))
        return events;
    // Read as bytes and decoded line by line: one line a crash or another writer left
    // undecodable is skipped alone, not every day of history with it.
    const Result<QByteArray, FileError> text = StoreFileReader::read(path);
    // A missing file and a failed read both give an empty list.
    if (!text)
        return events;
    for (const QByteArray &line : RecordFiles::lines(text.value())) {
        if (auto event = TransferEvent::fromLine(line))
            events.append(std::move(*event));
    }
    return events;
}

void TransferEventStore::appendEvents(const QList<TransferEvent> &batch, const QString &path)
{
    if (!RecordFiles::offMainThread("append transfer events"))
        return;
    RecordFiles::prepareFolder(path);
    // The whole batch is encoded first, then written in one go.
    QByteArray buffer;
    for (const TransferEvent &event : batch)
        buffer += RecordJson::line(event.toJson());

    const QByteArray name = QFile::encodeName(path);
    struct stat facts {
    };
    // lstat looks at the path itself: a link counts as present even if its target is missing, and
    // the open below then refuses it.
    if (::lstat(name.constData(), &facts) == 0) {
        // Failures are ignored: the batch is not retried. A folder in the file's place does not open.
        UniqueFd file(::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid())
            return;
        (void)AtomicFile::writeAll(file.get(), buffer);
        ::fchmod(file.get(), 0600);
        if (::fstat(file.get(), &facts) != 0 || facts.st_size <= kTrimThresholdBytes)
            return;
    } else {
        if (!AtomicFile::write(path, buffer))
            return;
        // A new file holds just this batch, so the buffer's size is the file's size. Exactly
        // 100,000 bytes is not trimmed; 100,001 is.
        if (qint64(buffer.size()) <= kTrimThresholdBytes)
            return;
    }
    pruneEvents(path, kKeepDays);
}

void TransferEventStore::pruneEvents(const QString &path, int keepingDays, const QDateTime &now)
{
    if (!RecordFiles::offMainThread("trim the transfer events"))
        return;
    const Result<QByteArray, FileError> text = StoreFileReader::read(path);
    if (!text)
        return;
    // Days are spans of 24 hours, not calendar days: 90 gives 7,776,000 seconds before `now`. An
    // event exactly at the cut-off is kept.
    const QDateTime cutOff = now.addSecs(-qint64(keepingDays) * kSecondsPerDay);
    QByteArray kept;
    for (const QByteArray &line : RecordFiles::lines(text.value())) {
        // A line we cannot read is kept as it is: unreadable records never cause data to be deleted.
        const std::optional<TransferEvent> event = TransferEvent::fromLine(line);
        if (event && event->ts < cutOff)
            continue;
        // The line's own bytes are copied, not the event encoded again, so keys this code does not
        // know survive a trim.
        kept += line;
        kept += '\n';
    }
    if (kept.isEmpty())
        kept = "\n";
    (void)AtomicFile::write(path, kept);
}
