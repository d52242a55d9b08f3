#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

#include "Service/ServiceStatus.h"

// A colour of the popover by its role; the views map roles to the platform's colours.
enum class PopoverColour { Primary, Secondary, Accent, Blue, Orange, Green, Red, Indigo };

// The popover header's icon, colour and one-line status, and the figures of its two capacity
// cards, from what the status model publishes. The first rule that applies wins.
namespace PopoverStatusRules
{

// What the rules read of the status model.
struct Inputs {
    bool serviceInstalled = false;
    bool serviceLoaded = false;
    std::optional<ServiceStatus> status;
};

// Whether a drive is mounted at a path right now.
using DrivePresence = std::function<bool(const QString &path)>;
DrivePresence realDrivePresence();

constexpr qint64 kNotRespondingAfter = 180;

QString icon(const Inputs &in);
PopoverColour colour(const Inputs &in);
// `now` is the time the age of the status is measured against.
QString text(const Inputs &in, const QDateTime &now, const DrivePresence &drivePresent);

struct CapacityCard {
    QString title;
    // Between 0 and 1.
    double usedFraction = 0;
    PopoverColour colour = PopoverColour::Accent;
    QString freeText;
    QString usageText;
};

CapacityCard internalCard(const ServiceStatus &status);
CapacityCard driveCard(const ServiceStatus &status);

} // namespace PopoverStatusRules
