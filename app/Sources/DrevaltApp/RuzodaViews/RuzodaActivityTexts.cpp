// The texts and conditions the activity window's cards show, from the window's state.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QLocale>

#include "Platform/Formatters.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/RuzodaActivityState.h"

using namespace Qt::StringLiterals;
using Kind = Ruzoda::ActivityEvent::Kind;

QString RuzodaActivityState::formatRate(double bytesPerSecond)
{
    // The negated comparison also catches NaN, so NaN, negative rates and fractions below 1 all
    // read "0 B/s". A rate of 1.5 passes and is cut to a whole byte by byteCount().
    if (!(bytesPerSecond >= 1))
        return u"0 B/s"_s;
    return byteCount(bytesPerSecond) + u"/s"_s;
}

QString RuzodaActivityState::byteCount(double bytes)
{
    // Whole bytes; a value past what a count holds stays the largest count.
    const double whole = std::trunc(bytes);
    // The limits are tested before the cast, because converting a double outside the range of
    // qint64 is undefined. The largest qint64 is about 9.22e18, so 1e19 becomes that maximum
    // instead of an arbitrary number.
    const qint64 count = whole >= 9.2e18 ? std::numeric_limits<qint64>::max() : whole <= -9.2e18 ? 0 : qint64(whole);
    // Nothing is a figure like the others ("0 bytes" under "200 bytes", beside "0 B/s"), not
    // the formatter's word for it.
    static const ByteCountFormatter figures = [] {
        // The flag is changed on a local copy, so other users of the shared formatter keep their
        // own wording. The copy is made once, on the first call.
        ByteCountFormatter formatter = Formatters::sharedByteCountFormatter();
        formatter.allowsNonnumericFormatting = false;
        return formatter;
    }();
    return figures.string(count);
}

// One unit and one digit count serve the whole axis, so its labels can be compared at a glance.
// The marks 0, 500, 1000 and 1500 have 1500 as their largest, which picks KB; 0.5 and 1.5 need one
// digit, and after trimming the labels read "0 KB", "0.5 KB", "1 KB" and "1.5 KB".
QStringList RuzodaActivityState::axisFigures(const QList<double> &marks, bool perSecond)
{
    static constexpr const char16_t *units[] = { u"bytes", u"KB", u"MB", u"GB", u"TB" };
    constexpr int kLargestUnit = 4;
    constexpr int kMostDigits = 3;
    double largest = 0;
    for (double mark : marks)
        largest = std::max(largest, std::fabs(mark));
    int unit = 0;
    double divisor = 1;
    // 999 stays in bytes and 1000 moves on to KB. The unit bound keeps the index inside the table,
    // so marks beyond 1000 TB just get a longer figure in TB.
    while (unit < kLargestUnit && largest >= divisor * 1000) {
        ++unit;
        divisor *= 1000;
    }
    // As few fraction digits as show every mark exactly.
    int digits = 0;
    // Marks in bytes skip the search and are rounded to whole figures.
    if (unit > 0) {
        const auto exact = [&](int d) {
            const double scale = std::pow(10.0, d);
            return std::all_of(marks.cbegin(), marks.cend(), [&](double mark) {
                const double scaled = mark / divisor * scale;
                // Decimal fractions are rarely exact in binary, so a scaled mark counts as whole
                // when it lies within a small tolerance. The tolerance grows with figures above 1,
                // as the rounding error of a double does.
                return std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled));
            });
        };
        // The search ends at three digits even if a mark still isn't exact: 1.23456 KB is then
        // written as 1.235.
        while (digits < kMostDigits && !exact(digits))
            ++digits;
    }
    // A fixed locale keeps the decimal separator a point whatever the user's system uses; the
    // trimming below looks for exactly that character.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QString suffix = u' ' + QString::fromUtf16(units[unit]) + (perSecond ? u"/s"_s : QString());
    QStringList texts;
    for (double mark : marks) {
        QString figure = locale.toString(mark / divisor, 'f', digits);
        // Trailing zeros of the fraction dropped, as the byte counts elsewhere read ("1 KB/s").
        if (digits > 0) {
            // With at least one fraction digit the figure has a point, which stops this loop:
            // "10.0" becomes "10." and then "10". Without the digits check above, a plain "100"
            // would be cut to "1".
            while (figure.endsWith(u'0'))
                figure.chop(1);
            if (figure.endsWith(u'.'))
                figure.chop(1);
        }
        texts.append(figure + suffix);
    }
    return texts;
}

