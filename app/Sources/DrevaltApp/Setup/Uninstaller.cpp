/*
 * Runs the uninstall as a chain of asynchronous steps: agents, relocated folders, shims, state
 * folders, app bundles, then the final report. A step hands its blocking file work to the thread
 * pool through onPool, and the callback, back on the main thread, logs the result, adds to
 * m_problems and starts the next step. Because the members are touched on the main thread alone,
 * they need no lock. A failure raises m_problems but does not break the chain, so finish() is
 * reached either way and decides between Done and Failed. The three public option flags are read
 * when their step comes up, not when the run starts.
 */
#include "Setup/Uninstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include "AppCatalogue/EngineFiles.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/Launchctl.h"
#include "Foundation/PerMacFolder.h"
#include "Setup/UninstallerFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// How long the removal of the state folders waits for the job records' last write.
constexpr std::chrono::milliseconds kStateWritesWaitMs { 60000 };

// The agents are unloaded and deleted in this order. The list is built on first use and lives
// until exit, so the returned reference stays valid across the asynchronous steps.
const QStringList &uninstallerAgentNames()
{
    static const QStringList names {
        u"com.velmora.service.plist"_s,
        u"com.velmora.gui.plist"_s,
        u"com.tandrel.drevalt.plist"_s,
        u"com.tandrel.drevalt.gui.plist"_s,
        u"com.tandrel.strovin.plist"_s,
    };
    return names;
}

QString uninstallerAgentPath(const QString &name)
{
    return QDir::homePath() + u"/Library/LaunchAgents/"_s + name;
}

} // namespace

Uninstaller::Uninstaller(QObject *parent)
    : QObject(parent)
{
}

Uninstaller::~Uninstaller() = default;

// The order here is the order in which folders are found, reverted and logged. Entries that begin
// with "Library/" may be looked up in further places by candidatePlaces; the others are looked up
// below the home alone.
const QStringList &Uninstaller::revertCandidates()
{
    static const QStringList candidates {
        u"Library/Developer/Xcode/DerivedData"_s,
        u"Library/Developer/Xcode/Archives"_s,
        u"Library/Developer/Xcode/iOS DeviceSupport"_s,
        u"Library/Developer/CoreSimulator/Devices"_s,
        u"Library/Application Support/MobileSync/Backup"_s,
        u"Library/Containers/com.docker.docker"_s,
        u".orbstack"_s,
        u"Library/Android/sdk"_s,
        u"Library/Android/avd"_s,
        u"Library/Caches/JetBrains"_s,
        u".gradle"_s,
        u".m2"_s,
        u".cargo"_s,
        u".rustup"_s,
        u".npm"_s,
        u".pnpm-store"_s,
        u".yarn"_s,
    };
    return candidates;
}

const Uninstaller::Phase &Uninstaller::phase() const
{
    return m_phase;
}

const QStringList &Uninstaller::log() const
{
    return m_log;
}

double Uninstaller::fractionComplete() const
{
    return m_fraction;
}

int Uninstaller::revertSucceeded() const
{
    return m_revertSucceeded;
}

int Uninstaller::revertFailed() const
{
    return m_revertFailed;
}

int Uninstaller::revertWithoutBackup() const
{
    return m_revertWithoutBackup;
}

bool Uninstaller::isRunning() const
{
    return m_running;
}

// Checks the links on disk and returns those that lead to a drive and bear a sign of having been
// made by a move. The uninstall calls it twice: before the reverts to build the work list, and
// again from stillRelocated to see which links remain.
std::vector<Uninstaller::Relocation> Uninstaller::findRelocations()
{
    std::vector<Relocation> found;
    const QString home = QDir::homePath();
    for (const QString &relative : revertCandidates()) {
        for (const QString &path : UninstallerFiles::candidatePlaces(relative, home)) {
            // A real folder at this place was not relocated, or has been put back already, so it
            // is passed over.
            if (!EngineFiles::isSymlink(path))
                continue;
            const QString link = EngineFiles::readLink(path);
            if (link.isEmpty())
                continue;
            // A relative link is read against its folder, as text: nothing is followed.
            const QString target =
                standardizedPath(QDir::isAbsolutePath(link) ? link : QFileInfo(path).path() + u'/' + link);
            // The target has to lie on a drive: a link the user made to another folder of the
            // internal disk gives no mount and is skipped.
            const std::optional<QString> mount = UninstallerFiles::driveMountOf(target);
            if (!mount)
                continue;
            // A link into a drive may still be the user's own, so one of two signs is required: a
            // parked original beside the link, or the marker file in this Mac's folder on the
            // mount. For ~/.gradle the parked folder would be ~/.gradle.tandrel-old. The parked
            // flag is kept in the result, because revertOne chooses its way of restoring by it.
            const bool parked = UninstallerFiles::isPresent(path + u".tandrel-old"_s);
            const bool marked = QFileInfo::exists(perMacFolder(*mount) + u"/.tandrel-managed"_s);
            if (parked || marked)
                found.push_back({ path, target, parked });
        }
    }
    return found;
}

