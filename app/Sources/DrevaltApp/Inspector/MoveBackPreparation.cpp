/*
 * Gathers the two facts the move-back confirmation waits for. prepare() starts a probe of the
 * drive copy and a background count of the original folder; each fills its half of one shared
 * record, and whichever ends second hands over the payload. Neither order of arrival is assumed.
 */
#include "Inspector/MoveBackPreparation.h"

#include <filesystem>
#include <memory>

#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include "Foundation/FolderInUseProbe.h"
#include "Foundation/ThenWhileAlive.h"

namespace MoveBackPreparation
{

std::pair<int, qint64> countRegularFiles(const QString &path)
{
    namespace fs = std::filesystem;
    int count = 0;
    qint64 total = 0;
    std::error_code error;
    fs::recursive_directory_iterator walk(
        fs::path(QFile::encodeName(path).toStdString()), fs::directory_options::skip_permission_denied, error);
    if (error)
        return { 0, 0 };
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            break;
        const std::string name = walk->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // `continue` alone would skip the entry but still descend into a hidden folder. The
            // start folder's own name is not tested, so a hidden `path` is itself walked.
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code statError;
        const fs::file_status status = walk->symlink_status(statError);
        if (statError || fs::is_symlink(status) || !fs::is_regular_file(status))
            continue;
        const std::uintmax_t size = walk->file_size(statError);
        // Counted before the size is known to be readable: a file whose size cannot be read adds 1
        // to the count and 0 to the total.
        count += 1;
        if (!statError)
            total += qint64(size);
    }
    return { count, total };
}

void prepare(const RelocatedItem &item, QObject *context, std::function<void(MoveBackConfirmPayload)> done)
{
    struct Pending {
        MoveBackConfirmPayload payload;
        bool probed = false;
        bool counted = false;
        std::function<void(MoveBackConfirmPayload)> done;
    };
    // Both callbacks hold this record, so it outlives prepare() until the later one has run.
    auto pending = std::make_shared<Pending>();
    pending->payload.item = item;
    pending->done = std::move(done);
    const auto finishIfReady = [pending] {
        if (pending->probed && pending->counted && pending->done)
            pending->done(pending->payload);
    };
    FolderInUseProbe::probe(
        item.manifest.finalDst, context, [pending, finishIfReady](std::optional<FolderInUseProbe::Entries> result) {
            pending->payload.appsInUse = result.value_or(FolderInUseProbe::Entries());
            pending->payload.startTimes = AppsInUseSection::readStartTimes(pending->payload.appsInUse);
            pending->probed = true;
            finishIfReady();
        });
    // The path is copied into the worker because `item` is a reference that may be gone before the
    // count runs.
    thenWhileAlive(QtConcurrent::run(QThreadPool::globalInstance(), [src = item.manifest.src] {
        return countRegularFiles(src);
    }), context, [pending, finishIfReady](std::pair<int, qint64> counted) {
        pending->payload.newFileCount = counted.first;
        pending->payload.newFileBytes = counted.second;
        pending->counted = true;
        finishIfReady();
    });
}

} // namespace MoveBackPreparation
