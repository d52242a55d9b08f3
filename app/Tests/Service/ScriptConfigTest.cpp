// Loading velmora.conf: defaults, the pinned working folder, lists and rule lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// A case runs in three steps inside one bash: setup, then load_cfg, then query. What query prints
// is compared as a whole, line break included.
struct ConfigCase {
    const char *name;
    QString config; // $HOME is the test's home
    QString setup; // bash run before loading (folders, markers)
    QString query; // bash printing what is checked, after load_cfg
    QString expected; // "@HOME@" stands for the home
    // GoogleTest finds this by argument-dependent lookup and prints the case name in its messages;
    // without it a failure would show the raw bytes of the struct.
    friend void PrintTo(const ConfigCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A pinned BASE counts only if its folder holds .tandrel-managed as a plain file. Otherwise the
// working folder is built from the drive: with NVMe at $HOME/drive and no marker in Elsewhere,
// BASE becomes $HOME/drive/VELM-Lab. Case names end up in test names, so they must be unique and
// free of blanks and punctuation.
const ConfigCase kConfigCases[] = {
    { "EmptyDrivePathIsTheDefault",
        u"NVMe=\"\"\n"_s,
        u""_s,
        u"echo \"$NVMe|$BASE\""_s,
        u"/Volumes/NVMe|/Volumes/NVMe/VELM-Lab\n"_s },
    { "PinnedBaseWithMarkerIsKept",
        u"NVMe=\"$HOME/drive\"\nBASE=\"$HOME/drive/Elsewhere\"\n"_s,
        u"mkdir -p \"$HOME/drive/Elsewhere\" && touch \"$HOME/drive/Elsewhere/.tandrel-managed\""_s,
        u"echo \"$BASE\""_s,
        u"@HOME@/drive/Elsewhere\n"_s },
    { "PinnedBaseWithoutMarkerIsReplaced",
        u"NVMe=\"$HOME/drive\"\nBASE=\"$HOME/drive/Elsewhere\"\n"_s,
        u"mkdir -p \"$HOME/drive/Elsewhere\""_s,
        u"echo \"$BASE\""_s,
        u"@HOME@/drive/VELM-Lab\n"_s },
    { "MissingPinnedBaseIsReplaced",
        u"NVMe=\"$HOME/drive\"\nBASE=\"$HOME/nowhere\"\n"_s,
        u""_s,
        u"echo \"$BASE\""_s,
        u"@HOME@/drive/VELM-Lab\n"_s },
    { "MarkerThatIsAFolderDoesNotCount",
        u"NVMe=\"$HOME/drive\"\nBASE=\"$HOME/drive/Elsewhere\"\n"_s,
        u"mkdir -p \"$HOME/drive/Elsewhere/.tandrel-managed\""_s,
        u"echo \"$BASE\""_s,
        u"@HOME@/drive/VELM-Lab\n"_s },
    { "DefaultsForEveryScalar",
        u"# nothing\n"_s,
        u""_s,
        u"echo \"$ENABLE_AUTO_ACTIONS $WATCH_INTERVAL_SECS $REMOUNT_RETRIES $REMOUNT_BACKOFF_SECS $LOW_SPACE_WARN_GB "
        "$LOW_SPACE_CRITICAL_GB $QUIET_MODE $QUIET_HOURS_BLOCKED $IDLE_THRESHOLD_SECS $SMART_IDLE_MINUTES "
        "$SMART_MIN_BATTERY $SMART_RESPECT_MEETINGS $AUTO_RELOCATE_DAILY $AUTO_RELOCATE_HOUR $MIN_AGE_HARD_FLOOR_DAYS "
        "$DISABLE_DELETE $MIN_ARCHIVE_DAYS $MIN_DELETE_DAYS $CLEANUP_DISCOVER $INCLUDE_CLOUD_EVICT "
        "[$OPTIMISE_CLOUD_PROVIDERS] $NOTIFY_SOUND_ALERT $NOTIFY_SOUND_INFO $NOTIFY_ON_OK_RUN $HISTORY_MAX_DAYS "
        "$SELF_BACKUP_RETENTION_DAYS $CLOUD_EVICT_FAIL_BREAKER_LIMIT\""_s,
        u"0 30 3 5 40 15 schedule 9-19 600 5 30 1 1 3 7 0 0 0 1 0 [] Funk Tink 0 365 7 10\n"_s },
    { "EmptyValuesTakeDefaults",
        u"QUIET_MODE=\nWATCH_INTERVAL_SECS=''\nNOTIFY_SOUND_INFO=\"\"\n"_s,
        u""_s,
        u"echo \"$QUIET_MODE $WATCH_INTERVAL_SECS $NOTIFY_SOUND_INFO\""_s,
        u"schedule 30 Tink\n"_s },
    { "LastAssignmentWins",
        u"QUIET_MODE=smart\nQUIET_MODE=always-on\n"_s,
        u""_s,
        u"echo \"$QUIET_MODE\""_s,
        u"always-on\n"_s },
    { "EmptyAndMissingListsCountZero",
        u"RULES=()\n"_s,
        u""_s,
        u"echo \"$(_list_count RULES) $(_list_count APP_CACHE_PATHS) $(_list_count APP_CACHE_SAFE_DIRS)\"; cmd_rules"_s,
        u"0 0 0\n"_s },
    { "EmptyElementsAreSkipped",
        u"APP_CACHE_PATHS=(\"\" \"$HOME/a\" \"\")\n"_s,
        u""_s,
        u"echo \"$(_list_count APP_CACHE_PATHS)\""_s,
        u"1\n"_s },
    { "SyntaxErrorKeepsEarlierLinesAndDefaults",
        u"QUIET_MODE=smart\nif then fi (\nLOW_SPACE_WARN_GB=99\n"_s,
        u""_s,
        u"echo \"$QUIET_MODE $LOW_SPACE_WARN_GB\""_s,
        u"smart 40\n"_s },
    { "UnsetVariableInTheFileDoesNotEndTheScript",
        u"NVMe=\"$NO_SUCH_VARIABLE/x\"\nQUIET_MODE=smart\n"_s,
        u""_s,
        u"echo \"$NVMe $QUIET_MODE\""_s,
        u"/x smart\n"_s },
};

using LoadConfigTest = ScriptCaseTest<ConfigCase>;

// The same body serves the whole table, so a new loading rule needs only a new row.
TEST_P(LoadConfigTest, LoadsAsTheRulesSay)
{
    const ConfigCase &c = GetParam();
    m_script.fakeTool(u"SCUTIL"_s, u"echo 'Lab'"_s);
    m_script.writeConfig(c.config);
    // The line break before load_cfg ends the setup command, and an empty setup just leaves a
    // blank line. Error output of the load is dropped, so a complaint about a broken file cannot
    // mix with what query prints.
    const auto result = m_script.eval(c.setup + u"\nload_cfg 2>/dev/null\n"_s + c.query);
    // The home folder is known only while the test runs, so the placeholder is filled in here, on
    // a copy, because the table is const.
    QString expected = c.expected;
    expected.replace(u"@HOME@"_s, m_home.path());
    EXPECT_EQ(result.output, expected);
}

INSTANTIATE_TEST_SUITE_P(Config, LoadConfigTest, ::testing::ValuesIn(kConfigCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Adds nothing to the base fixture; it only gives the reload test a suite name of its own.
class ConfigReloadTest : public ScriptTest
{
protected:
};

// The watch loop reloads on every tick: a rewritten drive path and a removed
// BASE take effect; other removed keys keep their last value.
TEST_F(ConfigReloadTest, ReloadForgetsDrivePathAndBaseButKeepsOtherKeys)
{
    m_script.fakeTool(u"SCUTIL"_s, u"echo 'Lab'"_s);
    m_script.writeConfig(u"NVMe=\"$HOME/old\"\nBASE=\"$HOME/old/Pinned\"\nQUIET_MODE=smart\n"_s);
    // Both loads must run in one bash, because a kept QUIET_MODE exists only as a variable of that
    // process. The printf replaces the file with a single NVMe line, so the second load finds
    // neither BASE nor QUIET_MODE: BASE is derived again as $HOME/new/VELM-Lab, while smart
    // survives from the first load.
    const auto result = m_script.eval(u"mkdir -p \"$HOME/old/Pinned\" && touch \"$HOME/old/Pinned/.tandrel-managed\"\n"
                                      "load_cfg; echo \"$NVMe|$BASE|$QUIET_MODE\"\n"
                                      "printf 'NVMe=\"%s/new\"\\n' \"$HOME\" >\"$CFG\"\n"
                                      "load_cfg; echo \"$NVMe|$BASE|$QUIET_MODE\""_s);
    const QString h = m_home.path();
    EXPECT_EQ(
        result.output, h + u"/old|"_s + h + u"/old/Pinned|smart\n"_s + h + u"/new|"_s + h + u"/new/VELM-Lab|smart\n"_s);
}

struct RuleCase {
    const char *name;
    QString line;
    QString expected; // action|source|destination|age|extra
    friend void PrintTo(const RuleCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The first four bars split the line and the rest is the fifth field, bars included:
// "archive_big|/a|B|5| 700 | more|x" gives the extra "700 | more|x", trimmed only at its ends.
// Fields that are missing or hold only blanks come out empty.
const RuleCase kRuleCases[] = {
    { "PaddedFields",
        u"  archive_old |  /Users/x/Downloads  | Downloads-Archive |  30  |   "_s,
        u"archive_old|/Users/x/Downloads|Downloads-Archive|30|"_s },
    { "ExtraTakesTheRest", u"archive_big|/a|B|5| 700 | more|x"_s, u"archive_big|/a|B|5|700 | more|x"_s },
    { "FewerFieldsAreEmpty", u"delete_old|/tmp/d"_s, u"delete_old|/tmp/d|||"_s },
    { "EmptyAge", u"delete_old|/tmp/d||  |"_s, u"delete_old|/tmp/d|||"_s },
    { "TabsTrimmed", u"\tapp_cache_clean\t|\t|\t|\t14\t|"_s, u"app_cache_clean|||14|"_s },
    { "BlanksInsideKept",
        u"archive_old|/Users/x/My Files|Old Files|1|"_s,
        u"archive_old|/Users/x/My Files|Old Files|1|"_s },
};

using RuleSplitTest = ScriptCaseTest<RuleCase>;

TEST_P(RuleSplitTest, SplitsIntoFiveTrimmedFields)
{
    const RuleCase &c = GetParam();
    // The line travels in an environment variable rather than in the bash text, so tabs, blanks
    // and bars reach _split_rule exactly as written in the table.
    m_script.setEnv(u"RULE_LINE"_s, c.line);
    // Joining the fields with bars makes empty ones visible: a rule with only an action and a
    // source prints as "delete_old|/tmp/d|||".
    const auto result = m_script.eval(
        u"_split_rule \"$RULE_LINE\"; printf '%s|%s|%s|%s|%s' \"$R_ACTION\" \"$R_SRC\" \"$R_DST\" \"$R_AGE\" \"$R_EXTRA\""_s);
    EXPECT_EQ(result.output, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleSplitTest, ::testing::ValuesIn(kRuleCases), [](const auto &info) {
    return std::string(info.param.name);
});

// A rule line written in the file with $HOME and padding, as users write them.
TEST(RuleFromConfigTest, HomeIsExpandedWhileTheFileIsRead)
{
    // The harness is built on this home, so the home is declared first and destroyed last.
    TempHome home;
    ScriptHarness script(home);
    // bash expands $HOME inside the double quotes while it reads the array, so _split_rule gets a
    // finished path and has nothing left to expand.
    script.writeConfig(u"RULES=(\n  \"archive_old | $HOME/Downloads | Downloads-Archive | 30 | \"\n)\n"_s);
    const auto result = script.eval(
        u"load_cfg; _split_rule \"${RULES[0]}\"; printf '%s|%s|%s|%s|%s' \"$R_ACTION\" \"$R_SRC\" \"$R_DST\" \"$R_AGE\" \"$R_EXTRA\""_s);
    EXPECT_EQ(result.output, u"archive_old|"_s + home.path() + u"/Downloads|Downloads-Archive|30|"_s);
}

} // namespace