void Uninstaller::isServiceLoaded(QObject *context, std::function<void(bool)> done)
{
    launchctlList(u"com.velmora.service"_s, context, std::move(done));
}

bool Uninstaller::stateFolderExists()
{
    return UninstallerFiles::isPresent(QDir::homePath() + u"/.velmora"_s);
}

// Carries one step from the main thread to the pool and back. `work` must not touch members, since
// it runs on a pool thread and may outlive this object; callers therefore capture copies of what
// it needs. `then` may use `this`, because it is called after the check of self.
template<typename T> void Uninstaller::onPool(std::function<T()> work, std::function<void(T)> then)
{
    QPointer<Uninstaller> self(this);
    QThreadPool::globalInstance()->start([self, work = std::move(work), then = std::move(then)] {
        T result = work();
        // The call is posted to the application object, which outlives this one, and so lands on
        // the main thread. The pointer is tested there, on the thread that deletes the object, so
        // it cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then, result = std::move(result)]() mutable {
                if (self)
                    then(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void Uninstaller::appendLog(const QString &line)
{
    m_log.append(line);
    // Drops the oldest lines once the limit is passed: the 201st line pushes out the first. Long
    // runs thus keep their end, with the summary, rather than their beginning.
    if (m_log.size() > kLogLimit)
        m_log.remove(0, m_log.size() - kLogLimit);
    Q_EMIT changed();
}

void Uninstaller::appendLines(const QStringList &lines)
{
    for (const QString &line : lines)
        appendLog(line);
}

void Uninstaller::setPhase(Phase::Kind kind, const QString &text)
{
    m_phase = { kind, text };
    Q_EMIT changed();
}

void Uninstaller::setFraction(double fraction)
{
    m_fraction = fraction;
    Q_EMIT changed();
}

// Starts the chain and returns at once; the outcome arrives through `done`. A call made during a
// run is ignored, and its callback is not kept.
void Uninstaller::run(std::function<void(bool)> done)
{
    if (m_running)
        return;
    m_running = true;
    m_done = std::move(done);
    m_problems = 0;
    m_leftOnDrive.clear();
    m_log.clear();
    m_fraction = 0.0;
    setPhase(Phase::Kind::StoppingService);
    stopAgents(0);
}

// Handles the agent at `index` and calls itself with the next one from a callback. The agents are
// therefore treated strictly one after another, and the stack does not grow, since each round
// passes through the event loop.
void Uninstaller::stopAgents(int index)
{
    const QStringList &names = uninstallerAgentNames();
    if (index >= names.size()) {
        setPhase(Phase::Kind::RemovingService);
        setFraction(0.15);
        if (revertRelocations)
            revert();
        else
            removeShims();
        return;
    }
    const QString name = names.at(index);
    // An agent that was not installed is skipped without a log line or a problem.
    const QString path = uninstallerAgentPath(name);
    onPool<bool>([path] { return UninstallerFiles::isPresent(path); },
        [this, index, name, path](bool present) {
            if (!present) {
                stopAgents(index + 1);
                return;
            }
            // A job that was not loaded is fine; a launchctl that cannot start leaves it running.
            launchctlUnload(path, this, [this, index, name, path](const ProcessResult &unload) {
                if (unload.status == -1) {
                    appendLog(u"✗ could not unload "_s + name + u": "_s + unload.output);
                    ++m_problems;
                }
                // The plist is removed even when the unload failed, so that the agent is not
                // loaded again at the next login.
                onPool<std::optional<QString>>([path] { return UninstallerFiles::removeItem(path); },
                    [this, index, name, path](std::optional<QString> failure) {
                        if (failure) {
                            appendLog(u"✗ could not remove "_s + path + u": "_s + *failure);
                            ++m_problems;
                        } else {
                            appendLog(u"Removed LaunchAgent: "_s + name);
                        }
                        stopAgents(index + 1);
                    });
            });
        });
}

void Uninstaller::revert()
{
    onPool<std::vector<Relocation>>([] { return findRelocations(); },
        [this](std::vector<Relocation> list) {
            // An empty list skips the summary line and goes straight on to the shims.
            if (list.empty()) {
                appendLog(u"No relocated folders to revert."_s);
                setFraction(0.35);
                removeShims();
                return;
            }
            revertNext(std::move(list), 0);
        });
}

// Reverts one folder and passes the list on to the next round through the callback. Running them
// singly keeps the phase text, the log and the fraction in step with the folder being worked on.
void Uninstaller::revertNext(std::vector<Relocation> list, size_t index)
{
    if (index >= list.size()) {
        appendLog(u"Revert summary — restored: %1, no-backup: %2, failed: %3"_s.arg(m_revertSucceeded)
                      .arg(m_revertWithoutBackup)
                      .arg(m_revertFailed));
        removeShims();
        return;
    }
    // Copied out, because the list itself is moved into the callback below while the pool still
    // needs this entry.
    const Relocation relocation = list.at(index);
    setPhase(Phase::Kind::Reverting, relocation.path);
    appendLog(u"Reverting: "_s + relocation.path);
    onPool<UninstallerFiles::RevertResult>([relocation] { return UninstallerFiles::revertOne(relocation); },
        [this, list = std::move(list), index, relocation](UninstallerFiles::RevertResult result) mutable {
            appendLines(result.lines);
            switch (result.outcome) {
            case UninstallerFiles::RevertOutcome::Restored:
                ++m_revertSucceeded;
                break;
            case UninstallerFiles::RevertOutcome::WithoutBackup:
                ++m_revertWithoutBackup;
                // Remembered for removeStateFolders: a single entry here is enough to keep the
                // state folders, as their records lead back to this data.
                m_leftOnDrive << relocation.path;
                break;
            case UninstallerFiles::RevertOutcome::Failed:
                ++m_revertFailed;
                ++m_problems;
                m_leftOnDrive << relocation.path;
                break;
            }
            // A folder whose link stayed leaves the fraction where it was.
            if (result.linkRemoved)
                setFraction(0.15 + 0.30 * double(index + 1) / double(list.size()));
            revertNext(std::move(list), index + 1);
        });
}

void Uninstaller::removeShims()
{
    setPhase(Phase::Kind::RemovingShims);
    onPool<UninstallerFiles::StepLines>([] { return UninstallerFiles::removeShims(); },
        [this](UninstallerFiles::StepLines step) {
            appendLines(step.lines);
            m_problems += step.problems;
            setFraction(0.55);
            if (removeConfigAndLogs)
                removeStateFolders();
            else
                trashBundles();
        });
}

void Uninstaller::removeStateFolders()
{
    setPhase(Phase::Kind::RemovingConfig);
    // The job records are written now, for folders that stay (they hold the records of what is
    // still on the drive); then nothing more, or a record the still-running application makes
    // later (a throttled run, a save on its timer, the quit's flush) would bring them back.
    BackgroundJobsStore &jobs = BackgroundJobsStore::shared();
    jobs.flushNow();
    // Saving is stopped after the flush; in the opposite order the last records might not be
    // written.
    jobs.stopSaving();
    const QString stateFolder = QDir::homePath() + u"/.velmora"_s;
    onPool<std::pair<UninstallerFiles::StepLines, bool>>(
        [leftOnDrive = m_leftOnDrive, stateFolder] {
            // The flush waits only so long for its write, which on a loaded machine can still be
            // running: the folders go once it has landed, or it would make them again after.
            BackgroundJobsStore::waitForSharedWrites(kStateWritesWaitMs);
            UninstallerFiles::StepLines step = UninstallerFiles::removeStateFolders(leftOnDrive);
            // Looked up after the removal, on the pool, so the callback learns whether the folder
            // stayed, be it kept for its records or because its deletion failed.
            return std::make_pair(std::move(step), UninstallerFiles::isPresent(stateFolder));
        },
        [this](std::pair<UninstallerFiles::StepLines, bool> done) {
            // When the folder is still there the application goes on using it, so the saving
            // stopped above is taken up again. When it is gone, saving stays off.
            auto &[step, stateKept] = done;
            if (stateKept)
                BackgroundJobsStore::shared().resumeSaving();
            appendLines(step.lines);
            m_problems += step.problems;
            setFraction(0.75);
            trashBundles();
        });
}

// Comes last among the steps, since it moves the bundle of the application that is still running
// this code.
void Uninstaller::trashBundles()
{
    if (!moveAppToTrash) {
        finish();
        return;
    }
    setPhase(Phase::Kind::TrashingApp);
    onPool<UninstallerFiles::StepLines>([] { return UninstallerFiles::trashBundles(); },
        [this](UninstallerFiles::StepLines step) {
            appendLines(step.lines);
            m_problems += step.problems;
            setFraction(0.95);
            finish();
        });
}

// The one exit of the chain. The text for the user and the result given to the callback both
// follow from m_problems, so they cannot disagree.
void Uninstaller::finish()
{
    const bool clean = m_problems == 0;
    if (clean) {
        setPhase(Phase::Kind::Done);
        appendLog(u"✓ Uninstall complete."_s);
    } else {
        setPhase(Phase::Kind::Failed, u"Uninstall finished with %1 problems — see the log."_s.arg(m_problems));
        appendLog(u"⚠ Uninstall finished with %1 problems."_s.arg(m_problems));
    }
    setFraction(1.0);
    m_running = false;
    // The callback is taken out of the member and m_running is cleared before it is called. It may
    // therefore start another run at once, without its new callback being overwritten on return.
    if (std::function<void(bool)> done = std::exchange(m_done, {}))
        done(clean);
}
