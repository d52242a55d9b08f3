/*
 * Checks which suggestion provider the assistant gets on this system and how the choice is
 * explained to the user. The stored setting is read, the provider is made, and the availability is
 * turned into a sentence; the answers of the rule-based provider are then checked through its
 * futures. Tests that store the setting or ask for a care summary create a TempHome first, so that
 * has to stay ahead of those calls.
 */
#include "Assistant/IntelligenceSelection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include "Assistant/AssistantDebug.h"
#include "Assistant/HeuristicProvider.h"
#include "Platform/LanguageModel.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kUnavailable =
    u"Apple Intelligence isn't available on this Mac, so Velmora uses its built-in suggestions. "
    u"Everything works the same — wording and tips are just a little simpler."_s;

// Blocks the calling thread until the future is done. Use it only for work that does not need this
// thread's event loop, otherwise it waits forever. The future must also carry a result.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

struct SettingCase {
    const char *name;
    std::optional<QVariant> stored; // none: the key is absent
    bool setting;
};

// Only a stored Boolean false turns the setting off. The number 0 is the telling row:
// QVariant(0).toBool() is false, so code that converts the value without looking at its type would
// fail there.
const SettingCase kSettingCases[] = {
    { "absent", std::nullopt, true },
    { "true", QVariant(true), true },
    { "false", QVariant(false), false },
    { "text", QVariant(u"no"_s), true },
    { "a number", QVariant(0), true },
};

// The setting counts as on unless it is Boolean false; whatever it holds, this system has no
// on-device model and always gets the rule-based provider.
TEST(IntelligenceSelectionTest, EverySettingGetsTheRuleBasedProviderHere)
{
    for (const SettingCase &c : kSettingCases) {
        SCOPED_TRACE(c.name);
        // A new home for each row keeps the value stored by one row out of the next.
        TempHome home;
        if (c.stored) {
            // A failed write must stop the test, since the rows that expect true would otherwise
            // pass on a missing key.
            ASSERT_TRUE(UserDefaults::shared().setValue(u"UseAppleIntelligence"_s, *c.stored));
        }
        EXPECT_EQ(useAppleIntelligence(), c.setting);
        const std::unique_ptr<IntelligenceProvider> provider = makeIntelligenceProvider();
        // The pointer form of dynamic_cast gives null for another type and for a null provider, so
        // this one check covers both.
        EXPECT_NE(dynamic_cast<HeuristicProvider *>(provider.get()), nullptr);
        EXPECT_FALSE(onDeviceModelUsable());
        EXPECT_EQ(intelligenceAvailability(), IntelligenceAvailability::DeviceNotEligible);
        EXPECT_EQ(intelligenceAvailabilityText(), kUnavailable);
    }
}

