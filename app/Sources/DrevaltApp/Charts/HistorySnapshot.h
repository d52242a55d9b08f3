#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QMap>
#include <QString>

// One sample of the storage history: one line of ~/.velmora/state/history.ndjson. Two programs
// write the file (the application's hourly writer and the service script's `snapshot`), so the
// line is read field by field and forgivingly: only a missing or malformed time drops it.
struct HistorySnapshot {
    QDateTime ts; // UTC
    qint64 internalFreeGB = 0;
    qint64 internalTotalGB = 0;
    qint64 nvmeFreeGB = 0;
    qint64 nvmeTotalGB = 0;
    qint64 cumulativeSavedBytes = 0;
    QMap<QString, qint64> dirsMB; // "~/Downloads" -> megabytes

    friend bool operator==(const HistorySnapshot &, const HistorySnapshot &) = default;

    // The sample of one line; none when it is not a JSON object or its "ts" is not an internet
    // date-time to the second with a zone designator.
    static std::optional<HistorySnapshot> fromLine(std::string_view line);
    static std::optional<HistorySnapshot> fromJson(const nlohmann::json &json);

    // The line's object as the application writes it (all seven keys).
    nlohmann::json toJson() const;
    // toJson() in the file's canonical form, without the line feed; none only for a folder
    // name that is not valid text.
    std::optional<std::string> toLine() const;

    // A JSON number that is exactly a whole 64-bit number (12 and 12.0, not 12.5, not 2^64);
    // none for anything else.
    static std::optional<qint64> exactWhole(const nlohmann::json &value);
};
