/*
 * Turns JSON replies into value records and holds the conversions for dates, activity kinds and
 * device names. The fromReply functions read through textOrEmpty, boolOrFalse, numberOr0 and
 * integerOr0, so a missing or mistyped key becomes a default instead of an error. Folders, share
 * devices and pairings are refused when their identifying text is empty, while a device status is
 * always produced.
 */
#include "Foundation/RuzodaRecords.h"

#include <array>
#include <cmath>

#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace Ruzoda
{

namespace
{

// Serves both directions, rawText and kindFromRaw. A new Kind needs a row here and a larger array
// size; without the row its text comes out empty and is not recognised when read.
constexpr std::array<std::pair<ActivityEvent::Kind, const char16_t *>, 6> kKinds { {
    { ActivityEvent::Kind::Received, u"received" },
    { ActivityEvent::Kind::Sent, u"sent" },
    { ActivityEvent::Kind::Connected, u"connected" },
    { ActivityEvent::Kind::Disconnected, u"disconnected" },
    { ActivityEvent::Kind::Paused, u"paused" },
    { ActivityEvent::Kind::Resumed, u"resumed" },
} };

// A present but empty text counts as missing and gives the fallback too.
QString nonEmptyOr(const nlohmann::json &object, const char *key, const QString &fallback)
{
    const QString text = textOrEmpty(object, key);
    return text.isEmpty() ? fallback : text;
}

} // namespace

// The result is exact to the millisecond: 978307200500 ms since the Unix epoch gives 0.5.
double referenceSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond, because a plain cast would cut a sum that lands just
    // below a whole one and lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceDateOffset) * 1000.0)), Qt::UTC);
}

qint64 integerOr0(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_number())
        return 0;
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // The limit lies a little under 2^63 (about 9.22e18), so the cast below cannot overflow.
        // Unlike RecordJson::int64, fractions are accepted: 1.9 gives 1 and -1.9 gives -1.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return 0;
        return qint64(number);
    }
    // Only integers arrive here; an unsigned one above the qint64 maximum gives 0.
    return RecordJson::int64(object, key).value_or(0);
}

double numberOr0(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

QString textOrEmpty(const nlohmann::json &object, const char *key)
{
    return RecordJson::string(object, key).value_or(QString());
}

bool boolOrFalse(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    // Only a JSON true counts; the number 1 and the text "true" give false.
    return value && value->is_boolean() && value->get<bool>();
}

DeviceStatus DeviceStatus::fromReply(const nlohmann::json &entry)
{
    DeviceStatus status;
    status.peer = textOrEmpty(entry, "peer");
    status.name = nonEmptyOr(entry, "name", u"Device"_s);
    status.connected = boolOrFalse(entry, "connected");
    status.confirm = textOrEmpty(entry, "confirm");
    status.ip = textOrEmpty(entry, "ip");
    status.transport = textOrEmpty(entry, "transport");
    status.overLAN = boolOrFalse(entry, "overLAN");
    status.relayed = boolOrFalse(entry, "relayed");
    status.paused = boolOrFalse(entry, "paused");
    status.version = textOrEmpty(entry, "version");
    status.product = textOrEmpty(entry, "product");
    status.collabSync = boolOrFalse(entry, "collabSync");
    status.lastBeat = numberOr0(entry, "lastBeat");
    status.rateIn = numberOr0(entry, "rateIn");
    status.rateOut = numberOr0(entry, "rateOut");
    status.totalIn = integerOr0(entry, "totalIn");
    status.totalOut = integerOr0(entry, "totalOut");
    // Not read from the entry: a status built from a reply has it set, a default-constructed one
    // does not.
    status.linkReady = true;
    return status;
}

std::optional<SharedFolder> SharedFolder::fromReply(const nlohmann::json &entry)
{
    const QString path = textOrEmpty(entry, "path");
    if (path.isEmpty())
        return std::nullopt;
    SharedFolder folder;
    // The path doubles as the id, both exactly as received, with trailing slashes kept.
    folder.id = path;
    folder.path = path;
    QString last = path;
    // Trailing slashes go first, or the last component would be empty: "/data/photos//" gives
    // "photos". The size check keeps a lone "/" from being chopped away.
    while (last.size() > 1 && last.endsWith(u'/'))
        last.chop(1);
    last = last.mid(last.lastIndexOf(u'/') + 1);
    folder.name = nonEmptyOr(entry, "name", last);
    folder.readWrite = boolOrFalse(entry, "rw");
    return folder;
}

std::optional<ShareDevice> ShareDevice::fromReply(const nlohmann::json &entry)
{
    const QString peer = textOrEmpty(entry, "peer");
    if (peer.isEmpty())
        return std::nullopt;
    ShareDevice device;
    device.peer = peer;
    device.name = nonEmptyOr(entry, "name", u"Device"_s);
    // A missing or non-array "folders" leaves the list empty, and an entry without a path is
    // dropped while its neighbours stay. The device itself is kept either way.
    if (const nlohmann::json *folders = RecordJson::field(entry, "folders"))
        device.folders =
            RecordJson::decodeLossy<SharedFolder>(*folders, &SharedFolder::fromReply).value_or(QList<SharedFolder>());
    return device;
}

std::optional<PendingPairing> PendingPairing::fromReply(const nlohmann::json &entry)
{
    const QString id = textOrEmpty(entry, "id");
    if (id.isEmpty())
        return std::nullopt;
    // Filled by position: all three members are QString, so reordering them in the struct would
    // swap values without a compile error.
    return PendingPairing { id, nonEmptyOr(entry, "name", u"Another Mac"_s), textOrEmpty(entry, "sas") };
}

QString ActivityEvent::rawText(Kind kind)
{
    for (const auto &[k, raw] : kKinds) {
        if (k == kind)
            return QString::fromUtf16(raw);
    }
    return {};
}

std::optional<ActivityEvent::Kind> ActivityEvent::kindFromRaw(const QString &raw)
{
    for (const auto &[k, text] : kKinds) {
        // The match is exact and case-sensitive: "Sent" gives nothing.
        if (raw == QStringView(text))
            return k;
    }
    return std::nullopt;
}

// Filters unwanted characters, trims, cuts to the limit and trims again. It steps by code point,
// not by UTF-16 unit, so a surrogate pair is kept or dropped whole.
QString storableDeviceName(const QString &name)
{
    QString kept;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < name.size();) {
        const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1)) : name.at(i).unicode();
        const qsizetype width = pair ? 2 : 1;
        const QChar::Category category = QChar::category(u);
        // Listed by code because these share their Unicode category with characters such as the
        // zero-width joiner, which joined emoji need.
        const bool directional = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        // A surrogate without its partner reaches this test as a single unit and is dropped by its
        // category.
        const bool dropped = directional || category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate;
        if (!dropped) {
            kept.append(name.mid(i, width));
            ++characters;
        }
        i += width;
        // Room for the trimming below; the rest of a huge name is never looked at.
        if (characters > kDeviceNameLimit * 2)
            break;
    }
    kept = kept.trimmed();
    qsizetype cut = 0;
    // Counts code points while `cut` moves in UTF-16 units: 64 emoji of one pair each give a cut
    // of 128.
    for (qsizetype n = 0; cut < kept.size() && n < kDeviceNameLimit; ++n)
        cut += kept.at(cut).isHighSurrogate() && cut + 1 < kept.size() ? 2 : 1;
    // The cut can fall right after a space, so the end is trimmed again: 63 letters, a space and
    // more text give the 63 letters.
    return kept.left(cut).trimmed();
}

} // namespace Ruzoda
