// The window's state, its listings' entry points, the toast and the row actions.

#include "TwoPane/TwoPaneWindowModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "Cloud/CloudRoots.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Platform/AppBus.h"
#include "Platform/DrivePresence.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformTexts.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoveJob.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Transfers/PairHistory.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

// Drives the two-pane window: it holds both folders, their listings, selections, hover and pair
// state, and tells the view through signals when one of these changes. A navigation step runs in a
// fixed order: the selection is emptied, setPaneFolder stores the new path and runs the pair rule,
// then reloadPane lists that path, because changing a path does not list it. Selection changes go
// through setSelection, which stays silent when nothing differs, apart from the cloud branch of
// reloadRightPane, which empties the right one directly. Timed work goes through schedule, so a
// replaced clock or scheduler in the hooks controls toasts and elapsed times. The mover, pair
// history, remotes and sync jobs are shared objects whose signals are wired in the constructor and
// in appear.
constexpr std::chrono::milliseconds kToastLifetime { 4000 };
constexpr std::chrono::milliseconds kErrorCopiedLifetime { 1200 };
constexpr std::chrono::milliseconds kDebouncedReload { 250 };

// Rank of a row's job phase: higher wins, the earlier job among equals.
int twoPanePhaseRank(MovePhase phase)
{
    // A row can have several jobs for the same path, and moveJob shows the one with the highest
    // rank. A Failed job (4) thus hides a Done one (2), and a running copy (6) hides both. A phase
    // without a case falls through to 0 and loses to the rest.
    switch (phase) {
    case MovePhase::Copying:
    case MovePhase::Hashing:
    case MovePhase::Verifying:
    case MovePhase::CleaningUp:
        return 6;
    case MovePhase::WaitingForDrive:
        return 5;
    case MovePhase::Failed:
        return 4;
    case MovePhase::Writing:
        return 3;
    case MovePhase::Done:
        return 2;
    case MovePhase::Cancelled:
        return 1;
    }
    return 0;
}

} // namespace

QString TwoPaneWindowModel::PendingDelete::fullPath() const
{
    // A remote's root and the file system's root already end in their separator: "gd:" and "a.txt"
    // give "gd:a.txt", "/" and "tmp" give "/tmp". Otherwise a slash is added, so "/data" and
    // "a.txt" give "/data/a.txt".
    if (parentPath.endsWith(u'/') || parentPath.endsWith(u':'))
        return parentPath + name;
    return parentPath + u'/' + name;
}

// The left pane starts at the home folder, while the right path stays empty until appear picks
// one. Nothing is listed here.
TwoPaneWindowModel::TwoPaneWindowModel(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_pairHistory(PairHistory::shared())
    , m_leftPath(QDir::homePath())
{
    // Unset hooks get their defaults one by one, so a caller can replace the clock alone and keep
    // the event-loop timers. The window openers and the folder chooser stay unset.
    if (!m_hooks.schedule) {
        m_hooks.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) -> Cancel {
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            // The timer is deleted through the event loop, not at once, because this code runs
            // inside its own timeout signal.
            connect(timer, &QTimer::timeout, this, [timer, work = std::move(work)] {
                timer->deleteLater();
                work();
            });
            timer->start(delay);
            // The cancel call may be kept long after the timer fired. The guard turns null once
            // the timer is deleted, so a late cancel does nothing.
            QPointer<QTimer> guard(timer);
            return [guard] {
                if (guard) {
                    guard->stop();
                    guard->deleteLater();
                }
            };
        };
    }
    if (!m_hooks.workspace)
        m_hooks.workspace = &Workspace::shared();
    if (!m_hooks.now)
        m_hooks.now = [] {
            return QDateTime::currentDateTimeUtc();
        };
    connect(&m_pairHistory, &PairHistory::recordsChanged, this, &TwoPaneWindowModel::stateChanged);
    connect(&remoteManager(), &RemoteManager::remotesChanged, this, &TwoPaneWindowModel::stateChanged);
    connect(&cloudRoots(), &CloudRoots::rootsChanged, this, &TwoPaneWindowModel::stateChanged);
    // The listings themselves have not changed here, but a row's job is looked up live by moveJob,
    // so both lists must be drawn again before the finished jobs are acted on.
    connect(&mover(), &LocalFolderMover::jobsChanged, this, [this] {
        Q_EMIT entriesChanged(Side::Left);
        Q_EMIT entriesChanged(Side::Right);
        moverJobsChanged(mover().jobs());
    });
    AppBus::shared().observe(QString::fromUtf16(RemoteManager::kRemoteBucketChanged),
        this,
        [this](const BusNotification &notification) { remoteBucketChanged(notification); });
}

