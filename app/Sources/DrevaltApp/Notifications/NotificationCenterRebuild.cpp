// The half of the notification centre that decides what is listed: one item per fact that
// needs the user, with a fixed identifier, wording, severity, symbol and action.

#include "Notifications/NotificationCenterStore.h"

#include "Assistant/IntelligenceSelection.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CollabSync/ConflictLogStore.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = NotifAction::Kind;

// The date given here is provisional: apply() replaces it with the time the identifier was first
// listed.
AppNotification item(const QString &id,
    NotifSeverity severity,
    NotifSource source,
    const QString &symbol,
    const QString &title,
    const QString &body,
    bool attention,
    std::optional<NotifAction> action,
    const QDateTime &now)
{
    return AppNotification { id, severity, source, symbol, title, body, now, attention, std::move(action) };
}

// Chooses the page that a job's notification opens. The kinds that only break have no page of
// their own here and end at the job insights; a new kind should be added to one of the groups on
// purpose.
Kind jobAction(JobKind kind)
{
    switch (kind) {
    case JobKind::FileMoves:
    case JobKind::DriveTransfer:
        return Kind::OpenTier;
    case JobKind::AppsRelocator:
        return Kind::OpenApps;
    case JobKind::CloudTransfers:
    case JobKind::OptimiseCloud:
        return Kind::OpenTransfers;
    case JobKind::UsageHistory:
    case JobKind::StorageWatch:
        return Kind::OpenCharts;
    case JobKind::AutoSync:
    case JobKind::FreeUpSpace:
    case JobKind::LocalSnapshots:
    case JobKind::TimeMachine:
    case JobKind::CleanupDiscovery:
    case JobKind::CollabSync:
        break;
    }
    return Kind::OpenJobInsights;
}

// Picks the most telling text available: the latest issue, else the summary of the last run, else
// a general sentence. collectItems() asks only for jobs that have issues or have failed, so the
// general sentence is left for a failure that recorded neither.
QString jobBody(const BackgroundJob &job)
{
    if (!job.issues.isEmpty()) {
        // Starts from the first issue and moves on only for a strictly later lastSeen, so on equal
        // times the earlier entry in the list wins. The pointer refers into job.issues, which is
        // not changed here.
        const BackgroundIssue *latest = &job.issues.first();
        for (const BackgroundIssue &issue : job.issues) {
            if (issue.lastSeen > latest->lastSeen)
                latest = &issue;
        }
        QString body = latest->message;
        if (latest->itemName)
            body += u" ("_s + *latest->itemName + u')';
        // A message "Copy failed" for the item "Photos" seen three times becomes "Copy failed
        // (Photos) ×3"; a single occurrence gets no count.
        if (latest->count >= 2)
            body += u" ×"_s + QString::number(latest->count);
        return body;
    }
    if (job.lastSummary)
        return *job.lastSummary;
    return u"This ran into a problem on its last run."_s;
}

// Turns a nudge's severity text into the list's own scale. Any text other than "success" or
// "warning" counts as information. Only a warning asks for attention, so other nudges are listed
// without making the centre open.
AppNotification nudgeItem(const Nudge &nudge, const QDateTime &now)
{
    NotifSeverity severity = NotifSeverity::Info;
    QString symbol = u"sparkles"_s;
    if (nudge.severity == u"success"_s) {
        severity = NotifSeverity::Success;
        symbol = u"checkmark.seal.fill"_s;
    } else if (nudge.severity == u"warning"_s) {
        severity = NotifSeverity::Warning;
        symbol = u"exclamationmark.triangle.fill"_s;
    }
    // A nudge's own icon replaces the one chosen by severity; a missing or empty one leaves that
    // choice in place.
    if (nudge.icon && !nudge.icon->isEmpty())
        symbol = *nudge.icon;
    return item(nudge.id, severity, NotifSource::Nudge, symbol, nudge.title, nudge.message,
        severity == NotifSeverity::Warning, NotifAction::parse(nudge.ctaAction), now);
}

QString plural(qint64 n, const QString &one, const QString &many)
{
    return n == 1 ? one : many;
}

} // namespace

// Collects every current item, leaves out those still dismissed and passes the rest to apply().
// One reading of the clock serves the whole pass, so filtering and dating agree. A dismissal that
// ends exactly now no longer hides its item. Expired entries are only ignored here;
// saveDismissed() removes them.
void NotificationCenterStore::rebuild()
{
    const QDateTime current = now();
    QList<AppNotification> kept;
    for (AppNotification &candidate : collectItems(current)) {
        const auto dismissed = m_dismissedUntil.find(candidate.id);
        if (dismissed == m_dismissedUntil.end() || dismissed->second <= current)
            kept << std::move(candidate);
    }
    apply(std::move(kept), current);
}

