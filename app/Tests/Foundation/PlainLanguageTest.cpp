/*
 * Checks plainLanguage() on a table of name, input and expected text, one test per row. The rows
 * pin how tool names, error numbers, paths and reverse-DNS identifiers become plain words, which
 * look-alikes stay as they are, and how blanks shrink. Covering another input takes only a new
 * row.
 */
#include "Foundation/PlainLanguage.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

struct Case {
    const char *name;
    const char *input;
    const char *output;
    // gtest finds this by argument-dependent lookup and prints the row's name in place of the
    // struct's raw bytes.
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// In the first row "code 23" becomes "an error" while "exit" stays. Blanks shrink pair by pair:
// two give one, three give one plus the odd one left, four give two.
const Case kCases[] = {
    { "ToolExitCodeAndDrivePath",
        "rsync failed with exit code 23 on /Volumes/NVMe/Home",
        "the system failed with exit an error on a location on your Mac" },
    { "NegativeErrorInParentheses", "Operation failed (error -36)", "Operation failed (an error)" },
    { "TildePathAsAWhole", "see ~/Library/Logs/service.log, then retry", "see a folder in your home, then retry" },
    { "AbsolutePathUnderUsers", "open /Users/me/Documents/report.pdf", "open a location on your Mac" },
    { "ToolInAnyCaseAndStatusEquals", "LaunchCtl returned status=5", "the system returned an error" },
    { "ReverseDnsIdentifier", "com.example.editor is still running", "the app is still running" },
    { "UpperCaseTerm", "APFS snapshot missing", "the system snapshot missing" },
    { "UnlistedTopFolderStays", "copy /home/x/file to relative/path", "copy /home/x/file to relative/path" },
    { "LongerWordsStay", "symlinks, dylibs and plists", "symlinks, dylibs and plists" },
    { "ErrorWordWithoutNumberStays", "error: missing", "error: missing" },
    { "ErrorWithNumber", "error 2", "an error" },
    { "ErrorHashNumber", "Error#2", "an error" },
    { "UpperCasePrefixStays", "Com.example is here", "Com.example is here" },
    { "NumberInsidePathGoesWithIt", "copy of /tmp/err-22/log failed", "copy of a location on your Mac failed" },
    { "PathStopsAtBracket", "[/var/log/system.log]", "[a location on your Mac]" },
    { "TwoBlanksBecomeOne", "a  b", "a b" },
    { "ThreeBlanksBecomeTwo", "a   b", "a  b" },
    { "FourBlanksBecomeTwo", "a    b", "a  b" },
    { "EndBlanksAndTabsGo", " \t padded\t ", "padded" },
    { "EndLineBreaksStay", "\nline\n", "\nline\n" },
    { "Empty", "", "" },
};

class PlainLanguageTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(PlainLanguageTest, RewritesByteForByte)
{
    const Case &c = GetParam();
    EXPECT_EQ(plainLanguage(QString::fromUtf8(c.input)).toUtf8(), QByteArray(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainLanguageTest, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        // gtest needs unique names of letters, digits and underscores, so the row names keep to
        // that.
        return std::string(info.param.name);
    });

} // namespace
