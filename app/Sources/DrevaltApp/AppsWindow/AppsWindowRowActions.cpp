// The actions of the Internal, Moved and Offloaded rows. Each one reads the drive path at the
// moment the user acts and hands the work on at once; the stores publish how it goes.
#include "AppsWindow/AppsWindowState.h"

#include <QPointer>
#include <QProcess>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "AppsWindow/AppRowRules.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

bool AppsWindowState::serviceStatusPathExists() const
{
    const QString drive = drivePath();
    return !drive.isEmpty() && Platform::isDrivePresent(drive);
}

// Returns at once; the result arrives through one of the two handlers below, and whichever handles
// it also disposes of the process. As a child of this object, the process goes with the window
// state at the latest.
void AppsWindowState::openApp(const QString &path)
{
    auto *process = new QProcess(this);
    process->setProgram(PlatformTools::path(Tool::Open));
    process->setArguments({ path });
    // Standard error is kept apart because its text becomes the failure's reason; standard output
    // is discarded.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so that case is reported and
        // disposed of here. A crash emits both signals and is left to the handler below, which
        // avoids a double report.
        if (error != QProcess::FailedToStart)
            return;
        reportOpenFailure(process->errorString());
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0)
            return;
        const QString reason = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        // The tool's own words come first, then the crash text, then the exit code: code 1 with
        // nothing on standard error reads "open exited with status 1."
        reportOpenFailure(!reason.isEmpty()       ? reason
                : status == QProcess::CrashExit ? u"open stopped unexpectedly."_s
                                                : u"open exited with status %1."_s.arg(exitCode));
    });
    process->start();
}

void AppsWindowState::requestMove(const AppEntry &app, const AppClassificationResult &classification)
{
    enqueueMove(app, classification);
}

void AppsWindowState::restoreRecord(const OffloadRecord &record)
{
    // A second request while the offloader is busy is the offloader's to refuse.
    const QString drive = drivePath();
    QMetaObject::invokeMethod(
        m_offloader, [offloader = m_offloader, record, drive] { offloader->restore(record, drive); },
        Qt::QueuedConnection);
}

// An empty drive path and a missing record end in the same message, before anything is handed to
// the offloader.
void AppsWindowState::restoreOffloaded(const AppEntry &entry)
{
    const std::optional<OffloadRecord> record = AppRowRules::recordForEntry(m_offloader->records(), entry);
    if (drivePath().isEmpty() || !record) {
        setErrorMessage(AppRowRules::missingRecordMessage(entry.name));
        return;
    }
    restoreRecord(*record);
}

void AppsWindowState::requestRemoveOffloaded(const AppEntry &entry)
{
    if (const std::optional<OffloadRecord> record = AppRowRules::recordForEntry(m_offloader->records(), entry))
        requestRemoveOffloaded(*record);
    else
        setErrorMessage(AppRowRules::missingRecordMessage(entry.name));
}

void AppsWindowState::moveBack(const RelocatedAppEntry &entry)
{
    QSet<QUuid> ids = m_movingBackIDs;
    ids.insert(entry.id);
    // Marked before the engine is called, so the completion finds the ID to remove even if it
    // comes at once. The setter is used on a changed copy because editing the member directly
    // would announce nothing.
    setMovingBackIDs(ids);
    QPointer<AppsWindowState> self(this);
    m_engine->moveBackWithLock(entry.id, false, [self, id = entry.id](std::optional<QString> error) {
        if (!self)
            return;
        if (error)
            self->setErrorMessage(*error);
        else
            QMetaObject::invokeMethod(self, [self] { if (self) self->reload(); }, Qt::QueuedConnection);
        // Starts from the current set, not the copy made above, since other moves may have begun
        // meanwhile: when A finishes in {A, B}, B must stay marked.
        QSet<QUuid> remaining = self->m_movingBackIDs;
        remaining.remove(id);
        self->setMovingBackIDs(remaining);
    });
}

// The drive path is read now and travels with the queued call, so the offloader works with the
// drive named at the click.
void AppsWindowState::offloadRelocated(const RelocatedAppEntry &entry)
{
    const QString drive = drivePath();
    QMetaObject::invokeMethod(
        m_offloader, [offloader = m_offloader, entry, drive] { offloader->offload(entry, drive); },
        Qt::QueuedConnection);
}
