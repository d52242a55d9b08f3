/*
 * Runs the installation check row by row and turns the results into the summary text, colour and
 * symbol. runAll walks the rows through sweepFrom, which marks a row as checking, asks runCheck
 * for its status, stores it and moves to the next row from inside the completion. Most checks
 * answer at once from the injected Sources, the status model or the move records; the two audit
 * rows wait for a self-heal audit whose report is kept in m_auditReport. The running flag is
 * shared with the repairs, and each change to the rows, the flag or the last run time emits its
 * signal.
 */
#include "Space/VerifyConfigurationModel.h"

#include <utility>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include <QFile>
#include <QJsonDocument>

#include "Foundation/LoginItem.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/StateFolder.h"
#include "Service/StatusModel.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// The generated rules' file: after a set-up that proposed nothing it holds an empty list,
// which is as valid as a long one. Only a file that is missing or does not read as a list
// leaves the service without its rules.
bool rulesFileReadable()
{
    QFile file(stateURL(u"generated-rules.json"_s));
    // Malformed or empty text parses to a null document, for which isArray is false, so a
    // zero-length file fails while one holding [] passes. A top-level object fails too.
    return file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).isArray();
}

// The noun comes without a leading space, since one is added here: 1 and "item" give "1 item",
// while 0 gives "0 items".
QString verifyPlural(int count, const QString &noun)
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : u"s"_s);
}

} // namespace

// Each lambda looks its singleton up when called, so building the Sources touches none of them.
// Tests can replace single entries without changing the checks.
VerifyConfigurationModel::Sources VerifyConfigurationModel::sharedSources()
{
    Sources sources;
    sources.runAudit = [](std::function<void(const SelfHealAudit::Report &)> done) {
        SelfHealAudit::shared().run(std::move(done));
    };
    sources.fetcherLastError = [] { return ManifestFetcherV2::shared().lastError(); };
    sources.manifestVersion = []() -> std::optional<QString> {
        const auto &manifest = ManifestFetcherV2::shared().manifest();
        if (!manifest)
            return std::nullopt;
        return manifest->version;
    };
    sources.lastChecked = [] { return ManifestFetcherV2::shared().lastChecked(); };
    sources.updateAvailable = [] { return ManifestFetcherV2::shared().updateAvailable(); };
    sources.fetchManifest = [](std::function<void()> done) {
        thenWhileAlive(
            ManifestFetcherV2::shared().fetch(), &ManifestFetcherV2::shared(), [done = std::move(done)] { done(); });
    };
    sources.loginItemEnabled = [] { return LoginItem::shared().isEnabled(); };
    sources.recoverPendingManifests = [](std::function<void(int)> done) {
        AppRelocatorEngine::shared().recoverPendingManifests(std::move(done));
    };
    return sources;
}

VerifyConfigurationModel &VerifyConfigurationModel::shared()
{
    // Kept for the life of the process: the window's rows and summary survive its closing.
    static auto *model = new VerifyConfigurationModel;
    return *model;
}

