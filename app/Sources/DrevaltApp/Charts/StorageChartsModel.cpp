/*
 * Keeps the range, zoom, hover and drag state, and derives the chart data from the two stores on
 * request. Pointer handlers change that state and emit a signal; readers then pull values, most of
 * which run from xDomain() through filteredSnapshots() to a static function that does the
 * arithmetic. A zoom takes effect in the zoom fields at once, while shownDomain() blends from
 * m_animatedFrom towards it by m_progress. Snapshots must be in ascending time order, because the
 * first and last are taken as the ends of the history.
 */
#include "Charts/StorageChartsModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEasingCurve>
#include <QVariantAnimation>

#include "Charts/HistoryStore.h"
#include "Charts/StorageChartTexts.h"
#include "Foundation/TransferEventStore.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kMillisecondsPerSecond = 1000;

qint64 msecs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

QDateTime fromMsecs(double value)
{
    // Window arithmetic is done in doubles; rounding to the nearest millisecond avoids the
    // downward drift that truncation would add.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value)), Qt::UTC);
}

} // namespace

// Both stores are held by reference and must outlive the model. Their change signals are passed on
// as changed(), which is what makes readers ask again.
StorageChartsModel::StorageChartsModel(HistoryStore &history, TransferEventStore &transfers, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_transfers(transfers)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_calendar([] { return ChartCalendar::current(); })
{
    connect(&m_history, &HistoryStore::changed, this, &StorageChartsModel::changed);
    connect(&m_transfers, &TransferEventStore::eventsChanged, this, &StorageChartsModel::changed);
    // Runs from 0 to 1 as a progress value, not as dates; animate() sets the duration before each
    // start.
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        Q_EMIT changed();
    });
    // Runs when the animation reaches its end. Dropping the start span makes shownDomain() return
    // the plain target again.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_animatedFrom.reset();
        Q_EMIT changed();
    });
}

StorageChartsModel::~StorageChartsModel() = default;

// The function must be callable, since now() invokes it without a check; the same holds for
// setCalendar() and calendar().
void StorageChartsModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
    Q_EMIT changed();
}

void StorageChartsModel::setCalendar(CalendarSource calendar)
{
    m_calendar = std::move(calendar);
    Q_EMIT changed();
}

HistoryStore &StorageChartsModel::history() const
{
    return m_history;
}

TransferEventStore &StorageChartsModel::transfers() const
{
    return m_transfers;
}

QDateTime StorageChartsModel::now() const
{
    return m_clock();
}

ChartCalendar StorageChartsModel::calendar() const
{
    return m_calendar();
}

ChartTimeRange StorageChartsModel::range() const
{
    return m_range;
}

const std::optional<QDateTime> &StorageChartsModel::zoomStart() const
{
    return m_zoomStart;
}

const std::optional<QDateTime> &StorageChartsModel::zoomEnd() const
{
    return m_zoomEnd;
}

// The code here sets and clears both ends together, and xDomain() honours a zoom only when both
// are present.
bool StorageChartsModel::isZoomed() const
{
    return m_zoomStart.has_value() || m_zoomEnd.has_value();
}

const std::optional<std::pair<double, double>> &StorageChartsModel::dragSelection() const
{
    return m_dragSelection;
}

const std::optional<QDateTime> &StorageChartsModel::hoverDate() const
{
    return m_hoverDate;
}

void StorageChartsModel::selectRange(ChartTimeRange range)
{
    // Ends a running zoom first, so the new range appears at once instead of being blended from
    // the old window.
    stopAnimation();
    m_range = range;
    m_zoomStart.reset();
    m_zoomEnd.reset();
    Q_EMIT changed();
}

void StorageChartsModel::clearZoom()
{
    stopAnimation();
    m_zoomStart.reset();
    m_zoomEnd.reset();
    Q_EMIT changed();
}

