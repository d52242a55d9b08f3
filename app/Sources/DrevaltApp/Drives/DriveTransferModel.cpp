/*
 * Follows the job file, sends the service script its transfer commands and starts the switch once
 * a transfer is fully copied. What the script has done is learned from the file: each read goes
 * through readJob to apply, which replaces the state, reports a finished job and may begin the
 * switch. While a job is live or a switch runs, pollPass and the timer repeat that read. Because
 * the same file content is seen many times, m_didTriggerSwitch and m_lastReportedTerminal keep one
 * job from being switched or reported again on each pass.
 */
#include "Drives/DriveTransferModel.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include "Drives/DriveSwitchEngine.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformTools.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::chrono::milliseconds kPollInterval { 1000 };

void call(const std::function<void()> &done)
{
    // Calling an empty std::function throws, and callers may leave `done` out, as endSwitch does
    // with refresh().
    if (done)
        done();
}

BackgroundJobsStore &jobs()
{
    return BackgroundJobsStore::shared();
}

// The phases after which nothing more happens to the job by itself; a text that is no phase
// (the script's own "cancelling") counts too.
bool endsPolling(const QString &phase)
{
    // This is the opposite of holdsMoves(parsedPhase()), since parsedPhase turns unknown texts
    // into Idle. The two must stay in step: ensurePolling starts the loop by one and pollPass ends
    // it by the other.
    const std::optional<DriveTransferPhase> parsed = parseDriveTransferPhase(phase);
    return !parsed || *parsed == DriveTransferPhase::Idle || *parsed == DriveTransferPhase::Done
        || *parsed == DriveTransferPhase::Failed;
}

} // namespace

DriveTransferModel &DriveTransferModel::shared()
{
    // Never destroyed: timers and runs may still name it while the process ends.
    static DriveTransferModel *model = new DriveTransferModel();
    return *model;
}

DriveTransferModel::DriveTransferModel(QObject *parent)
    : QObject(parent)
{
    // The timer fires once per start, and pollPass starts it again only after its read was
    // applied, so a slow read delays the next one instead of overlapping it.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(kPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &DriveTransferModel::pollPass);
}

DriveTransferModel::~DriveTransferModel() = default;

QString DriveTransferModel::scriptPath()
{
    return QDir::homePath() + u"/.velmora/velmora.sh"_s;
}

const std::optional<DriveTransferJobState> &DriveTransferModel::state() const
{
    return m_state;
}

const std::optional<QString> &DriveTransferModel::switchMessage() const
{
    return m_switchMessage;
}

bool DriveTransferModel::isSwitching() const
{
    return m_isSwitching;
}

const std::optional<QString> &DriveTransferModel::switchError() const
{
    return m_switchError;
}

DriveTransferPhase DriveTransferModel::phase() const
{
    return m_state ? m_state->parsedPhase() : DriveTransferPhase::Idle;
}

bool DriveTransferModel::isBackup() const
{
    return m_state && m_state->kind == u"backup"_s;
}

bool DriveTransferModel::isPolling() const
{
    return m_polling;
}

bool DriveTransferModel::isLive() const
{
    // A running switch holds the drive whatever the job file says. Otherwise the file is read
    // afresh, blocking the caller, because m_state is only as recent as the last pass.
    if (m_isSwitching)
        return true;
    const std::optional<DriveTransferJobState> now = DriveTransferJobState::readJobFile();
    return now && holdsMoves(now->parsedPhase());
}

void DriveTransferModel::holdFolderMovesWhileLive()
{
    // The model is looked up each time the hold is asked, not captured here.
    LocalFolderMover::setTransferHold([] { return shared().isLive(); });
}

void DriveTransferModel::setSwitchMessage(const QString &message)
{
    m_switchMessage = message;
    Q_EMIT changed();
}

void DriveTransferModel::setPollInterval(std::chrono::milliseconds interval)
{
    m_pollTimer.setInterval(interval);
}

void DriveTransferModel::readJob(std::function<void(std::optional<DriveTransferJobState>)> done)
{
    // Reading the file blocks, so it is done on the thread pool.
    thenWhileAlive(QtConcurrent::run(&DriveTransferJobState::readJobFile), this, std::move(done));
}

void DriveTransferModel::refresh(std::function<void()> done)
{
    readJob([this, done](std::optional<DriveTransferJobState> state) {
        // The order matters: ensurePolling decides from m_state and m_isSwitching, which apply has
        // just brought up to date.
        apply(std::move(state));
        ensurePolling();
        call(done);
    });
}

