/*
 * Keeps settings in one JSON object, with QSettings doing the locking, merging and replacing of
 * the file and readJson and writeJson translating its contents. Each access takes the instance's
 * mutex, puts aside anything that should not be opened, and syncs, so it works on what the file
 * holds now. Changes then go through write(), which creates folder and file with tight permissions
 * before the sync. Notices of a change are posted only once the mutex is free again.
 */
#include "Platform/UserDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QUrl>

#include "Platform/AtomicFile.h"
#include "Platform/PlatformLog.h"
#include "Platform/UserDefaultsNotice.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kMaxDepth = 64;
// Settings take kilobytes; a file larger than this is not ours, and reading it would hold
// every caller (and a quit) for the better part of a minute.
constexpr qint64 kMaxDefaultsFileBytes = 8LL * 1024 * 1024;

// One element without a JSON form makes the whole value fail, at whatever level it sits, so an
// array or map is stored complete or not at all.
std::optional<json> toJson(const QVariant &value, int depth = 0)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return json(nullptr);
    case QMetaType::Bool:
        return json(value.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return json(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return json(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // JSON has no infinity or NaN, and the library would write null for them, so they are
        // refused here.
        if (!std::isfinite(number))
            return std::nullopt;
        return json(number);
    }
    case QMetaType::QString:
        return json(value.toString().toStdString());
    case QMetaType::QUrl:
        return json(value.toUrl().toString().toStdString());
    case QMetaType::QDateTime:
        // Stored in UTC, so the text does not depend on the time zone: 18:30 at +02:00 becomes
        // 16:30 with a Z.
        return json(value.toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant &element : value.toList()) {
            std::optional<json> converted = toJson(element, depth + 1);
            if (!converted)
                return std::nullopt;
            array.push_back(std::move(*converted));
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        json object = json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<json> converted = toJson(it.value(), depth + 1);
            if (!converted)
                return std::nullopt;
            object[it.key().toStdString()] = std::move(*converted);
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

// The reverse of toJson. It recurses once per nesting level without a check of its own and relies
// on parseBounded having flagged text that is too deep.
QVariant fromJson(const json &value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return QVariant(qlonglong(value.get<std::int64_t>()));
    // The parser gives non-negative whole numbers this type, so a stored 3 arrives here and still
    // reads back as qlonglong. Only numbers above 9223372036854775807 stay unsigned.
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<qlonglong>::max()))
            return QVariant(qlonglong(number));
        return QVariant(qulonglong(number));
    }
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const json &element : value)
            list.append(fromJson(element));
        return list;
    }
    case json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    // JSON null ends here as an invalid QVariant, which toJson turns back into null.
    default:
        return {};
    }
}

// Renames a damaged file, or whatever stands in its place, out of the way for good defaults.
bool setAside(const QString &path)
{
    // False covers both a failed rename and a case where nothing was moved; true means the entry
    // really went aside, so readers may go on with empty settings.
    const auto moved = AtomicFile::setAsideUnreadable(path, AtomicFile::SetAside::AnyEntry);
    if (!moved || !moved.value())
        return false;
    qCWarning(lcPlatform).noquote() << "user defaults: set the damaged file aside as" << *moved.value();
    return true;
}

// QSettings opens the file itself and would block on a FIFO put in its place: anything there
// that is not (a link to) a regular file, or is past the size bound, is set aside before each
// read. A link is followed: a settings file kept elsewhere and linked in is the user's own.
void setAsideIfNotRegular(const QString &path)
{
    struct stat facts {
    };
    // A missing file or a link that leads nowhere fails here and is left alone; having no file yet
    // is normal.
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return;
    if (!S_ISREG(facts.st_mode)) {
        qCWarning(lcPlatform).noquote() << "user defaults:" << path << "is not a regular file";
        setAside(path);
    } else if (facts.st_size > kMaxDefaultsFileBytes) {
        qCWarning(lcPlatform).noquote() << "user defaults:" << path << "holds" << qint64(facts.st_size)
                                        << "bytes, more than settings ever take";
        setAside(path);
    }
}