void StorageChartsModel::handleHover(std::optional<double> fraction, const DateAt &dateAt)
{
    // No fraction means the pointer is gone. The signal is sent only if there was a cursor to
    // remove.
    if (!fraction) {
        if (m_hoverDate) {
            m_hoverDate.reset();
            Q_EMIT cursorChanged();
        }
        return;
    }
    // A position with no date keeps the cursor where it was.
    if (std::optional<QDateTime> date = dateAt ? dateAt(*fraction) : std::nullopt) {
        m_hoverDate = std::move(date);
        Q_EMIT cursorChanged();
    }
}

// Moves the window by a share of its own width and stores the result as a zoom, even when only a
// range was active. It starts from the target domain, so panning during an animation ends that
// animation.
void StorageChartsModel::handlePan(double delta)
{
    const std::optional<DateSpan> domain = xDomain();
    if (!domain || !std::isfinite(delta))
        return;
    const double span = double(msecs(domain->upper) - msecs(domain->lower));
    // A positive delta goes back in time: with a 10-hour window, 0.1 shifts it one hour earlier.
    const double shift = -span * delta;
    double lo = double(msecs(domain->lower)) + shift;
    double hi = double(msecs(domain->upper)) + shift;
    const QList<HistorySnapshot> &all = m_history.snapshots();
    if (!all.isEmpty()) {
        const double first = double(msecs(all.front().ts));
        const double last = double(msecs(all.back().ts));
        // At an edge the whole window is pushed back rather than trimmed, which keeps its span.
        // With data from 0 to 100, a window moved to -5..15 becomes 0..20.
        if (lo < first) {
            hi += first - lo;
            lo = first;
        }
        if (hi > last) {
            lo -= hi - last;
            hi = last;
        }
    }
    stopAnimation();
    setZoom(fromMsecs(lo), fromMsecs(hi));
}

// Zooms around the middle of the window, not around the pointer, and keeps the span between one
// hour and the length of the history.
void StorageChartsModel::handleMagnify(double magnification)
{
    const std::optional<DateSpan> domain = xDomain();
    if (!domain || std::isnan(magnification))
        return;
    const double lower = double(msecs(domain->lower));
    const double span = double(msecs(domain->upper)) - lower;
    const double centre = lower + span / 2;
    // A magnification of 1 halves the span, and -0.5 doubles it.
    double newSpan = span / (1 + magnification);
    const QList<HistorySnapshot> &all = m_history.snapshots();
    const double extent = all.isEmpty() ? 0 : double(msecs(all.back().ts) - msecs(all.front().ts));
    const double minimum = kMinimumZoomSeconds * kMillisecondsPerSecond;
    // A pinch past -1 flips or blows up the ratio; it counts as the widest window.
    if (!(newSpan >= 0) || std::isinf(newSpan))
        newSpan = magnification > -1 ? minimum : std::max(minimum, extent);
    // The upper bound is raised to the minimum because std::clamp needs ordered bounds; ten
    // minutes of history would otherwise give a maximum below one hour.
    newSpan = std::clamp(newSpan, minimum, std::max(minimum, extent));
    double lo = centre - newSpan / 2;
    double hi = centre + newSpan / 2;
    if (!all.isEmpty()) {
        // Here the window is trimmed at the ends of the data, unlike in handlePan(). With data
        // from 0 to 10 h, a 4 h span centred on 9 h becomes 7..10 h.
        lo = std::max(lo, double(msecs(all.front().ts)));
        hi = std::min(hi, double(msecs(all.back().ts)));
    }
    stopAnimation();
    setZoom(fromMsecs(lo), fromMsecs(hi));
}

void StorageChartsModel::resetZoomAnimated()
{
    // Must be read before the zoom is cleared, since it depends on the zoom fields. Using the
    // shown span lets a reset during a zoom continue from what is on screen.
    const std::optional<DateSpan> from = shownDomain();
    m_zoomStart.reset();
    m_zoomEnd.reset();
    if (m_dragSelection) {
        m_dragSelection.reset();
        Q_EMIT dragSelectionChanged();
    }
    animate(from, kResetMilliseconds);
}

