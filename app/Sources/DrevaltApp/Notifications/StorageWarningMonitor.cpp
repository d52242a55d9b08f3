/*
 * A coarse timer calls pollTick(), which has the volume measured on a one-thread pool; the result
 * returns to evaluate() on the object's own thread. There classify() turns it into a state using
 * the limits in velmora.conf, and a state that differs from m_warnState leads to a notice, a job
 * issue and possibly a relocation run. m_isEvaluating keeps ticks from overlapping a measurement.
 * The state is saved in the defaults, and startMonitoring() restores it before the first check so
 * that a relaunch does not announce the same state again.
 */
#include "Notifications/StorageWarningMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/StrictUtf8.h"
#include "Foundation/NotificationDrain.h"
#include "Platform/Formatters.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Decimal gigabytes, not 2^30 bytes; the limits in velmora.conf are compared in this unit.
constexpr qint64 kGB = 1000000000;
constexpr auto kPollInterval = 30s;
constexpr double kRelocateTimeoutSeconds = 600;
// Characters of script output kept in the log line of a failed run.
constexpr int kOutputLimit = 200;

// What entering one state leads to: the notice's title, closing sentence and severity, whether
// relocation is tried, and the text of the job issue.
struct StateAction {
    QString title;
    QString suffix;
    QString severity;
    bool relocate;
    QString issue; // %1: the free text
};

StateAction actionFor(StorageWarningMonitor::WarnState state)
{
    using S = StorageWarningMonitor::WarnState;
    switch (state) {
    case S::Low:
        // Free Up Space is the popover's: the simple window offers Quillo on its Home tab.
        return { u"Storage running low — internal SSD"_s, u"Open Velmora to clean up or relocate data to NVMe."_s,
            u"warn"_s, false,
            UserDefaults::shared().advancedInterface()
                ? u"Your startup disk is running low on space (%1 free). Try Free Up Space, or move some files to "
                  "your fast drive to make room."_s
                : u"Your startup disk is running low on space (%1 free). Run Quillo on the Home tab, or move some "
                  "files to your fast drive to make room."_s };
    case S::Critical:
        return { u"Storage CRITICAL — internal SSD almost full"_s, u"Velmora is reclaiming space now."_s,
            u"critical"_s, true,
            u"Your startup disk is very low on space (%1 free). Velmora is moving files to your fast drive to make "
            "room."_s };
    case S::Emergency:
        return { u"STORAGE EMERGENCY — apps may fail"_s,
            u"macOS and apps need space to function. Auto-relocate is running; free more manually if needed."_s,
            u"emergency"_s, true,
            u"Your startup disk is critically low on space (%1 free). Velmora is freeing room now — close large "
            "apps if you can."_s };
    // Ok has no notice; evaluate() asks for an action only in the other states, and the empty one
    // below has relocate false.
    case S::Ok:
        break;
    }
    return {};
}

// A decimal integer with an optional sign that fits 64 bits; nothing else.
std::optional<qint64> parseInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign both end here.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range is the larger.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests for overflow before the multiplication, since signed overflow is undefined. With
        // value at -922337203685477580, a next digit of 8 still fits and gives exactly the
        // minimum, while 9 is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so 9223372036854775808 is accepted
        // only with a minus sign.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Strips from both ends any character found in the given set; text made up wholly of such
// characters becomes empty.
QString trimmed(const QString &text, const QString &characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Whole percent, rounded down: 12 GB free of 500 GB gives 2. A total below one byte gives 0
// instead of dividing by zero.
qint64 percentFree(const VolumeMeasurement &m)
{
    return m.totalBytes < 1 ? 0 : m.freeBytes * 100 / m.totalBytes;
}

QString bytesText(qint64 bytes)
{
    return Formatters::sharedByteCountFormatter().string(bytes);
}

} // namespace

StorageWarningMonitor::Options StorageWarningMonitor::Options::standard()
{
    Options o;
    o.velmoraFolder = QDir::homePath() + u"/.velmora"_s;
    o.drain = &NotificationDrain::shared();
    o.jobs = &BackgroundJobsStore::shared();
    o.defaults = &UserDefaults::shared();
    return o;
}