void DriveTransferModel::apply(std::optional<DriveTransferJobState> state)
{
    m_state = std::move(state);
    Q_EMIT changed();
    if (!m_state)
        return;
    // A copy, so the steps below keep working on the state just read, whatever happens to m_state
    // meanwhile.
    const DriveTransferJobState current = *m_state;
    reportFinishedJob(current);
    // The file can say "copied" for many passes, so the flag allows one switch per start(). It
    // stays set after a failed switch, which therefore isn't repeated on the next pass; only
    // start() clears it. A backup never switches.
    if (current.phase == u"copied"_s && current.kind == u"transfer"_s && !m_isSwitching && !m_didTriggerSwitch) {
        m_didTriggerSwitch = true;
        // A refresh can find a copied job without start() having run, so the kind is marked as
        // running here too.
        jobs().insertRunningKind(JobKind::DriveTransfer);
        beginSwitch(current);
    }
}

void DriveTransferModel::reportFinishedJob(const DriveTransferJobState &state)
{
    if (state.phase != u"done"_s && state.phase != u"failed"_s)
        return;
    // Phase and update time together identify one ending, so a later pass that reads the same
    // finished job stops here, while a job that ends with a new updatedAt is reported.
    const QString key = state.phase + u'|' + state.updatedAt;
    if (key == m_lastReportedTerminal)
        return;
    // Memory only: a finished job still on disk is reported again after a relaunch.
    m_lastReportedTerminal = key;
    if (state.phase == u"failed"_s) {
        jobs().removeRunningKind(JobKind::DriveTransfer);
        jobs().recordIssue(JobKind::DriveTransfer,
            state.lastError.isEmpty() ? u"The transfer didn't finish."_s : state.lastError);
        return;
    }
    if (state.kind == u"backup"_s) {
        jobs().removeRunningKind(JobKind::DriveTransfer);
        jobs().recordRun(
            JobKind::DriveTransfer, JobOutcome::Ok, u"Backed everything up to the other drive."_s, 0, state.bytesTotal);
    }
    // A transfer's "done" is the switch's to report.
}

void DriveTransferModel::beginSwitch(const DriveTransferJobState &state)
{
    // Set before the engine runs, so that the ensurePolling call following apply already sees a
    // switch in progress, and no second one can begin.
    m_isSwitching = true;
    m_switchError.reset();
    m_switchMessage = u"Checking the copy…"_s;
    Q_EMIT changed();
    const DriveSwitchEngine engine {
        .sourceRoot = state.sourceRoot,
        .destRoot = state.destRoot,
        .velmName = state.velmName,
        .destVolumeUUID = state.destVolumeUUID,
        .scriptPath = scriptPath(),
        .relocatedAttribute = u"com.velmora.relocated"_s,
    };
    QPointer<DriveTransferModel> self(this);
    // Queued, so the engine starts only after the current apply and the slots of changed() have
    // returned. The engine travels by value and the model by QPointer, as either callback may come
    // after the model is gone.
    QMetaObject::invokeMethod(
        this,
        [self, engine] {
            if (!self)
                return;
            engine.run(*self, [self](std::optional<DriveSwitchEngine::SwitchError> failed) {
                if (self)
                    self->endSwitch(failed ? std::optional<QString>(failed->sentence()) : std::nullopt);
            });
        },
        Qt::QueuedConnection);
}

void DriveTransferModel::endSwitch(const std::optional<QString> &error)
{
    // No error means the service now uses the new drive.
    if (error) {
        m_switchError = error;
        jobs().recordIssue(JobKind::DriveTransfer, *error);
    } else {
        jobs().recordRun(
            JobKind::DriveTransfer, JobOutcome::Ok, u"Moved everything to the new drive and switched over."_s, 0, 0);
    }
    jobs().removeRunningKind(JobKind::DriveTransfer);
    // Cleared before the signals, so their slots already see the switch as ended. The refresh
    // comes last and can't begin another switch if the file still says "copied", because
    // m_didTriggerSwitch is still set.
    m_isSwitching = false;
    Q_EMIT changed();
    Q_EMIT switchEnded();
    refresh();
}

void DriveTransferModel::ensurePolling()
{
    if (m_polling)
        return;
    if (!m_isSwitching && !holdsMoves(phase()))
        return;
    // Set before the read is sent off, so another ensurePolling call made before it returns
    // doesn't start a second loop.
    m_polling = true;
    pollPass();
}

