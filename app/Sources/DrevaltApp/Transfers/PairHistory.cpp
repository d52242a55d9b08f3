/*
 * Keeps the remembered folder pairs in memory, ordered and capped, and mirrors them to disk.
 * Loading tries the sealed file first and turns to the plain one only when the sealed one yields
 * no content. A path that did not read whole is noted in m_unreadable and moved aside before a
 * save replaces or deletes anything. record(), setPinned() and clearUnpinned() emit
 * recordsChanged() and then save, while setRecords() leaves saving to its caller.
 */
#include "Transfers/PairHistory.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/UserConfigCrypto.h"

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcTransfers)

namespace
{

PairHistory *s_sharedPairHistory = nullptr;

} // namespace

PairHistory::Options PairHistory::Options::standard()
{
    const QString state = QDir::homePath() + u"/.velmora/state/"_s;
    return { state + u"recent-pairs.enc"_s, state + u"recent-pairs.json"_s, {} };
}

PairHistory &PairHistory::shared()
{
    if (!s_sharedPairHistory)
        s_sharedPairHistory = new PairHistory(Options::standard(), QCoreApplication::instance());
    return *s_sharedPairHistory;
}

#ifdef VELMORA_TEST_BUILD
void PairHistory::resetSharedForTesting()
{
    delete s_sharedPairHistory;
    s_sharedPairHistory = nullptr;
}
#endif

PairHistory::PairHistory(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // recordsChanged() fires here before anyone can have connected, so users read records() once
    // after construction.
    load();
}

PairHistory::~PairHistory()
{
    if (s_sharedPairHistory == this)
        s_sharedPairHistory = nullptr;
}

const QList<PairRecord> &PairHistory::records() const
{
    return m_records;
}

void PairHistory::setRecords(QList<PairRecord> records)
{
    m_records = std::move(records);
    Q_EMIT recordsChanged();
}

int PairHistory::maxRecords() const
{
    return kMaxRecords;
}

bool PairHistory::isOrderedBefore(const PairRecord &a, const PairRecord &b)
{
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    // Pinned pairs are ordered by id and not by time, so using one again does not move it.
    if (a.isPinned)
        return a.id() < b.id();
    return a.lastUsedAt > b.lastUsedAt;
}

void PairHistory::sortByDisplayOrder()
{
    std::stable_sort(m_records.begin(), m_records.end(), &PairHistory::isOrderedBefore);
}

void PairHistory::load()
{
    const auto sealed = UserConfigCrypto::readAndOpen(m_options.sealedPath);
    // Content in the sealed file settles the matter even if it decodes badly: the plain file is
    // then not consulted. An error is noted below and falls through to the plain file, as does a
    // result without content.
    if (sealed && sealed.value().has_value()) {
        if (!loadRecords(*sealed.value()))
            m_unreadable.insert(m_options.sealedPath);
        return;
    }
    if (!sealed)
        m_unreadable.insert(m_options.sealedPath);
    QFile plain(m_options.plainPath);
    if (!plain.open(QIODevice::ReadOnly))
        return;
    if (!loadRecords(plain.readAll()))
        m_unreadable.insert(m_options.plainPath);
}

bool PairHistory::loadRecords(const QByteArray &content)
{
    const nlohmann::json parsed = RecordJson::parse(content);
    const std::optional<QList<PairRecord>> decoded
        = RecordJson::decodeLossy<PairRecord>(parsed, [](const nlohmann::json &e) { return PairRecord::fromJson(e); });
    m_records = decoded.value_or(QList<PairRecord>());
    sortByDisplayOrder();
    Q_EMIT recordsChanged();
    // With 5 elements of which 4 decode, the 4 are kept but the result is false, so load() marks
    // the file to be set aside.
    return decoded && decoded->size() == qsizetype(parsed.size());
}

void PairHistory::record(const QString &leftPath, const QString &rightPath, PairKind kind)
{
    if (leftPath.isEmpty() || rightPath.isEmpty())
        return;
    const auto same = [&](const PairRecord &r) { return r.leftPath == leftPath && r.rightPath == rightPath; };
    const auto earlier = std::find_if(m_records.cbegin(), m_records.cend(), same);
    // The pin is read before removeIf(), which invalidates the iterator. The new entry inherits
    // the pin but takes the new kind and time.
    const bool pinned = earlier != m_records.cend() && earlier->isPinned;
    m_records.removeIf(same);
    const QDateTime now = m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
    m_records.prepend(PairRecord { leftPath, rightPath, now, pinned, kind });
    trimAndSort();
    save();
}

void PairHistory::setPinned(const PairRecord &record, bool pinned)
{
    const auto found = std::find_if(
        m_records.begin(), m_records.end(), [&record](const PairRecord &r) { return r.id() == record.id(); });
    if (found == m_records.end())
        return;
    found->isPinned = pinned;
    sortByDisplayOrder();
    // Unpinning can exceed the cap: 20 unpinned pairs and the one just released make 21, and the
    // oldest of them is dropped.
    trimAndSort();
    save();
}

void PairHistory::clearUnpinned()
{
    m_records.removeIf([](const PairRecord &r) { return !r.isPinned; });
    Q_EMIT recordsChanged();
    save();
}

void PairHistory::trimAndSort()
{
    QList<PairRecord> pinned;
    QList<PairRecord> unpinned;
    for (const PairRecord &r : std::as_const(m_records))
        (r.isPinned ? pinned : unpinned).append(r);
    std::stable_sort(unpinned.begin(), unpinned.end(), [](const PairRecord &a, const PairRecord &b) {
        return a.lastUsedAt > b.lastUsedAt;
    });
    // The list is newest first by now, so cutting the tail removes the oldest. Pinned pairs do not
    // count towards the limit.
    if (unpinned.size() > kMaxRecords)
        unpinned.resize(kMaxRecords);
    m_records = pinned + unpinned;
    sortByDisplayOrder();
    Q_EMIT recordsChanged();
}

bool PairHistory::setAsideUnreadable()
{
    for (auto path = m_unreadable.begin(); path != m_unreadable.end();) {
        // A failure leaves the path in the set, so the next save tries again; paths already moved
        // have been erased and are not moved twice.
        if (!AtomicFile::setAsideUnreadable(*path)) {
            qCWarning(lcTransfers) << "could not keep the unreadable" << *path << "aside; not replacing it";
            return false;
        }
        path = m_unreadable.erase(path);
    }
    return true;
}

void PairHistory::save()
{
    nlohmann::json array = nlohmann::json::array();
    // The record's ordered JSON goes through text to become the plain json type that the array
    // holds.
    for (const PairRecord &r : std::as_const(m_records))
        array.push_back(nlohmann::json::parse(r.toJson().dump()));
    const QByteArray content = QByteArray::fromStdString(array.dump(2));
    if (!setAsideUnreadable())
        return;
    if (UserConfigCrypto::sealAndWrite(content, m_options.sealedPath)) {
        // Once the sealed copy is written, the plain one is deleted so that the paths do not stay
        // readable on disk.
        QFile::remove(m_options.plainPath);
        return;
    }
    AtomicFile::createFolders(QFileInfo(m_options.plainPath).absolutePath(), 0700);
    if (!AtomicFile::write(m_options.plainPath, content))
        qCWarning(lcTransfers) << "could not write" << m_options.plainPath;
}
