/*
 * Keeps recent events and rate samples in memory and writes both to disk as one snapshot. load()
 * fills them, leaving out what is past the keep window; append() and sample() add, prune and set
 * the dirty flag, which saveIfDirty() turns into one queued write. New entries go at the end, and
 * earliest() and lastTransfer() rely on that order instead of sorting. The writer works from
 * copies; the set-aside flag is shared with it, hence atomic and held by a shared pointer.
 */
#include "Ruzoda/RuzodaActivityHistory.h"

#include <algorithm>

#include "Foundation/DeferredSaver.h"
#include "Ruzoda/RuzodaStateFiles.h"

using Ruzoda::ActivityEvent;
using Ruzoda::HistSample;

namespace
{

// Samples are appended as time passes, so a first entry inside the window means nothing has
// expired and the scan is skipped.
void trimSamples(QList<HistSample> &list, double cutoff)
{
    if (list.isEmpty() || list.first().t >= cutoff)
        return;
    list.removeIf([cutoff](const HistSample &s) { return s.t < cutoff; });
}

} // namespace

RuzodaActivityHistory::RuzodaActivityHistory(QString path, QObject *owner)
    : m_path(std::move(path))
    , m_setAsidePending(std::make_shared<std::atomic<bool>>(false))
    , m_writer(new DeferredSaver(std::chrono::milliseconds(0), DeferredSaver::Writes::Replace, owner))
{
}

RuzodaActivityHistory::~RuzodaActivityHistory() = default;

void RuzodaActivityHistory::load(const QDateTime &now)
{
    // Pruning here stays in memory: the dirty flag is not set, so the file keeps its old entries
    // until an append() or sample() leads to a save.
    RuzodaStateFiles::Activity read = RuzodaStateFiles::readActivity(m_path);
    m_setAsidePending->store(read.unreadable);
    const double cutoff = Ruzoda::referenceSeconds(now) - kKeepSeconds;
    m_log.clear();
    for (ActivityEvent &event : read.events) {
        if (event.date < cutoff)
            continue;
        event.name = Ruzoda::storableDeviceName(event.name);
        m_log.append(std::move(event));
    }
    m_hist.clear();
    for (auto &[key, list] : read.hist) {
        list.removeIf([cutoff](const HistSample &s) { return s.t < cutoff; });
        if (!list.isEmpty())
            m_hist.emplace(key, std::move(list));
    }
}

void RuzodaActivityHistory::append(ActivityEvent event, const QDateTime &now)
{
    event.name = Ruzoda::storableDeviceName(event.name);
    m_log.append(std::move(event));
    const double cutoff = Ruzoda::referenceSeconds(now) - kKeepSeconds;
    m_log.removeIf([cutoff](const ActivityEvent &e) { return e.date < cutoff; });
    // Cuts from the front, where the oldest entries are: 5,001 events lose one.
    if (m_log.size() > kMaxEvents)
        m_log.remove(0, m_log.size() - kMaxEvents);
    m_storeDirty = true;
}

void RuzodaActivityHistory::sample(const QList<Ruzoda::DeviceStatus> &statuses, const QDateTime &now)
{
    const double t = Ruzoda::referenceSeconds(now);
    // m_lastSampleAt starts at -1e300, so the first call passes.
    if (t - m_lastSampleAt < kSampleSpacing)
        return;
    m_lastSampleAt = t;
    const double cutoff = t - kKeepSeconds;
    // Two connected devices receiving at 100 and 50 give an "all" sample of 150; with none
    // connected it is still stored, as zero.
    double in = 0;
    double out = 0;
    for (const Ruzoda::DeviceStatus &status : statuses) {
        if (status.connected) {
            in += status.rateIn;
            out += status.rateOut;
        }
    }
    QList<HistSample> &all = m_hist[QStringLiteral("all")];
    all.append({ t, in, out });
    trimSamples(all, cutoff);
    for (const Ruzoda::DeviceStatus &status : statuses) {
        if (!status.connected)
            continue;
        QList<HistSample> &list = m_hist[status.peer];
        list.append({ t, status.rateIn, status.rateOut });
        trimSamples(list, cutoff);
    }
    m_storeDirty = true;
}

QFuture<void> RuzodaActivityHistory::saveIfDirty()
{
    // Nothing new: the future still ends only after the writes already queued.
    if (!m_storeDirty)
        return m_writer->run([] {});
    // Cleared when the write is queued, not when it ends, so a change made meanwhile sets it again
    // and gets its own save.
    m_storeDirty = false;
    return m_writer->enqueue([events = m_log, hist = m_hist, path = m_path, setAside = m_setAsidePending] {
        // Read when the write runs, since an earlier queued one may have set the old file aside
        // already. A failed write leaves the flag up for the next.
        const bool aside = setAside->load();
        // A failed write is dropped; the next change writes again.
        if (RuzodaStateFiles::write(path, RuzodaStateFiles::encodeActivity(events, hist), aside) && aside)
            setAside->store(false);
    });
}

const QList<ActivityEvent> &RuzodaActivityHistory::log() const
{
    return m_log;
}

const Ruzoda::History &RuzodaActivityHistory::hist() const
{
    return m_hist;
}

bool RuzodaActivityHistory::dirty() const
{
    return m_storeDirty;
}

QList<HistSample> RuzodaActivityHistory::samples(const QString &key, double from, double to) const
{
    QList<HistSample> kept;
    const auto found = m_hist.find(key);
    if (found == m_hist.end())
        return kept;
    for (const HistSample &s : found->second) {
        if (s.t >= from && s.t <= to)
            kept.append(s);
    }
    return kept;
}

// Compares only the first entry of the log and of each rate list; none when all are empty.
std::optional<double> RuzodaActivityHistory::earliest() const
{
    std::optional<double> result;
    if (!m_log.isEmpty())
        result = m_log.first().date;
    for (const auto &[key, list] : m_hist) {
        if (!list.isEmpty() && (!result || list.first().t < *result))
            result = list.first().t;
    }
    return result;
}

std::optional<ActivityEvent> RuzodaActivityHistory::lastTransfer(const std::optional<QString> &peer) const
{
    for (auto it = m_log.crbegin(); it != m_log.crend(); ++it) {
        if (it->kind != ActivityEvent::Kind::Received && it->kind != ActivityEvent::Kind::Sent)
            continue;
        // An event stored without a peer matches whichever peer is asked for.
        if (!peer || it->peer == *peer || it->peer.isEmpty())
            return *it;
    }
    return std::nullopt;
}