QString RuzodaActivityState::timeText(const QDateTime &date) const
{
    // Times are shown in the time zone of the window's options, which need not be the zone the
    // date carries.
    return date.toTimeZone(m_options.timeZone).toString(u"HH:mm:ss"_s);
}

QString RuzodaActivityState::timeText(double referenceSeconds) const
{
    return timeText(Ruzoda::fromReferenceSeconds(referenceSeconds));
}

QString RuzodaActivityState::headerSubtitle() const
{
    return isLive() ? u"Live transfers with your connected devices"_s : u"History for the selected day"_s;
}

QString RuzodaActivityState::summaryTitle() const
{
    const std::optional<DeviceStatus> status = selectedStatus();
    return status ? status->name : u"All devices"_s;
}

QString RuzodaActivityState::summarySubtitle() const
{
    // A selected day takes precedence over the link state, so history shows its date even while
    // devices are connected.
    if (m_selectedDay) {
        const DateTimeFormatter &format =
            Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::None);
        // The conversion comes before formatting because the same instant can fall on different
        // dates in two time zones.
        return format.string(m_selectedDay->toTimeZone(m_options.timeZone));
    }
    const std::optional<DeviceStatus> status = selectedStatus();
    if (!status) {
        const qsizetype count = connectedStatuses().size();
        if (count == 0)
            return u"No device connected"_s;
        return QString::number(count) + u" device"_s + (count == 1 ? u""_s : u"s"_s) + u" connected"_s;
    }
    if (!status->connected)
        return u"Offline"_s;
    // The user's own pause is tested before the device's, so it is the one named when both hold.
    if (m_manager.userPaused())
        return u"Paused by you · link warm"_s;
    if (status->paused)
        return u"Paused on "_s + status->name + u" · link warm"_s;
    QString where = status->overLAN ? u"Local network"_s : u"Internet"_s;
    if (!status->ip.isEmpty())
        where += u" · "_s + status->ip;
    return where;
}

RuzodaActivityState::LightState RuzodaActivityState::light() const
{
    // History has no link to report, so it stays green whatever the devices are doing now.
    if (!isLive())
        return LightState::Green;
    const std::optional<DeviceStatus> status = selectedStatus();
    if (!status) {
        // With no single device selected, a pause set on one device doesn't change the light; the
        // user's own pause does.
        if (connectedStatuses().isEmpty())
            return LightState::Red;
        return m_manager.userPaused() ? LightState::Yellow : LightState::Green;
    }
    if (!status->connected)
        return LightState::Red;
    if (status->paused || m_manager.userPaused())
        return LightState::Yellow;
    return LightState::Green;
}

QList<RuzodaActivityState::Figure> RuzodaActivityState::lifetimeFigures() const
{
    const Summary s = summary();
    QList<Figure> figures { { u"Lifetime received"_s, byteCount(double(s.totalIn)) },
        { u"Lifetime sent"_s, byteCount(double(s.totalOut)) },
        { u"Scraps transferred"_s, QString::number(s.scrapsInWindow) },
        { u"Files transferred"_s, QString::number(s.filesInWindow) } };
    if (const std::optional<DeviceStatus> status = selectedStatus()) {
        // The age is measured against the current time, so it is left out for a past day. The
        // version below has no such limit and also appears in history.
        if (isLive() && status->lastBeat > 0)
            figures.append({ u"Last hello"_s, RuzodaCardTexts::ruzodaHandshakeText(status->lastBeat, now()) });
        if (!status->version.isEmpty())
            figures.append({ u"Version"_s, status->version });
    }
    return figures;
}

