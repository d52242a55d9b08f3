#pragma once

#include <array>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

// Which feature produced a transfer (and the feature area of a background issue). Case order
// is the order activeServices() returns them in.
enum class TransferService { StorageInspector, Tier, AppsRelocator, AutoSync, CloudSync, FreeUpSpace, Unknown };

inline constexpr std::array<TransferService, 7> kAllTransferServices {
    TransferService::StorageInspector,
    TransferService::Tier,
    TransferService::AppsRelocator,
    TransferService::AutoSync,
    TransferService::CloudSync,
    TransferService::FreeUpSpace,
    TransferService::Unknown,
};

// "out": data left the internal disk; "in": it came back.
enum class TransferDirection { Out, In };

QString rawValue(TransferService service);
// Exact, case-sensitive; an unknown text is no service (never mapped to Unknown).
std::optional<TransferService> transferServiceFromRaw(const QString &raw);
QString rawValue(TransferDirection direction);
std::optional<TransferDirection> transferDirectionFromRaw(const QString &raw);

// One finished transfer, as the storage charts count it.
struct TransferEvent {
    QDateTime ts;
    TransferService service = TransferService::Unknown;
    TransferDirection direction = TransferDirection::Out;
    qint64 bytes = 0;

    // The list identity: seconds since 1970 in the shortest form that reads back ("…​.0" for
    // whole seconds), then service, direction and bytes, joined by "-". Never stored.
    QString id() const;

    // The file form: ts (UTC to the second, "Z"), service, direction, bytes.
    nlohmann::ordered_json toJson() const;
    // Nothing unless all four keys hold valid values; a fractional second, an unknown raw
    // value or a byte count that is not a 64-bit whole number makes the line unreadable.
    static std::optional<TransferEvent> fromJson(const nlohmann::json &json);
    // One line of the file, parsed and decoded.
    static std::optional<TransferEvent> fromLine(const QByteArray &line);

    friend bool operator==(const TransferEvent &, const TransferEvent &) = default;
};

size_t qHash(const TransferEvent &event, size_t seed = 0);

// The bytes of one local day per service; only services with an event that day appear.
struct DailyServiceTotals {
    QDateTime day;
    std::map<TransferService, qint64> totals;

    friend bool operator==(const DailyServiceTotals &, const DailyServiceTotals &) = default;
};

size_t qHash(const DailyServiceTotals &totals, size_t seed = 0);