// Parses the file, noting whether anything nests past kMaxDepth: the conversion to
// QVariant recurses, and a file nested thousands deep would run it out of stack.
json parseBounded(const QByteArray &text, bool &tooDeep)
{
    tooDeep = false;
    // The root counts as depth 0, so 64 containers inside one another pass and a 65th sets the
    // flag. The callback returns true throughout, so nothing is dropped from the result; the
    // caller has to look at the flag before converting.
    const json::parser_callback_t watch = [&tooDeep](int depth, json::parse_event_t event, json &) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxDepth)
            tooDeep = true;
        return true;
    };
    // With exceptions off, malformed text gives a discarded value, which readJson checks for.
    return json::parse(text.constData(), text.constData() + text.size(), watch, false);
}

// The read half of the format. Returning false puts QSettings into an error status, and setValue
// and remove check that status before they change anything; this is what keeps an unreadable file
// from being overwritten. Returning true with an empty map means there are no settings and the
// file may be written.
bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    // Grown past the bound since the check before this read: read as damaged, as below.
    if (device.size() > kMaxDefaultsFileBytes) {
        const auto *file = qobject_cast<const QFile *>(&device);
        qCWarning(lcPlatform) << "user defaults: the file holds more than settings ever take";
        return file && setAside(file->fileName());
    }
    const QByteArray text = device.readAll();
    if (text.trimmed().isEmpty())
        return true; // a file we just created, not yet written
    bool tooDeep = false;
    const json document = parseBounded(text, tooDeep);
    if (tooDeep) {
        // Read as damaged: kept aside for the user, and the defaults apply.
        const auto *file = qobject_cast<const QFile *>(&device);
        if (file && setAside(file->fileName()))
            return true;
        qCWarning(lcPlatform) << "user defaults: the file nests too deep to read; it is left as it is";
        return false;
    }
    // Well-formed JSON of another kind, such as a bare array, is refused too, because it has no
    // keys to map.
    if (document.is_discarded() || !document.is_object()) {
        qCWarning(lcPlatform) << "user defaults: the file is not a JSON object; it is left as it is";
        return false;
    }
    for (auto it = document.begin(); it != document.end(); ++it)
        map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
    return true;
}

// The write half of the format. A value that cannot be converted or a short write fails the whole
// save instead of leaving out a key.
bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    json document = json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        std::optional<json> converted = toJson(it.value());
        if (!converted)
            return false;
        document[it.key().toStdString()] = std::move(*converted);
    }
    const std::string text = document.dump(2) + '\n';
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// Registered once per process, since each registerFormat call uses up one of the few custom
// formats QSettings has. Keys are case-sensitive, so "UIMode" and "uimode" are two settings.
QSettings::Format jsonFormat()
{
    static const QSettings::Format s_format =
        QSettings::registerFormat(u"json"_s, readJson, writeJson, Qt::CaseSensitive);
    return s_format;
}

// The folder 0700 and the file present with 0600 before QSettings first writes, so its
// replacement file keeps those permissions.
void prepareFile(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // O_EXCL leaves an existing file untouched. Failures are not reported here; the sync that
    // follows sets the status write() checks.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// Only the exact text counts. A missing key, a value of another type or "Advanced" with a capital
// all give the simple interface.
bool UserDefaults::advancedInterface() const
{
    const QVariant mode = value(u"UIMode"_s);
    return mode.typeId() == QMetaType::QString && mode.toString() == u"advanced"_s;
}

UserDefaults &UserDefaults::shared()
{
    // The constructor posts a notice and so creates the notice mutex and table before this object
    // is complete. Statics are destroyed in reverse order, so both still exist when the destructor
    // calls forget().
    static UserDefaults s_shared;
    return s_shared;
}

QString UserDefaults::defaultFilePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset; otherwise the file's place would change with
    // the working folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        const QString home = qEnvironmentVariable("HOME");
        config = (home.isEmpty() ? QDir::homePath() : home) + u"/.config"_s;
    }
    return config + u"/velmora/defaults.json"_s;
}

UserDefaults::UserDefaults(const QString &filePath)
{
    relocate(filePath);
}