TwoPaneWindowModel::TwoPaneWindowModel(QObject *parent)
    : TwoPaneWindowModel(Hooks {}, parent)
{
}

TwoPaneWindowModel::~TwoPaneWindowModel()
{
    // The cancel flags are shared with the folder walks on other threads. Setting them tells a
    // walk to stop, and the shared pointer keeps the flag alive for as long as a walk holds it.
    for (const FolderSizes &sizes : m_folderSizes) {
        if (sizes.cancelled)
            sizes.cancelled->store(true);
    }
    if (m_reloadWorkItem)
        m_reloadWorkItem();
}

void TwoPaneWindowModel::setChooseFolder(std::function<std::optional<QString>(const QString &)> chooser)
{
    m_hooks.chooseFolder = std::move(chooser);
}

LocalFolderMover &TwoPaneWindowModel::mover() const
{
    return LocalFolderMover::shared();
}

PairHistory &TwoPaneWindowModel::pairHistory() const
{
    return m_pairHistory;
}

MoverLog &TwoPaneWindowModel::moverLog() const
{
    return MoverLog::shared();
}

MoverSettings &TwoPaneWindowModel::moverSettings() const
{
    return MoverSettings::shared();
}

CloudRoots &TwoPaneWindowModel::cloudRoots() const
{
    return CloudRoots::shared();
}

RemoteManager &TwoPaneWindowModel::remoteManager() const
{
    return RemoteManager::shared();
}

const std::optional<QString> &TwoPaneWindowModel::unpairedPairKey() const
{
    return m_unpairedPairKey;
}

const QString &TwoPaneWindowModel::leftPath() const
{
    return m_leftPath;
}

const QString &TwoPaneWindowModel::rightPath() const
{
    return m_rightPath;
}

const QList<FolderEntry> &TwoPaneWindowModel::leftEntries() const
{
    return m_leftEntries;
}

const QList<FolderEntry> &TwoPaneWindowModel::rightEntries() const
{
    return m_rightEntries;
}

const QList<FolderEntry> &TwoPaneWindowModel::entries(Side side) const
{
    return side == Side::Left ? m_leftEntries : m_rightEntries;
}

bool TwoPaneWindowModel::showHidden() const
{
    // Read from the stored settings on every call, with no copy kept in the model; hidden items
    // are off when nothing was stored.
    return UserDefaults::shared().value(QString::fromUtf16(kShowHiddenKey), false).toBool();
}

bool TwoPaneWindowModel::rightLoading() const
{
    return m_rightLoading;
}

const QString &TwoPaneWindowModel::rightLoadingPath() const
{
    return m_rightLoadingPath;
}

const std::optional<QDateTime> &TwoPaneWindowModel::rightLoadingStartedAt() const
{
    return m_rightLoadingStartedAt;
}

const std::optional<QString> &TwoPaneWindowModel::rightError() const
{
    return m_rightError;
}

bool TwoPaneWindowModel::errorCopied() const
{
    return m_errorCopied;
}

const QSet<QString> &TwoPaneWindowModel::leftSelection() const
{
    return m_leftSelection;
}

const QSet<QString> &TwoPaneWindowModel::rightSelection() const
{
    return m_rightSelection;
}

const QSet<QString> &TwoPaneWindowModel::selection(Side side) const
{
    return side == Side::Left ? m_leftSelection : m_rightSelection;
}

const std::optional<QString> &TwoPaneWindowModel::statusMessage() const
{
    return m_statusMessage;
}

TwoPaneWindowModel::ToastColor TwoPaneWindowModel::statusColor() const
{
    return m_statusColor;
}

bool TwoPaneWindowModel::isPaired() const
{
    return m_isPaired;
}

const std::optional<QString> &TwoPaneWindowModel::leftPairRoot() const
{
    return m_leftPairRoot;
}

const std::optional<QString> &TwoPaneWindowModel::rightPairRoot() const
{
    return m_rightPairRoot;
}

