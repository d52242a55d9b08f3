/*
 * Holds what the activity window has selected and derives its series, buckets, figures and log
 * rows from that and the manager's records. Each live tick refreshes the manager, then adds one
 * point to the combined series and one per connected device; a chosen day halts this and draws on
 * the manager's stored history instead. Charts build on samples() and counts on windowEvents().
 * State changes emit changed(), after which the caller reads the derived values again. Pan and
 * pinch each keep the domain they began with until their end call.
 */
#include "RuzodaViews/RuzodaActivityState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QTimer>

#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;
using Kind = Ruzoda::ActivityEvent::Kind;

namespace
{

constexpr double kItemBuckets = 12;
constexpr double kMinimumZoomSpan = 2;
constexpr double kMinimumMagnification = 0.2;
constexpr double kMonthSeconds = 2592000;

bool isTransferEvent(const Ruzoda::ActivityEvent &event)
{
    return event.kind == Kind::Received || event.kind == Kind::Sent;
}

bool isFilesEvent(const Ruzoda::ActivityEvent &event)
{
    return event.category == u"files"_s;
}

// A files transfer counts at least one file.
qint64 filesOfEvent(const Ruzoda::ActivityEvent &event)
{
    return event.fileCount >= 2 ? event.fileCount : 1;
}

double activitySpanSeconds(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QDateTime shiftedBySeconds(const QDateTime &date, double seconds)
{
    return date.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

} // namespace

double RuzodaActivityState::DateRange::seconds() const
{
    return activitySpanSeconds(lower, upper);
}

RuzodaActivityState::RuzodaActivityState(RuzodaManager &manager, QObject *parent)
    : RuzodaActivityState(manager, Options {}, parent)
{
}

// The manager is kept by reference and must outlive this object. The ticker is a child of this
// object and is created stopped; no tick arrives before startTicker().
RuzodaActivityState::RuzodaActivityState(RuzodaManager &manager, Options options, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_options(std::move(options))
{
    m_ticker = new QTimer(this);
    m_ticker->setInterval(m_options.tickMs);
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &RuzodaActivityState::onTick);
}

RuzodaActivityState::~RuzodaActivityState() = default;

RuzodaManager &RuzodaActivityState::manager() const
{
    return m_manager;
}

QDateTime RuzodaActivityState::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

const QTimeZone &RuzodaActivityState::timeZone() const
{
    return m_options.timeZone;
}

QString RuzodaActivityState::selectedDevice() const
{
    return m_selectedDevice;
}

void RuzodaActivityState::setSelectedDevice(const QString &device)
{
    if (device == m_selectedDevice)
        return;
    m_selectedDevice = device;
    emit changed();
}

int RuzodaActivityState::rangeSeconds() const
{
    return m_rangeSeconds;
}

void RuzodaActivityState::setRangeSeconds(int seconds)
{
    if (seconds == m_rangeSeconds)
        return;
    m_rangeSeconds = seconds;
    emit changed();
}

std::optional<QDateTime> RuzodaActivityState::selectedDay() const
{
    return m_selectedDay;
}

void RuzodaActivityState::chooseDay(const QDateTime &day)
{
    m_selectedDay = day;
    // The hovered date belongs to the window shown before and would otherwise pick a sample from
    // the new one.
    m_hoverDate.reset();
    emit changed();
}

void RuzodaActivityState::goLive()
{
    m_selectedDay.reset();
    m_hoverDate.reset();
    emit changed();
}

QString RuzodaActivityState::logFilter() const
{
    return m_logFilter;
}

void RuzodaActivityState::setLogFilter(const QString &filter)
{
    if (filter == m_logFilter)
        return;
    m_logFilter = filter;
    emit changed();
}

const std::map<QString, QList<RuzodaActivityState::Sample>> &RuzodaActivityState::liveSamples() const
{
    return m_liveSamples;
}

std::optional<QDateTime> RuzodaActivityState::hoverDate() const
{
    return m_hoverDate;
}

std::optional<RuzodaActivityState::DateRange> RuzodaActivityState::zoomDomain() const
{
    return m_zoomDomain;
}

std::optional<RuzodaActivityState::DateRange> RuzodaActivityState::panStartDomain() const
{
    return m_panStartDomain;
}

std::optional<RuzodaActivityState::DateRange> RuzodaActivityState::pinchStartDomain() const
{
    return m_pinchStartDomain;
}

void RuzodaActivityState::startTicker()
{
    m_ticker->start();
}

bool RuzodaActivityState::tickerRunning() const
{
    return m_ticker->isActive();
}

void RuzodaActivityState::onAppear()
{
    // Not awaited: this pass samples the statuses an earlier refresh left.
    m_manager.refreshStatus();
    recordLiveSamples();
}

void RuzodaActivityState::onTick()
{
    // The ticker keeps running while a day is chosen but neither refreshes nor records, so the
    // live series have a gap for that time.
    if (!isLive())
        return;
    m_manager.refreshStatus();
    recordLiveSamples();
}

void RuzodaActivityState::recordLiveSamples()
{
    // One timestamp for the whole pass lines the combined point up with the device points.
    const QDateTime at = now();
    const QList<DeviceStatus> connected = connectedStatuses();
    double sumIn = 0;
    double sumOut = 0;
    for (const DeviceStatus &status : connected) {
        sumIn += status.rateIn;
        sumOut += status.rateOut;
    }
    // Appended even with nothing connected, as a zero point, so the combined series runs on; a
    // device's own series gets points from this pass only while it is connected.
    appendLiveSample(kAll, at, sumIn, sumOut);
    for (const DeviceStatus &status : connected)
        appendLiveSample(status.peer, at, status.rateIn, status.rateOut);
}

void RuzodaActivityState::appendLiveSample(const QString &key, const QDateTime &date, double rateIn, double rateOut)
{
    QList<Sample> &list = m_liveSamples[key];
    // Once the list holds 1200 points, each append drops the oldest and leaves 1200: twenty
    // minutes at the default one-second tick.
    const bool full = list.size() >= kMaxLiveSamples;
    list.append(Sample { QUuid::createUuid(), date, rateIn, rateOut });
    if (full)
        list.remove(0, list.size() - kMaxLiveSamples);
    emit changed();
}

QDateTime RuzodaActivityState::dateAt(double x, const PlotFrame &frame) const
{
    const double width = frame.rect.width();
    // The negated test also turns away a NaN width. The result is an invalid date, which
    // updateHover treats as no hover.
    if (!(width > 0) || !frame.lower.isValid() || !frame.upper.isValid() || !std::isfinite(x))
        return {};
    const double span = activitySpanSeconds(frame.lower, frame.upper);
    // Linear and not clamped: with left 50, width 200 and a 60 s span, x 100 lies 50/200 of the
    // way, 15 s after lower; an x left of the plot gives a date before lower.
    return shiftedBySeconds(frame.lower, (x - frame.rect.left()) / width * span);
}

void RuzodaActivityState::updateHover(std::optional<QPointF> location, const PlotFrame &frame)
{
    std::optional<QDateTime> date;
    if (location) {
        const QDateTime at = dateAt(location->x(), frame);
        if (at.isValid())
            date = at;
    }
    if (date == m_hoverDate)
        return;
    m_hoverDate = date;
    emit changed();
}

void RuzodaActivityState::panChanged(double translationX, const PlotFrame &frame)
{
    if (!m_zoomDomain)
        return;
    const DateRange current = *m_zoomDomain;
    // translationX counts from the start of the drag, so each call shifts the domain the drag
    // began with; shifting the previous result would add the same distance again and again.
    if (!m_panStartDomain)
        m_panStartDomain = current;
    const double width = frame.rect.width();
    if (!(width > 0) || !std::isfinite(translationX))
        return;
    // Dragging right shows earlier times: 60 px across a 600 px plot with a 120 s span gives -12 s
    // for both edges. The span itself stays the same.
    const double shift = -(translationX / width) * current.seconds();
    m_zoomDomain = DateRange { shiftedBySeconds(m_panStartDomain->lower, shift), shiftedBySeconds(m_panStartDomain->upper, shift) };
    emit changed();
}

void RuzodaActivityState::panEnded()
{
    // Must run at the end of each drag, or the next one starts from the old domain.
    m_panStartDomain.reset();
}

void RuzodaActivityState::pinchChanged(double magnification)
{
    // Magnification is relative to the start of the pinch, so the base is the domain saved then,
    // else the current zoom, else the samples' span. With none of them there is nothing to scale.
    std::optional<DateRange> base = m_pinchStartDomain;
    if (!base)
        base = m_zoomDomain;
    if (!base)
        base = sampleDomain();
    if (!base)
        return;
    if (!m_pinchStartDomain)
        m_pinchStartDomain = base;
    const double span = base->seconds();
    const QDateTime centre = shiftedBySeconds(base->lower, span * 0.5);
    // NaN takes the smallest magnification, as any value below it does.
    const double factor = magnification > kMinimumMagnification ? magnification : kMinimumMagnification;
    // The centre stays put. A 60 s base at magnification 2 becomes 30 s; at 40 it would be 1.5 s
    // and is raised to 2 s. The smallest factor, 0.2, widens it to 300 s.
    const double newSpan = std::max(span / factor, kMinimumZoomSpan);
    m_zoomDomain = DateRange { shiftedBySeconds(centre, -0.5 * newSpan), shiftedBySeconds(centre, 0.5 * newSpan) };
    emit changed();
}

void RuzodaActivityState::pinchEnded()
{
    m_pinchStartDomain.reset();
}

void RuzodaActivityState::resetZoom()
{
    m_zoomDomain.reset();
    m_hoverDate.reset();
    emit changed();
}

QList<RuzodaActivityState::DeviceStatus> RuzodaActivityState::connectedStatuses() const
{
    QList<DeviceStatus> connected;
    for (const DeviceStatus &status : m_manager.statuses()) {
        if (status.connected)
            connected.append(status);
    }
    return connected;
}

std::optional<RuzodaActivityState::DeviceStatus> RuzodaActivityState::selectedStatus() const
{
    if (m_selectedDevice == kAll)
        return std::nullopt;
    for (const DeviceStatus &status : m_manager.statuses()) {
        if (status.peer == m_selectedDevice)
            return status;
    }
    return std::nullopt;
}

bool RuzodaActivityState::isLive() const
{
    return !m_selectedDay;
}

std::pair<QDateTime, QDateTime> RuzodaActivityState::dayBounds(const QDateTime &day) const
{
    // The day is read in the user's zone and ends at the next day's first moment, so a day with a
    // clock change can come out at 23 or 25 hours instead of a fixed 24.
    const QDate date = day.toTimeZone(m_options.timeZone).date();
    const QDateTime start = date.startOfDay(m_options.timeZone);
    const QCalendar::YearMonthDay parts = m_options.calendar.partsFromDate(date);
    const QDate next = m_options.calendar.dateFromParts(parts).addDays(1);
    const QDateTime end = next.isValid() ? next.startOfDay(m_options.timeZone) : QDateTime();
    return { start, end.isValid() ? end : day };
}

std::pair<QDateTime, QDateTime> RuzodaActivityState::windowBounds() const
{
    if (m_selectedDay)
        return dayBounds(*m_selectedDay);
    const QDateTime end = now();
    // A range below 1 means no lower limit: the start is put far before any real event, at half
    // the smallest qint64 of milliseconds.
    if (m_rangeSeconds < 1)
        return { QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC), end };
    return { end.addSecs(-m_rangeSeconds), end };
}

QList<RuzodaActivityState::Sample> RuzodaActivityState::samples() const
{
    QList<Sample> result;
    if (isLive()) {
        const auto found = m_liveSamples.find(m_selectedDevice);
        if (found == m_liveSamples.end())
            return result;
        if (m_rangeSeconds < 1)
            return found->second;
        const QDateTime since = now().addSecs(-m_rangeSeconds);
        for (const Sample &sample : found->second) {
            if (sample.date >= since)
                result.append(sample);
        }
        return result;
    }
    const auto [start, end] = windowBounds();
    for (const Ruzoda::HistSample &h : m_manager.historySamples(m_selectedDevice, start, end))
        result.append(Sample { QUuid::createUuid(), Ruzoda::fromReferenceSeconds(h.t), h.i, h.o });
    return result;
}

std::optional<RuzodaActivityState::DateRange> RuzodaActivityState::sampleDomain() const
{
    const QList<Sample> list = samples();
    // A domain needs a last date later than the first; a single sample, or several at one instant,
    // gives none, and the chart falls back to automatic.
    if (list.isEmpty() || !(list.last().date > list.first().date))
        return std::nullopt;
    return DateRange { list.first().date, list.last().date };
}

std::optional<RuzodaActivityState::DateRange> RuzodaActivityState::chartDomain() const
{
    return m_zoomDomain ? m_zoomDomain : sampleDomain();
}

QList<RuzodaActivityState::CumPoint> RuzodaActivityState::cumulativePoints() const
{
    QList<CumPoint> points;
    double received = 0;
    double sent = 0;
    const QList<Sample> list = samples();
    for (qsizetype k = 0; k < list.size(); ++k) {
        // Each rate is taken to have held since the sample before, gaps included.
        const double dt = k == 0 ? 0.0 : activitySpanSeconds(list[k - 1].date, list[k].date);
        // Samples at 0, 1 and 3 s with rateIn 100, 200 and 300 give 0, 200 and 800 bytes: the
        // first has no interval before it and adds nothing.
        received += list[k].rateIn * dt;
        sent += list[k].rateOut * dt;
        points.append(CumPoint { QUuid::createUuid(), list[k].date, received, sent });
    }
    return points;
}

bool RuzodaActivityState::eventPassesDevice(const ActivityEvent &event) const
{
    // An event without a peer belongs to no one device and passes every filter.
    return m_selectedDevice == kAll || event.peer.isEmpty() || event.peer == m_selectedDevice;
}

QList<RuzodaActivityState::ActivityEvent> RuzodaActivityState::windowEvents() const
{
    const auto [start, end] = windowBounds();
    const double from = Ruzoda::referenceSeconds(start);
    const double to = Ruzoda::referenceSeconds(end);
    QList<ActivityEvent> events;
    for (const ActivityEvent &event : m_manager.activityLog()) {
        if (eventPassesDevice(event) && event.date >= from && event.date <= to)
            events.append(event);
    }
    return events;
}

QList<RuzodaActivityState::ItemBucket> RuzodaActivityState::itemBuckets() const
{
    QList<ActivityEvent> transfers;
    for (const ActivityEvent &event : windowEvents()) {
        if (isTransferEvent(event))
            transfers.append(event);
    }
    QList<ItemBucket> buckets;
    if (transfers.isEmpty())
        return buckets;
    // Takes the first and last transfer as the earliest and latest, so it relies on the log being
    // in date order.
    const double first = transfers.first().date;
    const double span = transfers.last().date - first;
    // Spans under 12 s get one-second buckets, which also avoids a zero width when all transfers
    // share one date. Over 120 s the width is 10 s, and the last event, at exactly 120 s, falls in
    // index 12, a thirteenth bucket.
    const double width = std::max(1.0, span / kItemBuckets);
    // The map keeps buckets in time order and holds only those with a transfer; stretches without
    // one yield no bucket.
    std::map<qint64, std::pair<qint64, qint64>> counts;
    for (const ActivityEvent &event : transfers) {
        const qint64 index = qint64(std::trunc((event.date - first) / width));
        auto &[scraps, files] = counts[index];
        if (isFilesEvent(event))
            files += filesOfEvent(event);
        else
            scraps += 1;
    }
    for (const auto &[index, count] : counts)
        buckets.append(ItemBucket { QUuid::createUuid(), Ruzoda::fromReferenceSeconds(first + double(index) * width),
            count.first, count.second });
    return buckets;
}

RuzodaActivityState::Summary RuzodaActivityState::summary() const
{
    Summary s;
    if (const std::optional<DeviceStatus> status = selectedStatus()) {
        s.rateIn = status->rateIn;
        s.rateOut = status->rateOut;
        s.totalIn = status->totalIn;
        s.totalOut = status->totalOut;
    } else {
        for (const DeviceStatus &status : connectedStatuses()) {
            s.rateIn += status.rateIn;
            s.rateOut += status.rateOut;
            s.totalIn += status.totalIn;
            s.totalOut += status.totalOut;
        }
    }
    // More than 1024 bytes per second in either direction counts as transferring, so a small
    // trickle of traffic does not.
    s.transferring = isLive() && (s.rateIn > 1024 || s.rateOut > 1024);
    s.lastTransfer = m_manager.lastTransferEvent(
        m_selectedDevice == kAll ? std::nullopt : std::optional<QString>(m_selectedDevice));
    // The last transfer is shown for under 4 s after its date and only while traffic still runs; a
    // past day never shows it, as transferring is false then.
    s.showRecentTransfer =
        s.transferring && s.lastTransfer && Ruzoda::referenceSeconds(now()) - s.lastTransfer->date < 4;
    for (const ActivityEvent &event : windowEvents()) {
        if (isTransferEvent(event) && !isFilesEvent(event))
            ++s.scrapsInWindow;
        if (isFilesEvent(event))
            s.filesInWindow += filesOfEvent(event);
    }
    return s;
}

std::optional<RuzodaActivityState::Sample> RuzodaActivityState::hoveredSample() const
{
    if (!m_hoverDate)
        return std::nullopt;
    const QList<Sample> list = samples();
    std::optional<Sample> best;
    double bestDistance = 0;
    for (const Sample &sample : list) {
        const double distance = std::abs(activitySpanSeconds(*m_hoverDate, sample.date));
        // A tie keeps the earlier sample.
        if (!best || distance < bestDistance) {
            best = sample;
            bestDistance = distance;
        }
    }
    return best;
}

RuzodaActivityState::LogRows RuzodaActivityState::logRows() const
{
    LogRows rows;
    // Blanks and tabs only: a line break typed into the filter stays part of it.
    qsizetype from = 0;
    qsizetype to = m_logFilter.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(m_logFilter[from]))
        ++from;
    while (to > from && blank(m_logFilter[to - 1]))
        --to;
    rows.query = m_logFilter.mid(from, to - from).toLower();