// What the test above holds, the README tells a Linux user: its section on the assistant says
// the built-in suggestions are always used because there is no system language model.
TEST(IntelligenceSelectionTest, TheReadmeSaysTheBuiltInSuggestionsAreAlwaysUsedHere)
{
    QFile readme(QStringLiteral(VELMORA_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    // The leading newline ties the match to the start of a line, so the same words inside a
    // paragraph are not taken for the heading.
    const qsizetype start = text.indexOf(u"\n## The assistant on Linux\n"_s);
    ASSERT_GE(start, 0) << "no section on the assistant";
    // Searching from start + 1 skips the newline of the section's own heading, which would
    // otherwise be found again and leave an empty section. If this is the last section, the search
    // gives -1 and mid() takes the rest of the text.
    const qsizetype end = text.indexOf(u"\n## "_s, start + 1);
    // simplified() turns line breaks into single spaces, so the phrases below are found wherever
    // the README wraps its lines.
    const QString section = text.mid(start, end < 0 ? -1 : end - start).simplified();
    EXPECT_TRUE(section.contains(u"no system language model"_s)) << section.toStdString();
    EXPECT_TRUE(section.contains(u"always answers with its built-in suggestions"_s)) << section.toStdString();
    EXPECT_FALSE(LanguageModel::systemHasOnDeviceModel());
}

TEST(IntelligenceSelectionTest, TheCareSummaryIsTheCallersOwnText)
{
    TempHome home;
    // The facts passed in must leave no trace in the result, even when the fallback is empty. A
    // null QString equals an empty one, so the comparison does not tell those two apart.
    for (const QString &fallback : { u"I freed 3 GB. You've freed 12 GB in all."_s, QString(), u"x"_s }) {
        EXPECT_EQ(await(careRunSummary(u"Freed: 3 GB"_s, fallback)), fallback);
    }
}

TEST(IntelligenceSelectionTest, AvailabilityTexts)
{
    struct Case {
        bool systemHasModel;
        IntelligenceAvailability availability;
        bool settingOn;
        QString text;
    };
    using A = IntelligenceAvailability;
    // The rows fix the precedence. A system without a model gives the unavailable text even for
    // Ready. NotReady keeps its own text with the setting off, so the switch matters only once the
    // model is Ready.
    const Case cases[] = {
        { false, A::Ready, true, kUnavailable },
        { true,
            A::Ready,
            true,
            u"Velmora uses Apple's on-device intelligence to phrase its suggestions and understand what you ask. "
            u"Nothing about your storage ever leaves your Mac."_s },
        { true, A::Ready, false, u"Turned off — Velmora uses its built-in suggestions instead."_s },
        { true,
            A::NotEnabled,
            true,
            u"Apple Intelligence is turned off on this Mac. Turn it on in System Settings to let Quillo use it — until "
            u"then, Velmora uses its built-in suggestions."_s },
        { true,
            A::NotReady,
            false,
            u"Apple Intelligence is getting ready (it's downloading its on-device model). Velmora uses its built-in "
            u"suggestions until that finishes."_s },
        { true, A::DeviceNotEligible, true, kUnavailable },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.availability));
        EXPECT_EQ(intelligenceAvailabilityText(c.systemHasModel, c.availability, c.settingOn), c.text);
    }
    // The numeric values are pinned too, so reordering the enumerators fails here even if all the
    // texts still match.
    EXPECT_EQ(static_cast<int>(A::DeviceNotEligible), 3);
    EXPECT_EQ(static_cast<int>(A::NotEnabled), 1);
}

TEST(IntelligenceSelectionTest, OpeningTheSettingsOnlyLogs)
{
    // The capture has to exist before the call, or the logged line would be missed.
    SystemLog::Capture log;
    openAppleIntelligenceSettings();
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(HeuristicProviderTest, StatusUnchangedAndNoGroundedAnswer)
{
    const HeuristicProvider provider;
    EXPECT_EQ(await(provider.friendlyStatus(u"Drive missing."_s)), u"Drive missing."_s);
    // The note is set first so that finding it unchanged afterwards shows that groundedAnswer()
    // did not write to the shared debug value.
    AssistantDebug::shared().setValue(u"earlier note"_s);
    EXPECT_EQ(await(provider.groundedAnswer(u"Q"_s, u"F"_s, u"N"_s)), std::nullopt);
    EXPECT_EQ(AssistantDebug::shared().value(), u"earlier note"_s);
    EXPECT_EQ(await(provider.action(u"Is iCloud syncing?"_s)), SimpleActionID::OptimizeCloud);
    // About a million letters with no keyword in them (1 << 20 is 1,048,576) must still come back
    // with no action.
    EXPECT_EQ(await(provider.action(QString(u'q').repeated(1 << 20))), std::nullopt);
    HomeSignals low;
    // Without this the missing drive would decide both titles, and the 5 GB of free space would
    // never be looked at.
    low.driveConnected = true;
    low.internalFreeGB = 5;
    EXPECT_EQ(await(provider.recommendation(low)).title, u"Your startup disk is almost full."_s);
    EXPECT_EQ(await(provider.smartPlan(low)).title, u"Let's free up space now"_s);
    EXPECT_EQ(await(provider.trendLine({ u"your Mac"_s, 10, 10, 3 })),
        u"Your free space on your Mac has held steady over the last 3 days."_s);
}

} // namespace
