#include "Updates/ManifestV2.h"

#include <ostream>

#include <gtest/gtest.h>

#include <QString>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// A complete body with one member replaced: `member` is put in place of the line that starts
// with the same key, or dropped when `replacement` is empty.
QByteArray withMember(const QByteArray &key, const QByteArray &replacement)
{
    QByteArrayList lines = {
        R"("version": "2.4.1")",
        R"("build": 412)",
        R"("download_url": "https://downloads.example.test/a.dmg")",
        R"("behaviour": {"auto_check_updates": true, "auto_check_updates_interval_hours": 6,)"
        R"( "telemetry": {"crash": true, "perf": false, "events": true, "perf_sample_minutes": 30},)"
        R"( "feature_flags": {"junk": false, "collab": true}, "max_devices": 2})",
        R"("support": {"email": "help@example.test"})",
        R"("signature": "ab")",
    };
    QByteArrayList kept;
    bool replaced = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith("\"" + key + "\":")) {
            replaced = true;
            if (!replacement.isEmpty())
                kept.append("\"" + key + "\": " + replacement);
        } else {
            kept.append(line);
        }
    }
    if (!replaced && !replacement.isEmpty())
        kept.append("\"" + key + "\": " + replacement);
    return "{" + kept.join(",\n") + "}";
}