void DriveTransferModel::pollPass()
{
    readJob([this](std::optional<DriveTransferJobState> state) {
        apply(std::move(state));
        // Tested after apply, which may just have begun a switch; during one, polling goes on even
        // if the file says "done". A missing or unreadable file counts as "idle" and ends the
        // loop, while "paused" and "waitingForDrive" keep it going.
        if (!m_isSwitching && endsPolling(m_state ? m_state->phase : u"idle"_s)) {
            m_polling = false;
            return;
        }
        m_pollTimer.start();
    });
}

void DriveTransferModel::check(const QString &destination, TransferMode mode, std::function<void(const QString &)> done)
{
    runScript(scriptPath(),
        { u"transfer-check"_s, destination, rawValue(mode) },
        kLongScriptSeconds,
        PlatformTools::scriptEnvironment(),
        this,
        [done](const ProcessResult &result) {
            // The script's output is handed on as it is, and neither the state nor the polling is
            // touched.
            if (done)
                done(result.output);
        });
}

namespace
{

// The script's own environment, with the probed rsync named so that its resumes use it too.
QMap<QString, QString> rsyncEnvironment()
{
    QMap<QString, QString> env = PlatformTools::scriptEnvironment();
    // Without a probed rsync the variable isn't added, and the script gets its usual environment.
    if (const std::optional<RsyncSupport> rsync = RsyncSupport::current())
        env.insert(u"RSYNC"_s, rsync->path);
    return env;
}

} // namespace

void DriveTransferModel::start(
    TransferMode mode, const QString &destination, bool consent, std::function<void(const QString &)> done)
{
    // Forgetting the previous job first lets the new one trigger its own switch and be reported at
    // its end.
    m_didTriggerSwitch = false;
    m_switchError.reset();
    m_lastReportedTerminal.reset();
    jobs().insertRunningKind(JobKind::DriveTransfer);
    Q_EMIT changed();
    runScript(scriptPath(),
        { u"transfer-start"_s, rawValue(mode), destination, consent ? u"1"_s : u"0"_s },
        kLongScriptSeconds,
        rsyncEnvironment(),
        this,
        [this, done](const ProcessResult &result) {
            // Copied because the job file is read asynchronously, and `result` may no longer exist
            // when that read comes back.
            const QString output = result.output;
            // The job file, not the script's exit status, decides whether a job is live. `done`
            // gets the output only after the new state is applied.
            readJob([this, done, output](std::optional<DriveTransferJobState> state) {
                apply(std::move(state));
                ensurePolling();
                // A start the script refused leaves no live job: nothing runs any more.
                if (!m_isSwitching && !(m_state && holdsMoves(m_state->parsedPhase())))
                    jobs().removeRunningKind(JobKind::DriveTransfer);
                if (done)
                    done(output);
            });
        });
}

void DriveTransferModel::runTransferCommand(const QString &command,
    double timeoutSeconds,
    bool withRsync,
    std::function<void()> afterRun,
    std::function<void()> done)
{
    // The result is ignored: whether the command worked shows in the job file. `afterRun` comes
    // before the refresh is asked for, `done` after the new state is applied.
    runScript(scriptPath(),
        { command },
        timeoutSeconds,
        withRsync ? rsyncEnvironment() : PlatformTools::scriptEnvironment(),
        this,
        [this, afterRun, done](const ProcessResult &) {
            call(afterRun);
            refresh(done);
        });
}

void DriveTransferModel::pause(std::function<void()> done)
{
    runTransferCommand(u"transfer-pause"_s, kShortScriptSeconds, false, {}, std::move(done));
}

void DriveTransferModel::resume(std::function<void()> done)
{
    // Resuming needs the rsync environment, so that copying continues with the probed rsync.
    runTransferCommand(u"transfer-resume"_s, kShortScriptSeconds, true, {}, std::move(done));
}

void DriveTransferModel::cancel(std::function<void()> done)
{
    // The running mark is removed here because apply does so only for a failed job or a finished
    // backup, and a cancelled job need not end as either.
    runTransferCommand(
        u"transfer-cancel"_s,
        kShortScriptSeconds,
        false,
        [] { jobs().removeRunningKind(JobKind::DriveTransfer); },
        std::move(done));
}

void DriveTransferModel::dismiss(std::function<void()> done)
{
    runTransferCommand(u"transfer-dismiss"_s, kShortScriptSeconds, false, {}, std::move(done));
}
