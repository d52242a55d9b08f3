#include "CleanupRules/CleanupCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/ReferenceDate.h"
#include "CleanupRules/RulesArray.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kRulesFileIssue = u"Couldn't update the rules file."_s;
const QString kBackupSuffix = u".pre-dcr.bak"_s;

// The jobs the hourly scan gives way to, so it does not compete with them for the disk.
constexpr JobKind kBusyKinds[] = {
    JobKind::FreeUpSpace, JobKind::DriveTransfer, JobKind::FileMoves, JobKind::CloudTransfers, JobKind::AppsRelocator
};

QString key(const char16_t *name)
{
    return QString::fromUtf16(name);
}

// A stored flag; any other type counts as absent.
bool storedBool(const char16_t *name)
{
    const QVariant value = UserDefaults::shared().value(key(name));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<double> storedNumber(const char16_t *name)
{
    const QVariant value = UserDefaults::shared().value(key(name));
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

QString plural(qsizetype count, const QString &singular)
{
    return QString::number(count) + u' ' + singular + (count == 1 ? QString() : u"s"_s);
}

QString home()
{
    return qEnvironmentVariable("HOME", QDir::homePath());
}

} // namespace

CleanupCoordinator &CleanupCoordinator::shared()
{
    // Never destroyed: its timer lives as long as the process.
    static CleanupCoordinator *instance = new CleanupCoordinator();
    return *instance;
}

QString CleanupCoordinator::configPath()
{
    return home() + u"/.velmora/velmora.conf"_s;
}

CleanupCoordinator::CleanupCoordinator()
    : CleanupCoordinator(Options {})
{
}

CleanupCoordinator::CleanupCoordinator(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_store(m_options.store ? m_options.store : &GeneratedRulesStore::shared())
    , m_timer(new QTimer(this))
{
    m_isPaused = storedBool(kScanPausedKey);
    if (const std::optional<double> stored = storedNumber(kLastScanAtKey); stored && *stored > 0)
        m_lastScanDate = ReferenceDate::fromSeconds(*stored);
    // Qt timers fire in nested event loops too, so a menu held open does not hold the scan.
    m_timer->setInterval(kTickInterval);
    connect(m_timer, &QTimer::timeout, this, [guard = QPointer(this)] {
        if (guard)
            guard->timerTick();
    });
    m_timer->start();
}

CleanupCoordinator::~CleanupCoordinator() = default;

bool CleanupCoordinator::isRunning() const
{
    return m_isRunning;
}

QString CleanupCoordinator::reviewSummary() const
{
    return m_reviewSummary;
}

std::optional<QDateTime> CleanupCoordinator::lastScanDate() const
{
    return m_lastScanDate;
}

std::optional<QDateTime> CleanupCoordinator::lastRun() const
{
    return m_lastRun;
}

bool CleanupCoordinator::isPaused() const
{
    return m_isPaused;
}

void CleanupCoordinator::setPaused(bool paused)
{
    UserDefaults::shared().setValue(key(kScanPausedKey), paused);
    if (m_isPaused != paused) {
        m_isPaused = paused;
        emit isPausedChanged(paused);
    }
    if (!paused)
        runIfDue(false, kRunInterval);
}

GeneratedRulesStore &CleanupCoordinator::store() const
{
    return *m_store;
}

void CleanupCoordinator::runIfDue(bool force, double minimumInterval)
{
    if (!force && m_lastRun && double(m_lastRun->msecsTo(now())) / 1000.0 < minimumInterval)
        return;
    run();
}

void CleanupCoordinator::timerTick()
{
    if (m_isPaused)
        return;
    const std::set<JobKind> &running = jobs().runningKinds();
    for (const JobKind kind : kBusyKinds) {
        if (running.contains(kind))
            return;
    }
    runIfDue(false, kRunInterval);
}

void CleanupCoordinator::run()
{
    if (m_isRunning)
        return;
    setRunning(true);
    jobs().insertRunningKind(JobKind::CleanupDiscovery);
    migrateLegacyRulesOnce();
    QFuture<QList<CleanupSource>> discovery =
        m_options.discover ? m_options.discover() : CleanupDiscovery::discoverSources();
    // Whatever the future holds, the run goes on to its end: an empty list at worst, for work
    // that failed or was cancelled too.
    const auto proceed = [this](QFuture<QList<CleanupSource>> done) {
        QList<CleanupSource> sources;
        try {
            if (!done.isCanceled() && done.resultCount() > 0)
                sources = done.result();
        } catch (...) {
        }
        continueRun(sources);
    };
    // Discovery already over goes on at once, as the callers expect of ready sources; nothing is
    // attached to it then, so its worker has nothing to run a second time.
    if (discovery.isFinished())
        proceed(discovery);
    else
        thenWhileAlive(discovery, this, proceed);
}

void CleanupCoordinator::continueRun(const QList<CleanupSource> &sources)
{
    const CleanupDiscovery::Context context = [this] {
        CleanupDiscovery::Context current = CleanupDiscovery::Context::current();
        current.clock = [this] {
            return now();
        };
        return current;
    }();
    RulesArray array(configPath(), context.home);
    array.load();
    QSet<QString> existing;
    if (!array.lastError()) {
        for (const RuleRow &row : array.rows())
            existing.insert(row.source);
    }
    QList<GeneratedRule> kept;
    for (const CleanupSource &source : sources) {
        const auto [tier, reason] = CleanupDiscovery::classify(source, context);
        if (std::optional<GeneratedRule> rule =
                CleanupDiscovery::makeRule(source, tier, reason, existing, proposeOnly(), context))
            kept << std::move(*rule);
    }
    m_store->merge(kept);
    writeRules(array);
    const qsizetype autoCount = std::count_if(sources.begin(), sources.end(), [](const CleanupSource &source) {
        return source.category == CleanupCategory::AppCache;
    });
    updateSummary(autoCount);
    const qsizetype active = m_store->activeRules().size();
    const qsizetype proposed = m_store->proposedRules().size();
    jobs().recordRun(JobKind::CleanupDiscovery,
        JobOutcome::Ok,
        u"Reviewed "_s + plural(sources.size(), u"cleanup source"_s) + u" \u00b7 "_s + QString::number(active)
            + u" auto \u00b7 "_s + QString::number(proposed) + u" to review"_s,
        kept.size(),
        0);
    finishRun(sources);
}

bool CleanupCoordinator::writeRulesFile()
{
    RulesArray array(configPath(), home());
    array.load();
    return writeRules(array);
}

bool CleanupCoordinator::writeRules(RulesArray &array)
{
    QList<RuleRow> rows;
    for (const RuleSpec &spec : m_store->activeSpecs())
        rows << RuleRow { QUuid::createUuid(), spec.action, spec.source, spec.dest, spec.ageDays, spec.extras };
    if (array.writeAutoRules(rows))
        return true;
    jobs().recordIssue(JobKind::CleanupDiscovery, kRulesFileIssue, array.configURL());
    return false;
}

void CleanupCoordinator::updateSummary(qsizetype autoCount)
{
    const QList<GeneratedRule> proposed = m_store->proposedRules();
    qint64 total = 0;
    for (const GeneratedRule &rule : proposed)
        total += rule.bytes;
    QString summary;
    if (!proposed.isEmpty())
        summary = u"Found "_s + plural(proposed.size(), u"cleanup suggestion"_s) + u" that could free about "_s
            + Formatters::sharedByteCountFormatter().string(total) + u". Review and approve the ones you want."_s;
    else if (autoCount == 0)
        summary = u"Your Mac is in good shape — nothing to clean up right now."_s;
    else
        summary = u"Keeping "_s + plural(autoCount, u"app cache"_s)
            + u" tidy automatically. Nothing needs your attention right now."_s;
    m_reviewSummary = summary;
    emit reviewSummaryChanged(summary);
}

void CleanupCoordinator::finishRun(const QList<CleanupSource> &sources)
{
    const QDateTime end = now();
    m_lastRun = end;
    m_lastScanDate = end;
    UserDefaults::shared().setValue(key(kLastScanAtKey), ReferenceDate::seconds(end));
    jobs().removeRunningKind(JobKind::CleanupDiscovery);
    setRunning(false);
    emit lastScanDateChanged();
    emit runFinished(sources);
}

void CleanupCoordinator::migrateLegacyRulesOnce()
{
    if (storedBool(kMigratedKey))
        return;
    RulesArray array(configPath(), home());
    array.load();
    if (!array.lastError()) {
        const QStringList suffixes = CleanupDiscovery::legacyRuleSuffixes();
        QList<RuleRow> kept;
        for (const RuleRow &row : array.rows()) {
            const bool legacy = std::any_of(suffixes.begin(), suffixes.end(), [&row](const QString &suffix) {
                return row.source.endsWith(suffix);
            });
            if (!legacy)
                kept << row;
        }
        if (kept.size() < array.rows().size()) {
            // Made once: a later migration never replaces the user's original rules. A link
            // planted there counts as a backup too, so nothing is written through it.
            const QString backup = array.configURL() + kBackupSuffix;
            const QFileInfo backupInfo(backup);
            if (!backupInfo.exists() && !backupInfo.isSymLink())
                QFile::copy(array.configURL(), backup);
            array.setRows(kept);
            (void)array.save();
            m_store->reset();
        }
    }
    UserDefaults::shared().setValue(key(kMigratedKey), true);
}

void CleanupCoordinator::setRunning(bool running)
{
    m_isRunning = running;
    emit isRunningChanged(running);
}

QDateTime CleanupCoordinator::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

bool CleanupCoordinator::proposeOnly() const
{
    return m_options.proposeOnly ? m_options.proposeOnly() : storedBool(kProposeOnlyKey);
}

BackgroundJobsStore &CleanupCoordinator::jobs() const
{
    return m_options.jobs ? *m_options.jobs : BackgroundJobsStore::shared();
}
