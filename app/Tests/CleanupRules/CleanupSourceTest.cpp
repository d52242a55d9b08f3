/*
 * Checks the JSON form of a CleanupSource: a value is written with toJson, single keys are looked
 * at, and fromJson must give the same value back. Copies of a good object with one key damaged
 * must come back as nullopt, not as a source with defaults filled in.
 */
#include "CleanupRules/CleanupSource.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

TEST(CleanupSourceTest, ReadsBackWhatItWritesAndLeavesOutAnAbsentBundle)
{
    CleanupSource source { u"/home/u/.cache/x"_s,
        u"x"_s,
        123,
        QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC),
        CleanupCategory::Cache,
        std::nullopt,
        false };
    nlohmann::json json = source.toJson();
    EXPECT_FALSE(json.contains("bundleID"));
    // The date above is 2001-01-01 00:01 UTC and the file counts seconds from 2001-01-01 UTC, so
    // one minute gives 60.0.
    EXPECT_EQ(json["lastModified"], 60.0);
    EXPECT_EQ(json["category"], "cache");
    EXPECT_EQ(CleanupSource::fromJson(json), source);
    source.bundleID = u"com.example.App"_s;
    source.category = CleanupCategory::ExternalVolume;
    json = source.toJson();
    EXPECT_EQ(json["bundleID"], "com.example.App");
    EXPECT_EQ(json["category"], "externalVolume");
    EXPECT_EQ(CleanupSource::fromJson(json), source);
}

TEST(CleanupSourceTest, EveryOtherKeyIsRequiredWithItsType)
{
    const nlohmann::json good =
        CleanupSource {
            u"/p"_s, u"p"_s, 1, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), CleanupCategory::Logs, u"b"_s, true
        }
            .toJson();
    for (const char *key : { "path", "label", "bytes", "lastModified", "category", "readable" }) {
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_EQ(CleanupSource::fromJson(missing), std::nullopt) << key;
        nlohmann::json wrong = good;
        // An array is the wrong type for all six keys, so one replacement serves the whole loop.
        wrong[key] = nlohmann::json::array();
        EXPECT_EQ(CleanupSource::fromJson(wrong), std::nullopt) << key;
    }
    nlohmann::json category = good;
    category["category"] = "music";
    EXPECT_EQ(CleanupSource::fromJson(category), std::nullopt);
    // The bundle may be left out, but when the key is there it must hold a string.
    nlohmann::json bundle = good;
    bundle["bundleID"] = 5;
    EXPECT_EQ(CleanupSource::fromJson(bundle), std::nullopt);
}
