/*
 * Runs a table of action texts through NotifAction::parse and compares the action and its title
 * with what is expected. Missing or blank text gives no action at all, while text that is not
 * recognised falls back to the learning action without an id. A new kind of action needs a row
 * here with its exact spelling and title.
 */
#include <gtest/gtest.h>

#include "Foundation/AppNotification.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = NotifAction::Kind;

// One row of the table. An empty expected value means that no action comes back, and the title is
// then not looked at.
struct ParseCase {
    const char *name;
    std::optional<QString> text;
    std::optional<NotifAction> expected;
    const char *title;
};

TEST(NotifActionParseTest, ActionTextsGiveTheirActions)
{
    const ParseCase cases[] = {
        { "NoText", std::nullopt, std::nullopt, "" },
        { "Blanks", u" \t\n \r\n"_s, std::nullopt, "" },
        { "LearningOnlyBlanks", u"openLearning:   "_s, NotifAction::openLearning(), "See what's new" },
        { "LearningWithId", u"openLearning: abc "_s, NotifAction::openLearning(u"abc"_s), "See what's new" },
        { "LearningLineBreakKept", u"openLearning:\nabc"_s, NotifAction::openLearning(u"\nabc"_s), "See what's new" },
        { "LearningNoColon", u"openLearning"_s, NotifAction::openLearning(), "See what's new" },
        { "Https", u"openURL: https://example.com/a?b=1 "_s, NotifAction::openUrl(QUrl(u"https://example.com/a?b=1"_s)),
            "Learn more" },
        { "Http", u"openURL:http://example.com"_s, NotifAction::openUrl(QUrl(u"http://example.com"_s)), "Learn more" },
        { "Ftp", u"openURL:ftp://example.com/x"_s, NotifAction::openLearning(), "See what's new" },
        { "CapitalScheme", u"openURL:HTTPS://example.com"_s, NotifAction::openLearning(), "See what's new" },
        { "MixedScheme", u"openURL:Http://example.com"_s, NotifAction::openLearning(), "See what's new" },
        { "FileScheme", u"openURL:file:///etc/passwd"_s, NotifAction::openLearning(), "See what's new" },
        { "NoAddress", u"openURL:"_s, NotifAction::openLearning(), "See what's new" },
        { "NoScheme", u"openURL:example.com/https"_s, NotifAction::openLearning(), "See what's new" },
        { "Apps", u"openApps"_s, NotifAction(Kind::OpenApps), "Review apps" },
        { "AppsPadded", u" openApps\n"_s, NotifAction(Kind::OpenApps), "Review apps" },
        { "AppsCapitals", u"OPENAPPS"_s, NotifAction::openLearning(), "See what's new" },
        { "Tier", u"openTier"_s, NotifAction(Kind::OpenTier), "Browse drives" },
        { "Transfers", u"openTransfers"_s, NotifAction(Kind::OpenTransfers), "Open Transfers" },
        { "Ruzoda", u"openRuzoda"_s, NotifAction(Kind::OpenRuzoda), "Open Ruzoda" },
        { "Charts", u"openCharts"_s, NotifAction(Kind::OpenCharts), "See usage" },
        { "JobInsights", u"openJobInsights"_s, NotifAction(Kind::OpenJobInsights), "See details" },
        { "SmartCare", u"openSmartCare"_s, NotifAction(Kind::OpenSmartCare), "Open Virir Ezov" },
        { "LearningPrefixCase", u"openlearning:abc"_s, NotifAction::openLearning(), "See what's new" },
        { "Other", u"somethingElse"_s, NotifAction::openLearning(), "See what's new" },
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NotifAction> parsed = NotifAction::parse(c.text);
        EXPECT_EQ(parsed, c.expected);
        // A failed EXPECT lets the loop go on, so the value is tested before it is read.
        if (parsed)
            EXPECT_EQ(parsed->title(), QString::fromUtf8(c.title));
    }
}

} // namespace
