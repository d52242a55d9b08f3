/*
 * Keeps one record per remote name in memory and stores them all in a single JSON envelope, sealed
 * where that works and plain otherwise. The constructor loads them, and setRecord changes memory
 * only, so a change lasts only once save has run. load lists in m_setAsideBeforeSave the files it
 * could not take in completely, and save moves those away before it writes to or deletes their
 * paths.
 */
#include "Cloud/RemoteMetadata.h"

#include "Cloud/CloudLog.h"
#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Foundation/UserConfigCrypto.h"

using namespace Qt::StringLiterals;

namespace
{

RemoteMetadata *s_sharedRemoteMetadata = nullptr;

QString sealedPath()
{
    return stateURL(QString::fromUtf16(RemoteMetadata::kSealedName));
}

QString plainPath()
{
    return stateURL(QString::fromUtf16(RemoteMetadata::kPlainName));
}

// Folds every read error into one empty result, so a missing file and an unreadable one look the
// same to load.
std::optional<QByteArray> readWhole(const QString &path)
{
    Result<QByteArray, FileError> read = StoreFileReader::read(path);
    if (!read)
        return std::nullopt;
    return std::move(read).value();
}

} // namespace

RemoteMetadata &RemoteMetadata::shared()
{
    if (!s_sharedRemoteMetadata)
        s_sharedRemoteMetadata = new RemoteMetadata;
    return *s_sharedRemoteMetadata;
}

#ifdef VELMORA_TEST_BUILD
void RemoteMetadata::resetSharedForTesting()
{
    delete s_sharedRemoteMetadata;
    s_sharedRemoteMetadata = nullptr;
}
#endif

RemoteMetadata::RemoteMetadata(QObject *parent)
    : QObject(parent)
{
    load();
}

RemoteMetadata::~RemoteMetadata() = default;

const QMap<QString, RemoteMetadataRecord> &RemoteMetadata::records() const
{
    return m_records;
}

RemoteMetadataRecord RemoteMetadata::recordFor(const QString &name) const
{
    // The record made for an unknown name is handed out but not inserted, so asking about a remote
    // never adds it to what save writes.
    return m_records.value(name, RemoteMetadataRecord::made(name));
}

void RemoteMetadata::setRecord(const QString &name, const RemoteMetadataRecord &record)
{
    m_records.insert(name, record);
    emit recordsChanged();
}

// A bucket of blanks counts as none and " b " comes back as "b", so callers can put the result
// straight into a path.
std::optional<QString> RemoteMetadata::defaultBucket(const QString &name) const
{
    const auto found = m_records.constFind(name);
    if (found == m_records.cend() || !found->defaultBucket)
        return std::nullopt;
    const QString bucket = found->defaultBucket->trimmed();
    if (bucket.isEmpty())
        return std::nullopt;
    return bucket;
}

// No value means the envelope itself is unusable; an empty map is a good file without records. The
// flag dropped reports the case between, where some records were taken and others lost. Any whole
// number passes as the version.
std::optional<QMap<QString, RemoteMetadataRecord>> RemoteMetadata::decode(const QByteArray &bytes, bool &dropped)
{
    dropped = false;
    const nlohmann::json envelope = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object())
        return std::nullopt;
    const auto version = envelope.find("version");
    const auto records = envelope.find("records");
    if (version == envelope.end() || !version->is_number_integer() || records == envelope.end()
        || !records->is_object())
        return std::nullopt;
    const QDateTime now = RemoteMetadataRecord::made(QString()).createdAt;
    QMap<QString, RemoteMetadataRecord> decoded;
    for (auto it = records->cbegin(); it != records->cend(); ++it) {
        // One damaged record costs only itself.
        if (std::optional<RemoteMetadataRecord> record = RemoteMetadataRecord::fromJson(it.value(), now))
            decoded.insert(QString::fromStdString(it.key()), std::move(*record));
        else
            dropped = true;
    }
    return decoded;
}

// Looks in three places in order: the sealed file, the plain file beside it, then the plain file
// in the drive's state directory. The first that yields bytes ends the search, even when those
// bytes do not decode.
void RemoteMetadata::load()
{
    const QString sealed = sealedPath();
    // This has three outcomes: bytes, success without bytes, or an error. The last two both go on
    // to the plain file, but only the error is logged and marks the sealed file to be set aside.
    const Result<std::optional<QByteArray>, UserConfigCrypto::CryptoError> opened = UserConfigCrypto::readAndOpen(sealed);
    bool dropped = false;
    if (opened && opened.value()) {
        const auto decoded = decode(*opened.value(), dropped);
        if (decoded)
            m_records = *decoded;
        // A partly decoded file is kept as well, since the dropped records exist nowhere else and
        // the next sealed save would write over them.
        if (!decoded || dropped)
            m_setAsideBeforeSave.append(sealed);
        return;
    }
    if (!opened) {
        qCWarning(lcCloud) << "the remote metadata file does not open:" << UserConfigCrypto::message(opened.error());
        m_setAsideBeforeSave.append(sealed);
    }
    const QString plain = plainPath();
    if (const std::optional<QByteArray> bytes = readWhole(plain)) {
        const auto decoded = decode(*bytes, dropped);
        if (decoded)
            m_records = *decoded;
        // The first sealed save deletes the plain file: keep what it could not give.
        if (!decoded || dropped)
            m_setAsideBeforeSave.append(plain);
        return;
    }
    const std::optional<QString> driveFolder = nvmeStateDirectory();
    if (!driveFolder)
        return;
    if (const std::optional<QByteArray> bytes = readWhole(*driveFolder + u'/' + QString::fromUtf16(kPlainName))) {
        if (const auto decoded = decode(*bytes, dropped))
            m_records = *decoded;
    }
}

QByteArray RemoteMetadata::encode() const
{
    nlohmann::json records = nlohmann::json::object();
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it)
        records[it.key().toStdString()] = it->toJson();
    // decode refuses an envelope without a whole-number version and an object of records, so the
    // two methods have to change together.
    const nlohmann::json envelope = { { "version", 1 }, { "records", records } };
    // nlohmann's objects keep their members in sorted order.
    return QByteArray::fromStdString(envelope.dump(2));
}

void RemoteMetadata::save()
{
    const QByteArray bytes = encode();
    // Files that could not be moved stay on the list. They are neither overwritten nor deleted
    // below, and the next save tries to move them again.
    QStringList stillInTheWay;
    for (const QString &path : std::as_const(m_setAsideBeforeSave)) {
        const auto moved = AtomicFile::setAsideUnreadable(path);
        if (!moved) {
            stillInTheWay.append(path);
            continue;
        }
        if (moved.value())
            qCWarning(lcCloud) << "set the unreadable remote metadata aside as" << *moved.value();
    }
    m_setAsideBeforeSave = stillInTheWay;
    const QString sealed = sealedPath();
    const bool sealedFree = !stillInTheWay.contains(sealed);
    // Sealing is not even tried while an unreadable file still holds the path. The plain file goes
    // only after the sealed write has succeeded; the other order could leave no copy at all after
    // a failure.
    if (sealedFree && UserConfigCrypto::sealAndWrite(bytes, sealed)) {
        if (!stillInTheWay.contains(plainPath()))
            removeState(QString::fromUtf16(kPlainName));
        return;
    }
    // The fallback when nothing was sealed. If the plain path is blocked too, nothing is written
    // and the records live on in memory alone.
    if (!stillInTheWay.contains(plainPath()))
        saveState(bytes, QString::fromUtf16(kPlainName));
}
