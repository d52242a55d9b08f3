#include "Foundation/NotificationPayload.h"

#include <array>
#include <utility>

namespace
{

using Field = std::optional<QString> NotificationPayload::*;

constexpr std::array<std::pair<const char *, Field>, 7> kFields { {
    { "title", &NotificationPayload::title },
    { "body", &NotificationPayload::body },
    { "sound", &NotificationPayload::sound },
    { "subtitle", &NotificationPayload::subtitle },
    { "thread", &NotificationPayload::thread },
    { "severity", &NotificationPayload::severity },
    { "dismiss", &NotificationPayload::dismiss },
} };

} // namespace

std::optional<QString> NotificationPayload::given(const std::optional<QString> &field)
{
    if (!field || field->isEmpty())
        return std::nullopt;
    return field;
}

std::optional<NotificationPayload> NotificationPayload::fromLine(const QByteArray &line)
{
    const nlohmann::json json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    NotificationPayload payload;
    for (const auto &[key, field] : kFields) {
        const auto found = json.find(key);
        if (found == json.end() || found->is_null())
            continue;
        if (!found->is_string())
            return std::nullopt;
        payload.*field = QString::fromStdString(found->get<std::string>());
    }
    return payload;
}

nlohmann::ordered_json NotificationPayload::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto &[key, field] : kFields) {
        if (this->*field)
            json[key] = (this->*field)->toStdString();
    }
    return json;
}

QList<QByteArray> NotificationPayload::splitLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
