/*
 * Turns the current state of the Mac into ready sentences, one method per topic. Each method pulls
 * what it needs from the shared AssistantSources at the moment of the call, deals with the missing
 * or empty cases through early returns, and then joins fixed text with numbers. The job answers
 * share one path: recentJobs filters and sorts the records, title names them, and outcomePhrase or
 * statusPart words the result. The lists of jobs needing attention and of running kinds come from
 * the caller, as does the question text.
 */
#include "Assistant/BuiltInAnswers.h"

#include <algorithm>

#include "AppCatalogue/AppEntry.h"
#include "Assistant/AssistantServices.h"
#include "Assistant/BackgroundJobLines.h"
#include "Assistant/HomeTexts.h"
#include "Cloud/RemoteType.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

// The plural ending after a count: 0 reads as plural.
QString plural(qint64 count)
{
    return count == 1 ? QString() : u"s"_s;
}

bool driveReady(const ServiceStatus &status)
{
    // A mounted volume alone is not enough: without its marker the drive counts as not connected
    // in the answers that use this check.
    return status.mounted && status.markerOk;
}

bool hasDriveSizes(const ServiceStatus &status)
{
    // Callers dereference both sizes right after this check. A free size of 0 passes, as a full
    // drive is still worth reporting; a total of 0 counts as unknown.
    return status.nvmeFreeGb && status.nvmeTotalGb && *status.nvmeTotalGb > 0;
}

} // namespace

// Only a reference is kept, so the sources must outlive this object.
BuiltInAnswers::BuiltInAnswers(const AssistantSources &sources)
    : m_sources(sources)
{
}

