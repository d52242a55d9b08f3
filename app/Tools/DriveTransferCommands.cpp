/*
 * Runs the drive-to-drive job from the command line. A verb is picked first, then most verbs call
 * the shared DriveTransferModel and turn the event loop until its callback arrives, so
 * asynchronous work reads as a sequence. Starting or following a job goes on to a loop that prints
 * changes until the job ends, while the status verb reads the job file directly, without the
 * model. The rsync probe has to finish before a job is started, followed or resumed. Whatever the
 * verb returns, the background jobs store is flushed before the exit status goes back.
 */
#include "DriveTransferCommands.h"

#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>

#include "Drives/DriveTransferModel.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/RsyncSupport.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kDriveTransferUsage =
    u"drive-transfer check <destination> [transfer|backup] | drive-transfer start "
    u"<transfer|backup> <destination> | drive-transfer follow|status|pause|resume|cancel"_s;

void printText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // A newline is added only when missing, so script output that ends in one gives no blank line.
    // Empty text prints as a bare newline.
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    printOut(bytes);
    // Output to a pipe is block-buffered, so without the flush a reader would see progress lines
    // late and in bursts.
    std::fflush(stdout);
}

// Matches exactly, case included: "Backup" gives none, which the callers answer with the usage
// line.
std::optional<TransferMode> modeOf(const QString &text)
{
    if (text == u"transfer"_s)
        return TransferMode::Transfer;
    if (text == u"backup"_s)
        return TransferMode::Backup;
    return std::nullopt;
}

int driveTransferUsage()
{
    printError(u"usage: velmora-tool "_s + kDriveTransferUsage);
    return kUsageExit;
}

// Blocks until `work` calls its continuation, with no time limit, so `work` must call back on
// every path. The continuation refers to a local of this frame and must not be called after the
// return.
void awaitCompletion(const std::function<void(std::function<void()>)> &work)
{
    bool done = false;
    work([&done] { done = true; });
    // If `work` called back at once, the loop is skipped. Otherwise each turn sleeps until an
    // event comes, so the callback has to arrive through this thread's event loop.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Follows the job as the transfer window does, printing each new phase, percentage and switch
// line, until it is done (0) or failed, stopped or its switch failed (1).
int followJob(DriveTransferModel &model)
{
    // What was printed last, since `changed` can fire with nothing new to show. -1 differs from 0,
    // so a copy standing at 0% is printed too.
    QString lastPhase;
    int lastPercent = -1;
    std::optional<QString> lastSwitchLine;
    QEventLoop loop;
    bool refreshed = false;
    const auto look = [&] {
        // Signals that come before the first refresh has ended are ignored, so a state left from
        // earlier cannot end the follow.
        if (!refreshed)
            return;
        if (const std::optional<DriveTransferJobState> &state = model.state()) {
            if (state->phase != lastPhase) {
                lastPhase = state->phase;
                printText(u"phase: "_s + lastPhase);
            }
            // Percentages count only while copying: readings of 41, 41 and 42 print two lines.
            if (state->parsedPhase() == DriveTransferPhase::Copying && state->percent != lastPercent) {
                lastPercent = state->percent;
                printText(u"progress: %1%"_s.arg(lastPercent));
            }
        }
        if (model.switchMessage() && model.switchMessage() != lastSwitchLine) {
            lastSwitchLine = model.switchMessage();
            printText(u"switch: "_s + *lastSwitchLine);
        }
        // The switch is looked at before the phase. While it runs, a phase of Done must not end
        // the follow, and a switch error gives 1 even when the copy itself is done.
        if (model.isSwitching())
            return;
        if (model.switchError()) {
            printText(u"error: "_s + *model.switchError());
            loop.exit(1);
            return;
        }
        switch (model.phase()) {
        case DriveTransferPhase::Done:
            loop.exit(0);
            return;
        case DriveTransferPhase::Failed:
            printText(u"error: "_s + model.state()->lastError);
            loop.exit(1);
            return;
        default:
            break;
        }
        if (!model.isPolling() && !holdsMoves(model.phase())) {
            printText(u"No transfer is running."_s);
            loop.exit(1);
        }
    };
    // With `loop` as the context, the connection ends when this function returns, so the shared
    // model never calls a lambda whose locals are gone.
    QObject::connect(&model, &DriveTransferModel::changed, &loop, look);
    // Started from inside the loop: a job file read before the refresh's continuation is attached
    // calls back at once, and an exit asked for before exec() runs would be lost (a follow that never
    // ends).
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            model.refresh([&] {
                // Set before the call, so this look reports the state even if no `changed` signal
                // follows.
                refreshed = true;
                look();
            });
        },
        Qt::QueuedConnection);
    return loop.exec();
}