const std::optional<QString> &TwoPaneWindowModel::pairRoot(Side side) const
{
    return side == Side::Left ? m_leftPairRoot : m_rightPairRoot;
}

const std::optional<TwoPaneWindowModel::PendingDelete> &TwoPaneWindowModel::pendingDelete() const
{
    return m_pendingDelete;
}

const std::optional<QString> &TwoPaneWindowModel::hoveredName() const
{
    return m_hoveredName;
}

const std::optional<TwoPaneWindowModel::Side> &TwoPaneWindowModel::hoveredSide() const
{
    return m_hoveredSide;
}

const QString &TwoPaneWindowModel::paneFolder(Side side) const
{
    return side == Side::Left ? m_leftPath : m_rightPath;
}

// Writing through this reference sends no signal and skips the pair rule; setPaneFolder wraps it
// with both.
QString &TwoPaneWindowModel::pathRef(Side side)
{
    return side == Side::Left ? m_leftPath : m_rightPath;
}

QDateTime TwoPaneWindowModel::now() const
{
    return m_hooks.now();
}

TwoPaneWindowModel::Cancel TwoPaneWindowModel::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    // The scheduler can come from the hooks and may keep the work longer than this model lives.
    // The guard drops the work then, which is why callers can capture a plain this.
    QPointer<TwoPaneWindowModel> self(this);
    return m_hooks.schedule(delay, [self, work = std::move(work)] {
        if (self)
            work();
    });
}

void TwoPaneWindowModel::appear()
{
    m_appeared = true;
    // Chosen only while the path is empty, so a folder that was set earlier is kept. A mounted
    // drive comes first, then the first cloud root, then the home folder.
    if (m_rightPath.isEmpty()) {
        if (const std::optional<QString> drive = drivePath())
            m_rightPath = ensurePerMacFolder(*drive);
        else if (!cloudRoots().roots().empty())
            m_rightPath = ensurePerMacFolder(cloudRoots().roots().front().path);
        else
            m_rightPath = QDir::homePath();
        Q_EMIT stateChanged();
    }
    reloadLeftPane();
    reloadRightPane();
    // Pairing compares the two paths, so it has to come after the right pane's folder has been
    // chosen.
    autoPairIfRemembered();
    // The sync manager is reached first here: making it starts its probe and schedules.
    if (!m_syncJobsConnection)
        m_syncJobsConnection = connect(
            &SyncManager::shared(), &SyncManager::changed, this, [this] { syncJobsChanged(SyncManager::shared().jobs()); });
    // Called once by hand for the jobs that existed before the connection was made; later changes
    // arrive through the signal.
    syncJobsChanged(SyncManager::shared().jobs());
    QPointer<TwoPaneWindowModel> self(this);
    // Put off to the next turn of the event loop, so that appear returns before the destinations
    // are refreshed.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->refreshDestinations();
    });
}

void TwoPaneWindowModel::setPaneFolder(Side side, const QString &path)
{
    QString &current = pathRef(side);
    // The same path ends here without a signal or the pair rule. A caller that wants a fresh
    // listing of the same folder calls reloadPane.
    if (current == path)
        return;
    current = path;
    Q_EMIT stateChanged();
    // The window's path-change rule.
    paneFolderChanged();
}

void TwoPaneWindowModel::setSelection(Side side, QSet<QString> selection)
{
    QSet<QString> &current = side == Side::Left ? m_leftSelection : m_rightSelection;
    if (current == selection)
        return;
    current = std::move(selection);
    Q_EMIT selectionChanged(side);
}

void TwoPaneWindowModel::keepListedSelection(Side side)
{
    // Drops selected names that the new listing no longer has. With a, b and c selected and only b
    // and d listed, b stays selected; an item that merely kept its name stays selected too.
    QSet<QString> listed;
    for (const FolderEntry &entry : entries(side))
        listed.insert(entry.name);
    setSelection(side, selection(side) & listed);
}

bool TwoPaneWindowModel::hasAppeared() const
{
    return m_appeared;
}

void TwoPaneWindowModel::reloadLeftPane()
{
    // The entries must be replaced before measureFolders, which works on the current listing. The
    // selection is trimmed after the view has heard of the new entries, and paneListed comes last,
    // when both agree.
    m_leftEntries = listLocalFolder(m_leftPath);
    measureFolders(Side::Left);
    Q_EMIT entriesChanged(Side::Left);
    keepListedSelection(Side::Left);
    Q_EMIT paneListed(Side::Left);
}