// Rows start as Pending because initialChecks leaves the status at its default, so before a first
// sweep the counts are all zero and the summary reads "Ready to scan."
VerifyConfigurationModel::VerifyConfigurationModel(Sources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_checks(initialChecks())
{
}

VerifyConfigurationModel::~VerifyConfigurationModel() = default;

// The status model is not owned. It is held in a QPointer, which turns null when the object is
// destroyed, so the checks test it before reading it.
StatusModel *VerifyConfigurationModel::statusModel() const
{
    return m_statusModel.data();
}

void VerifyConfigurationModel::setStatusModel(StatusModel *model)
{
    m_statusModel = model;
}

// The ids are keys, not labels: runCheck and perform compare against these exact strings, so a
// renamed id would fall through to "Unknown check." The list order is also the order of the sweep
// and of fixAll.
QList<VerifyConfigurationModel::Check> VerifyConfigurationModel::initialChecks()
{
    const auto row = [](const char16_t *id, const char16_t *title, const char16_t *subtitle) {
        return Check { QString::fromUtf16(id), QString::fromUtf16(title), QString::fromUtf16(subtitle), {} };
    };
    return {
        row(u"updateProfile", u"Update profile", u"Latest version and supported version range"),
        row(u"appConfig", u"App configuration", u"Your rules, thresholds, and paired folders"),
        row(u"schedules", u"Daily schedules", u"Free-up time, snapshot thinning, watcher sweeps"),
        row(u"backgroundSvc", u"Background service", u"The helper that runs while Velmora is closed"),
        row(u"selfHealScripts", u"Self-healing scripts", u"Internal scripts deployed and current"),
        row(u"nvmeFolder", u"Velmora folder on NVMe", u"The folder Velmora creates on your external drive"),
        row(u"appRelocator", u"App relocator state", u"Move records, partial-move recovery, vendor-reinstall watch"),
        row(u"launchAtLogin", u"Launch at sign-in", u"Whether Velmora opens automatically when you sign in"),
    };
}

// Builds the button for an action id from a fixed table. An unlisted id comes back as its own
// title and non-destructive, so a new destructive action must be added to the table to carry its
// flag.
VerifyConfigurationModel::CheckAction VerifyConfigurationModel::action(const QString &id)
{
    static const QList<CheckAction> actions {
        { u"refresh"_s, u"Refresh"_s, false },
        { u"redeploy"_s, u"Redeploy"_s, false },
        { u"reapply"_s, u"Re-apply"_s, false },
        { u"repair"_s, u"Repair"_s, false },
        { u"recreate"_s, u"Re-create"_s, false },
        { u"resume"_s, u"Resume"_s, false },
        { u"discard"_s, u"Discard & clean"_s, true },
    };
    for (const CheckAction &candidate : actions) {
        if (candidate.id == id)
            return candidate;
    }
    return { id, id, false };
}

void VerifyConfigurationModel::runAll(std::function<void()> done)
{
    if (m_isRunning) {
        // The completion still runs when a sweep or fixAll already holds the flag, so a caller is
        // not left waiting, but it says nothing about that other run having ended.
        if (done)
            done();
        return;
    }
    setRunning(true);
    // A report left from before would be reused by sweepAudit, so it is cleared to make this sweep
    // audit afresh.
    m_auditReport.reset();
    sweepFrom(0, std::move(done));
}

// Handles one row and recurses from the completion, which keeps the checks strictly one after
// another even when one has to wait. An index equal to the row count ends the sweep.
void VerifyConfigurationModel::sweepFrom(int index, std::function<void()> done)
{
    if (index >= m_checks.size()) {
        // The flag, report and time are settled before the completion runs, so it sees the final
        // summary and may start another sweep.
        setRunning(false);
        m_auditReport.reset();
        setLastRunAt(QDateTime::currentDateTimeUtc());
        if (done)
            done();
        return;
    }
    setRowStatus(index, CheckStatus::checking());
    const QString id = m_checks.at(index).id;
    // The raw this holds because the checks that can wait go through sweepAudit, which drops its
    // completion once the model is gone. The lambda is mutable so that done can be moved on to the
    // next row.
    runCheck(id, [this, index, id, done = std::move(done)](const CheckStatus &status) mutable {
        // A row is found by its place; its identity cannot change under a sweep.
        if (index < m_checks.size() && m_checks.at(index).id == id)
            setRowStatus(index, status);
        sweepFrom(index + 1, std::move(done));
    });
}

// Picks the check by row id. Only backgroundSvc and selfHealScripts may finish later; the other
// ids call done before this method returns. An unknown id still gets an answer, as a sweep would
// otherwise stop there with the running flag set.
void VerifyConfigurationModel::runCheck(const QString &id, std::function<void(const CheckStatus &)> done)
{
    using Kind = SelfHealAudit::ProbeKind;
    if (id == u"updateProfile")
        return done(updateProfileStatus());
    if (id == u"appConfig")
        return done(appConfigStatus());
    if (id == u"schedules")
        return done(schedulesStatus());
    // The two audit rows read the same report and differ only in the probe kinds they count.
    if (id == u"backgroundSvc") {
        return evaluateAudit({ Kind::LaunchAgent, Kind::Liveness }, u"Service is running and responded recently."_s,
            u"Background service"_s, u"Repaired the background service"_s, std::move(done));
    }
    if (id == u"selfHealScripts") {
        return evaluateAudit({ Kind::DaemonScript, Kind::StateDirectory, Kind::LogFile },
            u"All internal scripts match the bundled copies."_s, u"Internal scripts"_s, u"Re-deployed internal scripts"_s,
            std::move(done));
    }
    if (id == u"nvmeFolder")
        return done(nvmeFolderStatus());
    if (id == u"appRelocator")
        return done(appRelocatorStatus());
    if (id == u"launchAtLogin") {
        // Both answers are Ok, because opening at sign-in is the user's choice and being off is no
        // fault.
        return done(m_sources.loginItemEnabled()
                ? CheckStatus::ok(u"Velmora will open when you sign in."_s)
                : CheckStatus::ok(u"Velmora won't open at sign-in. (Set in More → Setup & maintenance.)"_s));
    }
    done(CheckStatus::couldNotCheck(u"Unknown check."_s));
}

// Whole units are cut, not rounded: 5400 seconds give 5400 / 3600 = "1 hr ago". A time later than
// now gives a negative difference and reads "just now".
QString VerifyConfigurationModel::ageText(const QDateTime &from, const QDateTime &now)
{
    const qint64 seconds = from.secsTo(now);
    if (seconds < 60)
        return u"just now"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) + u" min ago"_s;
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u" hr ago"_s;
    return QString::number(seconds / 86400) + u" day(s) ago"_s;
}