QString BuiltInAnswers::outcomePhrase(const std::optional<JobOutcome> &outcome)
{
    // A job without an outcome is worded as one that has never run.
    if (!outcome)
        return u"hasn't run yet"_s;
    switch (*outcome) {
    case JobOutcome::Ok:
        return u"finished cleanly"_s;
    case JobOutcome::Partial:
        return u"finished, with a few items skipped"_s;
    case JobOutcome::Failed:
        return u"ran into a snag"_s;
    case JobOutcome::Skipped:
        return u"had nothing to do"_s;
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; this
    // line only catches a value outside the enumeration.
    return u"hasn't run yet"_s;
}

QString BuiltInAnswers::statusPart(const BackgroundJob &job)
{
    // An empty summary counts as none, so the text after a job's title is never a bare dash.
    // Callers put the title and a space in front.
    if (job.lastSummary && !job.lastSummary->isEmpty())
        return u"— "_s + *job.lastSummary;
    return outcomePhrase(job.lastOutcome);
}

bool BuiltInAnswers::ranMoreRecently(const BackgroundJob &first, const BackgroundJob &second)
{
    // Two jobs that never ran give false in both directions, which keeps this usable as a strict
    // ordering for sorting.
    if (!first.lastRunAt)
        return false;
    return !second.lastRunAt || *first.lastRunAt > *second.lastRunAt;
}

bool BuiltInAnswers::job(const BackgroundJob &job, QStringView question)
{
    const JobKind kind = job.kind;
    // The comparison is case sensitive: the title is lowered here, the question must already be.
    // Keywords also match inside longer words, so "clean" covers "cleaning" and "cleanup". One
    // keyword can fit two kinds: "move" fits both FileMoves and AppsRelocator.
    return question.contains(title(kind).toLower())
        || (question.contains(u"sync") && kind == JobKind::AutoSync)
        || (question.contains(u"clean") && kind == JobKind::FreeUpSpace)
        || ((question.contains(u"move") || question.contains(u"app"))
            && (kind == JobKind::FileMoves || kind == JobKind::AppsRelocator))
        || (question.contains(u"cloud") && (kind == JobKind::CloudTransfers || kind == JobKind::OptimiseCloud));
}

QList<BackgroundJob> BuiltInAnswers::recentJobs() const
{
    QList<BackgroundJob> jobs;
    for (const BackgroundJob &job : m_sources.jobs().allJobs()) {
        // Jobs without a run are dropped before sorting, so every job in the result has a date and
        // its relative time never reads "not yet".
        if (job.lastRunAt)
            jobs.append(job);
    }
    ActivitySummary::sortJobs(jobs);
    return jobs;
}

QString BuiltInAnswers::diskSpaceAnswer() const
{
    const std::optional<ServiceStatus> status = m_sources.status();
    if (!status)
        return u"I'm still reading your storage — give me a moment, then ask again."_s;
    QString text = u"Your Mac has about %1 GB free of %2 GB."_s.arg(status->internalFreeGb).arg(status->internalTotalGb);
    // Only the mount is checked here, not the marker, so the sizes of a mounted drive without its
    // marker are still told. driveAnswer asks for both.
    if (status->mounted && hasDriveSizes(*status))
        text += u" Your external drive has about %1 GB free of %2 GB."_s.arg(*status->nvmeFreeGb).arg(*status->nvmeTotalGb);
    const std::int64_t free = status->internalFreeGb;
    // Both limits are exclusive. With a warning limit of 40 and a critical limit of 15, 41 GB free
    // is good shape, 40 and 16 are tight, and 15 is very low.
    if (free > status->lowSpaceWarnGb)
        text += u" You're in good shape."_s;
    else if (free > status->lowSpaceCriticalGb)
        text += u" That's getting tight — a quick tidy-up would give you room."_s;
    else
        text += u" That's very low — a Quillo run would help right away."_s;
    return text;
}

QString BuiltInAnswers::healthAnswer(const QList<BackgroundJob> &attention) const
{
    const std::optional<ServiceStatus> status = m_sources.status();
    // Without a status the drive is unknown rather than absent, so the answer goes on to the job
    // records.
    if (status && !driveReady(*status))
        return u"Your fast drive isn't connected right now, so moves and transfers are paused until you plug it back in. "
               u"Everything already on it is safe. Aside from that, nothing needs your attention."_s;
    if (attention.isEmpty()) {
        if (status && status->paused)
            return u"Everything's healthy — no problems to report. Automatic actions are paused at the moment, so I'm "
                   u"only doing things when you ask."_s;
        return u"Everything's running smoothly — nothing needs your attention right now."_s;
    }
    QStringList items;
    // The first three jobs are named in the order given and the rest only counted: five jobs give
    // three items and "(and 2 more)". The explicit qsizetype is needed because 3 is an int and
    // std::min takes two arguments of one type.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, attention.size()); ++i)
        items << title(attention.at(i).kind) + u' ' + statusPart(attention.at(i));
    QString text = u"A few things could use a look: "_s + items.join(u"; "_s);
    if (attention.size() > 3)
        text += u" (and %1 more)"_s.arg(attention.size() - 3);
    return text + u". Open Background Activity for the details and to retry."_s;
}

QString BuiltInAnswers::problemAnswer(QStringView question, const QList<BackgroundJob> &attention) const
{
    // Words about the drive are decided before the job records are looked at, so such a question
    // gets a drive answer even when jobs have failed. The question must already be in lower case.
    if (question.contains(u"drive") || question.contains(u"nvme") || question.contains(u"external")) {
        const std::optional<ServiceStatus> status = m_sources.status();
        if (status && !driveReady(*status))
            return u"Your fast drive isn't connected, which is why moves and transfers can't run. Plug it back in and "
                   u"they'll pick up automatically — nothing is lost."_s;
        return u"Your fast drive is connected and looks healthy. If something still isn't moving, Background Activity "
               u"will show exactly which step had trouble."_s;
    }
    if (attention.isEmpty())
        return u"I don't see anything failing right now — every background job has been finishing cleanly. If "
               u"something still seems off, Background Activity has the full picture."_s;
    // Takes the first job in the caller's order that fits the question. The lambda's parameter
    // cannot be called job, as that name would hide the static function it calls.
    const auto matching = std::find_if(attention.cbegin(), attention.cend(),
        [&](const BackgroundJob &candidate) { return job(candidate, question); });
    // Falling back to first() needs a list with at least one entry, which the return above
    // ensures. The reference points into the caller's list and is used only within this call.
    const BackgroundJob &picked = matching != attention.cend() ? *matching : attention.first();
    return title(picked.kind) + u' ' + statusPart(picked) + u". It last ran "_s
        + ActivitySummary::relativeRunText(picked.lastRunAt, m_sources.now())
        + u". Open Background Activity to see more and try again."_s;
}

QString BuiltInAnswers::runningAnswer(const std::set<JobKind> &running) const
{
    if (!running.empty()) {
        QStringList titles = ActivitySummary::backgroundJobRows(running);
        // The set yields kinds by enum value, which means nothing to a reader, so the titles are
        // sorted as text.
        std::sort(titles.begin(), titles.end());
        return u"Right now I'm working on: "_s + titles.join(u", "_s)
            + u". You can keep using your Mac — these run quietly in the background."_s;
    }
    const QList<BackgroundJob> recent = recentJobs();
    QStringList items;
    // Names at most the two latest runs, relying on recentJobs to put the latest first.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, recent.size()); ++i)
        items << title(recent.at(i).kind) + u' '
                + ActivitySummary::relativeRunText(recent.at(i).lastRunAt, m_sources.now());
    if (items.isEmpty())
        return u"Nothing's running at the moment, and there's no recent background activity yet."_s;
    return u"Nothing's running right now. Most recently: "_s + items.join(u", "_s)
        + u". Open Background Activity for the full list."_s;
}

QString BuiltInAnswers::recentActivityAnswer() const
{
    const QList<BackgroundJob> recent = recentJobs();
    QStringList items;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, recent.size()); ++i) {
        const BackgroundJob &job = recent.at(i);
        // The same choice as in statusPart, but without its leading dash: the dash is added below,
        // after the time, and would otherwise appear twice.
        const QString what =
            job.lastSummary && !job.lastSummary->isEmpty() ? *job.lastSummary : outcomePhrase(job.lastOutcome);
        items << title(job.kind) + u' ' + ActivitySummary::relativeRunText(job.lastRunAt, m_sources.now())
                + u" — "_s + what;
    }
    if (items.isEmpty())
        return u"There's no background activity to show yet — once Velmora starts tidying and moving things, it'll "
               u"appear here."_s;
    return u"Here's what's happened recently: "_s + items.join(u"; "_s) + u". Open Background Activity for everything."_s;
}