int checkDestination(const QStringList &arguments)
{
    // The destination comes first here and the mode is optional, while `start` takes the mode
    // first and requires it.
    if (arguments.isEmpty() || arguments.size() > 2)
        return driveTransferUsage();
    const std::optional<TransferMode> mode = modeOf(arguments.value(1, u"transfer"_s));
    if (!mode)
        return driveTransferUsage();
    QString reply;
    awaitCompletion([&](std::function<void()> done) {
        // `done` is captured by copy because the parameter is gone once the outer lambda returns.
        // `reply` can go by reference, since awaitCompletion keeps this frame alive until the
        // callback.
        DriveTransferModel::shared().check(arguments.constFirst(), *mode, [&reply, done](const QString &output) {
            reply = output;
            done();
        });
    });
    printText(reply);
    // Only the first character after white space is tested: a reply that opens a JSON object gives
    // 0, and any other text, or none, gives 1.
    return reply.trimmed().startsWith(u'{') ? 0 : 1;
}

int startJob(const QStringList &arguments)
{
    // With no arguments, value(0) yields an empty string and so no mode, and the size test guards
    // the at(1) below.
    const std::optional<TransferMode> mode = modeOf(arguments.value(0));
    if (arguments.size() != 2 || !mode)
        return driveTransferUsage();
    // The probe names the rsync the script is to prefer, as it does in the application.
    awaitCompletion([](std::function<void()> done) { RsyncSupport::refresh(done); });
    DriveTransferModel &model = DriveTransferModel::shared();
    QString reply;
    awaitCompletion([&](std::function<void()> done) {
        model.start(*mode, arguments.at(1), true, [&reply, done](const QString &output) {
            reply = output;
            done();
        });
    });
    printText(reply);
    // The script's refusals are sentences of their own; an earlier job's file must not pass
    // for this one.
    if (!reply.contains(u"Transfer started."_s))
        return 1;
    return followJob(model);
}

// Having no job is an answer, not an error, so it exits with 0. So does a failed job, whose error
// appears only in the message line.
int jobStatus()
{
    const std::optional<DriveTransferJobState> state = DriveTransferJobState::readJobFile();
    if (!state) {
        printText(u"No transfer."_s);
        return 0;
    }
    printText(u"kind: "_s + state->kind);
    printText(u"phase: "_s + state->phase);
    printText(u"from: "_s + state->sourceWorking);
    printText(u"to: "_s + state->destWorking);
    printText(u"progress: %1% (%2 of %3 bytes)"_s.arg(state->percent).arg(state->bytesDone).arg(state->bytesTotal));
    if (!state->lastError.isEmpty())
        printText(u"message: "_s + state->lastError);
    return 0;
}

int dispatch(const QStringList &arguments)
{
    // Both calls accept an empty list: the verb is then empty, matches nothing below and ends in
    // the usage line.
    const QString verb = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (verb == u"check"_s)
        return checkDestination(rest);
    if (verb == u"start"_s)
        return startJob(rest);
    // The remaining verbs take no arguments, so `pause now` prints the usage and pauses nothing.
    if (!rest.isEmpty())
        return driveTransferUsage();
    if (verb == u"follow"_s) {
        awaitCompletion([](std::function<void()> done) { RsyncSupport::refresh(done); });
        return followJob(DriveTransferModel::shared());
    }
    if (verb == u"status"_s)
        return jobStatus();
    DriveTransferModel &model = DriveTransferModel::shared();
    using Command = void (DriveTransferModel::*)(std::function<void()>);
    // The three methods share one signature, so a single call below serves them all. Null means
    // that the verb was not recognised.
    Command command = nullptr;
    if (verb == u"pause"_s)
        command = &DriveTransferModel::pause;
    else if (verb == u"resume"_s) {
        awaitCompletion([](std::function<void()> done) { RsyncSupport::refresh(done); });
        command = &DriveTransferModel::resume;
    } else if (verb == u"cancel"_s)
        command = &DriveTransferModel::cancel;
    if (!command)
        return driveTransferUsage();
    // An exit status of 0 says only that the call came back. The phase printed next shows where
    // the job stands.
    awaitCompletion([&](std::function<void()> done) { (model.*command)(done); });
    printText(u"phase: "_s + (model.state() ? model.state()->phase : u"idle"_s));
    return 0;
}

// What the model recorded reaches the store's files before the program ends.
int driveTransferCommand(const QStringList &arguments)
{
    const int status = dispatch(arguments);
    BackgroundJobsStore::flushSharedNow();
    return status;
}

} // namespace

std::vector<ToolCommand> driveTransferCommands()
{
    return { { u"drive-transfer"_s, kDriveTransferUsage, driveTransferCommand } };
}