void TwoPaneWindowModel::reloadRightPane()
{
    // A cloud folder is shown as empty and loading first, and its entries arrive later from
    // loadRemoteRightPane. The loading path and start time are set before the signals, since the
    // view reads them for the waiting text.
    if (isCloudPath(m_rightPath)) {
        m_rightEntries.clear();
        m_rightSelection.clear();
        m_rightError.reset();
        m_errorCopied = false;
        m_rightLoading = true;
        m_rightLoadingPath = m_rightPath;
        m_rightLoadingStartedAt = now();
        // The listing is empty at this point, so this call serves to cancel the walks of the
        // folder shown before.
        measureFolders(Side::Right);
        Q_EMIT entriesChanged(Side::Right);
        Q_EMIT selectionChanged(Side::Right);
        Q_EMIT stateChanged();
        Q_EMIT paneListed(Side::Right);
        loadRemoteRightPane(m_rightLoadingPath);
        return;
    }
    // A local listing is complete when this method returns, so the loading state and an earlier
    // cloud error are cleared before the entries are replaced.
    m_rightLoading = false;
    m_rightError.reset();
    m_rightLoadingStartedAt.reset();
    m_rightEntries = listLocalFolder(m_rightPath);
    measureFolders(Side::Right);
    Q_EMIT entriesChanged(Side::Right);
    keepListedSelection(Side::Right);
    Q_EMIT stateChanged();
    Q_EMIT paneListed(Side::Right);
}

void TwoPaneWindowModel::reloadPane(Side side)
{
    if (side == Side::Left)
        reloadLeftPane();
    else
        reloadRightPane();
}

void TwoPaneWindowModel::showToast(const QString &text, ToastColor color)
{
    m_statusMessage = text;
    m_statusColor = color;
    Q_EMIT stateChanged();
    schedule(kToastLifetime, [this, text] { clearToastIfUnchanged(text); });
}

void TwoPaneWindowModel::clearToastIfUnchanged(const QString &text)
{
    // A timer may clear only the text it was started for. If A is shown at 0 s and B at 3 s, A's
    // timer at 4 s finds B and leaves it, and B goes at 7 s.
    if (m_statusMessage != text)
        return;
    m_statusMessage.reset();
    Q_EMIT stateChanged();
}

std::optional<QString> TwoPaneWindowModel::drivePath()
{
    // An unplugged drive leaves its empty mount-point folder behind: only a mounted one counts.
    const std::optional<QString> reported = reportedDrivePath();
    if (!reported || !Platform::isDrivePresent(*reported))
        return std::nullopt;
    return reported;
}

void TwoPaneWindowModel::autoPairIfRemembered()
{
    // Pairs by itself only when the folders share a name and the history knows the pair.
    if (m_isPaired || !panesShareFolderName() || !currentPairIsRemembered())
        return;
    // A pair whose key is held as unpaired is not joined again automatically, even though the
    // history still remembers it.
    if (m_unpairedPairKey == currentPairKey())
        return;
    m_isPaired = true;
    // The roots are the folders shown at the moment of pairing. They stay put while the panes go
    // deeper, and so mark the scope of the pair.
    m_leftPairRoot = m_leftPath;
    m_rightPairRoot = m_rightPath;
    m_pairHistory.record(m_leftPath, m_rightPath, PairKind::Pair);
    Q_EMIT stateChanged();
}

void TwoPaneWindowModel::clearSelections()
{
    setSelection(Side::Left, {});
    setSelection(Side::Right, {});
}

QString TwoPaneWindowModel::rsyncInstallCommand()
{
    return PlatformTexts::installCommand(u"rsync"_s);
}

void TwoPaneWindowModel::copyInstallCommand()
{
    Pasteboard::clearContents();
    Pasteboard::setString(rsyncInstallCommand());
    showToast(u"Copied `%1`. Paste it into Terminal and press Return."_s.arg(rsyncInstallCommand()), ToastColor::Green);
}

void TwoPaneWindowModel::openTerminal()
{
    // Nothing is shown when no terminal starts.
    m_hooks.workspace->openInTerminal(QDir::homePath());
}

