// The moves panel's rows and actions over the folder moves this window started, and the
// Send here buttons' checks.

#include <QFileInfo>

#include "Foundation/BackgroundJobsStore.h"
#include "Platform/AppBus.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverTexts.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

// Returns copies, so callers may cancel or forget jobs in the mover while they loop over the
// result. The order is the mover's own.
std::vector<MoveJob> TwoPaneWindowModel::windowMoveJobs() const
{
    std::vector<MoveJob> jobs;
    for (const MoveJob &job : mover().jobs()) {
        if (tierJobIDs.contains(job.id()))
            jobs.push_back(job);
    }
    return jobs;
}

// Jobs share a key when the folder's last name and the error text both match: "/a/Photos" and
// "/b/Photos" failing with the same text give one key. The 0x1F separator keeps the two parts
// apart.
QString TwoPaneWindowModel::failureKey(const MoveJob &job)
{
    return QFileInfo(job.manifest.src).fileName() + QChar(0x1F) + job.manifest.lastError.value_or(QString());
}

// Jobs that have not failed get a row each, in mover order. Failed ones are merged by failureKey
// and follow, newest group first. Three jobs, two of them failing alike, give two rows, the second
// with a count of 2.
std::vector<TwoPaneWindowModel::MoveRow> TwoPaneWindowModel::moveRows() const
{
    std::vector<MoveRow> rows;
    QHash<QString, std::vector<MoveJob>> groups;
    QStringList keys;
    for (const MoveJob &job : windowMoveJobs()) {
        if (job.manifest.phase != MovePhase::Failed) {
            rows.push_back({ MoveRow::Kind::Job, u"job-"_s + uuidText(job.id()), job, {}, 1 });
            continue;
        }
        const QString key = failureKey(job);
        // QHash has no dependable iteration order, so this list remembers the order in which keys
        // were first seen.
        if (!groups.contains(key))
            keys.append(key);
        groups[key].push_back(job);
    }
    std::vector<MoveRow> failures;
    for (const QString &key : std::as_const(keys)) {
        const std::vector<MoveJob> &members = groups[key];
        // A key is listed only when a job is about to join its group, so front() has an element.
        // The loop then picks the latest update, and the row copies that job before the groups go
        // away.
        const MoveJob *sample = &members.front();
        for (const MoveJob &job : members) {
            if (job.manifest.updatedAt > sample->manifest.updatedAt)
                sample = &job;
        }
        failures.push_back({ MoveRow::Kind::FailureGroup, u"grp-"_s + key, *sample, key, int(members.size()) });
    }
    // The stable sort leaves groups with equal times in first-seen order.
    std::stable_sort(failures.begin(), failures.end(), [](const MoveRow &a, const MoveRow &b) {
        return a.sample.manifest.updatedAt > b.sample.manifest.updatedAt;
    });
    rows.insert(rows.end(), failures.begin(), failures.end());
    return rows;
}

// Pausing acts on the mover as a whole, not just on this window's jobs. On resume the flag is
// cleared before work is scheduled.
void TwoPaneWindowModel::togglePause()
{
    if (mover().isPaused()) {
        mover().setPaused(false);
        mover().scheduleWork();
    } else {
        mover().setPaused(true);
    }
}

void TwoPaneWindowModel::cancelAllMoves()
{
    for (const MoveJob &job : windowMoveJobs()) {
        if (!isTerminal(job.manifest.phase))
            mover().cancel(job.id());
    }
}

void TwoPaneWindowModel::clearFinishedMoves()
{
    // Jobs still under way keep both their mover entry and their id in tierJobIDs; finished ones
    // lose both together.
    for (const MoveJob &job : windowMoveJobs()) {
        if (!isTerminal(job.manifest.phase))
            continue;
        mover().forgetJob(job.id());
        tierJobIDs.remove(job.id());
    }
    Q_EMIT stateChanged();
}

void TwoPaneWindowModel::showFailureInJobInsights(const MoveJob &sample)
{
    const QString message = MoverTexts::shownFailureMessage(sample.manifest.src, sample.manifest.lastError);
    // The same kind goes to both store calls, so the run and its issue are filed together, before
    // the event is posted.
    const JobKind kind =
        sample.manifest.triggerSource == MoveTriggerSource::AutoSync ? JobKind::AutoSync : JobKind::FileMoves;
    BackgroundJobsStore &store = BackgroundJobsStore::shared();
    store.recordRun(kind, JobOutcome::Failed, message, 0, 0);
    store.recordIssue(kind, message, sample.manifest.src);
    AppBus::shared().post(u"velmora.openJobInsights"_s);
}

// Requiring the other pane to have no selection fixes the direction, so this can't be true for
// both sides at once.
bool TwoPaneWindowModel::canSendHere(Side from) const
{
    const Side other = from == Side::Left ? Side::Right : Side::Left;
    return !selection(from).isEmpty() && selection(other).isEmpty() && !paneFolder(other).isEmpty();
}

// The side passed in is the source. Selections in the destination are explained before a missing
// folder, and an empty source comes last.
QString TwoPaneWindowModel::sendHereHelp(Side side, bool enabled) const
{
    if (enabled)
        return u"Send the selected items into the other pane's current folder (no pair-name match required). You'll be asked Copy or Move."_s;
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    if (!selection(other).isEmpty()) {
        if (!selection(side).isEmpty())
            return u"Both panes have items selected — Send-here can't tell which side is the source. Untick one side first."_s;
        return u"The destination side also has items selected — untick those so Send-here knows you mean to send INTO that folder, not FROM it."_s;
    }
    if (paneFolder(other).isEmpty())
        return u"Navigate the destination pane to a folder first."_s;
    return u"Select one or more items on the source side to enable Send here."_s;
}

void TwoPaneWindowModel::sendHere(Side from, Side to)
{
    const QString source = paneFolder(from);
    const QString destination = paneFolder(to);
    QStringList names;
    // Names are rebuilt from the current listing, so app bundles and selected names no longer
    // listed drop out. The result can therefore be empty although the selection is not.
    for (const FolderEntry &entry : entries(from)) {
        if (selection(from).contains(entry.name) && !entry.isAppBundle)
            names.append(entry.name);
    }
    if (names.isEmpty()) {
        showToast(u"Select one or more items on the source side first."_s, ToastColor::Orange);
        return;
    }
    if (destination.isEmpty()) {
        showToast(u"Navigate the destination pane to a folder first."_s, ToastColor::Orange);
        return;
    }
    if (source == destination) {
        showToast(u"Source and destination resolve to the same folder."_s, ToastColor::Orange);
        return;
    }
    if (const std::optional<QString> unnamable = unnamableItem(source, destination, names)) {
        showToast(*unnamable, ToastColor::Orange);
        return;
    }
    sendHereOperation = storedSendHereDefault();
    // Nothing is transferred here: the request is stored for the Copy or Move question. The checks
    // above return before any state changes, so a refused call leaves an earlier request as it
    // was.
    sendHereRequest = SendHereRequest {
        QUuid::createUuid(), from, to, source, destination, names, isCloudPath(destination), fileItemNames(from, names)
    };
    Q_EMIT stateChanged();
}
