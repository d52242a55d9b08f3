/*
 * Reads the history file in the background and publishes it as a list sorted by time. load()
 * queues readFile on the store's own pool, parse turns the bytes into samples, and the
 * continuation swaps in the list, stamps the refresh time and emits changed(). Numbered loads keep
 * an older result from replacing a newer one.
 */
#include "Charts/HistoryStore.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

HistoryStore &HistoryStore::shared()
{
    // Never deleted, so the shared store's destructor does not run at exit.
    static HistoryStore *instance = new HistoryStore;
    return *instance;
}

HistoryStore::HistoryStore(QObject *parent)
    : QObject(parent)
{
    // With one thread, reads run one at a time.
    m_pool.setMaxThreadCount(1);
}

HistoryStore::~HistoryStore()
{
    // Lets queued and running reads finish before the members are destroyed.
    m_pool.waitForDone();
}

const QList<HistorySnapshot> &HistoryStore::snapshots() const
{
    return m_snapshots;
}

const std::optional<QDateTime> &HistoryStore::lastRefresh() const
{
    return m_lastRefresh;
}

const std::optional<QString> &HistoryStore::loadError() const
{
    return m_loadError;
}

std::optional<HistorySnapshot> HistoryStore::latest() const
{
    if (m_snapshots.isEmpty())
        return std::nullopt;
    return m_snapshots.constLast();
}

QString HistoryStore::filePath()
{
    return stateURL(u"history.ndjson"_s);
}

QList<HistorySnapshot> HistoryStore::parse(const QByteArray &bytes)
{
    // A file that is not UTF-8 is unreadable as a whole, as the writer's own reader treats it.
    if (!decodeStrictUtf8(bytes))
        return {};
    QList<HistorySnapshot> list;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (end > start) {
            // A view into `bytes`, not a copy; it is used only while the buffer is alive.
            const std::string_view line(bytes.constData() + start, static_cast<std::size_t>(end - start));
            if (std::optional<HistorySnapshot> snapshot = HistorySnapshot::fromLine(line))
                list.append(std::move(*snapshot));
        }
        // After a last line without a line feed this passes the end, which stops the loop.
        start = end + 1;
    }
    // Samples with equal times keep their file order, and latest() relies on the newest being
    // last.
    std::stable_sort(
        list.begin(), list.end(), [](const HistorySnapshot &a, const HistorySnapshot &b) { return a.ts < b.ts; });
    return list;
}

QList<HistorySnapshot> HistoryStore::readFile(const QString &path)
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(path);
    // A failed read gives the same empty list as an empty file.
    if (!read)
        return {};
    return parse(read.value());
}

QFuture<void> HistoryStore::load()
{
    const quint64 id = ++m_loadsStarted;
    const QString path = filePath();
    return thenWhileAlive(QtConcurrent::run(&m_pool, [path] { return readFile(path); }),
        this,
        [this, id](const QList<HistorySnapshot> &list) {
            // If load 2 has been published when load 1 arrives, 1 < 2 and the older list is
            // dropped.
            if (id < m_loadPublished)
                return;
            m_loadPublished = id;
            m_snapshots = list;
            m_loadError.reset();
            m_lastRefresh = QDateTime::currentDateTimeUtc();
            // Emitted last, so listeners find all the fields already updated.
            Q_EMIT changed();
        });
}