// Takes fractions of the width and stores the band in the units of that width. The pair keeps the
// drag's direction, so its first value is the larger one when dragging left. The hover date is
// dropped so that cursor and band do not show together.
void StorageChartsModel::handleDragChanged(double start, double current, double width)
{
    if (m_hoverDate) {
        m_hoverDate.reset();
        Q_EMIT cursorChanged();
    }
    m_dragSelection = std::pair { start * width, current * width };
    Q_EMIT dragSelectionChanged();
}

void StorageChartsModel::handleDragEnded(double start, double end, const DateAt &dateAt)
{
    // The band goes first, so it also disappears when the drag turns out to be a click or has no
    // dates.
    if (m_dragSelection) {
        m_dragSelection.reset();
        Q_EMIT dragSelectionChanged();
    }
    // Fractions carry rounding: 0.27 − 0.25 is a hair above 0.02 and still a click.
    if (!(std::abs(start - end) > kDragThreshold + 1e-12) || !dateAt)
        return;
    const std::optional<QDateTime> first = dateAt(start);
    const std::optional<QDateTime> second = dateAt(end);
    if (!first || !second)
        return;
    // Taken before the zoom fields change, as the starting point of the animation.
    const std::optional<DateSpan> from = shownDomain();
    // A drag to the left delivers the later date first, so the two are put in order here.
    m_zoomStart = std::min(*first, *second);
    m_zoomEnd = std::max(*first, *second);
    animate(from, kZoomMilliseconds);
}

// Blends both ends linearly in milliseconds; the easing is already contained in m_progress. At
// progress 0.25, an end moving from 0 to 100 stands at 25. The target is computed anew on each
// call, so a change of the stores during the animation is followed.
std::optional<StorageChartsModel::DateSpan> StorageChartsModel::shownDomain() const
{
    const std::optional<DateSpan> target = xDomain();
    if (!target || !m_animatedFrom || m_progress >= 1)
        return target;
    const auto mix = [this](const QDateTime &a, const QDateTime &b) {
        return fromMsecs(double(msecs(a)) + (double(msecs(b)) - double(msecs(a))) * m_progress);
    };
    return DateSpan { mix(m_animatedFrom->lower, target->lower), mix(m_animatedFrom->upper, target->upper) };
}

bool StorageChartsModel::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void StorageChartsModel::setZoom(const QDateTime &lower, const QDateTime &upper)
{
    m_zoomStart = lower;
    m_zoomEnd = upper;
    Q_EMIT changed();
}

// Expects the zoom fields to hold the new state already, and `from` the span shown before. Without
// a span on either side, or with no difference between them, the charts jump straight to the
// target.
void StorageChartsModel::animate(const std::optional<DateSpan> &from, int milliseconds)
{
    stopAnimation();
    if (from && xDomain() && from != xDomain()) {
        // Start span and progress must be in place before start(), which can report a value while
        // it is still running.
        m_animatedFrom = from;
        m_progress = 0;
        m_animation->setDuration(milliseconds);
        m_animation->start();
    }
    // Sent in both cases, since the zoom itself has changed even if nothing animates.
    Q_EMIT changed();
}

void StorageChartsModel::stopAnimation()
{
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->stop();
    // Stopping before the end does not emit finished(), so the state its handler would clear is
    // cleared here.
    m_animatedFrom.reset();
    m_progress = 1;
}

std::optional<StorageChartsModel::DateSpan> StorageChartsModel::xDomain() const
{
    return xDomain(m_history.snapshots(), m_range, m_zoomStart, m_zoomEnd, now(), calendar());
}

QList<HistorySnapshot> StorageChartsModel::filteredSnapshots() const
{
    // Filters by the target domain, not the animated one, so the scales and the cursor use the
    // final window from the start of a zoom.
    return filtered(m_history.snapshots(), xDomain());
}

std::optional<HistorySnapshot> StorageChartsModel::nearestSnapshot(const QDateTime &date) const
{
    return nearest(filteredSnapshots(), date);
}

std::optional<HistorySnapshot> StorageChartsModel::cursorSnapshot() const
{
    if (!m_hoverDate)
        return std::nullopt;
    // Only snapshots inside the window are candidates; a hover date beyond them snaps to the
    // closest one at the edge.
    return nearestSnapshot(*m_hoverDate);
}

