/*
 * Checks how the mover's settings are read from the stored defaults at creation and written back
 * on assignment. The two directions follow different rules: a stored number that is zero or
 * negative reads as the default, while an assigned one is clamped to the nearest limit and stored.
 * Tests write or read the raw values through the shared UserDefaults and compare them with a
 * MoverSettings object. Since stored values are read at creation, a second object is made wherever
 * the next start is meant.
 */
#include "Relocation/MoverSettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kConcurrent = QString::fromLatin1(MoverSettings::kMaxConcurrentKey);
const QString kLevel = QString::fromLatin1(MoverSettings::kVerificationLevelKey);
const QString kGuard = QString::fromLatin1(MoverSettings::kRecentWriteGuardEnabledKey);
const QString kWindow = QString::fromLatin1(MoverSettings::kRecentWriteWindowHoursKey);

// One set of stored values and what a new MoverSettings must make of them. The four variants are
// what is put in the defaults, the expect fields what the getters return.
struct StartCase {
    const char *name;
    QVariant concurrent; // invalid: key missing
    QVariant level;
    QVariant guard;
    QVariant window;
    int expectConcurrent;
    VerificationLevel expectLevel;
    bool expectGuard;
    int expectWindow;
    // Test output then shows the case name instead of the raw bytes of the struct.
    friend void PrintTo(const StartCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The concurrent cap runs from 1 to 16 with 5 as the default, the window up to 168 hours with 12
// as the default. So 17 becomes 16 and 200 becomes 168, but 0 and -3 fall back to 5 and 12. Level
// names are case sensitive: "Thorough" reads as Fast. A value of another type is not converted:
// the text "7" gives 5, and the floating-point 3.0 gives 12.
const StartCase kStartCases[] = {
    { "all_missing", {}, {}, {}, {}, 5, VerificationLevel::Fast, true, 12 },
    { "zero_and_negative", qlonglong(0), u""_s, false, qlonglong(-3), 5, VerificationLevel::Fast, false, 12 },
    { "in_range", qlonglong(1), u"thorough"_s, true, qlonglong(24), 1, VerificationLevel::Thorough, true, 24 },
    { "above_range", qlonglong(17), u"off"_s, {}, qlonglong(200), 16, VerificationLevel::Off, true, 168 },
    { "far_above", qlonglong(100), u"Thorough"_s, {}, qlonglong(168), 16, VerificationLevel::Fast, true, 168 },
    { "wrong_types_read_as_missing", u"7"_s, qlonglong(1), u"false"_s, 3.0, 5, VerificationLevel::Fast, true, 12 },
};

class MoverSettingsStartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(MoverSettingsStartTest, StoredValuesAreClampedOnceAtCreation)
{
    TempHome home;
    const StartCase &c = GetParam();
    UserDefaults &defaults = UserDefaults::shared();
    for (const auto &[key, value] : { std::pair { kConcurrent, c.concurrent },
             std::pair { kLevel, c.level },
             std::pair { kGuard, c.guard },
             std::pair { kWindow, c.window } }) {
        // An invalid variant leaves the key out, which is how a case describes a setting that was
        // never stored.
        if (value.isValid()) {
            ASSERT_TRUE(defaults.setValue(key, value));
        }
    }
    const MoverSettings settings;
    EXPECT_EQ(settings.maxConcurrent(), c.expectConcurrent);
    EXPECT_EQ(settings.verificationLevel(), c.expectLevel);
    EXPECT_EQ(settings.recentWriteGuardEnabled(), c.expectGuard);
    EXPECT_EQ(settings.recentWriteWindowHours(), c.expectWindow);
    // Nothing is written back at creation.
    EXPECT_EQ(defaults.value(kConcurrent), c.concurrent);
}

INSTANTIATE_TEST_SUITE_P(Stored, MoverSettingsStartTest, ::testing::ValuesIn(kStartCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(MoverSettingsTest, ClampedAssignmentsSignalTheValueThenTheClampAndStoreTheClamp)
{
    TempHome home;
    MoverSettings settings;
    QSignalSpy concurrent(&settings, &MoverSettings::maxConcurrentChanged);
    QSignalSpy window(&settings, &MoverSettings::recentWriteWindowHoursChanged);

    settings.setMaxConcurrent(20);
    settings.setMaxConcurrent(0);
    settings.setMaxConcurrent(3);
    // An assignment out of range signals twice, one in range once: 20 then 16, 0 then 1, and 3
    // alone make five signals.
    ASSERT_EQ(concurrent.count(), 5);
    const int seen[] = { 20, 16, 0, 1, 3 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(concurrent.at(i).at(0).toInt(), seen[i]);
    EXPECT_EQ(settings.maxConcurrent(), 3);
    // The number is stored as a 64-bit integer, the type in which the start cases supply it.
    EXPECT_EQ(UserDefaults::shared().value(kConcurrent), QVariant(qlonglong(3)));

    // Here the lower limit is 0, not 1, so -5 becomes 0. Together with 500, which becomes 168,
    // this gives the four signals counted below.
    settings.setRecentWriteWindowHours(-5);
    EXPECT_EQ(settings.recentWriteWindowHours(), 0);
    EXPECT_EQ(UserDefaults::shared().value(kWindow), QVariant(qlonglong(0)));
    settings.setRecentWriteWindowHours(500);
    EXPECT_EQ(settings.recentWriteWindowHours(), 168);
    EXPECT_EQ(window.count(), 4);

    // A stored 0 window reads as 12 at the next start.
    settings.setRecentWriteWindowHours(0);
    // The temporary object reads the defaults afresh, while the existing one goes on holding its
    // own value.
    EXPECT_EQ(MoverSettings().recentWriteWindowHours(), 12);

    settings.setVerificationLevel(VerificationLevel::Thorough);
    settings.setRecentWriteGuardEnabled(false);
    // The level is stored as its lower-case raw name, not as a number, so the order of the enum
    // can change without altering what a stored setting means.
    EXPECT_EQ(UserDefaults::shared().value(kLevel), QVariant(u"thorough"_s));
    EXPECT_EQ(UserDefaults::shared().value(kGuard), QVariant(false));
    const MoverSettings reread;
    EXPECT_EQ(reread.verificationLevel(), VerificationLevel::Thorough);
    EXPECT_FALSE(reread.recentWriteGuardEnabled());
}

TEST(MoverSettingsTest, VerificationLevelTexts)
{
    EXPECT_EQ(rawValue(VerificationLevel::Fast), u"fast"_s);
    EXPECT_EQ(title(VerificationLevel::Fast), u"Fast (stat compare)"_s);
    EXPECT_EQ(title(VerificationLevel::Thorough), u"Thorough (content hash)"_s);
    EXPECT_EQ(title(VerificationLevel::Off), u"Off (trust rsync)"_s);
    // Only the part of the text that warns of the cost is compared here, so the rest of the
    // sentence can be reworded without touching this test.
    EXPECT_TRUE(description(VerificationLevel::Thorough).contains(u"Slow (5-10\u00D7 Fast on git repos)."_s));
    EXPECT_TRUE(
        description(VerificationLevel::Fast)
            .endsWith(u"Recommended for routine moves \u2014 completes in sub-second on a freshly-rsynced tree."_s));
    EXPECT_EQ(description(VerificationLevel::Off),
        u"Skips post-copy verification entirely and trusts rsync's exit code. Fastest. Source files are still preserved until rsync exits 0."_s);
}

} // namespace