struct Case {
    const char *name;
    QByteArray body;
    // Empty: decodes. Otherwise the error names this member path.
    QString failingMember;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const Case kCases[] = {
    { "Complete", withMember("build", "412"), {} },
    { "BehaviourMissing", withMember("behaviour", {}), u"behaviour"_s },
    { "SupportMissing", withMember("support", {}), u"support"_s },
    { "SupportNull", withMember("support", "null"), u"support"_s },
    { "SupportEmailMissing", withMember("support", "{}"), u"support.email"_s },
    { "VersionNotText", withMember("version", "241"), u"version"_s },
    { "FeatureFlagsNotBooleans",
        withMember("behaviour",
            R"({"auto_check_updates": true, "auto_check_updates_interval_hours": 6,)"
            R"( "telemetry": {"crash": true, "perf": false, "events": true, "perf_sample_minutes": 30},)"
            R"( "feature_flags": {"junk": "yes"}})"),
        u"behaviour.feature_flags.junk"_s },
    { "FeatureFlagsNotAnObject",
        withMember("behaviour",
            R"({"auto_check_updates": true, "auto_check_updates_interval_hours": 6,)"
            R"( "telemetry": {"crash": true, "perf": false, "events": true, "perf_sample_minutes": 30},)"
            R"( "feature_flags": ["junk"]})"),
        u"behaviour.feature_flags"_s },
    { "TelemetryToggleMissing",
        withMember("behaviour",
            R"({"auto_check_updates": true, "auto_check_updates_interval_hours": 6,)"
            R"( "telemetry": {"crash": true, "events": true, "perf_sample_minutes": 30}, "feature_flags": {}})"),
        u"behaviour.telemetry.perf"_s },
    { "IntervalFractional",
        withMember("behaviour",
            R"({"auto_check_updates": true, "auto_check_updates_interval_hours": 6.5,)"
            R"( "telemetry": {"crash": true, "perf": false, "events": true, "perf_sample_minutes": 30},)"
            R"( "feature_flags": {}})"),
        u"behaviour.auto_check_updates_interval_hours"_s },
    { "DownloadURLNotAURL", withMember("download_url", R"("https://exa mple.test/a b.dmg")"), u"download_url"_s },
    { "DownloadURLEmpty", withMember("download_url", R"("")"), u"download_url"_s },
    { "DownloadURLNotText", withMember("download_url", "7"), u"download_url"_s },
    { "BuildFractional", withMember("build", "412.5"), u"build"_s },
    { "BuildWithExponent", withMember("build", "4e2"), u"build"_s },
    { "BuildNull", withMember("build", "null"), {} },
    { "DebugTargetsAbsent", withMember("debug_targets", {}), {} },
    { "DebugTargetsNull", withMember("debug_targets", "null"), {} },
    { "DebugTargetsEmpty", withMember("debug_targets", "[]"), {} },
    { "DebugTargetEntryIncomplete",
        withMember("debug_targets", R"([{"application_id": "a", "pin_nonce": "n"}])"),
        u"debug_targets[0].pin_ciphertext"_s },
    { "DebugTargetNotAnObject", withMember("debug_targets", R"(["a"])"), u"debug_targets[0]"_s },
    { "UnknownMembersIgnored", withMember("rollout", R"({"percent": 12.5})"), {} },
};

class ManifestV2Decoding : public testing::TestWithParam<Case>
{
};

TEST_P(ManifestV2Decoding, FollowsTheRulesAndNamesTheFailingMember)
{
    const Case &c = GetParam();
    const auto decoded = ManifestV2::decode(c.body);
    if (c.failingMember.isEmpty()) {
        ASSERT_TRUE(decoded.ok()) << decoded.error().description.toStdString();
        return;
    }
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().description.startsWith(c.failingMember + u": "_s))
        << decoded.error().description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bodies, ManifestV2Decoding, testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(ManifestV2, DecodesEveryMember)
{
    const auto decoded = ManifestV2::decode(withMember(
        "debug_targets", R"([{"application_id": "VL-1", "pin_ciphertext": "Y2lwaGVy", "pin_nonce": "bm9uY2U="}])"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description.toStdString();
    const ManifestV2 &m = decoded.value();
    EXPECT_EQ(m.version, u"2.4.1"_s);
    EXPECT_EQ(m.build, 412);
    EXPECT_EQ(m.downloadURL, QUrl(u"https://downloads.example.test/a.dmg"_s));
    EXPECT_TRUE(m.behaviour.autoCheckUpdates);
    EXPECT_EQ(m.behaviour.autoCheckUpdatesIntervalHours, 6);
    EXPECT_TRUE(m.behaviour.telemetry.crash);
    EXPECT_FALSE(m.behaviour.telemetry.perf);
    EXPECT_EQ(m.behaviour.telemetry.perfSampleMinutes, 30);
    EXPECT_EQ(m.behaviour.featureFlags, (std::map<QString, bool> { { u"collab"_s, true }, { u"junk"_s, false } }));
    EXPECT_EQ(m.behaviour.maxDevices, 2);
    EXPECT_EQ(m.support.email, u"help@example.test"_s);
    EXPECT_FALSE(m.support.docsURL);
    ASSERT_TRUE(m.debugTargets);
    ASSERT_EQ(m.debugTargets->size(), 1);
    EXPECT_EQ(m.debugTargets->at(0).applicationID, u"VL-1"_s);
    EXPECT_EQ(m.debugTargets->at(0).pinCiphertext, u"Y2lwaGVy"_s);
    EXPECT_EQ(m.debugTargets->at(0).pinNonce, u"bm9uY2U="_s);
    EXPECT_EQ(m.signature, u"ab"_s);
}

TEST(ManifestV2, AbsentNullAndEmptyDebugTargetsReadAsTheyShould)
{
    EXPECT_FALSE(ManifestV2::decode(withMember("debug_targets", {})).value().debugTargets);
    EXPECT_FALSE(ManifestV2::decode(withMember("debug_targets", "null")).value().debugTargets);
    const auto empty = ManifestV2::decode(withMember("debug_targets", "[]")).value().debugTargets;
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(ManifestV2, RecordsCompareMemberByMember)
{
    const ManifestV2 a = ManifestV2::decode(withMember("build", "412")).value();
    ManifestV2 b = ManifestV2::decode(withMember("build", "412")).value();
    EXPECT_EQ(a, b);
    b.behaviour.featureFlags[u"junk"_s] = true;
    EXPECT_NE(a, b);
    b = a;
    b.support.statusURL = QUrl(u"https://status.example.test"_s);
    EXPECT_NE(a, b);
    b = a;
    b.debugTargets = QList<ManifestV2::DebugTargetEntry> {};
    EXPECT_NE(a, b) << "an empty list differs from none";
}

TEST(ManifestV2, BodiesThatAreNoObjectFailWithoutCrashing)
{
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += '[';
    const QByteArray bodies[] = { "",
        "   ",
        "[]",
        "\"text\"",
        "{\"version\": \"1\"",
        "{\"version\": \"\xff\xfe\"}",
        deep,
        "{\"a\":" + QByteArray(40, '[') + QByteArray(40, ']') + "}" };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.left(60).toStdString());
        const auto decoded = ManifestV2::decode(body);
        ASSERT_FALSE(decoded.ok());
        EXPECT_FALSE(decoded.error().description.isEmpty());
    }
}

} // namespace
