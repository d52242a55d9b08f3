/*
 * Keeps the conflict list in memory and mirrors it to a JSON file. The constructor loads the file;
 * later changes alter the list, notify listeners and, except for setRecords, queue a write of the
 * whole list. Writes run on a one-thread pool, so they land in the order they were queued. The
 * loader and the worker share one flag, which makes the first write set an unreadable file aside
 * before replacing it.
 */
#include "CollabSync/ConflictLogStore.h"

#include <algorithm>
#include <cerrno>

#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

ConflictLogStore &ConflictLogStore::shared()
{
    // Never destroyed: it lives for the whole process and saves at every change.
    static ConflictLogStore *instance = new ConflictLogStore(standardUrl());
    return *instance;
}

QString ConflictLogStore::standardUrl()
{
    return stateURL(u"collab-sync/conflict-log.json"_s);
}

ConflictLogStore::ConflictLogStore(QString fileURL, QObject *parent)
    : QObject(parent)
    , m_fileURL(std::move(fileURL))
{
    m_io.setObjectName(u"collab.conflictlog.io"_s);
    m_io.setMaxThreadCount(1);
    // The one worker stays for the next save instead of being made afresh each time.
    m_io.setExpiryTimeout(-1);
    load();
}

ConflictLogStore::~ConflictLogStore()
{
    // Queued jobs reach m_keepUnreadable through this object, so they must finish before its
    // members go.
    m_io.waitForDone();
}

QString ConflictLogStore::fileURL() const
{
    return m_fileURL;
}

const QList<ConflictRecord> &ConflictLogStore::records() const
{
    return m_records;
}

// Neither saves nor trims to the cap.
void ConflictLogStore::setRecords(QList<ConflictRecord> records)
{
    m_records = std::move(records);
    changed();
}

QList<ConflictRecord> ConflictLogStore::unresolved() const
{
    QList<ConflictRecord> open;
    for (const ConflictRecord &record : m_records) {
        if (!record.resolved)
            open << record;
    }
    return open;
}

int ConflictLogStore::unresolvedCount() const
{
    return static_cast<int>(std::count_if(
        m_records.cbegin(), m_records.cend(), [](const ConflictRecord &record) { return !record.resolved; }));
}

void ConflictLogStore::add(const ConflictRecord &record)
{
    const auto found = std::find_if(
        m_records.begin(), m_records.end(), [&](const ConflictRecord &known) { return known.id == record.id; });
    // A record with a known id keeps its place in the list, so only a new one can push the size
    // past the cap.
    if (found != m_records.end())
        *found = record;
    else
        m_records.prepend(record);
    if (m_records.size() > cap)
        m_records.resize(cap);
    changed();
    save();
}

// Marking a record that is already resolved still notifies and saves again.
void ConflictLogStore::markResolved(const QString &id)
{
    const auto found = std::find_if(
        m_records.begin(), m_records.end(), [&](const ConflictRecord &known) { return known.id == id; });
    if (found == m_records.end())
        return;
    found->resolved = true;
    changed();
    save();
}

void ConflictLogStore::save()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ConflictRecord &record : m_records)
        list.push_back(record.toJson());
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw and the
    // save would be lost.
    const QByteArray bytes = QByteArray::fromStdString(
        list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // The job owns copies of the bytes and the path, so later changes to the list on the main
    // thread cannot reach a write in progress.
    m_io.start([this, bytes, path = m_fileURL] {
        AtomicFile::createFolders(QFileInfo(path).path(), 0700);
        if (m_keepUnreadable.load()) {
            // Kept once, before our list takes its place; should that fail, nothing is written over it.
            if (!AtomicFile::setAsideUnreadable(path, AtomicFile::SetAside::AnyEntry))
                return;
            m_keepUnreadable.store(false);
        }
        AtomicFile::write(path, bytes);
    });
}

// A new observer replaces the one before it.
void ConflictLogStore::observeChanges(std::function<void()> changed)
{
    m_observer = std::move(changed);
}

void ConflictLogStore::waitForWrites()
{
    m_io.waitForDone();
}

// Runs before the save is queued in add and markResolved, so listeners see the new list while the
// file may still hold the old one.
void ConflictLogStore::changed()
{
    emit recordsChanged();
    if (m_observer)
        m_observer();
}

void ConflictLogStore::load()
{
    // Never through a link, never blocking on a FIFO, never past what the cap can fill:
    // anything else in the file's place is moved aside by the first save.
    const Result<QByteArray, FileError> read = StoreFileReader::read(m_fileURL, maxFileBytes);
    if (!read) {
        // A missing file is the normal first start: the log is empty and there is nothing to set
        // aside. Other read errors mean something is there that must be kept.
        m_keepUnreadable = read.error().code != ENOENT;
        return;
    }
    const nlohmann::json document = RecordJson::parse(read.value());
    if (document.is_discarded() || !document.is_array()) {
        m_keepUnreadable = true;
        return;
    }
    // Good records stay in file order, and one bad element is enough to have the whole file kept.
    // The cap is not applied here: a file with 600 records loads all 600, and the next add cuts
    // them to 500.
    for (const nlohmann::json &element : document) {
        if (std::optional<ConflictRecord> record = ConflictRecord::fromJson(element))
            m_records << std::move(*record);
        else
            m_keepUnreadable = true;
    }
}