QString BuiltInAnswers::lastTidyUpAnswer() const
{
    const QString when = HomeTexts::relativeTimeText(m_sources.status(), m_sources.now());
    // "Never" is the exact text that stands for no run at all. The comparison depends on that
    // wording, so a change to it in HomeTexts must be made here too.
    if (when == u"Never"_s)
        return u"Velmora hasn't run a tidy-up on this Mac yet. Tap Run Quillo whenever you'd like the first one."_s;
    const std::optional<FreeSpaceSummary> latest = m_sources.lastFreeSpace();
    const qint64 freed = latest ? latest->totalFreedBytes() : 0;
    // Decimal gigabytes, rounded down: 2,900,000,000 bytes give 2, and 900,000,000 give 0, which
    // leaves the amount out of the sentence. A missing summary or a negative total also ends as 0.
    const qint64 gigabytes = freed > 0 ? freed / 1'000'000'000 : 0;
    QString text = u"The last tidy-up was "_s + when.toLower();
    if (gigabytes > 0)
        text += u" and freed about %1 GB"_s.arg(gigabytes);
    return text + u". You can run another any time with Run Quillo."_s;
}

QString BuiltInAnswers::nextTidyUpAnswer() const
{
    const std::optional<ServiceStatus> status = m_sources.status();
    if (!status)
        return u"I'm still getting set up — ask again in a moment."_s;
    // Paused is tested before the automation switch, so when automation is both paused and off the
    // answer speaks of the pause.
    if (status->paused)
        return u"Automatic tidy-ups are paused right now, so nothing runs on its own — you're in full control. Resume "
               u"them whenever you like."_s;
    if (!status->autoEnabled)
        return u"Automatic tidy-ups are off, so they only run when you tap Run Quillo. You can switch automation on in "
               u"Automatic Moves."_s;
    return u"The next automatic tidy-up is scheduled for around "_s + HomeTexts::calendarText(status, m_sources.now())
        + u" each day. You can always run one sooner with Run Quillo."_s;
}