VerifyConfigurationModel::CheckStatus VerifyConfigurationModel::updateProfileStatus() const
{
    // The last fetch error comes first, so a version held from an earlier fetch is not reported as
    // the latest while the server can't be reached.
    if (const auto error = m_sources.fetcherLastError())
        return CheckStatus::couldNotCheck(u"Couldn't reach the update server. "_s + *error);
    const auto version = m_sources.manifestVersion();
    if (!version)
        return CheckStatus::needsAttention(u"Haven't fetched the latest version info yet."_s, { action(u"refresh"_s) });
    if (m_sources.updateAvailable()) {
        // No action is attached, so fixAll skips this row: the update is installed from Settings.
        return CheckStatus::needsAttention(
            u"Update available: v"_s + *version + u". Open Settings → About to install."_s);
    }
    const auto checked = m_sources.lastChecked();
    const QString age = checked ? ageText(*checked, QDateTime::currentDateTimeUtc()) : u"just now"_s;
    return CheckStatus::ok(u"You're on the latest version (last checked "_s + age + u")."_s);
}

VerifyConfigurationModel::CheckStatus VerifyConfigurationModel::appConfigStatus() const
{
    // Zero rules pass only when the rules file itself reads as a list, which tells a set-up
    // without proposals from a lost file. The file is read only in that zero case; a positive
    // count is enough by itself.
    if (m_statusModel && m_statusModel->status()
        && (m_statusModel->status()->ruleCount > 0 || (m_statusModel->status()->ruleCount == 0 && rulesFileReadable()))) {
        const ServiceStatus &status = *m_statusModel->status();
        return CheckStatus::ok(QString::number(status.ruleCount) + u" rules and "_s
            + QString::number(status.appCachePathCount) + u" tracked apps are loaded."_s);
    }
    return CheckStatus::needsAttention(u"Rules file is empty or unreachable."_s, { action(u"redeploy"_s) });
}

VerifyConfigurationModel::CheckStatus VerifyConfigurationModel::schedulesStatus() const
{
    if (!m_statusModel || !m_statusModel->status()) {
        return CheckStatus::needsAttention(
            u"The background service hasn't reported its schedule yet."_s, { action(u"reapply"_s) });
    }
    const std::int64_t hour = m_statusModel->status()->autoRelocateHour;
    // Hours run from 0 to 23, so 0 reads "0:00" and passes, while 24 or -1 is reported with its
    // value and offers a re-apply.
    if (hour >= 0 && hour <= 23) {
        return CheckStatus::ok(
            u"Daily free-up runs at "_s + QString::number(hour) + u":00. Watcher sweeps every 10 minutes."_s);
    }
    return CheckStatus::needsAttention(
        u"Daily run hour ("_s + QString::number(hour) + u":00) is out of range."_s, { action(u"reapply"_s) });
}