double StorageChartsModel::nvmeScale() const
{
    return nvmeScale(filteredSnapshots());
}

StorageChartsModel::SavedScale StorageChartsModel::savedScale() const
{
    return savedScale(filteredSnapshots());
}

StorageChartsModel::TransferTotals StorageChartsModel::dailyTotals(TransferDirection direction) const
{
    // The clock is read once so that both store queries cover the same period. If the calendar
    // gives no start date, the period shrinks to a single instant.
    const QDateTime to = now();
    const QDateTime since = ChartTimeRanges::daysBefore(to, kTransferDays, calendar()).value_or(to);
    return transferTotals(
        m_transfers.dailyTotals(direction, since, to), m_transfers.activeServices(direction, since, to));
}

StorageChartsModel::TopDirectories StorageChartsModel::topDirectories() const
{
    return topDirectories(m_history.latest());
}

QString StorageChartsModel::headerCaption() const
{
    return StorageChartTexts::headerCaption(m_history.lastRefresh(), m_history.snapshots().size(), now());
}

QString StorageChartsModel::freeSpaceCaption() const
{
    QString caption = u"Hourly snapshot, decimal GB. Internal on the left axis, NVMe on the right."_s;
    if (m_zoomStart)
        caption += u" · drag-zoomed (double-click to reset)"_s;
    return caption;
}

// A complete zoom wins, even with an empty history. Otherwise the window comes from the range and
// the snapshots, and there is none without snapshots.
std::optional<StorageChartsModel::DateSpan> StorageChartsModel::xDomain(const QList<HistorySnapshot> &snapshots,
    ChartTimeRange range,
    const std::optional<QDateTime> &zoomStart,
    const std::optional<QDateTime> &zoomEnd,
    const QDateTime &now,
    const ChartCalendar &calendar)
{
    if (zoomStart && zoomEnd)
        return DateSpan { std::min(*zoomStart, *zoomEnd), std::max(*zoomStart, *zoomEnd) };
    if (snapshots.isEmpty())
        return std::nullopt;
    const QDateTime &first = snapshots.front().ts;
    const QDateTime &last = snapshots.back().ts;
    const std::optional<QDateTime> start = ChartTimeRanges::startDate(range, now, calendar);
    // The start is never earlier than the first snapshot: a 30-day range over 5 days of history
    // begins at that snapshot. A range without a start date covers everything. The end is now, or
    // the last snapshot if that is later.
    return DateSpan { start ? std::max(*start, first) : first, std::max(now, last) };
}

QList<HistorySnapshot> StorageChartsModel::filtered(
    const QList<HistorySnapshot> &snapshots, const std::optional<DateSpan> &domain)
{
    if (!domain)
        return snapshots;
    QList<HistorySnapshot> inside;
    for (const HistorySnapshot &snapshot : snapshots) {
        // Both ends are inclusive, so a snapshot exactly on a zoom edge stays in.
        if (snapshot.ts >= domain->lower && snapshot.ts <= domain->upper)
            inside.append(snapshot);
    }
    return inside;
}

std::optional<HistorySnapshot> StorageChartsModel::nearest(const QList<HistorySnapshot> &filtered, const QDateTime &date)
{
    if (filtered.isEmpty())
        return std::nullopt;
    const HistorySnapshot *best = &filtered.front();
    qint64 bestDistance = std::abs(best->ts.msecsTo(date));
    for (const HistorySnapshot &snapshot : filtered) {
        const qint64 distance = std::abs(snapshot.ts.msecsTo(date));
        // The strict comparison lets the first of two equally near snapshots win: for 10:30
        // between 10:00 and 11:00, that is 10:00.
        if (distance < bestDistance) {
            best = &snapshot;
            bestDistance = distance;
        }
    }
    return *best;
}