QString BuiltInAnswers::rulesAnswer() const
{
    const std::optional<ServiceStatus> status = m_sources.status();
    // Without a status the count is 0, and the sentence reads "0 automatic-move rules".
    const std::int64_t rules = status ? status->ruleCount : 0;
    QString text = u"You have %1 automatic-move rule%2 set up"_s.arg(rules).arg(plural(rules));
    if (status && status->paused)
        text += u", but automatic actions are paused right now"_s;
    return text
        + u". They quietly move matching files onto your fast drive on a schedule, leaving a shortcut behind so "
          u"everything still opens."_s;
}

QString BuiltInAnswers::cloudAccountsAnswer() const
{
    const QList<Remote> remotes = m_sources.remotes();
    // Configured accounts come first; the cloud folders found on the Mac are looked up only when
    // there are none.
    if (!remotes.isEmpty()) {
        QStringList names;
        for (const Remote &remote : remotes)
            names << RemoteType::displayName(remote.type);
        // Names are per type while the count is per account: two accounts of the same type read as
        // "2 accounts" followed by a single name.
        names.removeDuplicates();
        std::sort(names.begin(), names.end());
        // The arg calls bind tighter than +, so they fill only the literal. The names are joined
        // on afterwards, and a percent sign in one could not be taken for a placeholder.
        return u"You have %1 account%2 connected: "_s.arg(remotes.size()).arg(plural(remotes.size()))
            + names.join(u", "_s) + u". You can sync, copy or move files across them in Transfers."_s;
    }
    const std::vector<CloudRoot> roots = m_sources.cloudRoots();
    if (roots.empty())
        return u"You don't have any cloud accounts connected yet. You can add iCloud, Dropbox, Google Drive, OneDrive, "
               u"S3, FTP or SFTP in Transfers."_s;
    QStringList labels;
    for (const CloudRoot &root : roots)
        labels << root.label;
    return u"I can see these cloud folders on your Mac: "_s + labels.join(u", "_s)
        + u". I can keep their downloaded files online-only to save space."_s;
}

QString BuiltInAnswers::driveAnswer() const
{
    const std::optional<ServiceStatus> status = m_sources.status();
    if (!status)
        return u"I'm still checking your drives — ask again in a moment."_s;
    if (!driveReady(*status))
        return u"Your fast drive isn't connected right now. Plug it back in to move apps and folders to it — anything "
               u"already on it is safe and will reappear automatically."_s;
    // Past this point the drive is ready, so missing sizes only shorten the answer to the plain
    // sentence at the end.
    if (hasDriveSizes(*status))
        return u"Your fast drive is connected and ready — about %1 GB free of %2 GB. Everything you've moved to it "
               u"opens normally."_s.arg(*status->nvmeFreeGb)
            .arg(*status->nvmeTotalGb);
    return u"Your fast drive is connected and ready."_s;
}