VerifyConfigurationModel::CheckStatus VerifyConfigurationModel::nvmeFolderStatus() const
{
    if (!m_statusModel || !m_statusModel->status())
        return CheckStatus::needsAttention(u"Couldn't read the NVMe status. Try Remount NVMe."_s);
    const ServiceStatus &status = *m_statusModel->status();
    // The mount is tested before the marker, since the folder can't be judged on an absent drive.
    // This result has no action, so fixAll passes over it until the drive is back.
    if (!status.mounted)
        return CheckStatus::needsAttention(u"Your NVMe drive isn't mounted right now."_s);
    if (status.markerOk)
        return CheckStatus::ok(u"Velmora folder is in place and marked."_s);
    return CheckStatus::needsAttention(u"The Velmora folder on NVMe is missing or unmarked."_s, { action(u"recreate"_s) });
}

// Counts the stored move records. Any phase other than Done is unfinished, and one such record
// outweighs any number of finished ones: 1 unfinished and 5 finished still need attention.
VerifyConfigurationModel::CheckStatus VerifyConfigurationModel::appRelocatorStatus()
{
    int unfinished = 0;
    int finished = 0;
    for (const AppMoveManifest &record : AppManifestStore::shared().loadAll())
        ++(record.phase == AppMovePhase::Done ? finished : unfinished);
    if (unfinished > 0) {
        return CheckStatus::needsAttention(QString::number(unfinished)
                + u" move(s) didn't finish cleanly. Resume them, or discard and clean up the leftovers."_s,
            { action(u"resume"_s), action(u"discard"_s) });
    }
    if (finished > 0)
        return CheckStatus::ok(QString::number(finished) + u" app(s) safely relocated. Watcher is monitoring for reinstalls."_s);
    return CheckStatus::ok(u"No apps have been moved yet. Ready when you are."_s);
}

// Hands over the kept report if there is one, otherwise runs an audit and keeps its report. The
// second audit row of a sweep therefore answers from the first row's run.
void VerifyConfigurationModel::sweepAudit(std::function<void(const SelfHealAudit::Report &)> done)
{
    if (m_auditReport)
        return done(*m_auditReport);
    QPointer<VerifyConfigurationModel> self(this);
    // The audit may end after the model is destroyed. The QPointer catches that, and done is then
    // dropped uncalled because it leads back into the model.
    m_sources.runAudit([self, done = std::move(done)](const SelfHealAudit::Report &report) {
        if (!self)
            return;
        self->m_auditReport = report;
        done(report);
    });
}

void VerifyConfigurationModel::evaluateAudit(const QList<SelfHealAudit::ProbeKind> &kinds, const QString &healthy,
    const QString &label, const QString &repairedText, std::function<void(const CheckStatus &)> done)
{
    // The references are captured by copy, since the caller's temporary strings and list are gone
    // by the time a waiting audit answers.
    sweepAudit([=, done = std::move(done)](const SelfHealAudit::Report &report) {
        int failed = 0;
        int repaired = 0;
        for (const SelfHealAudit::ProbeResult &result : report.results) {
            if (!kinds.contains(result.kind))
                continue;
            if (result.status == SelfHealAudit::Status::Warned)
                ++failed;
            else if (result.status == SelfHealAudit::Status::Repaired)
                ++repaired;
        }
        // Warnings outrank repairs: 2 warned and 1 repaired among these kinds give "2 items need
        // attention", and the repair goes unmentioned. With neither, including when no result
        // matches the kinds, the row is healthy.
        if (failed > 0)
            return done(CheckStatus::needsAttention(
                label + u": "_s + verifyPlural(failed, u"item"_s) + u" need attention."_s, { action(u"repair"_s) }));
        if (repaired > 0)
            return done(CheckStatus::repaired(
                repairedText + u" ("_s + verifyPlural(repaired, u"auto-repair"_s) + u" applied)."_s));
        done(CheckStatus::ok(healthy));
    });
}