UserDefaults::~UserDefaults()
{
    // Notices are looked up by address, so an entry left behind would pass to the next instance
    // created at this one.
    UserDefaultsNotice::forget(*this);
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_filePath;
}

void UserDefaults::relocate(const QString &filePath)
{
    {
        std::lock_guard lock(m_mutex);
        // The old QSettings goes first, since its destructor writes any pending changes and those
        // belong to the old path.
        m_settings.reset();
        m_filePath = filePath;
        setAsideIfNotRegular(filePath);
        m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    }
    // Posted after the lock is released: on the main thread the slots run inside this call, and
    // one that reads a setting would wait forever on the mutex, which is not recursive.
    UserDefaultsNotice::of(*this).post({});
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    setAsideIfNotRegular(m_filePath);
    m_settings->sync(); // sees what another process wrote
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const
{
    std::lock_guard lock(m_mutex);
    setAsideIfNotRegular(m_filePath);
    m_settings->sync();
    return m_settings->value(key, fallback);
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    setAsideIfNotRegular(m_filePath);
    m_settings->sync();
    return m_settings->allKeys();
}

// Converts, compares, writes, and puts the old state back if the write fails. True also covers a
// value that was already stored, but then no notice goes out.
bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    bool changed = false;
    const bool stored = [&] {
        // Tested before QSettings gets the value, because a value writeJson cannot convert would
        // make the save fail for all keys.
        const std::optional<json> wanted = toJson(value);
        if (!wanted) {
            qCWarning(lcPlatform) << "user defaults: no JSON form for the value of" << key << value.typeName();
            return false;
        }
        std::lock_guard lock(m_mutex);
        setAsideIfNotRegular(m_filePath);
        m_settings->sync();
        // An error here means the file could not be read as settings, so it must not be replaced.
        if (m_settings->status() != QSettings::NoError)
            return false;
        const QVariant old = m_settings->value(key);
        const bool had = m_settings->contains(key);
        // The file already says exactly this: rewriting it would cost a disk sync for nothing.
        if (had) {
            // The JSON forms are compared, not the variants: an int 5 equals the qlonglong 5 read
            // from the file, as both dump as "5", while the double 5.0 dumps as "5.0" and is
            // written.
            const std::optional<json> current = toJson(old);
            if (current && current->dump() == wanted->dump())
                return true;
        }
        m_settings->setValue(key, value);
        if (write()) {
            changed = true;
            return true;
        }
        // QSettings keeps the change in memory after a failed sync, so without this later reads
        // would return the refused value and a later sync could still write it.
        if (had)
            m_settings->setValue(key, old);
        else
            m_settings->remove(key);
        return false;
    }();
    if (changed)
        UserDefaultsNotice::of(*this).post(key);
    return stored;
}

// A key that is not there counts as removed: true, with no write and no notice.
bool UserDefaults::remove(const QString &key)
{
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        setAsideIfNotRegular(m_filePath);
        m_settings->sync();
        if (m_settings->status() != QSettings::NoError)
            return false;
        if (!m_settings->contains(key))
            return true;
        m_settings->remove(key);
        removed = write();
    }
    if (removed)
        UserDefaultsNotice::of(*this).post(key);
    return removed;
}

// Expects the caller to hold m_mutex and to have made its change in m_settings already. The sync
// rereads the file if another process changed it, merges the pending change in and replaces the
// file.
bool UserDefaults::write()
{
    prepareFile(m_filePath);
    // prepareFile does not touch an entry that already exists, so the path is checked once more
    // just before QSettings opens it.
    setAsideIfNotRegular(m_filePath);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(lcPlatform) << "user defaults: could not write" << m_filePath;
        return false;
    }
    ::chmod(QFile::encodeName(m_filePath).constData(), 0600);
    return true;
}

// Booleans and text do not count, although QVariant would convert "5" to a number without
// complaint.
bool UserDefaults::isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QDateTime UserDefaults::dateFromSeconds(double seconds)
{
    // Rounding keeps a product that falls just under a whole millisecond from losing it; 1.5 gives
    // 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}
