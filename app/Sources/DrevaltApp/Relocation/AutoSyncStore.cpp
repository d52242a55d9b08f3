/*
 * Keeps policies on disk, one JSON file per id, and leaves the conversion to AutoSyncPolicy.
 * Loading picks files by their ending alone and takes the id from the contents, while writing and
 * deleting build the file name from the id. The folder is worked out again at each use, and
 * write() creates it if it has gone.
 */
#include "Relocation/AutoSyncStore.h"

#include <cstdio>

#include <QDir>
#include <QFile>

#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

// Far beyond any policy; a larger file is not one.
constexpr qint64 kMaximumFileSize = 1 << 20;

void logLine(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

AutoSyncStore &AutoSyncStore::shared()
{
    static AutoSyncStore store;
    // This runs on every call, not just the first, because the folder follows the current home and
    // may be a different one by now.
    AtomicFile::createFolders(store.directory(), 0700);
    return store;
}

AutoSyncStore::AutoSyncStore(QString directory)
    : m_directory(std::move(directory))
{
    AtomicFile::createFolders(m_directory, 0700);
}

QString AutoSyncStore::directory() const
{
    return m_directory.isEmpty() ? stateURL(u"auto-sync"_s) : m_directory;
}

QString AutoSyncStore::fileOf(const QUuid &id) const
{
    return directory() + u'/' + uuidText(id) + u".json"_s;
}

std::vector<AutoSyncPolicy> AutoSyncStore::loadAll() const
{
    std::vector<AutoSyncPolicy> policies;
    const QString folder = directory();
    // The listing is unsorted, so the order of the returned policies is not fixed.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(u".json"_s, Qt::CaseSensitive))
            continue;
        // A link, FIFO or folder in a policy's place is skipped like an unreadable file.
        const auto bytes = StoreFileReader::read(folder + u'/' + name, kMaximumFileSize);
        // Such a file is passed over silently; one that can be read but not decoded gets a log
        // line below.
        if (!bytes)
            continue;
        QString error;
        if (auto policy = AutoSyncPolicy::decode(bytes.value(), &error))
            policies.push_back(std::move(*policy));
        else
            logLine(u"AutoSyncStore: skipping unreadable policy "_s + name + u": "_s + error);
    }
    return policies;
}

bool AutoSyncStore::write(const AutoSyncPolicy &policy) const
{
    const QString id = uuidText(policy.id);
    // Encoding comes before any change on disk, so a policy that cannot be encoded leaves its
    // earlier file as it was.
    const std::optional<QByteArray> bytes = policy.encode();
    if (!bytes) {
        logLine(u"AutoSyncStore: write "_s + id + u" failed: a path is not valid UTF-8"_s);
        return false;
    }
    AtomicFile::createFolders(directory(), 0700);
    if (const auto written = AtomicFile::write(fileOf(policy.id), *bytes); !written) {
        logLine(u"AutoSyncStore: write "_s + id + u" failed: "_s + written.error().description());
        return false;
    }
    return true;
}

void AutoSyncStore::deletePolicy(const QUuid &id) const
{
    QFile::remove(fileOf(id));
}