StorageWarningMonitor &StorageWarningMonitor::shared()
{
    // Held by pointer and never deleted, so its destructor does not run during static teardown at
    // exit.
    static StorageWarningMonitor *monitor = new StorageWarningMonitor(Options::standard());
    return *monitor;
}

StorageWarningMonitor::StorageWarningMonitor(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // One thread makes measurements run one after another, even when measureAndEvaluate() is
    // called repeatedly.
    m_pool.setMaxThreadCount(1);
}

StorageWarningMonitor::~StorageWarningMonitor()
{
    // Waits for a measurement still on the worker before the members are destroyed.
    m_pool.waitForDone();
}

// These words are also the saved form of the state: after a change to one, a value stored earlier
// no longer restores.
QString StorageWarningMonitor::rawValue(WarnState state)
{
    switch (state) {
    case WarnState::Ok:
        return u"ok"_s;
    case WarnState::Low:
        return u"low"_s;
    case WarnState::Critical:
        return u"critical"_s;
    case WarnState::Emergency:
        return u"emergency"_s;
    }
    return u"ok"_s;
}

// Compares with rawValue() so both directions share one spelling. The match is exact and
// case-sensitive; unknown text gives nothing, not Ok.
std::optional<StorageWarningMonitor::WarnState> StorageWarningMonitor::warnStateFromRaw(const QString &raw)
{
    for (const WarnState s : { WarnState::Ok, WarnState::Low, WarnState::Critical, WarnState::Emergency }) {
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}

void StorageWarningMonitor::log(const QString &message) const
{
    SystemLog::write(u"[StorageWarningMonitor] "_s + message);
}

StorageWarningMonitor::WarnState StorageWarningMonitor::warnState() const
{
    return m_warnState;
}

const std::optional<VolumeMeasurement> &StorageWarningMonitor::lastMeasurement() const
{
    return m_lastMeasurement;
}

bool StorageWarningMonitor::isEvaluating() const
{
    return m_isEvaluating;
}

int StorageWarningMonitor::relocationsRunning() const
{
    return m_relocationsRunning;
}

bool StorageWarningMonitor::isMonitoring() const
{
    return m_timer != nullptr;
}

// Starts from the defaults and lets recognised lines override them, the last one winning when a
// key repeats. LOW_SPACE_WARN_GB="60" gives 60, as quotes and blanks around the value are
// stripped. A blank before the equals sign stays in the key, which then matches nothing.
StorageWarningMonitor::StorageThresholds StorageWarningMonitor::parseThresholds(const QString &text)
{
    StorageThresholds t;
    for (const QByteArray &piece : NotificationPayload::splitLines(text.toUtf8())) {
        const QString line = trimmed(QString::fromUtf8(piece), u" \t"_s);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = trimmed(line.mid(equals + 1), u"\"' "_s);
        qint64 *field = nullptr;
        if (key == u"LOW_SPACE_WARN_GB"_s)
            field = &t.warnGB;
        else if (key == u"LOW_SPACE_CRITICAL_GB"_s)
            field = &t.criticalGB;
        else if (key == u"LOW_SPACE_EMERGENCY_GB"_s)
            field = &t.emergencyGB;
        if (field) {
            // A value that is not a plain integer leaves the field as it was.
            if (const auto number = parseInteger(value))
                *field = *number;
        } else if (key == u"ENABLE_AUTO_ACTIONS"_s) {
            // Unlike the numbers, an unrecognised value here is not ignored: it turns automatic
            // actions off.
            t.autoActions = value == u"1"_s || value.toLower() == u"true"_s;
        }
    }
    return t;
}

// Reads the file anew at each call, so an edit takes effect at the next check without a relaunch.
// A file that cannot be opened or is not valid UTF-8 gives the defaults, in which automatic
// actions are off.
StorageWarningMonitor::StorageThresholds StorageWarningMonitor::readThresholds() const
{
    QFile file(m_options.velmoraFolder + u"/velmora.conf"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QString> text = decodeStrictUtf8(file.readAll());
    if (!text)
        return {};
    return parseThresholds(*text);
}

StorageWarningMonitor::WarnState StorageWarningMonitor::classify(
    const VolumeMeasurement &m, const StorageThresholds &t)
{
    // A disk under 1 GB is counted as 1 GB.
    const StorageThresholds judged = effective(t, m.totalBytes < kGB ? 1 : m.totalBytes / kGB);
    const qint64 freeGB = m.freeBytes / kGB;
    // Goes from the worst state down, because space below the emergency limit is normally below
    // the others too. Free space is already cut to whole gigabytes and the limits are inclusive:
    // with a limit of 50, 50.9 GB free still counts as reached.
    if (freeGB <= judged.emergencyGB)
        return WarnState::Emergency;
    if (freeGB <= judged.criticalGB)
        return WarnState::Critical;
    if (freeGB <= judged.warnGB)
        return WarnState::Low;
    return WarnState::Ok;
}

// With the default 40, 15 and 5, a 1000 GB disk is judged by 100, 50 and 20, while a 256 GB disk,
// whose shares are 25, 12 and 5, keeps the defaults.
StorageWarningMonitor::StorageThresholds StorageWarningMonitor::effective(StorageThresholds t, qint64 totalGB)
{
    t.emergencyGB = std::max(t.emergencyGB, totalGB / 50);
    t.criticalGB = std::max(t.criticalGB, totalGB / 20);
    t.warnGB = std::max(t.warnGB, totalGB / 10);
    return t;
}

QString StorageWarningMonitor::spaceSummary(const VolumeMeasurement &m, const QString &suffix) const
{
    return u"Only %1 left of %2 (%3% free). %4"_s.arg(
        bytesText(m.freeBytes), bytesText(m.totalBytes), QString::number(percentFree(m)), suffix);
}

// The job status is updated at each measurement; notices, issues and relocation follow only a
// change of state. Any change to a state other than Ok counts, so easing from Critical to Low
// gives a notice as well.
void StorageWarningMonitor::evaluate(const VolumeMeasurement &measurement)
{
    m_lastMeasurement = measurement;
    const WarnState next = classify(measurement, readThresholds());
    const QString freeText = bytesText(measurement.freeBytes);
    const QString thread = QString::fromUtf16(kThreadID);
    if (m_options.jobs) {
        m_options.jobs->noteStatus(JobKind::StorageWatch, next == WarnState::Ok ? JobOutcome::Ok : JobOutcome::Partial,
            next == WarnState::Ok ? u"Checked free space — all good (%1 free)."_s.arg(freeText)
                                  : u"Free space is running low (%1 free)."_s.arg(freeText));
    }
    // Comes before the test for a change, so a notice left over while the state was already Ok is
    // withdrawn too.
    if (next == WarnState::Ok && m_options.drain)
        m_options.drain->dismiss(thread);
    if (next == m_warnState)
        return;
    log(u"transition %1 → %2 (free=%3, pct=%4%)"_s.arg(
        rawValue(m_warnState), rawValue(next), freeText, QString::number(percentFree(measurement))));
    if (next != WarnState::Ok) {
        const StateAction action = actionFor(next);
        if (m_options.drain) {
            NotificationPayload payload;
            payload.thread = thread;
            payload.severity = action.severity;
            m_options.drain->deliver(action.title, spaceSummary(measurement, action.suffix), payload);
        }
        // Tried on entering Critical and again on entering Emergency, not at each check while the
        // state lasts.
        if (action.relocate)
            triggerAutoRelocate();
        if (m_options.jobs)
            m_options.jobs->recordIssue(JobKind::StorageWatch, action.issue.arg(freeText));
    } else {
        if (m_options.drain)
            m_options.drain->dismiss(thread);
        if (m_options.jobs)
            m_options.jobs->clearIssues(JobKind::StorageWatch);
    }
    // Set last, since the comparison and the transition log above need the previous state.
    m_warnState = next;
    if (m_options.defaults)
        m_options.defaults->setValue(QString::fromUtf16(kStateKey), rawValue(m_warnState));
}

// Both conditions are looked up at the moment of the call. The pause is signalled by the existence
// of state/paused; its content is not read.
void StorageWarningMonitor::triggerAutoRelocate()
{
    if (!readThresholds().autoActions) {
        log(u"auto-relocate skipped — ENABLE_AUTO_ACTIONS=0"_s);
        return;
    }
    if (QFileInfo::exists(m_options.velmoraFolder + u"/state/paused"_s)) {
        log(u"auto-relocate skipped — manager is paused"_s);
        return;
    }
    runAutoRelocate();
}

// Starts the script without the checks of triggerAutoRelocate(). Runs are counted rather than
// flagged, because a change from Critical to Emergency can start a second one while the first is
// going.
void StorageWarningMonitor::runAutoRelocate()
{
    // runScript never blocks: the run proceeds on its own and reports back here.
    ++m_relocationsRunning;
    runScript(m_options.velmoraFolder + u"/velmora.sh"_s, { u"relocate-now"_s }, kRelocateTimeoutSeconds, {}, this,
        [this](const ProcessResult &result) {
            --m_relocationsRunning;
            if (result.status == 0)
                log(u"auto-relocate completed (exit 0)"_s);
            else
                log(u"auto-relocate exited code=%1: %2"_s.arg(QString::number(result.status), result.output.left(kOutputLimit)));
            // Sent for failed runs as well, after the count has gone down, so a listener reads the
            // updated relocationsRunning().
            Q_EMIT relocationFinished(result.status);
        });
}

void StorageWarningMonitor::startMonitoring()
{
    if (m_options.defaults) {
        const QVariant stored = m_options.defaults->value(QString::fromUtf16(kStateKey));
        // A missing or non-string value leaves m_warnState unchanged.
        const std::optional<WarnState> restored
            = stored.typeId() == QMetaType::QString ? warnStateFromRaw(stored.toString()) : std::nullopt;
        if (restored) {
            m_warnState = *restored;
            log(u"restored persisted warnState=%1 from UserDefaults"_s.arg(rawValue(m_warnState)));
        }
    }
    // The first check waits for the event loop, but the flag is set now so that a tick or a second
    // start does not add another.
    if (!m_isEvaluating) {
        m_isEvaluating = true;
        QTimer::singleShot(0, this, &StorageWarningMonitor::measureAndEvaluate);
    }
    // A repeated start replaces the timer, so two never tick side by side; deleting null does
    // nothing.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    m_timer->setInterval(TestHooks::scaled(std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval)));
    connect(m_timer, &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->pollTick();
    });
    m_timer->start();
    log(u"storage warning monitor started (30 s poll)"_s);
}

// Ends the polling but does not cancel a check already under way, whose result still reaches
// evaluate().
void StorageWarningMonitor::stopMonitoring()
{
    delete m_timer;
    // isMonitoring() reads this pointer, so it must be null once the timer is gone.
    m_timer = nullptr;
    if (m_options.defaults)
        m_options.defaults->setValue(QString::fromUtf16(kStateKey), rawValue(m_warnState));
    log(u"storage warning monitor stopped (warnState=%1 persisted)"_s.arg(rawValue(m_warnState)));
}

void StorageWarningMonitor::pollTick()
{
    // Drops the tick when the previous measurement is still out, so a slow volume does not build
    // up a queue.
    if (m_isEvaluating)
        return;
    m_isEvaluating = true;
    measureAndEvaluate();
}

void StorageWarningMonitor::measureAndEvaluate()
{
    m_isEvaluating = true;
    // The worker gets its own copy of the path and touches no member of this object.
    const QString path = m_options.measuredPath;
    thenWhileAlive(QtConcurrent::run(&m_pool, [path] { return VolumeMeasurement::measure(path); }),
        this,
        [this](const std::optional<VolumeMeasurement> &measurement) {
            // Cleared before evaluate() and checked(), so a listener can start the next check at
            // once. A failed measurement keeps the previous state and last measurement.
            m_isEvaluating = false;
            if (measurement)
                evaluate(*measurement);
            Q_EMIT checked();
        });
}
