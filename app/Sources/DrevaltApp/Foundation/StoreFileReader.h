#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "Platform/AtomicFile.h"
#include "Platform/Result.h"

// Reads a store's file whole, as a store must: opened without following a final link and
// without blocking, then checked to be a regular file, so a FIFO, a device, a folder or a
// link put in a store file's place is skipped with a log line instead of hanging the reader
// or leading it elsewhere.
class StoreFileReader
{
public:
    static constexpr qint64 kNoLimit = -1;

    // The file's bytes, and its facts into `facts` when given. Fails with ENOENT for nothing
    // there, ELOOP for a link, EINVAL for anything else that is not a regular file, EFBIG past
    // `limit` bytes, or the errno of the failed call.
    static Result<QByteArray, FileError> read(
        const QString &path, qint64 limit = kNoLimit, struct stat *facts = nullptr);
};