// Pending and Checking rows are left out, so the four counts can add up to less than the number of
// rows.
VerifyConfigurationModel::StatusCounts VerifyConfigurationModel::statusCounts() const
{
    StatusCounts counts;
    for (const Check &check : m_checks) {
        switch (check.status.kind) {
        case CheckStatus::Kind::Ok: ++counts.ok; break;
        case CheckStatus::Kind::Repaired: ++counts.repaired; break;
        case CheckStatus::Kind::NeedsAttention: ++counts.needsAttention; break;
        case CheckStatus::Kind::CouldNotCheck: ++counts.couldNotCheck; break;
        case CheckStatus::Kind::Pending:
        case CheckStatus::Kind::Checking: break;
        }
    }
    return counts;
}

// The worst state wins: attention, then repaired, then could not check. The running flag comes
// before all of them, as counts taken halfway through a sweep would mislead. summaryColor keeps
// the same order, so change both together.
QString VerifyConfigurationModel::summaryText() const
{
    const StatusCounts counts = statusCounts();
    if (m_isRunning)
        return u"Scanning your Velmora install…"_s;
    if (counts.needsAttention >= 1)
        return verifyPlural(counts.needsAttention, u"item"_s) + u" need attention."_s;
    if (counts.repaired >= 1)
        return u"Repaired "_s + verifyPlural(counts.repaired, u"item"_s) + u". Everything else looks good."_s;
    if (counts.couldNotCheck >= 1)
        return u"Couldn't check "_s + verifyPlural(counts.couldNotCheck, u"item"_s) + u". The rest are healthy."_s;
    return m_lastRunAt ? u"Everything looks healthy."_s : u"Ready to scan."_s;
}

VerifyConfigurationModel::Tint VerifyConfigurationModel::summaryColor() const
{
    const StatusCounts counts = statusCounts();
    if (m_isRunning)
        return Tint::Secondary;
    if (counts.needsAttention > 0)
        return Tint::Orange;
    if (counts.repaired > 0)
        return Tint::Blue;
    if (counts.couldNotCheck > 0)
        return Tint::Grey;
    return m_lastRunAt ? Tint::Green : Tint::Secondary;
}

// Only a row needing attention changes the badge after a run; repaired and unchecked rows show in
// the text and colour but keep the seal.
QString VerifyConfigurationModel::summarySymbol() const
{
    if (m_isRunning)
        return u"circle.dotted"_s;
    if (statusCounts().needsAttention > 0)
        return u"exclamationmark.triangle.fill"_s;
    return m_lastRunAt ? u"checkmark.seal.fill"_s : u"magnifyingglass"_s;
}

VerifyConfigurationModel::Tint VerifyConfigurationModel::tint(CheckStatus::Kind kind)
{
    switch (kind) {
    case CheckStatus::Kind::Ok: return Tint::Green;
    case CheckStatus::Kind::Repaired: return Tint::Blue;
    case CheckStatus::Kind::NeedsAttention: return Tint::Orange;
    case CheckStatus::Kind::CouldNotCheck: return Tint::Grey;
    case CheckStatus::Kind::Pending:
    case CheckStatus::Kind::Checking: break;
    }
    return Tint::Secondary;
}

// The index must be a valid row, as it isn't tested here. The signal goes out even when the status
// is unchanged.
void VerifyConfigurationModel::setRowStatus(int index, const CheckStatus &status)
{
    m_checks[index].status = status;
    Q_EMIT checksChanged();
}

// Returns -1 for an unknown id, which callers must test before indexing.
int VerifyConfigurationModel::rowIndex(const QString &id) const
{
    for (int i = 0; i < m_checks.size(); ++i) {
        if (m_checks.at(i).id == id)
            return i;
    }
    return -1;
}

void VerifyConfigurationModel::setRunning(bool running)
{
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void VerifyConfigurationModel::setLastRunAt(const QDateTime &at)
{
    m_lastRunAt = at;
    Q_EMIT lastRunAtChanged();
}
