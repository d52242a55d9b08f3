// How rules and cloud providers are presented in the Rules pane.
#include "Preferences/RuleTexts.h"

#include <gtest/gtest.h>

#include "CleanupRules/RuleRow.h"
#include "Platform/Symbols.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using RuleTexts::RuleTint;

namespace
{

// Passed to shortRulePath as an argument, so the results do not depend on the home folder of
// whoever runs the tests.
const QString kHome = u"/home/ana"_s;

TEST(RuleTextsTest, ActionColours)
{
    // Actions are matched exactly, case included: "Delete_old" gets the same neutral tint as an
    // unknown or empty action, not the red of "delete_old".
    const std::pair<QString, RuleTint> cases[] = {
        { u"archive_old"_s, RuleTint::Blue },
        { u"archive_big"_s, RuleTint::Blue },
        { u"delete_old"_s, RuleTint::Red },
        { u"app_cache_clean"_s, RuleTint::Purple },
        { u"Delete_old"_s, RuleTint::Secondary },
        { u"rsync_mirror"_s, RuleTint::Secondary },
        { QString(), RuleTint::Secondary },
    };
    for (const auto &[action, tint] : cases) {
        SCOPED_TRACE(action.toStdString());
        RuleRow row;
        row.action = action;
        EXPECT_EQ(RuleTexts::ruleActionColor(row), tint);
    }
}

TEST(RuleTextsTest, ShortPaths)
{
    // Expected values show which leading folders are dropped. Below Application Support only
    // "Foo/Bar" is left, and Xcode's folder loses "Library/Developer", while CoreSimulator keeps
    // it. "Library/Caches" itself has nothing below it and stays whole, paths outside the home
    // folder are unchanged, and the home folder itself becomes empty.
    const std::pair<QString, QString> cases[] = {
        { kHome + u"/Library/Application Support/Foo/Bar"_s, u"Foo/Bar"_s },
        { kHome + u"/Library/Developer/Xcode/DerivedData"_s, u"Xcode/DerivedData"_s },
        { kHome + u"/Library/Developer/CoreSimulator/Devices"_s, u"Library/Developer/CoreSimulator/Devices"_s },
        { kHome + u"/Library/Caches/com.example"_s, u"Caches/com.example"_s },
        { kHome + u"/Library/Logs/DiagnosticReports"_s, u"Logs/DiagnosticReports"_s },
        { kHome + u"/Documents/Projects"_s, u"Documents/Projects"_s },
        { kHome + u"/Library/Caches"_s, u"Library/Caches"_s },
        { u"/Volumes/NVMe/Archive"_s, u"/Volumes/NVMe/Archive"_s },
        // A plain prefix test, as the service's own matching is.
        { kHome + u"x/Downloads"_s, u"x/Downloads"_s },
        { kHome, QString() },
    };
    for (const auto &[path, shown] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(RuleTexts::shortRulePath(path, kHome), shown);
    }
}

TEST(RuleTextsTest, LargeFileCaptions)
{
    struct Case {
        const char *name;
        QString action;
        QString extras;
        std::optional<QString> caption;
    };
    // Surrounding blanks and a plus sign are accepted; a unit, zero or a negative number gives no
    // caption. Units are decimal, so 2000 MB reads as 2 GB. 9223372036855 MB would be
    // 9223372036855000000 bytes, just over the signed 64-bit maximum of 9223372036854775807, so it
    // is refused instead of wrapping round.
    const Case cases[] = {
        { "750 between blanks", u"archive_big"_s, u" \t750 "_s, u"Only files larger than 750 MB"_s },
        { "500", u"archive_big"_s, u"500"_s, u"Only files larger than 500 MB"_s },
        { "2000", u"archive_big"_s, u"2000"_s, u"Only files larger than 2 GB"_s },
        { "plus sign", u"archive_big"_s, u"+1"_s, u"Only files larger than 1 MB"_s },
        { "letters", u"archive_big"_s, u"big"_s, std::nullopt },
        { "zero", u"archive_big"_s, u"0"_s, std::nullopt },
        { "negative", u"archive_big"_s, u"-5"_s, std::nullopt },
        { "empty", u"archive_big"_s, QString(), std::nullopt },
        { "unit", u"archive_big"_s, u"500MB"_s, std::nullopt },
        { "beyond any byte count", u"archive_big"_s, u"9223372036855"_s, std::nullopt },
        { "another action", u"delete_old"_s, u"750"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuleRow row;
        row.action = c.action;
        row.extras = c.extras;
        EXPECT_EQ(RuleTexts::largeFileThresholdText(row), c.caption);
    }
}

TEST(RuleTextsTest, ProviderSymbols)
{
    // Several names fit more than one provider, so the order of the tests matters. "Google iCloud
    // mirror" must come out as iCloud, and "DropBox (Team)" must not be taken for Box. Letter case
    // is ignored there, and a name that fits none, or an empty one, gets the plain cloud.
    const std::pair<QString, QString> cases[] = {
        { u"iCloud Drive"_s, u"icloud"_s },
        { u"Google Drive"_s, u"g.circle"_s },
        { u"OneDrive - Contoso"_s, u"cloud"_s },
        { u"dropbox"_s, u"shippingbox"_s },
        { u"DropBox (Team)"_s, u"shippingbox"_s },
        { u"Box"_s, u"tray"_s },
        { u"Google iCloud mirror"_s, u"icloud"_s },
        { u"pCloud"_s, u"cloud"_s },
        { QString(), u"cloud"_s },
    };
    for (const auto &[name, symbol] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(RuleTexts::cloudProviderSymbol(name), symbol);
        // A symbol name can be the expected one and still have nothing to draw, so the drawing is
        // checked as well.
        EXPECT_TRUE(Symbols::has(symbol)) << "no drawing";
    }
}

} // namespace
