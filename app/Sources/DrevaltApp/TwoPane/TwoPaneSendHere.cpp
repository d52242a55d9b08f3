// The send-here sheet's confirmation and the guarded delete behind the row's "Delete…".
#include <filesystem>
#include <system_error>

#include <QtConcurrentRun>

#include "Cloud/RcloneClient.h"
#include "Foundation/ThenWhileAlive.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/RelocatedCopyGuard.h"
#include "Transfers/PairHistory.h"
#include "Cloud/SyncJob.h"
#include "Transfers/SyncManager.h"
#include "TwoPane/TwoPaneWindowModel.h"

using namespace Qt::StringLiterals;

namespace
{

QString sendHereItems(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" item"_s : u" items"_s);
}

} // namespace

QString TwoPaneWindowModel::sendHereHeadline(const SendHereRequest &request)
{
    return u"Send "_s + sendHereItems(request.itemNames.size()) + u" — choose how"_s;
}

QString TwoPaneWindowModel::sendHereJoin(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

void TwoPaneWindowModel::performSendHere(const SendHereRequest &request, SendHereOperation operation)
{
    saveSendHereDefault(operation);
    for (const QString &name : request.itemNames) {
        auto job = std::make_shared<SyncJob>(SendHereOperations::jobMode(operation),
            sendHereJoin(request.sourcePath, name), sendHereJoin(request.destinationPath, name));
        job->postSuccessAction = SendHereOperations::postSuccessAction(operation);
        // The merges' texts promise to overwrite same-named files, newer ones as well.
        job->overwritesSameNames =
            operation == SendHereOperation::CopyMerge || operation == SendHereOperation::MoveMerge;
        job->removesEmptiedSourceFolders = operation == SendHereOperation::MoveMerge;
        // A file named as its own destination lands as that file, not inside a folder of its name.
        job->isFileItem = request.fileItemNames.contains(name);
        SyncManager::shared().enqueue(job);
    }
    showToast(SendHereOperations::title(operation) + u" — "_s + sendHereItems(request.itemNames.size())
            + u" — see Transfers for progress."_s,
        ToastColor::Accent);
    const bool fromLeft = request.sourceSide == Side::Left;
    pairHistory().record(fromLeft ? request.sourcePath : request.destinationPath,
        fromLeft ? request.destinationPath : request.sourcePath, PairKind::SendHere);
    setSelection(request.sourceSide, {});
    sendHereRequest.reset();
    Q_EMIT stateChanged();
    if (m_hooks.openTransfersWindow)
        m_hooks.openTransfersWindow();
}

void TwoPaneWindowModel::cancelSendHere()
{
    sendHereRequest.reset();
    Q_EMIT stateChanged();
}

QFuture<std::pair<bool, QString>> TwoPaneWindowModel::performDelete(const PendingDelete &request)
{
    const QString name = request.name;
    const QString path = request.fullPath();
    const QString done = u"Deleted "_s + displayedNativeName(name) + u'.';
    if (request.isRemote) {
        QFuture<RcloneRunResult> run = request.isDirectory ? RcloneClient::purge(path) : RcloneClient::deleteFile(path);
        return thenWhileAliveResult(run, this, [done](const RcloneRunResult &result) {
            if (result.ok)
                return std::pair { true, done };
            return std::pair { false, result.output.isEmpty() ? u"rclone refused to delete the item."_s : result.output };
        });
    }
    // A move under way owns its source and its copy from the moment it exists: a delete of
    // either, or of a folder around them, would take the files it is checking or moving.
    if (const std::optional<MoveManifest> move = mover().unendedMoveTouching(path)) {
        return QtFuture::makeReadyFuture(std::pair { false,
            u"“"_s + displayedNativeName(name) + u"” is part of a move still under way (from "_s + move->src + u" to "_s
                + move->finalDst + u"), so it was not deleted. Nothing was changed. Try again once that move has ended."_s });
    }
    const QString refusedAsLinked = u"“"_s + displayedNativeName(name)
        + u"” is or holds the copy of a relocated folder, %1, which its original place still links to: deleting it "
          u"would leave those links broken and take the only copy of its files. It was not deleted. Move that folder "
          u"back first."_s;
    return QtConcurrent::run([native = encodeNativePath(path), path, done, refusedAsLinked] {
        // Records and the drive read now, whoever wrote them.
        if (const std::optional<QString> copy = RelocatedCopyGuard::relocatedCopyWithin(
                path, RelocatedCopyGuard::withStoredRecords({}), {}, RelocatedCopyGuard::Use::LinkedTo))
            return std::pair { false, refusedAsLinked.arg(*copy) };
        namespace fs = std::filesystem;
        // The name's own bytes: a decoded spelling could name a same-looking neighbour.
        const fs::path target(native.toStdString());
        std::error_code error;
        // The link's own status: a link goes, whatever it points at stays.
        if (!fs::exists(fs::symlink_status(target, error)))
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        else
            fs::remove_all(target, error);
        if (error)
            return std::pair { false, QString::fromStdString(error.message()) + u'.' };
        return std::pair { true, done };
    });
}

void TwoPaneWindowModel::finishDelete(const PendingDelete &request, bool succeeded)
{
    if (!succeeded)
        return;
    QSet<QString> kept = selection(request.side);
    kept.remove(request.name);
    setSelection(request.side, kept);
    reloadPane(request.side);
}
