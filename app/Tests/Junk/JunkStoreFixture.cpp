/*
 * Puts a store on a hand-moved clock and gives tests the paths, scraps and file contents to check
 * it by. makeStore hands the store two closures over m_clock, and textScrap dates scraps from the
 * same now, so ages and expiry agree. Delayed work waits in m_tasks until advance runs it, while
 * savedFile drains the queued saves with flushNow before it reads the disk.
 */
#include "JunkStoreFixture.h"

#include <QDir>
#include <QFile>

#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

JunkStore::Clock ManualClock::clock()
{
    // Reads now at each call through a pointer to this clock, which must therefore outlive the
    // store.
    return [this] {
        return now;
    };
}

JunkStore::Scheduler ManualClock::scheduler()
{
    return [this](std::chrono::milliseconds delay, QObject *context, std::function<void()> work) {
        m_tasks.push_back({ now.addMSecs(delay.count()), context, std::move(work) });
    };
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    now = now.addMSecs(by.count());
    std::stable_sort(m_tasks.begin(), m_tasks.end(), [](const Task &a, const Task &b) { return a.due < b.due; });
    std::vector<Task> due;
    std::vector<Task> later;
    for (Task &task : m_tasks)
        (task.due <= now ? due : later).push_back(std::move(task));
    // Replaced before any work runs, since work may schedule more and so append to m_tasks. Such a
    // task waits for the next advance, even if it is already due.
    m_tasks = std::move(later);
    for (const Task &task : due) {
        // The QPointer turns null once its object is destroyed, and the task is then dropped
        // unrun.
        if (task.context)
            task.work();
    }
}

std::size_t ManualClock::pendingTasks() const
{
    return m_tasks.size();
}

std::unique_ptr<JunkStore> JunkStoreFixture::makeStore()
{
    JunkStore::Options options = JunkStore::Options::standard();
    options.clock = m_clock.clock();
    options.schedule = m_clock.scheduler();
    return std::make_unique<JunkStore>(options);
}

QString JunkStoreFixture::stateDir() const
{
    return m_home.file(u".velmora/state"_s);
}

QString JunkStoreFixture::storeFile() const
{
    return stateDir() + u"/junk-items.ndjson"_s;
}

QString JunkStoreFixture::mediaDir() const
{
    return stateDir() + u"/junk-media"_s;
}

void JunkStoreFixture::writeStoreFile(const QByteArray &bytes) const
{
    ASSERT_TRUE(QDir().mkpath(stateDir()));
    QFile file(storeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray JunkStoreFixture::savedFile(JunkStore &store) const
{
    EXPECT_TRUE(store.flushNow(std::chrono::seconds(60)));
    return FileChecks::contentOf(storeFile());
}

QList<QByteArray> JunkStoreFixture::savedLines(JunkStore &store) const
{
    // Splitting "a\n" gives "a" and an empty piece, and an empty file gives one empty piece, so
    // the last piece is dropped.
    QList<QByteArray> lines = savedFile(store).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList JunkStoreFixture::setAsideFiles() const
{
    return QDir(stateDir()).entryList({ u"junk-items.ndjson.unreadable-*"_s }, QDir::Files | QDir::System);
}

JunkItem JunkStoreFixture::textScrap(const QString &text, qint64 ageSeconds, JunkTTL ttl, bool pinned) const
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.plainText = text;
    item.createdAt = m_clock.now.addSecs(-ageSeconds);
    item.setTTL(ttl);
    item.pinned = pinned;
    return item;
}

QByteArray JunkStoreFixture::lineOf(const JunkItem &item)
{
    return item.toLine().value_or(QByteArray());
}

QStringList JunkStoreFixture::textsOf(const QList<JunkItem> &items)
{
    QStringList texts;
    for (const JunkItem &item : items)
        texts.append(item.plainText);
    return texts;
}