double StorageChartsModel::nvmeScale(const QList<HistorySnapshot> &filtered)
{
    // Both maxima start at 1, which rules out a division by zero for empty input or empty drives.
    qint64 maxInternal = 1;
    qint64 maxNvme = 1;
    for (const HistorySnapshot &snapshot : filtered) {
        maxInternal = std::max(maxInternal, snapshot.internalFreeGB);
        maxNvme = std::max(maxNvme, snapshot.nvmeFreeGB);
    }
    // Multiplying an NVMe figure by this ratio brings it onto the internal scale: with maxima of
    // 500 and 2,000 the ratio is 0.25, and 2,000 maps to 500.
    return double(maxInternal) / double(maxNvme);
}

StorageChartsModel::SavedScale StorageChartsModel::savedScale(const QList<HistorySnapshot> &filtered)
{
    double top = 0;
    double bottom = 0;
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        const double value = double(filtered.at(i).cumulativeSavedBytes);
        // The first value seeds both extremes; starting from 0 would pin the bottom to 0 for
        // positive data.
        top = i == 0 ? value : std::max(top, value);
        bottom = i == 0 ? value : std::min(bottom, value);
    }
    SavedScale scale;
    // The largest value decides the unit for the whole axis, so smaller points in the same window
    // share it.
    scale.inGB = top >= 1e9;
    scale.unit = scale.inGB ? u"GB saved"_s : u"MB saved"_s;
    scale.divisor = scale.inGB ? 1e9 : 1e6;
    const double t = top / scale.divisor;
    const double b = bottom / scale.divisor;
    // Nothing noticeable saved: a fixed 0 to 1 axis avoids an empty one.
    if (t < 0.0001) {
        scale.lower = 0;
        scale.upper = 1;
    } else if (t - b < 0.0001) {
        // A flat line has no spread to pad, so the axis opens 5 % either side of it: 2 gives 1.9
        // to 2.1.
        scale.lower = std::max(0.0, 0.95 * t);
        scale.upper = 1.05 * t;
    } else {
        // A tenth of the spread is added at each end, but never below zero: 4 to 6 becomes 3.8 to
        // 6.2.
        const double pad = 0.1 * (t - b);
        scale.lower = std::max(0.0, b - pad);
        scale.upper = t + pad;
    }
    return scale;
}

StorageChartsModel::TransferTotals StorageChartsModel::transferTotals(
    QList<DailyServiceTotals> days, QList<TransferService> services)
{
    TransferTotals totals;
    totals.days = std::move(days);
    totals.services = std::move(services);
    qint64 largest = 0;
    for (const DailyServiceTotals &day : std::as_const(totals.days)) {
        qint64 sum = 0;
        // Each day is summed over its services, with the sum held at the largest qint64 instead of
        // overflowing.
        for (const auto &[service, bytes] : day.totals)
            sum = bytes > 0 && sum > std::numeric_limits<qint64>::max() - bytes ? std::numeric_limits<qint64>::max()
                                                                               : sum + bytes;
        largest = std::max(largest, sum);
    }
    // The unit follows the largest day's sum, not a single service: two services with 600 MB each
    // on one day already give GB.
    totals.inGB = largest >= 1'000'000'000;
    totals.unit = totals.inGB ? u"GB"_s : u"MB"_s;
    totals.divisor = totals.inGB ? 1e9 : 1e6;
    return totals;
}

StorageChartsModel::TopDirectories StorageChartsModel::topDirectories(const std::optional<HistorySnapshot> &latest)
{
    TopDirectories top;
    if (latest) {
        for (auto it = latest->dirsMB.cbegin(); it != latest->dirsMB.cend(); ++it)
            top.entries.append({ it.key(), it.value() });
    }
    // Largest first; the stable sort leaves equal sizes in the order dirsMB yields them. Sorting
    // has to come before the cut below, or large folders could be lost.
    std::stable_sort(top.entries.begin(), top.entries.end(), [](const auto &a, const auto &b) {
        return a.second > b.second;
    });
    if (top.entries.size() > kTopDirectoryCount)
        top.entries.resize(kTopDirectoryCount);
    const double largest = top.entries.isEmpty() ? 0 : double(top.entries.front().second);
    // The floor of 1 lets bar lengths be divided by the scale even with no entries or only zero
    // sizes.
    top.scale = largest < 1 ? 1 : largest;
    return top;
}
