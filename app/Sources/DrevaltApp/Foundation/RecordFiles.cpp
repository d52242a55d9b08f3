/*
 * Helpers for reading record files and preparing their folders. readUtf8 and lines form the
 * reading path, from a path to whole bytes and then to records. offMainThread only answers, so the
 * caller has to stop on false.
 */
#include "Foundation/RecordFiles.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "Platform/AtomicFile.h"
#include "Foundation/FoundationLog.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"

namespace RecordFiles
{

bool offMainThread(const char *operation)
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no main thread to protect, so the answer is true.
    if (!app || QThread::currentThread() != app->thread())
        return true;
    qCWarning(lcFoundation) << "refused to" << operation << "on the main thread";
    return false;
}

std::optional<QByteArray> readUtf8(const QString &path)
{
    Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (!read)
        return std::nullopt;
    QByteArray bytes = std::move(read).value();
    // The decoded text is dropped; decoding serves only as the check, and the raw bytes are
    // returned.
    if (!decodeStrictUtf8(bytes))
        return std::nullopt;
    return bytes;
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> result;
    // "a\n\nb" gives "a" and "b"; a carriage return stays part of its line.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            result.append(line);
    }
    return result;
}

void prepareFolder(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    (void)AtomicFile::createFolders(folder, 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

} // namespace RecordFiles
