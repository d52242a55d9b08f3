#pragma once

#include <optional>

#include <QString>

// One nudge of the engagement feed: a short notice the notification centre lists while it is
// active. Decoded only; identified by `id`.
struct Nudge {
    QString id;
    QString title;
    QString message;
    // "success", "warning", "info" or any other text (shown like "info").
    QString severity = QStringLiteral("info");
    // A symbol name; absent or empty means the severity's.
    std::optional<QString> icon;
    // Carried, not shown: the button shows its action's title.
    std::optional<QString> ctaLabel;
    std::optional<QString> ctaAction;
    // Feed timestamps, read by parseFeedTimestamp; one that does not parse restricts nothing.
    std::optional<QString> startsAt;
    std::optional<QString> expiresAt;
    std::optional<QString> createdAt;
    // Bring the notification centre forward the first time it is active.
    bool surfaceApp = false;

    friend bool operator==(const Nudge &, const Nudge &) = default;
};
