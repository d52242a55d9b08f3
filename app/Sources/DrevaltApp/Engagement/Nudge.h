#pragma once

#include <optional>

#include <QString>

// One nudge of the engagement feed, as the notification centre lists it.
struct Nudge {
    QString id;
    QString title;
    QString message;
    // "success", "warning", "info" or any other text.
    QString severity;
    std::optional<QString> icon;
    std::optional<QString> ctaAction;

    friend bool operator==(const Nudge &, const Nudge &) = default;
};