// Describes the present state from scratch and changes nothing in the store. Identifiers must stay
// the same from one rebuild to the next, since dismissal, snooze, seen marks and native
// notifications are all matched by them. The order of the blocks shows in the list: apply() sorts
// stably, so items of equal severity first listed in the same pass keep it.
QList<AppNotification> NotificationCenterStore::collectItems(const QDateTime &now) const
{
    QList<AppNotification> items;
    // Without a defaults store the model counts as wanted. The hint then still needs a system that
    // has the model and reports it as not enabled.
    const bool useModel = m_options.defaults ? useAppleIntelligence(*m_options.defaults) : true;
    if (useModel && m_inputs.systemHasOnDeviceModel && intelligenceAvailability() == IntelligenceAvailability::NotEnabled) {
        items << item(u"ai-not-enabled"_s, NotifSeverity::Info, NotifSource::Ai, u"apple.intelligence"_s,
            u"Apple Intelligence isn't turned on"_s,
            u"Quillo is using Velmora's built-in replies. Turn on Apple Intelligence for smarter, on-device answers."_s,
            false, NotifAction(Kind::OpenSettings), now);
    }
    if (!m_system.driveConnected) {
        items << item(u"drive-disconnected"_s, NotifSeverity::Critical, NotifSource::Drive,
            u"externaldrive.badge.xmark"_s, u"Your external drive isn't connected"_s,
            u"Reconnect it so Velmora can move apps and files and keep your relocated items available."_s, true,
            NotifAction(Kind::OpenTier), now);
    }
    if (!m_system.fullDiskAccessGranted) {
        items << item(u"fda-missing"_s, NotifSeverity::Warning, NotifSource::FullDiskAccess, u"lock.shield"_s,
            u"Full Disk Access needed"_s,
            u"Velmora needs Full Disk Access to see and move your files safely. Grant it in System Settings."_s, true,
            NotifAction(Kind::GrantFullDiskAccess), now);
    }
    if (m_system.automationPaused) {
        items << item(u"automation-paused"_s, NotifSeverity::Warning, NotifSource::Paused, u"pause.circle.fill"_s,
            u"Automatic actions are paused"_s,
            u"Scheduled tidy-ups and moves won't run until you resume. Your files are untouched."_s, true,
            NotifAction(Kind::Resume), now);
    }
    if (m_system.ruzodaProblem) {
        items << item(u"ruzoda-trouble"_s, NotifSeverity::Warning, NotifSource::Ruzoda,
            u"antenna.radiowaves.left.and.right.slash"_s, u"Ruzoda can't connect"_s, *m_system.ruzodaProblem, true,
            NotifAction(Kind::OpenRuzoda), now);
    }
    // Each input may be null, as after setInputs({}), and then its block adds nothing.
    if (m_inputs.updater) {
        if (const std::optional<QString> version = m_inputs.updater->readyToInstallVersion()) {
            items << item(u"update-ready"_s, NotifSeverity::Info, NotifSource::System, u"arrow.down.circle.fill"_s,
                u"Update downloaded"_s, u"Velmora "_s + *version + u" is ready. Restart to install it."_s, true,
                NotifAction(Kind::InstallUpdate), now);
        }
    }
    if (m_inputs.conflicts) {
        const int n = m_inputs.conflicts->unresolvedCount();
        // Any number of conflicts shares one item and one identifier, so a changed count alters
        // the title but does not make a new notification.
        if (n >= 1) {
            items << item(u"collab-conflicts"_s, NotifSeverity::Warning, NotifSource::CollabConflict,
                u"arrow.triangle.branch"_s,
                n == 1 ? u"A file changed on both Macs"_s : QString::number(n) + u" files changed on both Macs"_s,
                u"Both Macs edited the same file. The newer version was kept — review to keep a different one. "
                "Nothing was lost."_s,
                true, NotifAction(Kind::OpenCollabSync), now);
        }
    }
    if (m_options.jobs) {
        for (const BackgroundJob &job : m_options.jobs->allJobs()) {
            // A failed last run is critical even without issues; issues after a run that did not
            // fail are a warning. A job with neither is skipped.
            const bool failed = job.lastOutcome == JobOutcome::Failed;
            if (job.issues.isEmpty() && !failed)
                continue;
            // The identifier depends on the kind alone, so a job that goes from warning to failure
            // remains the same item and keeps its first date.
            items << item(u"job-"_s + rawValue(job.kind), failed ? NotifSeverity::Critical : NotifSeverity::Warning,
                NotifSource::BackgroundJob, symbolName(job.kind), title(job.kind) + u" needs a look"_s, jobBody(job),
                true, NotifAction(jobAction(job.kind)), now);
        }
    }
    if (m_inputs.rules) {
        const QList<qint64> proposed = m_inputs.rules->proposedRuleBytes();
        if (!proposed.isEmpty()) {
            // Adds up the proposals for the text: rules of 300 and 200 bytes are shown as 2 ways
            // that free 500 bytes in all.
            qint64 bytes = 0;
            for (const qint64 b : proposed)
                bytes += b;
            const qint64 n = proposed.size();
            items << item(u"cleanup-suggestions"_s, NotifSeverity::Info, NotifSource::Cleanup, u"wand.and.stars"_s,
                u"Cleanup suggestions ready for review"_s,
                u"Velmora found "_s + QString::number(n) + u" way"_s + plural(n, QString(), u"s"_s)
                    + u" to free about "_s + Formatters::sharedByteCountFormatter().string(bytes)
                    + u". Review the ones you want."_s,
                true, NotifAction(Kind::OpenAutoRules), now);
        }
    }
    if (m_inputs.simpleHome) {
        const int count = m_inputs.simpleHome->bigAppCount();
        if (count >= 1) {
            // This item does not ask for attention, so it is listed without making the centre open
            // or adding to the attention count.
            items << item(u"big-apps"_s, NotifSeverity::Info, NotifSource::BigApps, u"square.stack.3d.up.fill"_s,
                QString::number(count) + u" big app"_s + plural(count, QString(), u"s"_s) + u" could be moved"_s,
                u"Moving "_s + plural(count, u"it"_s, u"them"_s) + u" to your fast drive would free about "_s
                    + QString::number(m_inputs.simpleHome->bigAppGB()) + u" GB. They keep working from the drive."_s,
                false, NotifAction(Kind::OpenApps), now);
        }
    }
    // Nudges keep the identifiers they come with, which dismiss() hands back to the engagement
    // store.
    if (m_inputs.engagement) {
        for (const Nudge &nudge : m_inputs.engagement->activeNudges())
            items << nudgeItem(nudge, now);
    }
    return items;
}