QString BuiltInAnswers::snapshotsAnswer() const
{
    const std::optional<std::vector<LocalSnapshot>> listed = m_sources.snapshots();
    // No list means the first listing has not finished, which differs from a finished but empty
    // one; that case is answered further down.
    if (!listed)
        return u"I'm still checking macOS's local backups — ask again in a moment, or open Local Snapshots."_s;
    // The pointers refer to elements of the local listing, which stays alive and unchanged until
    // the answer is built.
    std::vector<const LocalSnapshot *> kept;
    for (const LocalSnapshot &snapshot : *listed) {
        // Snapshots of system updates are left out, so both the count and the oldest date cover
        // only the others.
        if (!snapshot.isSystemUpdate)
            kept.push_back(&snapshot);
    }
    if (kept.empty())
        return u"macOS isn't holding any reclaimable local backups right now — nothing to clear there."_s;
    const LocalSnapshot *oldest = kept.front();
    for (const LocalSnapshot *snapshot : kept) {
        // A dated snapshot replaces an undated one, then the earlier date wins. For none, 5 May
        // and 3 May the result is 3 May; if no snapshot has a date, the first stays.
        if (snapshot->date && (!oldest->date || *snapshot->date < *oldest->date))
            oldest = snapshot;
    }
    const auto count = qsizetype(kept.size());
    return u"macOS is keeping %1 recent local backup%2, the oldest from "_s.arg(count).arg(plural(count))
        + oldest->relativeDateText(m_sources.now())
        + u". I can reclaim the space they're holding — your Time Machine backups aren't affected."_s;
}

QString BuiltInAnswers::appsAnswer() const
{
    qsizetype moved = 0;
    // A catalogue without a scan counts as no moved apps, and that part is then left out.
    if (const std::optional<std::vector<AppEntry>> apps = m_sources.apps())
        moved = std::count_if(apps->cbegin(), apps->cend(), [](const AppEntry &app) { return app.isSymlink; });
    const qsizetype offloaded = m_sources.offloadCount();
    // Read once, so the count and the gigabytes in the sentence belong to the same reading.
    const AssistantServices::BigApps bigApps = m_sources.bigApps();
    const int big = bigApps.count;
    QStringList parts;
    // This part is present in both cases, so the joined list is never empty. For one app the
    // plural is an empty string, yet it still uses up %2, and the gigabytes land in %3.
    parts << (big > 0 ? u"%1 large app%2 (about %3 GB) you could move to your fast drive"_s.arg(big)
                              .arg(plural(big))
                              .arg(bigApps.gigabytes)
                      : u"no large apps that need moving right now"_s);
    if (moved > 0)
        parts << u"%1 already moved to your fast drive"_s.arg(moved);
    if (offloaded > 0)
        parts << u"%1 offloaded"_s.arg(offloaded);
    return u"On the app side: "_s + parts.join(u", "_s) + u". Moved apps still open exactly as before."_s;
}

QString BuiltInAnswers::allTimeFreedAnswer() const
{
    const qint64 total = m_sources.lifetimeSavedBytes();
    // Zero and negative totals both get the sentence for nothing recorded yet.
    if (total > 0)
        return u"All-time, Velmora has freed about "_s + Formatters::sharedByteCountFormatter().string(total)
            + u" on this Mac. You can watch the trend in Storage Charts."_s;
    return u"I haven't recorded any freed space yet — once a tidy-up or move runs, your all-time total starts adding "
           u"up. See it grow in Storage Charts."_s;
}

QString BuiltInAnswers::transfersAnswer() const
{
    const QList<JobState> jobs = m_sources.transferStates();
    if (jobs.isEmpty())
        return u"You don't have any cloud transfers set up yet. In Transfers you can copy, move or sync files between "
               u"this Mac and your cloud accounts."_s;
    qsizetype running = 0;
    qsizetype waiting = 0;
    for (const JobState state : jobs) {
        // Each comparison adds 0 or 1. Preparing counts as running, and other states show only in
        // the total: five jobs that are Preparing, Running, Queued and two others give "2 running
        // now, 1 waiting to start" out of 5.
        running += state == JobState::Preparing || state == JobState::Running;
        waiting += state == JobState::Queued;
    }
    QStringList parts;
    if (running > 0)
        parts << u"%1 running now"_s.arg(running);
    if (waiting > 0)
        parts << u"%1 waiting to start"_s.arg(waiting);
    // Added only when nothing waits either; with queued jobs alone the answer just names those
    // waiting.
    if (parts.isEmpty())
        parts << u"none running at the moment"_s;
    return u"You have %1 cloud transfer%2 set up — "_s.arg(jobs.size()).arg(plural(jobs.size())) + parts.join(u", "_s)
        + u". Open Transfers to manage them."_s;
}

