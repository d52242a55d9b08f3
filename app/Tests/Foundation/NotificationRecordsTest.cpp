/*
 * Checks the value rules of notification entries, their actions and background issues: ordering,
 * equality, raw values, button titles and the JSON form. Each check is a named closure in one
 * table, and a single parameterized test runs whichever closure it is given. allCases builds that
 * table from hand-written checks followed by one generated check per action title. Most checks
 * start from a fresh sample record, change one thing and compare the result with another fresh
 * sample.
 */
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Foundation/AppNotification.h"
#include "Foundation/BackgroundIssue.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using Kind = NotifAction::Kind;

namespace
{

// GoogleTest finds PrintTo by argument lookup and prints the case name with it; otherwise it would
// dump the object's bytes, as a std::function has no printed form.
struct Case {
    std::string name;
    std::function<void()> check;

    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Each call builds a new, equal entry, so a test can alter one copy and compare it with another.
// The action is filled in and the flag set, so clearing either of them is a visible change.
AppNotification sampleEntry()
{
    AppNotification entry;
    entry.id = u"drive-disconnected"_s;
    entry.severity = NotifSeverity::Critical;
    entry.source = NotifSource::Drive;
    entry.icon = u"externaldrive.badge.xmark"_s;
    entry.title = u"Fast drive not connected"_s;
    entry.body = u"Plug it in to keep things working."_s;
    // The number of seconds is 2025-01-02T03:04:05Z.
    entry.date = QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC);
    entry.needsAttention = true;
    entry.action = NotifAction(Kind::OpenSettings);
    return entry;
}

BackgroundIssue sampleIssue()
{
    // Three parts joined by the unit separator, 0x1f. The literal is split after each escape
    // because a hex escape takes in every hex digit that follows: unsplit, the D of "Disk" would
    // become part of the number.
    return BackgroundIssue { u"file_moves\x1f"
                             "Disk full\x1f"
                             "Photos"_s,
        TransferService::Tier,
        u"Disk full"_s,
        std::nullopt,
        3,
        QDateTime::fromSecsSinceEpoch(1735787045, Qt::UTC),
        QDateTime::fromSecsSinceEpoch(1735790645, Qt::UTC) };
}

// The closing brace is left off on purpose, so that issueJsonWith can add further keys before
// closing the object.
const char *const kIssueJson =
    R"({"signature":"s","feature":"auto_sync","message":"m","count":2,"firstSeen":"2025-01-02T03:04:05Z","lastSeen":"2025-01-02T04:04:05Z")";

// extra is either empty or starts with a comma, as in ,"itemName":null. Anything that makes the
// text malformed lets parse throw, which fails the test.
nlohmann::json issueJsonWith(const char *extra)
{
    return nlohmann::json::parse(std::string(kIssueJson) + extra + "}");
}

struct Label {
    NotifAction action;
    const char *title;
};

// Names must be unique and made of letters, digits and underscores, because GoogleTest builds the
// test names from them.
std::vector<Case> allCases()
{
    std::vector<Case> cases {
        { "SeverityOrderFollowsRawValue",
            [] {
                EXPECT_GT(NotifSeverity::Critical, NotifSeverity::Warning);
                EXPECT_GT(NotifSeverity::Warning, NotifSeverity::Info);
                EXPECT_GT(NotifSeverity::Info, NotifSeverity::Success);
                EXPECT_EQ(notifSeverityFromRaw(3), NotifSeverity::Critical);
                EXPECT_EQ(notifSeverityFromRaw(0), NotifSeverity::Success);
            } },
        { "SeverityRawFourIsNone",
            [] {
                // 4 and -1 lie just outside the valid range of 0 to 3, one at each end.
                EXPECT_FALSE(notifSeverityFromRaw(4).has_value());
                EXPECT_FALSE(notifSeverityFromRaw(-1).has_value());
            } },
        { "HighestSeverityIsTheMaximumAndNoneForEmpty",
            [] {
                AppNotification info = sampleEntry();
                info.severity = NotifSeverity::Info;
                AppNotification warning = sampleEntry();
                warning.severity = NotifSeverity::Warning;
                // The highest entry stands in the middle, so returning the first or the last one
                // would not pass.
                EXPECT_EQ(highestSeverity({ info, warning, info }), NotifSeverity::Warning);
                EXPECT_FALSE(highestSeverity({}).has_value());
            } },
        { "SourceRawValuesAreExactAndCaseSensitive",
            [] {
                EXPECT_FALSE(notifSourceFromRaw(u"Drive"_s).has_value());
                EXPECT_EQ(notifSourceFromRaw(u"drive"_s), NotifSource::Drive);
                EXPECT_EQ(notifSourceFromRaw(u"fullDiskAccess"_s), NotifSource::FullDiskAccess);
                EXPECT_FALSE(notifSourceFromRaw(u"fulldiskaccess"_s).has_value());
                // Goes through the sources by number and back through their raw text. This relies
                // on the enumerators running from 0 without gaps and on Learning being the last;
                // one added after it would not be covered.
                for (int i = 0; i <= int(NotifSource::Learning); ++i)
                    EXPECT_EQ(notifSourceFromRaw(rawValue(NotifSource(i))), NotifSource(i));
            } },
        { "EntriesDifferingOnlyInDateIconOrSourceAreEqual",
            [] {
                // Date, icon and source are all changed at once and the entries still compare
                // equal, so operator== must leave out all three.
                AppNotification renewed = sampleEntry();
                renewed.date = renewed.date.addSecs(600);
                renewed.icon = u"bolt"_s;
                renewed.source = NotifSource::System;
                EXPECT_EQ(renewed, sampleEntry());
            } },
        { "EntriesDifferingInShownFieldsAreNotEqual",
            [] {
                // Each change touches one field that equality must take into account. A field
                // newly added to the comparison needs its own line here.
                const std::vector<std::function<void(AppNotification &)>> changes {
                    [](AppNotification &e) { e.id = u"automation-paused"_s; },
                    [](AppNotification &e) { e.severity = NotifSeverity::Warning; },
                    [](AppNotification &e) { e.title += u'!'; },
                    [](AppNotification &e) { e.body.clear(); },
                    [](AppNotification &e) { e.needsAttention = false; },
                    [](AppNotification &e) { e.action.reset(); },
                };
                for (const auto &change : changes) {
                    // A fresh sample each round keeps the changes from adding up, so an inequality
                    // can be put down to the one field just changed.
                    AppNotification changed = sampleEntry();
                    change(changed);
                    EXPECT_NE(changed, sampleEntry());
                }
            } },
        { "LearningActionsWithAndWithoutIdentifierDiffer",
            [] {
                AppNotification withId = sampleEntry();
                withId.action = NotifAction::openLearning(u"whats-new-2"_s);
                AppNotification withoutId = sampleEntry();
                withoutId.action = NotifAction::openLearning();
                EXPECT_NE(withId, withoutId);
                // Leaving out the identifier means the same as passing an empty one.
                EXPECT_EQ(NotifAction::openLearning(), NotifAction::openLearning(std::nullopt));
                EXPECT_EQ(NotifAction::openLearning(u"a"_s), NotifAction::openLearning(u"a"_s));
            } },
        { "UrlActionsCompareByAddress",
            [] {
                EXPECT_EQ(NotifAction::openUrl(QUrl(u"https://example.com/a"_s)),
                    NotifAction::openUrl(QUrl(u"https://example.com/a"_s)));
                EXPECT_NE(NotifAction::openUrl(QUrl(u"https://example.com/a"_s)),
                    NotifAction::openUrl(QUrl(u"https://example.com/b"_s)));
                EXPECT_NE(NotifAction(Kind::OpenTransfers), NotifAction(Kind::OpenApps));
            } },
        { "IssueWithoutItemNameIsWrittenWithoutTheKey",
            [] {
                const auto json = sampleIssue().toJson();
                // An absent name is left out of the object instead of being written as null.
                EXPECT_FALSE(json.contains("itemName"));
                EXPECT_EQ(json["feature"], "tier");
                EXPECT_EQ(json["firstSeen"], "2025-01-02T03:04:05Z");
                // Going through dump and parse tests the written text, not just the object in
                // memory. fromJson returns an optional, and an empty one is unequal to any issue,
                // so a failed read fails here too.
                EXPECT_EQ(BackgroundIssue::fromJson(nlohmann::json::parse(json.dump())), sampleIssue());
            } },
        { "IssueWithItemNameRoundTrips",
            [] {
                BackgroundIssue issue = sampleIssue();
                issue.itemName = u"Photos"_s;
                const auto json = issue.toJson();
                EXPECT_EQ(json["itemName"], "Photos");
                EXPECT_EQ(BackgroundIssue::fromJson(nlohmann::json::parse(json.dump())), issue);
                // The two issues differ in itemName alone, so unequal hashes show that the name
                // goes into the hash.
                EXPECT_NE(qHash(issue), qHash(sampleIssue()));
            } },
        { "NullItemNameReadsAsAbsent",
            [] {
                // toJson does not write null for a missing name, but the reader accepts it and
                // treats it like a missing key.
                const auto issue = BackgroundIssue::fromJson(issueJsonWith(R"(,"itemName":null)"));
                ASSERT_TRUE(issue.has_value());
                EXPECT_FALSE(issue->itemName.has_value());
                EXPECT_EQ(issue->feature, TransferService::AutoSync);
                EXPECT_EQ(issue->count, 2);
            } },
        { "FeatureOutsideTheSevenDoesNotRead",
            [] {
                // The rest of the object is valid, so the refusal comes from the feature text
                // alone.
                auto json = issueJsonWith("");
                json["feature"] = "apps";
                EXPECT_FALSE(BackgroundIssue::fromJson(json).has_value());
            } },
        { "MissingRequiredKeyDoesNotRead",
            [] {
                // itemName is not in this list because an issue reads without it. Each round
                // starts from a complete object and drops a single key, so every one of them is
                // shown to be required by itself.
                for (const char *key : { "signature", "feature", "message", "count", "firstSeen", "lastSeen" }) {
                    auto json = issueJsonWith("");
                    json.erase(key);
                    EXPECT_FALSE(BackgroundIssue::fromJson(json).has_value()) << key;
                }
            } },
        { "IssueDateWithFractionDoesNotRead",
            [] {
                auto json = issueJsonWith("");
                // Only whole seconds are read; the same time without ".120" is what the base
                // object holds and is accepted.
                json["lastSeen"] = "2025-01-02T04:04:05.120Z";
                EXPECT_FALSE(BackgroundIssue::fromJson(json).has_value());
            } },
    };

    // Pairs each action with the exact title its button must show. The learning and URL actions
    // come from their own factory functions since they carry a value; the others need just a kind.
    const Label labels[] = {
        { NotifAction::openLearning(u"x"_s), "See what's new" },
        { NotifAction::openUrl(QUrl(u"https://example.com"_s)), "Learn more" },
        { NotifAction(Kind::OpenTransfers), "Open Transfers" },
        { NotifAction(Kind::ManageAccounts), "Manage accounts" },
        { NotifAction(Kind::OpenApps), "Review apps" },
        { NotifAction(Kind::FindBigFiles), "Find big files" },
        { NotifAction(Kind::OpenTier), "Browse drives" },
        { NotifAction(Kind::OpenCharts), "See usage" },
        { NotifAction(Kind::OpenRuzoda), "Open Ruzoda" },
        { NotifAction(Kind::OpenCollabSync), "Review" },
        { NotifAction(Kind::OpenAutoRules), "Review suggestions" },
        { NotifAction(Kind::OpenSettings), "Open Settings" },
        { NotifAction(Kind::RunQuillo), "Run Quillo" },
        { NotifAction(Kind::OpenJobInsights), "See details" },
        { NotifAction(Kind::GrantFullDiskAccess), "Grant access" },
        { NotifAction(Kind::Resume), "Resume" },
        { NotifAction(Kind::InstallUpdate), "Restart & install" },
        { NotifAction(Kind::OpenSmartCare), "Open Virir Ezov" },
    };
    for (const Label &label : labels) {
        // Keeps only letters and digits of the title: "Restart & install" becomes
        // "LabelRestartinstall". Two titles that differ only in blanks or punctuation would end up
        // with the same name, which GoogleTest does not allow.
        std::string name = "Label";
        for (const char *c = label.title; *c; ++c) {
            // isalnum is undefined for negative values, which a plain char can have, hence the
            // cast.
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        }
        // Action and title are captured by copy because the closure runs long after the local
        // labels array is gone. Copying the title pointer is enough, as it points to a string
        // literal.
        cases.push_back({ std::move(name), [action = label.action, title = label.title] {
                             EXPECT_EQ(action.title(), QString::fromUtf8(title));
                         } });
    }
    return cases;
}

class NotificationRecordsTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(NotificationRecordsTest, Holds)
{
    // Failures inside the closure count for the running test. A failed ASSERT in there returns
    // from the closure, which ends the check as nothing follows the call.
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Records, NotificationRecordsTest, ::testing::ValuesIn(allCases()), [](const auto &info) {
    return info.param.name;
});

} // namespace
