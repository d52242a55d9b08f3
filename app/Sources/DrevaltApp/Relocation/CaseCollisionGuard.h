#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

// Two paths inside a bundle that name the same file on a case-insensitive volume.
struct CaseCollision {
    QString pathA; // sorts before pathB
    QString pathB;

    bool operator==(const CaseCollision &other) const = default;
};

void to_json(nlohmann::json &json, const CaseCollision &collision);
void from_json(const nlohmann::json &json, CaseCollision &collision);

enum class VolumeCaseSensitivity { CaseInsensitive, CaseSensitive, Undetermined };

// More pairs than this and the walk stops (so at most kCollisionCap + 1 are returned).
constexpr std::size_t kCollisionCap = 100;

std::optional<QString> volumeRootPath(const QString &path);
// What the volume declares; never Undetermined.
std::optional<VolumeCaseSensitivity> reportedCaseSensitivity(const QString &path);
// Writes a mixed-case probe file and looks for it under its lower-case name.
VolumeCaseSensitivity probeCaseSensitivity(const QString &directory);
// Cached per exact path text for the life of the process, Undetermined included.
VolumeCaseSensitivity caseSensitivity(const QString &path);

std::vector<CaseCollision> findCaseCollisions(const QString &bundle);
QString caseCheckMessage(
    VolumeCaseSensitivity source, VolumeCaseSensitivity destination, const std::vector<CaseCollision> &collisions);