QString BuiltInAnswers::actionExplanation(SimpleActionID action) const
{
    switch (action) {
    case SimpleActionID::FreeUpSpace:
    // AllGood shares the tidy-up explanation, so it needs no text of its own.
    case SimpleActionID::AllGood:
        return u"I can clear caches and rarely-used files, tidy big folders onto your fast drive, and keep cloud files "
               u"online-only — all safe and reversible."_s;
    case SimpleActionID::ReviewApps: {
        const AssistantServices::BigApps bigApps = m_sources.bigApps();
        const int big = bigApps.count;
        // Without large apps the wording carries no numbers, which avoids offering to move 0 apps.
        if (big > 0)
            return u"You have %1 large app%2 (about %3 GB) you could move to your fast drive — they'll still open "
                   u"exactly as before."_s.arg(big)
                .arg(plural(big))
                .arg(bigApps.gigabytes);
        return u"Let's look at your apps — you can move large ones to your fast drive and keep using them normally."_s;
    }
    case SimpleActionID::ManageDrive: {
        const std::optional<ServiceStatus> status = m_sources.status();
        // The marker alone decides here, not the mount. A missing status leads to the text for
        // setting up a drive.
        if (status && status->markerOk)
            return u"Move everything to a new external drive safely — your current drive stays untouched as a fallback."_s;
        return u"Let's set up a fast external drive so you can move apps and big folders off your Mac."_s;
    }
    case SimpleActionID::BackUp:
        return u"Make a full copy of everything on another drive — your current drive keeps working as normal."_s;
    case SimpleActionID::ReclaimSnapshots:
        return u"macOS keeps recent local backups (snapshots) that can quietly hold space. Open Local Snapshots to see "
               u"them and reclaim what you don't need — your Time Machine backups stay safe."_s;
    case SimpleActionID::OptimizeCloud:
        // Looks at the cloud folders on this Mac, not at the configured accounts that
        // cloudAccountsAnswer prefers.
        if (!m_sources.cloudRoots().empty())
            return u"I'll keep your downloaded cloud files online-only to free local space — they stay safe in the "
                   u"cloud and download again when you open them."_s;
        return u"Connect a cloud account first, then I can keep its downloaded files online-only to free local space."_s;
    case SimpleActionID::BrowseTier:
        return u"Browse your Mac and your fast drive side by side, as one space — drag folders between them."_s;
    case SimpleActionID::WhatsUsingSpace:
        return u"Let's find what's taking the most room on your Mac, so you can move or clear the biggest items."_s;
    case SimpleActionID::CloudTransfers: {
        // Converted to a signed type, as size() is unsigned while plural takes a signed count.
        const auto roots = qsizetype(m_sources.cloudRoots().size());
        if (roots >= 1)
            return u"Sync, copy or move files across your %1 connected account%2."_s.arg(roots).arg(plural(roots));
        return u"Connect cloud, S3, FTP or SFTP accounts, then sync, copy or move files across them."_s;
    }
    case SimpleActionID::UsageHistory:
        return u"See how your storage has changed over time, on both your Mac and your fast drive."_s;
    case SimpleActionID::ViewActivity:
        return u"Let's see what Velmora's been doing behind the scenes — recent runs and anything that needs a look."_s;
    case SimpleActionID::EditRules:
        return u"These are the rules that move things automatically. You can add, change, or pause them."_s;
    case SimpleActionID::ConnectDevice:
        return u"Ruzoda lets another device — a Windows PC now, with Android and Linux coming — share its folders and "
               u"clipboard straight to your Mac. You install the free Velmora Ruzoda app on that device; the link is "
               u"direct and end-to-end encrypted, so your files never pass through a server."_s;
    }
    // Reached only by a value that no case handles; the caller then gets an empty string.
    return {};
}