    std::optional<QDate> day;
    // The log compares calendar dates in the user's zone and ignores the live range, so live mode
    // lists events of every age.
    if (m_selectedDay)
        day = m_selectedDay->toTimeZone(m_options.timeZone).date();
    for (const ActivityEvent &event : m_manager.activityLog()) {
        if (!eventPassesDevice(event))
            continue;
        if (day && Ruzoda::fromReferenceSeconds(event.date).toTimeZone(m_options.timeZone).date() != *day)
            continue;
        if (!rows.query.isEmpty()) {
            // The event's time text is searched along with its text and name; both sides are
            // lower-cased, so the match ignores case.
            const QString searched = (event.text + u' ' + event.name + u' ' + timeText(event.date)).toLower();
            if (!searched.contains(rows.query))
                continue;
        }
        rows.matching.append(event);
    }
    // Keeps the end of the list: 200 matches skip 50 and show 150, while 40 skip none.
    rows.shown = rows.matching.mid(std::max<qsizetype>(0, rows.matching.size() - kMaxLogRows));
    return rows;
}

RuzodaActivityState::DayRange RuzodaActivityState::dayRange() const
{
    const QDateTime latest = now();
    const std::optional<QDateTime> earliest = m_manager.earliestActivityDate();
    // Without recorded activity the range reaches 30 days back.
    const QDateTime start = earliest ? *earliest : latest.addSecs(-qint64(kMonthSeconds));
    // A clock set back leaves records after now: the picker keeps a range that runs forward.
    if (start > latest)
        return { latest, latest };
    return { start, latest };
}
