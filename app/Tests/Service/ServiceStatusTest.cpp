// Strict decoding of the status file and the record's own serialisation.
#include "Service/ServiceStatus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// A file as the script writes it, every key present.
nlohmann::json fullFile()
{
    return nlohmann::json::parse(R"json({
  "timestamp": "2026-01-02T03:04:05Z", "version": 1, "nvme_path": "/Volumes/NVMe", "mounted": true,
  "marker_ok": true, "nvme_free_gb": 120, "nvme_total_gb": 500, "nvme_free_bytes": 120000000000,
  "nvme_total_bytes": 500000000000, "internal_free_gb": 80, "internal_total_gb": 250,
  "internal_free_bytes": 80123456789, "internal_total_bytes": 250000000000, "idle_secs": 42,
  "quiet_hours": false, "paused": false, "auto_enabled": true, "last_run": "2026-01-02 03:00 (scheduled)",
  "last_event": "2026-01-02 03:04:05  tick", "low_space_warn_gb": 40, "low_space_critical_gb": 15,
  "auto_relocate_hour": 3, "quiet_hours_blocked": "9-19", "quiet_mode": "schedule", "quiet_reason": "",
  "smart_idle_minutes": 5, "smart_min_battery": 30, "smart_respect_meetings": true, "on_battery": false,
  "battery_pct": 100, "meeting_active": false, "rule_count": 2, "app_cache_path_count": 0
})json");
}

Result<ServiceStatus, StatusDecodeError> decode(const nlohmann::json &json)
{
    return ServiceStatus::decode(QByteArray::fromStdString(json.dump()));
}

TEST(ServiceStatusTest, DecodesEveryFieldOfAScriptFile)
{
    const auto decoded = decode(fullFile());
    ASSERT_TRUE(decoded.ok()) << message(decoded.error()).toStdString();
    const ServiceStatus &s = decoded.value();
    EXPECT_EQ(s.timestamp, u"2026-01-02T03:04:05Z"_s);
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.nvmePath, u"/Volumes/NVMe"_s);
    EXPECT_TRUE(s.mounted);
    EXPECT_EQ(s.nvmeFreeGb, 120);
    EXPECT_EQ(s.nvmeTotalBytes, 500000000000LL);
    EXPECT_EQ(s.internalFreeBytes, 80123456789LL);
    EXPECT_FALSE(s.internalPurgeableBytes.has_value());
    EXPECT_EQ(s.idleSecs, 42);
    EXPECT_TRUE(s.autoEnabled);
    EXPECT_EQ(s.lastRun, u"2026-01-02 03:00 (scheduled)"_s);
    EXPECT_EQ(s.quietHoursBlocked, u"9-19"_s);
    EXPECT_EQ(s.quietReason, u""_s);
    EXPECT_EQ(s.smartRespectMeetings, true);
    EXPECT_EQ(s.batteryPct, 100);
    EXPECT_EQ(s.ruleCount, 2);
}

struct DecodeCase {
    const char *name;
    std::function<void(nlohmann::json &)> change;
    bool decodes;
    QString failingKey;
    friend void PrintTo(const DecodeCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const DecodeCase kDecodeCases[] = {
    { "OlderFileWithoutRuleCount", [](nlohmann::json &j) { j.erase("rule_count"); }, false, u"rule_count"_s },
    { "RequiredNull", [](nlohmann::json &j) { j["mounted"] = nullptr; }, false, u"mounted"_s },
    { "RequiredWrongType", [](nlohmann::json &j) { j["paused"] = "no"; }, false, u"paused"_s },
    { "FractionInIntegerField", [](nlohmann::json &j) { j["internal_free_gb"] = 1.5; }, false, u"internal_free_gb"_s },
    { "WholeFloatStillAFraction", [](nlohmann::json &j) { j["version"] = 1.0; }, false, u"version"_s },
    { "NumberAsText", [](nlohmann::json &j) { j["idle_secs"] = "42"; }, false, u"idle_secs"_s },
    { "TooLargeForSixtyFourBits",
        [](nlohmann::json &j) { j["internal_total_bytes"] = 18446744073709551615ULL; },
        false,
        u"internal_total_bytes"_s },
    { "OptionalWrongType", [](nlohmann::json &j) { j["on_battery"] = 1; }, false, u"on_battery"_s },
    { "OptionalsMissing",
        [](nlohmann::json &j) {
            j.erase("smart_idle_minutes");
            j.erase("on_battery");
            j.erase("last_event");
        },
        true,
        {} },
    { "OptionalsNull",
        [](nlohmann::json &j) {
            j["nvme_free_gb"] = nullptr;
            j["nvme_total_gb"] = nullptr;
            j["last_run"] = nullptr;
        },
        true,
        {} },
    { "UnknownKeysIgnored",
        [](nlohmann::json &j) {
            j["future_key"] = { 1, 2 };
        },
        true,
        {} },
    { "NegativeIntegersAreWhole", [](nlohmann::json &j) { j["idle_secs"] = -1; }, true, {} },
};

using DecodeTest = ::testing::TestWithParam<DecodeCase>;

TEST_P(DecodeTest, StrictAboutRequiredKeysAndTypes)
{
    const DecodeCase &c = GetParam();
    nlohmann::json json = fullFile();
    c.change(json);
    const auto decoded = decode(json);
    EXPECT_EQ(decoded.ok(), c.decodes);
    if (!decoded.ok()) {
        EXPECT_EQ(decoded.error().key, c.failingKey);
        EXPECT_TRUE(message(decoded.error()).contains(c.failingKey)) << message(decoded.error()).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeTest, ::testing::ValuesIn(kDecodeCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(ServiceStatusTest, OptionalsWithoutValueAreEmpty)
{
    nlohmann::json json = fullFile();
    json.erase("smart_idle_minutes");
    json["nvme_free_gb"] = nullptr;
    const auto decoded = decode(json);
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded.value().smartIdleMinutes.has_value());
    EXPECT_FALSE(decoded.value().nvmeFreeGb.has_value());
}

TEST(ServiceStatusTest, TextThatIsNotAJsonObjectFails)
{
    for (const QByteArray &text : { QByteArray("not json"),
             QByteArray("[1,2]"),
             QByteArray(""),
             QByteArray("{\"timestamp\": \"x\""),
             QByteArray("\xff\xfe{}") }) {
        SCOPED_TRACE(text.toStdString());
        const auto decoded = ServiceStatus::decode(text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_FALSE(message(decoded.error()).isEmpty());
    }
}

TEST(ServiceStatusTest, SerialisesWithTheSameKeysAndRoundTrips)
{
    nlohmann::json json = fullFile();
    json.erase("quiet_mode");
    auto decoded = decode(json);
    ASSERT_TRUE(decoded.ok());
    ServiceStatus status = decoded.value();
    status.internalPurgeableBytes = 7;
    const nlohmann::json written = status.toJson();
    EXPECT_FALSE(written.contains("quiet_mode"));
    EXPECT_EQ(written["internal_purgeable_bytes"], 7);
    EXPECT_EQ(written["nvme_path"], "/Volumes/NVMe");
    EXPECT_EQ(written.size(), 33u);
    const auto again = decode(written);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), status);
    ServiceStatus other = status;
    other.batteryPct = 99;
    EXPECT_FALSE(other == status);
}

} // namespace
