#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

// What was last done between two remembered folders.
enum class PairKind { Pair, Move, Merge, Relocate, SendHere, Copy, Sync };

QString rawValue(PairKind kind);
std::optional<PairKind> pairKindFromRaw(const QString &raw);

// One remembered pair of folders of the two-pane window.
struct PairRecord {
    QString leftPath;
    QString rightPath;
    QDateTime lastUsedAt;
    bool isPinned = false;
    PairKind kind = PairKind::Pair;

    // leftPath "|" rightPath: the same paths in the same order are the same pair.
    QString id() const;
    // The two last path components, once when they are equal, else joined by " ↔ ".
    QString displayName() const;
    // Both paths with the home folder written "~", joined by "  ↔  ".
    QString displayPaths() const;

    nlohmann::ordered_json toJson() const;
    // None when a path or the date is missing or mistyped, or the kind is not one of the seven.
    static std::optional<PairRecord> fromJson(const nlohmann::json &object);

    friend bool operator==(const PairRecord &, const PairRecord &) = default;
};