QString RuzodaActivityState::placeholderText() const
{
    return isLive() ? u"Waiting for traffic…"_s : u"No recorded traffic for this day."_s;
}

QString RuzodaActivityState::zoomHint() const
{
    return m_zoomDomain ? u"Zoomed — double-click to reset"_s : u"Pinch to zoom · drag to pan · double-click resets"_s;
}

QString RuzodaActivityState::throughputReadout() const
{
    // An empty text means that no sample is under the pointer.
    const std::optional<Sample> hovered = hoveredSample();
    if (!hovered)
        return {};
    return u"↓ "_s + formatRate(hovered->rateIn) + u" · ↑ "_s + formatRate(hovered->rateOut) + u" · "_s
        + timeText(hovered->date);
}

QString RuzodaActivityState::cumulativeTrailing() const
{
    // The points are running totals, so the last one alone gives the sum for the period. It may be
    // read only after the empty check, since last() needs an element.
    const QList<CumPoint> points = cumulativePoints();
    if (points.isEmpty())
        return {};
    return u"↓ "_s + byteCount(points.last().bytesIn) + u" · ↑ "_s + byteCount(points.last().bytesOut);
}

QString RuzodaActivityState::itemsTrailing() const
{
    qint64 scraps = 0;
    qint64 files = 0;
    for (const ItemBucket &bucket : itemBuckets()) {
        scraps += bucket.scraps;
        files += bucket.files;
    }
    return QString::number(scraps) + u" scraps · "_s + QString::number(files) + u" files"_s;
}

QString RuzodaActivityState::logCountText(const LogRows &rows) const
{
    if (rows.matching.isEmpty())
        return {};
    QString text = QString::number(rows.matching.size());
    // The second figure appears only when the list is cut short: 340 matches with 200 rows give
    // "340 · 200 shown", while 12 matches with 12 rows give "12".
    if (rows.shown.size() < rows.matching.size())
        text += u" · "_s + QString::number(rows.shown.size()) + u" shown"_s;
    return text;
}

QString RuzodaActivityState::logEmptyText(const LogRows &rows)
{
    // The query decides the wording, so a search in a log without events also reads "No matching
    // events."
    return rows.query.isEmpty() ? u"No activity yet. Transfers, connections, and pauses appear here."_s
                                : u"No matching events."_s;
}

bool RuzodaActivityState::showsDeviceLabel(const ActivityEvent &event) const
{
    // An event with a peer is labelled in each view. One without a peer needs a name, and is
    // labelled only while all devices are shown, where the selection doesn't tell whose it is.
    if (!event.peer.isEmpty())
        return true;
    return m_selectedDevice == kAll && !event.name.isEmpty();
}

QString RuzodaActivityState::kindSymbol(Kind kind)
{
    // Leaving out a default lets the compiler warn when a new kind has no case here. The return
    // after the switch serves values outside the enumerators.
    switch (kind) {
    case Kind::Received:
        return u"arrow.down.circle.fill"_s;
    case Kind::Sent:
        return u"arrow.up.circle.fill"_s;
    case Kind::Connected:
        return u"link.circle.fill"_s;
    case Kind::Disconnected:
        return u"link.badge.plus"_s;
    case Kind::Paused:
        return u"pause.circle.fill"_s;
    case Kind::Resumed:
        return u"play.circle.fill"_s;
    }
    return u"link.circle.fill"_s;
}

RuzodaActivityState::Tint RuzodaActivityState::kindTint(Kind kind)
{
    // Kinds share three tints, so colour alone doesn't tell them apart: Received and Resumed are
    // both blue, and kindSymbol() supplies the difference.
    switch (kind) {
    case Kind::Received:
    case Kind::Resumed:
        return Tint::Blue;
    case Kind::Sent:
    case Kind::Connected:
        return Tint::Green;
    case Kind::Disconnected:
    case Kind::Paused:
        return Tint::Orange;
    }
    return Tint::Blue;
}
