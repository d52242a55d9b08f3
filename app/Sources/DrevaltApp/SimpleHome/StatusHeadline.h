#pragma once

#include <optional>

#include <QString>

#include "Assistant/CareRecords.h"
#include "Service/ServiceStatus.h"

// The one sentence at the top of the Home tab: the dot's colour and the two lines, from the
// service's state alone. Colours are named here and painted by the views.
struct StatusHeadline {
    enum class Tone { Secondary, Orange, Red, Green };

    Tone tone = Tone::Secondary;
    QString title;
    QString detail;

    bool operator==(const StatusHeadline &) const = default;

    // The first rule that applies: not set up, paused, almost full, getting full, fine, no
    // drive. Free space equal to a threshold already counts as under it.
    static StatusHeadline of(bool serviceInstalled, bool serviceLoaded, const std::optional<ServiceStatus> &status);

    // The service's "getting full" and "almost full" figures as the storage watch judges the
    // startup disk by them, so the headline never calls a disk fine that the watch warns about.
    struct SpaceThresholds {
        std::int64_t lowGB = 0;
        std::int64_t criticalGB = 0;
    };
    static SpaceThresholds spaceThresholds(const ServiceStatus &status);

    // The lines as shown: the recommendation's when there is one, else the headline's once the
    // home model has loaded, else a line that says the Mac is being looked at. The dot keeps
    // the headline's tone whatever the lines say.
    struct Texts {
        QString title;
        QString detail;
        bool operator==(const Texts &) const = default;
    };
    static Texts texts(const StatusHeadline &headline, const std::optional<Recommendation> &rec, bool loaded);
};