void TwoPaneWindowModel::reloadRsyncProbe()
{
    QPointer<TwoPaneWindowModel> self(this);
    // The probe answers through a callback, possibly after the window's model is gone, hence the
    // guard. The toast reads the result afresh from RsyncSupport.
    RsyncSupport::refresh([self] {
        if (!self)
            return;
        if (RsyncSupport::current())
            self->showToast(u"GNU rsync detected. Move buttons enabled."_s, ToastColor::Green);
        else
            self->showToast(u"Still no GNU rsync — install via `%1` and try again."_s.arg(rsyncInstallCommand()),
                ToastColor::Orange);
    });
}

// Finds the job to show on a row by comparing full paths, and returns a copy, so the result does
// not depend on the mover's list staying unchanged. None means the row has no job worth showing.
std::optional<MoveJob> TwoPaneWindowModel::moveJob(const FolderEntry &entry, Side side) const
{
    const QString source = paneFolder(side) + u'/' + entry.name;
    std::optional<MoveJob> best;
    std::size_t bestAt = 0;
    // The newest finished job that brought an item to this path (a move back): the jobs from
    // here before it are about an item that is no longer the one listed.
    std::optional<std::size_t> arrivedAt;
    const std::vector<MoveJob> &jobs = mover().jobs();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const MoveJob &job = jobs[i];
        if (job.manifest.phase == MovePhase::Done && job.manifest.finalDst == source)
            arrivedAt = i;
        if (job.manifest.src != source)
            continue;
        // The comparison is strict, so a later job of equal rank does not replace the earlier one.
        if (!best || twoPanePhaseRank(job.manifest.phase) > twoPanePhaseRank(best->manifest.phase)) {
            best = job;
            bestAt = i;
        }
    }
    // Example: job 0 moved the item away and is Done, job 1 brought it back here. The best match
    // is 0, the arrival is 1, so the old result is hidden. A job that is not yet terminal is still
    // shown, whatever its place.
    if (best && arrivedAt && bestAt < *arrivedAt && isTerminal(best->manifest.phase))
        return std::nullopt;
    return best;
}

void TwoPaneWindowModel::setSelected(bool on, const QString &name, Side side)
{
    QSet<QString> changed = selection(side);
    if (on)
        changed.insert(name);
    else
        changed.remove(name);
    setSelection(side, std::move(changed));
}

void TwoPaneWindowModel::openEntry(const FolderEntry &entry, Side side)
{
    // App bundles are folders on disk but are treated like files here: opening one does nothing.
    if (!entry.isDir || entry.isAppBundle)
        return;
    const QString folder = paneFolder(side);
    QString child;
    if (isCloudPath(folder)) {
        // Only the part after the first colon is a path. "gd:" and "Docs" give "gd:Docs" without a
        // slash, and "gd:Docs" and "2024" give "gd:Docs/2024".
        const qsizetype colon = folder.indexOf(u':');
        const QString rest = folder.mid(colon + 1);
        child = folder.left(colon) + u':' + (rest.isEmpty() ? entry.name : rest + u'/' + entry.name);
    } else {
        child = folder + u'/' + entry.name;
    }
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    // Decided before the path changes, because setPaneFolder runs the pair rule. Opening a cloud
    // folder does not take the other pane along.
    const bool followOther = m_isPaired && !isCloudPath(child);
    setSelection(side, {});
    setPaneFolder(side, child);
    reloadPane(side);
    if (!followOther)
        return;
    const QString otherFolder = paneFolder(other);
    if (isCloudPath(otherFolder))
        return;
    const QString otherChild = otherFolder + u'/' + entry.name;
    // An existence check follows links and says no for a link whose target is gone. The second
    // test accepts such a link, so the other pane stays behind only when nothing has that name.
    if (!QFileInfo::exists(otherChild) && !QFileInfo(otherChild).isSymLink())
        return;
    setSelection(other, {});
    setPaneFolder(other, otherChild);
    reloadPane(other);
}

void TwoPaneWindowModel::hoverChanged(bool inside, const FolderEntry &entry, Side side)
{
    if (!m_isPaired)
        return;
    if (inside) {
        m_hoveredName = entry.name;
        m_hoveredSide = side;
    } else if (m_hoveredName == entry.name) {
        m_hoveredName.reset();
        m_hoveredSide.reset();
    } else {
        return;
    }
    Q_EMIT hoveredNameChanged();
}

