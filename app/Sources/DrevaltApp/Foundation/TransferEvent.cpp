/*
 * Converts transfers between their in-memory form and the JSON lines they are stored as, and
 * derives identities and hashes from them. The raw texts link both directions: writing looks them
 * up by enum value, and reading searches for an exact match. A line becomes an event only if every
 * step succeeds, so callers never see a partly filled one.
 */
#include "Foundation/TransferEvent.h"

#include <charconv>

#include <QHashFunctions>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

// Indexed by the enum's numeric value, so the order must follow the declaration of
// TransferService: AutoSync is 3 and gives "auto_sync". These texts are also what the file holds;
// changing one makes lines already written with it undecodable.
constexpr std::array<const char *, 7> kServiceRaw {
    "storage_inspector", "tier", "apps_relocator", "auto_sync", "cloud_sync", "free_up_space", "unknown"
};

} // namespace

QString rawValue(TransferService service)
{
    return QString::fromLatin1(kServiceRaw[size_t(service)]);
}

std::optional<TransferService> transferServiceFromRaw(const QString &raw)
{
    for (const TransferService service : kAllTransferServices) {
        if (raw == QLatin1String(kServiceRaw[size_t(service)]))
            return service;
    }
    return std::nullopt;
}

QString rawValue(TransferDirection direction)
{
    return direction == TransferDirection::Out ? u"out"_s : u"in"_s;
}

std::optional<TransferDirection> transferDirectionFromRaw(const QString &raw)
{
    if (raw == "out"_L1)
        return TransferDirection::Out;
    if (raw == "in"_L1)
        return TransferDirection::In;
    return std::nullopt;
}

QString TransferEvent::id() const
{
    // Room for every value: a 64-bit millisecond count divided by 1000 has at most 16 digits
    // before the point.
    char buffer[64];
    const double seconds = double(ts.toMSecsSinceEpoch()) / 1000.0;
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    // Fixed format writes whole seconds without a point. 2000 ms gives "2", completed to
    // "2.0-tier-out-512" for 512 bytes moved out by Tier; 1500 ms gives "1.5-tier-out-512". Events
    // equal in all four fields share one id.
    if (!text.contains(u'.'))
        text += ".0"_L1;
    return text + u'-' + rawValue(service) + u'-' + rawValue(direction) + u'-' + QString::number(bytes);
}

nlohmann::ordered_json TransferEvent::toJson() const
{
    // The ordered type writes the keys in the order they are added here.
    nlohmann::ordered_json json;
    json["ts"] = InternetDate::format(ts).toStdString();
    json["service"] = rawValue(service).toStdString();
    json["direction"] = rawValue(direction).toStdString();
    json["bytes"] = bytes;
    return json;
}

std::optional<TransferEvent> TransferEvent::fromJson(const nlohmann::json &json)
{
    const auto ts = RecordJson::date(json, "ts");
    const auto service = RecordJson::string(json, "service");
    const auto direction = RecordJson::string(json, "direction");
    const auto bytes = RecordJson::int64(json, "bytes");
    if (!ts || !service || !direction || !bytes)
        return std::nullopt;
    const auto serviceCase = transferServiceFromRaw(*service);
    const auto directionCase = transferDirectionFromRaw(*direction);
    // The text "unknown" is a valid service and passes; a text outside the table rejects the
    // event.
    if (!serviceCase || !directionCase)
        return std::nullopt;
    return TransferEvent { *ts, *serviceCase, *directionCase, *bytes };
}

std::optional<TransferEvent> TransferEvent::fromLine(const QByteArray &line)
{
    return fromJson(RecordJson::parse(line));
}

size_t qHash(const TransferEvent &event, size_t seed)
{
    return qHashMulti(seed, event.ts, rawValue(event.service), rawValue(event.direction), event.bytes);
}

size_t qHash(const DailyServiceTotals &totals, size_t seed)
{
    size_t hash = qHash(totals.day, seed);
    // The map iterates in key order and each step seeds the next, so equal totals give equal
    // hashes however they were filled.
    for (const auto &[service, sum] : totals.totals)
        hash = qHashMulti(hash, rawValue(service), sum);
    return hash;
}
