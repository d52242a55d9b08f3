/*
 * Drives one pass through the transfer window: list the drives, check the selected one, measure
 * its speed, then ask the model to start. Each step runs asynchronously and publishes its result
 * through changed(), while the decisions themselves are left to the pure functions in
 * DriveTransferPresentation. A check is two commands in a row, the model's pre-check and then the
 * script's benchmark, and a run number ties both answers to the selection that asked for them. The
 * optional `done` callbacks are passed down the chain and called at its end, including when a
 * result is dropped.
 */
#include "Drives/DriveTransferPicker.h"

#include <QPointer>

#include "Drives/DriveTransferModel.h"
#include "Foundation/ProcessRunner.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;
namespace Presentation = DriveTransferPresentation;

namespace
{

// Calling an empty std::function throws, and most callers pass none.
void finish(const std::function<void()> &done)
{
    if (done)
        done();
}

} // namespace

DriveTransferPicker::DriveTransferPicker(TransferMode mode, DriveTransferModel *model, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_model(model ? model : &DriveTransferModel::shared())
{
}

QList<Drive> DriveTransferPicker::candidates() const
{
    return Presentation::candidates(m_drives);
}

std::optional<Drive> DriveTransferPicker::selectedDrive() const
{
    return Presentation::selectedDrive(m_drives, m_selectedPath);
}

Presentation::Stage DriveTransferPicker::stage() const
{
    return Presentation::stage(m_model->isSwitching(), m_model->phase());
}

bool DriveTransferPicker::canStart() const
{
    // A missing check does not disable the button; pressStart() then does nothing, because
    // startAction() needs a record.
    return Presentation::startEnabled(selectedDrive().has_value(), m_check, m_isStarting, m_isChecking);
}

QString DriveTransferPicker::revealPath() const
{
    return Presentation::revealPath(m_model->state());
}

void DriveTransferPicker::appear()
{
    m_model->refresh();
    loadDrives();
}

void DriveTransferPicker::loadDrives(std::function<void()> done)
{
    m_isLoading = true;
    Q_EMIT changed();
    runScript(DriveTransferModel::scriptPath(),
        { u"list-drives"_s },
        kListSeconds,
        PlatformTools::scriptEnvironment(),
        this,
        [this, done](const ProcessResult &result) {
            // Only the text counts; a failed or garbled listing keeps the previous list.
            if (std::optional<QList<Drive>> drives = DriveRecords::decodeDrives(result.output))
                m_drives = std::move(*drives);
            m_isLoading = false;
            Q_EMIT changed();
            // The stored path is looked up in the list just received. If the drive is still there
            // its check runs again and `done` waits for that; if it has gone, `done` is called
            // now.
            if (selectedDrive())
                checkSelectedDrive(done);
            else
                finish(done);
        });
}

void DriveTransferPicker::select(const std::optional<QString> &path)
{
    // Picking the same path again does not repeat the check; checkSelectedDrive() does that.
    if (path == m_selectedPath)
        return;
    m_selectedPath = path;
    Q_EMIT changed();
    checkSelectedDrive();
}

void DriveTransferPicker::checkSelectedDrive(std::function<void()> done)
{
    // Taken before anything else, so even clearing the selection outdates a running check. For
    // example, drive A gets run 1 and drive B run 2; when A's answer arrives, 1 no longer matches
    // 2 and its result is dropped.
    const quint64 run = ++m_checkRun;
    const std::optional<Drive> drive = selectedDrive();
    if (!drive) {
        m_check.reset();
        m_benchmark.reset();
        // The outdated run will not clear this flag, so it has to be cleared here.
        m_isChecking = false;
        Q_EMIT changed();
        finish(done);
        return;
    }
    m_isChecking = true;
    // The previous drive's results go before the new ones are asked for, so they are not shown
    // under the new selection.
    m_check.reset();
    m_benchmark.reset();
    Q_EMIT changed();
    const QString path = drive->path;
    // The model outlives the picker, so its answer can arrive after the window has closed; the
    // pointer is null by then.
    QPointer<DriveTransferPicker> self(this);
    m_model->check(path, m_mode, [self, run, path, done](const QString &output) {
        // A newer check owns the panel: this answer is about a drive no longer selected.
        if (!self || run != self->m_checkRun) {
            finish(done);
            return;
        }
        self->m_check = TransferCheck::decode(output);
        // A blocked drive cannot be started, so the slow speed test is skipped. An answer that
        // could not be decoded leaves no check and still goes on to the benchmark.
        if (self->m_check && self->m_check->isBlocked()) {
            self->m_isChecking = false;
            Q_EMIT self->changed();
            finish(done);
            return;
        }
        // Shows the verdict while the speed test still runs; m_isChecking stays set, so starting
        // remains disabled until the benchmark ends.
        Q_EMIT self->changed();
        runScript(DriveTransferModel::scriptPath(),
            { u"benchmark"_s, path },
            kBenchmarkSeconds,
            PlatformTools::scriptEnvironment(),
            self,
            [self, run, done](const ProcessResult &result) {
                // Compared again because the selection may have changed during the benchmark. The
                // newer run then owns both the result and the flag.
                if (run == self->m_checkRun) {
                    self->m_benchmark = DriveRecords::decodeBenchmark(result.output);
                    self->m_isChecking = false;
                    Q_EMIT self->changed();
                }
                finish(done);
            });
    });
}

void DriveTransferPicker::pressStart()
{
    if (!canStart())
        return;
    switch (Presentation::startAction(m_check, m_benchmark)) {
    case Presentation::StartAction::Nothing:
        return;
    case Presentation::StartAction::Start:
        startTransfer();
        return;
    case Presentation::StartAction::Confirm:
        setContinuePrompt(true);
        return;
    }
}

void DriveTransferPicker::confirmContinue()
{
    // The prompt closes before the request goes out, so it is not left open over a start in
    // progress.
    setContinuePrompt(false);
    startTransfer();
}

void DriveTransferPicker::dismissContinue()
{
    setContinuePrompt(false);
}

void DriveTransferPicker::setContinuePrompt(bool shown)
{
    // Emits only on a real change, so closing a prompt that is already closed stays silent.
    if (m_showsContinuePrompt == shown)
        return;
    m_showsContinuePrompt = shown;
    Q_EMIT changed();
}

void DriveTransferPicker::startTransfer(std::function<void()> done)
{
    // Looked up again at this point because a reload may have replaced the list while the prompt
    // was open.
    const std::optional<Drive> drive = selectedDrive();
    if (!drive) {
        finish(done);
        return;
    }
    // Keeps canStart() false until the service answers, so a second press cannot send another
    // request.
    m_isStarting = true;
    m_startError.reset();
    Q_EMIT changed();
    QPointer<DriveTransferPicker> self(this);
    // The literal true is the `consent` argument. `done` is captured separately from the picker,
    // so it is called even if the picker has gone.
    m_model->start(m_mode, drive->path, true, [self, done](const QString &answer) {
        if (self) {
            self->m_isStarting = false;
            // A job that started shows itself through the model.
            if (!Presentation::startAccepted(answer))
                self->m_startError = Presentation::startErrorText(answer);
            Q_EMIT self->changed();
        }
        finish(done);
    });
}
