#include "Engagement/EngagementFeed.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/InternetDate.h"

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace
{

const Json *feedMember(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QString> feedText(const Json &object, const char *key)
{
    const Json *value = feedMember(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<bool> feedBool(const Json &object, const char *key)
{
    const Json *value = feedMember(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A whole number that fits a signed 64-bit integer; 2.5, "3" and larger numbers do not.
std::optional<qint64> feedInteger(const Json &object, const char *key)
{
    const Json *value = feedMember(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value->get<qint64>();
}

std::optional<QUrl> urlFrom(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QUrl url(QString::fromStdString(value.get_ref<const std::string &>()), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> feedUrl(const Json &object, const char *key)
{
    const Json *value = feedMember(object, key);
    return value ? urlFrom(*value) : std::nullopt;
}

// The decodable elements of an array member, in order; a missing or non-array member is empty.
template<typename T, typename Decode>
QList<T> feedList(const Json &object, const char *key, Decode decode)
{
    QList<T> list;
    const Json *value = feedMember(object, key);
    if (!value || !value->is_array())
        return list;
    for (const Json &element : *value) {
        if (std::optional<T> decoded = decode(element))
            list << std::move(*decoded);
    }
    return list;
}

std::optional<LearningItem> decodeItem(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    LearningItem item;
    std::optional<QString> id = feedText(object, "id");
    std::optional<QString> title = feedText(object, "title");
    if (!id || !title)
        return std::nullopt;
    item.id = *id;
    item.kind = feedText(object, "kind").value_or(item.kind);
    item.category = feedText(object, "category").value_or(item.category);
    item.title = *title;
    item.bodyMd = feedText(object, "body_md").value_or(QString());
    item.mediaUrl = feedUrl(object, "media_url");
    item.mediaUrls = feedList<QUrl>(object, "media_urls", urlFrom);
    item.linkUrl = feedUrl(object, "link_url");
    item.ctaLabel = feedText(object, "cta_label");
    item.ctaAction = feedText(object, "cta_action");
    item.isHighlight = feedBool(object, "is_highlight").value_or(false);
    item.sortOrder = feedInteger(object, "sort_order").value_or(0);
    item.updatedAt = feedText(object, "updated_at");
    return item;
}

std::optional<Nudge> decodeNudge(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    std::optional<QString> id = feedText(object, "id");
    std::optional<QString> title = feedText(object, "title");
    std::optional<QString> message = feedText(object, "message");
    if (!id || !title || !message)
        return std::nullopt;
    Nudge nudge;
    nudge.id = *id;
    nudge.title = *title;
    nudge.message = *message;
    nudge.severity = feedText(object, "severity").value_or(nudge.severity);
    nudge.icon = feedText(object, "icon");
    nudge.ctaLabel = feedText(object, "cta_label");
    nudge.ctaAction = feedText(object, "cta_action");
    nudge.startsAt = feedText(object, "starts_at");
    nudge.expiresAt = feedText(object, "expires_at");
    nudge.createdAt = feedText(object, "created_at");
    nudge.surfaceApp = feedBool(object, "surface_app").value_or(false);
    return nudge;
}

} // namespace

LearningItem::Kind LearningItem::kindPosition() const
{
    static const std::pair<const char16_t *, Kind> kKinds[] = {
        { u"text", Kind::Text },
        { u"link", Kind::Link },
        { u"image", Kind::Image },
        { u"text_image", Kind::TextImage },
        { u"video_portrait", Kind::VideoPortrait },
        { u"video_landscape", Kind::VideoLandscape },
        { u"pdf", Kind::Pdf },
        { u"carousel", Kind::Carousel },
    };
    for (const auto &[name, position] : kKinds) {
        if (kind == QStringView(name))
            return position;
    }
    return Kind::Other;
}

std::optional<EngagementFeed> EngagementFeed::decode(const QByteArray &bytes)
{
    const Json object = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    EngagementFeed feed;
    feed.ok = feedBool(object, "ok").value_or(true);
    feed.segment = feedText(object, "segment");
    feed.pollAfterSeconds = feedInteger(object, "poll_after_seconds");
    feed.content = feedList<LearningItem>(object, "content", decodeItem);
    feed.nudges = feedList<Nudge>(object, "nudges", decodeNudge);
    return feed;
}

QByteArray EngagementFeedRequest::encode() const
{
    Json ids = Json::array();
    for (const QString &id : dismissedNudgeIDs)
        ids.push_back(id.toStdString());
    const Json body { { "fingerprint", fingerprint.toStdString() }, { "app_version", appVersion.toStdString() },
        { "dismissed_nudge_ids", std::move(ids) } };
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QDateTime> parseFeedTimestamp(const QString &text)
{
    if (std::optional<QDateTime> fractional = InternetDate::parseWithFractionalSeconds(text))
        return fractional;
    return InternetDate::parse(text);
}

std::optional<QDateTime> parseFeedTimestamp(const std::optional<QString> &text)
{
    return text ? parseFeedTimestamp(*text) : std::nullopt;
}