bool TwoPaneWindowModel::isLinkedHighlight(const QString &name) const
{
    return m_isPaired && m_hoveredName == name;
}

std::optional<QString> TwoPaneWindowModel::linkedScrollTarget(Side side) const
{
    if (!m_hoveredName || !m_isPaired)
        return std::nullopt;
    // The list under the pointer must not scroll itself; only the opposite one looks for the name,
    // and it stays still when it has no such entry.
    if (m_hoveredSide && *m_hoveredSide == side)
        return std::nullopt;
    for (const FolderEntry &entry : entries(side)) {
        if (entry.name == *m_hoveredName)
            return entry.name;
    }
    return std::nullopt;
}

bool TwoPaneWindowModel::revealInFinder(Side side, const QString &name)
{
    return m_hooks.workspace->reveal(paneFolder(side) + u'/' + name);
}

void TwoPaneWindowModel::requestDelete(Side side, const FolderEntry &entry)
{
    const QString folder = paneFolder(side);
    // The folder and name are copied now, so the request still names the same item if the pane
    // moves on before the user answers. The new id tells two requests for one item apart.
    m_pendingDelete = PendingDelete { QUuid::createUuid(), side, folder, entry.name, entry.isDir, isCloudPath(folder) };
    Q_EMIT stateChanged();
}

void TwoPaneWindowModel::clearPendingDelete()
{
    m_pendingDelete.reset();
    Q_EMIT stateChanged();
}

void TwoPaneWindowModel::copyListError(const QString &message)
{
    Pasteboard::clearContents();
    Pasteboard::setString(message);
    m_errorCopied = true;
    Q_EMIT stateChanged();
    // A reload of a cloud folder may have reset the flag before this runs; the check then avoids a
    // needless signal.
    schedule(kErrorCopiedLifetime, [this] {
        if (m_errorCopied) {
            m_errorCopied = false;
            Q_EMIT stateChanged();
        }
    });
}

void TwoPaneWindowModel::scheduleReloadBothPanes()
{
    queueReload(true, true, kDebouncedReload);
}

QString TwoPaneWindowModel::fetchingTitle() const
{
    // For "gd:Docs/2024" the name is "gd", and the service comes from the account's type. An
    // account that is not in the list is shown as "Cloud".
    const qsizetype colon = m_rightLoadingPath.indexOf(u':');
    if (colon < 0)
        return u"Fetching cloud listing…"_s;
    const QString name = m_rightLoadingPath.left(colon);
    const Remote *remote = remoteNamed(name);
    const QString service = remote ? RemoteType::displayName(remote->type) : u"Cloud"_s;
    return u"Fetching from "_s + service + u" · "_s + name;
}

QString TwoPaneWindowModel::fetchingSubtitle() const
{
    const qsizetype colon = m_rightLoadingPath.indexOf(u':');
    if (colon < 0)
        return m_rightLoadingPath;
    // "gd:Docs/2024" becomes "Docs › 2024", and "gd:" becomes "Root of gd".
    QString rest = m_rightLoadingPath.mid(colon + 1);
    if (rest.isEmpty())
        return u"Root of "_s + m_rightLoadingPath.left(colon);
    return rest.replace(u'/', u" › "_s);
}

QString TwoPaneWindowModel::elapsedLine(const QDateTime &at) const
{
    if (!m_rightLoadingStartedAt)
        return u" "_s;
    // Whole seconds, rounded down, and not below zero if the clock was set back. 9,999 ms reads as
    // 9s; 12,400 ms reads as 12s with the note about taking longer, which starts at 10.
    const qint64 seconds = std::max<qint64>(0, m_rightLoadingStartedAt->msecsTo(at) / 1000);
    if (seconds < 10)
        return u"Elapsed: %1s"_s.arg(seconds);
    return u"Elapsed: %1s — taking longer than usual"_s.arg(seconds);
}

const Remote *TwoPaneWindowModel::remoteNamed(const QString &name) const
{
    // Names must match exactly, including case. The caller gets a borrowed pointer, or null when
    // no account has the name, and should use it at once, not store it.
    for (const Remote &remote : remoteManager().remotes()) {
        if (remote.name == name)
            return &remote;
    }
    return nullptr;
}
