/*
 * Checks how the junk feature is turned on or off by two inputs: the junk flag in the published
 * manifest and the user's JunkEnabledLocally setting. Each is an optional bool in which absent
 * means no opinion, so only a false that is present turns the feature off. The readers are tested
 * alone first, then joined in junkInEffect, and JunkFeatureSwitches must give the same answers.
 * The setting lives in the shared UserDefaults, so tests that touch it make a TempHome first.
 */
#include "Junk/JunkFeatureGate.h"

#include <gtest/gtest.h>

#include "Junk/JunkFeatureSwitches.h"
#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// A manifest as the fetcher publishes it, with the given feature flags.
ManifestV2 manifestWith(std::map<QString, bool> flags)
{
    ManifestV2 manifest;
    manifest.version = u"2.4.1"_s;
    manifest.behaviour.featureFlags = std::move(flags);
    return manifest;
}

TEST(JunkFeatureGateTest, TheManifestFlag)
{
    // No manifest, no flags and only an unrelated flag all read as absent, not as false. The last
    // row shows that the key is matched by case.
    EXPECT_EQ(manifestJunkFlag(std::nullopt), std::nullopt);
    EXPECT_EQ(manifestJunkFlag(manifestWith({})), std::nullopt);
    EXPECT_EQ(manifestJunkFlag(manifestWith({ { u"assistant"_s, false } })), std::nullopt);
    EXPECT_EQ(manifestJunkFlag(manifestWith({ { u"junk"_s, true } })), true);
    EXPECT_EQ(manifestJunkFlag(manifestWith({ { u"junk"_s, false }, { u"assistant"_s, true } })), false);
    EXPECT_EQ(manifestJunkFlag(manifestWith({ { u"Junk"_s, false } })), std::nullopt);
}

TEST(JunkFeatureGateTest, TheLocalSwitchAsTheDefaultsSystemReadsIt)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    EXPECT_EQ(junkEnabledLocally(), std::nullopt);
    // The expected value is a plain bool, yet the rows also prove presence: an empty optional
    // equals neither true nor false. So any stored value counts as an answer, even a list, which
    // reads as false.
    const struct {
        QVariant stored;
        bool expected;
    } rows[] = {
        { true, true },
        { false, false },
        { 0, false },
        { 1, true },
        { 0.0, false },
        { u"YES"_s, true },
        { u"true"_s, true },
        { u"  1"_s, true },
        { u"no"_s, false },
        { u"0"_s, false },
        { u""_s, false },
        { QVariantList { true }, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        ASSERT_TRUE(defaults.setValue(u"JunkEnabledLocally"_s, row.stored));
        EXPECT_EQ(junkEnabledLocally(), row.expected);
        EXPECT_EQ(junkEnabledLocally(defaults), row.expected);
    }
    // Removing the value after it was false puts the feature back in effect.
    ASSERT_TRUE(defaults.setValue(u"JunkEnabledLocally"_s, false));
    // The first callable always answers absent, so the result here depends on the local setting
    // alone.
    EXPECT_FALSE(junkInEffect([] { return std::optional<bool>(); }, [] { return junkEnabledLocally(); }));
    ASSERT_TRUE(defaults.remove(u"JunkEnabledLocally"_s));
    EXPECT_EQ(junkEnabledLocally(), std::nullopt);
    EXPECT_TRUE(junkInEffect([] { return std::optional<bool>(); }, [] { return junkEnabledLocally(); }));
}

// Goes through all nine pairs of absent, true and false.
TEST(JunkFeatureGateTest, TheGateTable)
{
    TempHome home;
    const std::optional<bool> states[] = { std::nullopt, true, false };
    const auto text = [](std::optional<bool> v) {
        return v ? (*v ? "true" : "false") : "absent";
    };
    for (const std::optional<bool> manifest : states) {
        for (const std::optional<bool> local : states) {
            SCOPED_TRACE(std::string("manifest ") + text(manifest) + ", local " + text(local));
            const std::optional<ManifestV2> published =
                manifest ? std::optional(manifestWith({ { u"junk"_s, *manifest } })) : std::nullopt;
            // Absent has to be made by removing the value, because the pass before may have left
            // one: each new manifest state starts right after a local false.
            if (local)
                ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, *local));
            else
                ASSERT_TRUE(UserDefaults::shared().remove(u"JunkEnabledLocally"_s));
            int localReads = 0;
            // Both inputs are passed as callables, so the gate can skip the second. The counter
            // shows whether it did.
            const bool inEffect = junkInEffect([&] { return manifestJunkFlag(published); },
                [&] {
                    ++localReads;
                    return junkEnabledLocally();
                });
            // An empty optional compares unequal to false, so absent counts as on. Absent with
            // absent gives true; true with false gives false.
            EXPECT_EQ(inEffect, manifest != false && local != false);
            // A manifest that says false decides alone.
            EXPECT_EQ(localReads, manifest == false ? 0 : 1);

            // The shell's switches ask the same question the same way.
            const JunkFeatureSwitches switches([&] { return published; });
            // The switches must also keep absent apart from true, although both let the feature
            // run.
            EXPECT_EQ(switches.manifestJunkFlag(), manifest);
            EXPECT_EQ(switches.junkAllowed(), inEffect);
        }
    }
}

TEST(JunkFeatureGateTest, WithoutAManifestOrASettingTheFeatureIsInEffect)
{
    TempHome home;
    EXPECT_EQ(junkEnabledLocally(), std::nullopt);
    EXPECT_TRUE(junkInEffect([] { return manifestJunkFlag(std::nullopt); }, [] { return junkEnabledLocally(); }));
}

// The application's switches read the shared fetcher (no manifest in a fresh home) and the
// user's setting, afresh at each question.
TEST(JunkFeatureGateTest, TheApplicationsSwitchesFollowTheSettingAtOnce)
{
    TempHome home;
    // Built once, before the setting changes, so the answers below would be stale if it kept the
    // value it first read.
    const JunkFeatureSwitches switches;
    EXPECT_EQ(switches.manifestJunkFlag(), std::nullopt);
    EXPECT_TRUE(switches.junkAllowed());
    EXPECT_TRUE(junkInEffect());
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkEnabledLocally"_s, false));
    EXPECT_EQ(switches.junkEnabledLocally(), false);
    EXPECT_FALSE(switches.junkAllowed());
    EXPECT_FALSE(junkInEffect());
    ASSERT_TRUE(UserDefaults::shared().remove(u"JunkEnabledLocally"_s));
    EXPECT_TRUE(switches.junkAllowed());
}

} // namespace
