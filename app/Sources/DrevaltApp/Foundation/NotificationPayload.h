#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

// One notice record: a line of the service's queue (state/notifications.queue), or a notice
// the application delivers itself. Every field is optional; absent, null and "" all mean not
// given (for severity "" is simply no recognised level, which reads the same).
struct NotificationPayload {
    std::optional<QString> title;
    std::optional<QString> body;
    // A sound file's name without its extension.
    std::optional<QString> sound;
    std::optional<QString> subtitle;
    // The notice's slot: a newer notice on the same thread replaces the older one.
    std::optional<QString> thread;
    // "warn", "critical" and "emergency" are recognised; anything else is the lowest level.
    std::optional<QString> severity;
    // A thread whose notification is to be removed; such a record delivers nothing.
    std::optional<QString> dismiss;

    // A field's text when given (present and not empty).
    static std::optional<QString> given(const std::optional<QString> &field);

    // One queue line: a JSON object whose known keys hold text or null (unknown keys are
    // ignored). None when it is not such an object.
    static std::optional<NotificationPayload> fromLine(const QByteArray &line);
    // The pieces of a text between line feeds, empty ones dropped; a line feed right after a
    // carriage return does not split (the pair stays inside the piece).
    static QList<QByteArray> splitLines(const QByteArray &text);

    // The same keys in the same order; absent fields are left out.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const NotificationPayload &, const NotificationPayload &) = default;
};
