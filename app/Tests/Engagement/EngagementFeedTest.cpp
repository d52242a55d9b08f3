/*
 * Pins down how the engagement feed is decoded, how its request is encoded and how its timestamps
 * are read. The decoding tests share one rule: a reply that isn't a JSON object is refused as a
 * whole, while a bad entry or field inside one costs only that entry or field. Most of them go
 * through decoded(), which fails the test when the feed is refused; the refusals call
 * EngagementFeed::decode() directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engagement/EngagementFeed.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// Returns a value, so it can't use ASSERT. After a refusal it hands back a default feed, and the
// caller's own size check then stops the test before an item is indexed.
EngagementFeed decoded(const char *json)
{
    const std::optional<EngagementFeed> feed = EngagementFeed::decode(QByteArray(json));
    EXPECT_TRUE(feed.has_value()) << json;
    return feed.value_or(EngagementFeed {});
}

TEST(EngagementFeedTest, ContentKeepsTheDecodableItemsInOrder)
{
    // Two of the seven entries survive: 5, null and "text" aren't objects, "b" has no title and
    // the sixth has no id. Those after a bad entry are still read, which is why "c" comes second.
    const EngagementFeed feed = decoded(R"({"content": [
        {"id": "a", "title": "A"}, 5, null, {"id": "b"}, "text", {"title": "no id"},
        {"id": "c", "title": "C", "kind": "video_portrait", "category": "Tips"}]})");
    ASSERT_EQ(feed.content.size(), 2);
    EXPECT_EQ(feed.content[0].id, u"a"_s);
    // Item "a" gives only its id and title, so these are the defaults for the fields it leaves
    // out.
    EXPECT_EQ(feed.content[0].kind, u"text"_s);
    EXPECT_EQ(feed.content[0].category, u"Highlights"_s);
    EXPECT_EQ(feed.content[0].bodyMd, QString());
    EXPECT_EQ(feed.content[1].id, u"c"_s);
    EXPECT_EQ(feed.content[1].kindPosition(), LearningItem::Kind::VideoPortrait);
    EXPECT_EQ(feed.content[1].category, u"Tips"_s);
}

// `fields` is a piece of JSON placed after the item's id and title; the other two are the values
// expected from it.
struct ItemFieldCase {
    const char *name;
    const char *fields;
    qint64 sortOrder;
    bool highlight;
};

TEST(EngagementFeedTest, MistypedItemFieldsTakeTheirDefaults)
{
    // Nothing is converted: 2.5 isn't cut to 2, "3" isn't parsed and 1 isn't taken for true.
    // 9223372036854775807 is the largest signed 64-bit value and has to arrive exactly, which it
    // wouldn't through a double; 18446744073709551615 is beyond that range and gives 0 rather than
    // a wrapped -1.
    const ItemFieldCase cases[] = {
        { "FractionalOrder", R"("sort_order": 2.5)", 0, false },
        { "TextOrder", R"("sort_order": "3")", 0, false },
        { "NegativeOrder", R"("sort_order": -7)", -7, false },
        { "HugeOrder", R"("sort_order": 18446744073709551615)", 0, false },
        { "LargestOrder", R"("sort_order": 9223372036854775807)", 9223372036854775807LL, false },
        { "NumberHighlight", R"("is_highlight": 1)", 0, false },
        { "TextHighlight", R"("is_highlight": "true")", 0, false },
        { "Highlight", R"("is_highlight": true, "sort_order": 4)", 4, true },
        { "NullFields", R"("is_highlight": null, "sort_order": null)", 0, false },
    };
    for (const ItemFieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        // For NegativeOrder the item becomes {"id": "x", "title": "X", "sort_order": -7}.
        const std::string json = std::string(R"({"content": [{"id": "x", "title": "X", )") + c.fields + "}]}";
        const EngagementFeed feed = decoded(json.c_str());
        // The item itself has to survive its mistyped field.
        ASSERT_EQ(feed.content.size(), 1);
        EXPECT_EQ(feed.content[0].sortOrder, c.sortOrder);
        EXPECT_EQ(feed.content[0].isHighlight, c.highlight);
    }
}

TEST(EngagementFeedTest, AddressesAreReadAsTheParserTakesThem)
{
    // Three of the five media_urls are kept in order: the number and the text with spaces go,
    // while the relative "rel/3.png" stays, so a kept address isn't always a complete one. The
    // number for link_url leaves it unset, and updated_at is taken as plain text with no check
    // that it is a date.
    const EngagementFeed feed = decoded(R"({"content": [{"id": "x", "title": "X",
        "media_urls": ["https://a.example/1.png", 5, "https://a.example/2.png", "not a url with spaces", "rel/3.png"],
        "media_url": "https://a.example/v.mp4", "link_url": 7, "kind": "carousel", "cta_label": "",
        "updated_at": "yesterday"}]})");
    ASSERT_EQ(feed.content.size(), 1);
    const LearningItem &item = feed.content[0];
    EXPECT_EQ(item.mediaUrls,
        (QList<QUrl> { QUrl(u"https://a.example/1.png"_s), QUrl(u"https://a.example/2.png"_s), QUrl(u"rel/3.png"_s) }));
    EXPECT_EQ(item.mediaUrl, QUrl(u"https://a.example/v.mp4"_s));
    EXPECT_EQ(item.linkUrl, std::nullopt);
    EXPECT_EQ(item.ctaLabel, u""_s);
    EXPECT_EQ(item.updatedAt, u"yesterday"_s);
    EXPECT_EQ(item.kindPosition(), LearningItem::Kind::Carousel);
}

TEST(EngagementFeedTest, NudgesNeedIdTitleAndMessage)
{
    // Five of the seven are kept. "5" has no message, and the id 6 is a number and not text. The
    // last has all three as empty strings, which is enough: they must be present as text, not
    // filled in.
    const EngagementFeed feed = decoded(R"({"nudges": [
        {"id": "1", "title": "T", "message": "M"},
        {"id": "2", "title": "T", "message": "M", "severity": null},
        {"id": "3", "title": "T", "message": "M", "severity": 3, "surface_app": "yes"},
        {"id": "4", "title": "T", "message": "M", "severity": "warning", "surface_app": true, "icon": "star",
         "cta_label": "Go", "cta_action": "openApps", "starts_at": "s", "expires_at": "e", "created_at": "c"},
        {"id": "5", "title": "T"}, {"id": 6, "title": "T", "message": "M"}, {"id": "", "title": "", "message": ""}]})");
    ASSERT_EQ(feed.nudges.size(), 5);
    EXPECT_EQ(feed.nudges[0].severity, u"info"_s);
    EXPECT_EQ(feed.nudges[1].severity, u"info"_s);
    EXPECT_EQ(feed.nudges[2].severity, u"info"_s);
    EXPECT_FALSE(feed.nudges[2].surfaceApp);
    // Compared as a whole and filled by position, so a field added to Nudge or moved in it has to
    // be followed here.
    const Nudge expected { u"4"_s, u"T"_s, u"M"_s, u"warning"_s, u"star"_s, u"Go"_s, u"openApps"_s, u"s"_s, u"e"_s,
        u"c"_s, true };
    EXPECT_EQ(feed.nudges[3], expected);
    // This is the seventh entry of the input; an empty id compares equal to a null QString.
    EXPECT_EQ(feed.nudges[4].id, QString());
}

TEST(EngagementFeedTest, OnlyAJsonObjectDecodes)
{
    // No key is required: without "ok" the feed counts as ok, and both lists are empty.
    const EngagementFeed empty = decoded("{}");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.segment, std::nullopt);
    EXPECT_EQ(empty.pollAfterSeconds, std::nullopt);
    EXPECT_TRUE(empty.content.isEmpty());
    EXPECT_TRUE(empty.nudges.isEmpty());
    // "ok": false doesn't discard the rest. "nudges" is an object where a list belongs, so it
    // reads as empty without harming "content".
    const EngagementFeed notOk
        = decoded(R"({"ok": false, "segment": "s1", "poll_after_seconds": 900, "content": [{"id": "a", "title": "A"}],
            "nudges": {"id": "n"}, "extra": [1, 2]})");
    EXPECT_FALSE(notOk.ok);
    EXPECT_EQ(notOk.segment, u"s1"_s);
    EXPECT_EQ(notOk.pollAfterSeconds, 900);
    EXPECT_EQ(notOk.content.size(), 1);
    EXPECT_TRUE(notOk.nudges.isEmpty());
    // Arrays nested 100000 deep could exhaust the stack of a parser or a cleanup that recurses. On
    // their own they are refused; inside "content" the outer object still decodes, with no items.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepInside = R"({"content": )" + deep + "}";
    const QByteArray refused[] = { "[]", "plain text", "", "null", "42", "\"text\"", "{\"content\": [", "\xff\xfe{}",
        QByteArray::fromStdString(deep) };
    // The message shows 40 bytes at most, since the nested input is 200000 long.
    for (const QByteArray &bytes : refused)
        EXPECT_FALSE(EngagementFeed::decode(bytes).has_value()) << bytes.left(40).toStdString();
    const std::optional<EngagementFeed> nested = EngagementFeed::decode(QByteArray::fromStdString(deepInside));
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->content.isEmpty());
}

// The size of three together with the three keys read below rules out any extra key.
TEST(EngagementFeedTest, TheRequestHoldsExactlyItsThreeKeys)
{
    const struct {
        const char *name;
        QStringList dismissed;
    } cases[] = { { "NothingDismissed", {} }, { "TwoDismissed", { u"a"_s, u"b \"quoted\""_s } } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The id with quotes in it has to come back unchanged from the parser, which proves it was
        // escaped. With nothing dismissed the key still holds an array, not null.
        const QByteArray body = EngagementFeedRequest { u"vl1:abc"_s, u"dev"_s, c.dismissed }.encode();
        const nlohmann::json json = nlohmann::json::parse(body.toStdString());
        ASSERT_TRUE(json.is_object());
        EXPECT_EQ(json.size(), 3);
        EXPECT_EQ(json["fingerprint"], "vl1:abc");
        EXPECT_EQ(json["app_version"], "dev");
        ASSERT_TRUE(json["dismissed_nudge_ids"].is_array());
        QStringList ids;
        for (const auto &id : json["dismissed_nudge_ids"])
            ids << QString::fromStdString(id.get<std::string>());
        EXPECT_EQ(ids, c.dismissed);
    }
}

TEST(EngagementFeedTest, TimestampsAreInternetDateTimes)
{
    // The offset is taken out of the time: 09:15 at +01:00 is 08:15 UTC, and 08:15 at -02:30 is
    // 10:45 UTC. A date alone, a space in place of the T or a missing offset is refused, so no
    // time is taken as local by guesswork.
    const struct {
        const char *text;
        std::optional<QDateTime> expected;
    } cases[] = {
        { "2026-03-01T08:15:00Z", QDateTime(QDate(2026, 3, 1), QTime(8, 15), Qt::UTC) },
        { "2026-03-01T09:15:00.250+01:00", QDateTime(QDate(2026, 3, 1), QTime(8, 15, 0, 250), Qt::UTC) },
        { "2026-03-01T08:15:00-02:30", QDateTime(QDate(2026, 3, 1), QTime(10, 45), Qt::UTC) },
        { "2026-03-01 08:15:00Z", std::nullopt },
        { "2026-03-01", std::nullopt },
        { "2026-03-01T08:15:00", std::nullopt },
        { "", std::nullopt },
        { "soon", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = parseFeedTimestamp(QString::fromLatin1(c.text));
        // Stops here when only one side has a value, so c.expected can be read below whenever
        // `parsed` is set.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed)
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
    }
    // A timestamp the feed didn't give stays absent.
    EXPECT_EQ(parseFeedTimestamp(std::optional<QString>()), std::nullopt);
}

} // namespace
