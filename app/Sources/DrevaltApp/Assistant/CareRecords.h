#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "Assistant/SimpleActionID.h"

// The records the assistant, the simple home screen, the care routine and the storage card
// exchange.

// The kinds of clutter a care run can reclaim, by the service script's category names.
enum class ReclaimCategory { Devcaches, Syslog, Trash };

QString rawValue(ReclaimCategory category);
// Only the three exact names.
std::optional<ReclaimCategory> reclaimCategoryFromRaw(const QString &raw);

// One step of a care plan: run an action, or reclaim a kind of clutter.
struct CareStep {
    enum class Kind { Action, Reclaim };
    Kind kind = Kind::Action;
    SimpleActionID action = SimpleActionID::FreeUpSpace;
    ReclaimCategory category = ReclaimCategory::Devcaches;

    static CareStep run(SimpleActionID action)
    {
        return { Kind::Action, action, ReclaimCategory::Devcaches };
    }
    static CareStep reclaim(ReclaimCategory category)
    {
        return { Kind::Reclaim, SimpleActionID::FreeUpSpace, category };
    }

    // Same case and equal payloads; the unused payload does not count.
    bool operator==(const CareStep &other) const
    {
        return kind == other.kind && (kind == Kind::Action ? action == other.action : category == other.category);
    }
};

// The home screen's verdict and next step.
struct Recommendation {
    QString title;
    QString detail;
    SimpleActionID action = SimpleActionID::AllGood;
    // Whole gigabytes the action might free; none without an estimate.
    std::optional<std::int64_t> estimatedGB;

    bool operator==(const Recommendation &) const = default;
};

// The one-tap care plan.
struct SmartPlan {
    QString title;
    QString subtitle;
    std::vector<CareStep> steps;
    std::vector<SimpleActionID> suggestedActions;

    bool operator==(const SmartPlan &) const = default;
};

// The storage and setup signals the home screen builds at each refresh. The defaults are
// those of a home screen without a service status.
struct HomeSignals {
    std::int64_t internalFreeGB = 0;
    // Not read by the rules.
    std::int64_t internalTotalGB = 0;
    // The drive is mounted and carries its marker.
    bool driveConnected = false;
    std::int64_t bigAppCount = 0;
    std::int64_t bigAppGB = 0;
    std::int64_t snapshotCount = 0;
    std::int64_t cloudAccountCount = 0;
    bool paused = false;
    // Not read by the rules.
    std::int64_t lastFreedGB = 0;
    std::int64_t lowFreeGB = 40;
    std::int64_t criticalFreeGB = 15;

    bool operator==(const HomeSignals &) const = default;
};

// Two points of the free-space history, for the storage card's trend sentence.
struct TrendFacts {
    QString placeName;
    std::int64_t latestFreeGB = 0;
    std::int64_t earliestFreeGB = 0;
    std::int64_t days = 0;

    bool operator==(const TrendFacts &) const = default;
};
