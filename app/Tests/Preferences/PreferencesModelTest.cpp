// The service settings behind the preference panes: which keys are read and how, where a
// save puts them, the debounce and the outcome the footer shows.
#include "Preferences/PreferencesModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

using FileChecks::contentOf;

// The thirteen keys with the model's initial values, as the first save appends them.
const QByteArray kAppendedDefaults = "\n# --- Set by the Preferences window ---\n"
                                     "DISABLE_DELETE=0\n"
                                     "IDLE_THRESHOLD_SECS=600\n"
                                     "INCLUDE_CLOUD_EVICT=0\n"
                                     "MIN_AGE_HARD_FLOOR_DAYS=7\n"
                                     "MIN_ARCHIVE_DAYS=0\n"
                                     "MIN_DELETE_DAYS=0\n"
                                     "NOTIFY_ON_OK_RUN=0\n"
                                     "OPTIMISE_CLOUD_PROVIDERS=''\n"
                                     "QUIET_HOURS_BLOCKED='9-19'\n"
                                     "QUIET_MODE=%MODE%\n"
                                     "SMART_IDLE_MINUTES=5\n"
                                     "SMART_MIN_BATTERY=30\n"
                                     "SMART_RESPECT_MEETINGS=1";

// Fills the mode into a copy of the block. The caller passes the value as it stands in the file,
// quotes included: a plain word such as smart is written bare, while 'always-on' with its hyphen
// is quoted.
QByteArray appendedWithMode(const QByteArray &mode)
{
    return QByteArray(kAppendedDefaults).replace("%MODE%", mode);
}

// What bash makes of `key` after sourcing the file.
QString sourcedValue(const QString &config, const QString &key)
{
    // The file and the key go in as arguments $1 and $2 (the second "bash" is $0), so neither
    // needs quoting inside the script. ${!2} expands the variable whose name is in $2. Output of
    // the sourced file is discarded, which leaves the value alone on stdout; an unset key gives an
    // empty string.
    QProcess bash;
    bash.start(PlatformTools::path(Tool::Bash),
        { u"-c"_s, u"source \"$1\" >/dev/null 2>&1; printf '%s' \"${!2}\""_s, u"bash"_s, config, key });
    bash.waitForFinished(10000);
    return QString::fromUtf8(bash.readAllStandardOutput());
}

// Gives each test its own home with the settings folder but no settings file; a test that needs
// one calls write() before it loads the model.
class PreferencesModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(m_home.path()).mkpath(u".velmora"_s);
    }
    QString path() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }
    // Has to return void, because the ASSERT macros leave the function with a plain return. The
    // default mode 0600 is what the first test expects to find again after a save.
    void write(const QByteArray &text, unsigned mode = 0600)
    {
        ASSERT_TRUE(TreeFiles::writeFile(path(), text, mode));
    }
    // The model runs on the fixture's manual clock, so its delays pass just when a test calls
    // advance(). The clock is a member and outlives the models, which are locals of the test
    // bodies.
    std::unique_ptr<PreferencesModel> makeModel()
    {
        return std::make_unique<PreferencesModel>(path(), &m_clock);
    }

    TempHome m_home;
    ManualCareClock m_clock;
};

TEST_F(PreferencesModelTest, LoadingNeverWritesAndTheFirstChangeAppendsAllThirteenKeys)
{
    // Holds none of the model's keys, but a foreign assignment and an array over several lines,
    // which a save has to carry over untouched.
    const QByteArray before =
        "# my service settings\nNVMe=/Volumes/NVMe\nRULES=(\n  'archive_old | $HOME/x | y | 30'\n)\n";
    write(before);
    auto model = makeModel();
    // Attached before the first load, so that a save started by loading would be counted.
    QSignalSpy saved(model.get(), &PreferencesModel::saved);
    model->loadSettings();
    model->loadSettings();
    EXPECT_FALSE(model->hasPendingSave());
    // Far longer than the 400 ms save delay, so a save queued by either load would have run by
    // now.
    m_clock.advance(10s);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(contentOf(path()), before) << "loading wrote the file";

    model->setQuietMode(u"always-on"_s);
    m_clock.advance(400ms);
    ASSERT_EQ(saved.count(), 1);
    // The old text comes first, byte for byte, then a blank line and the block. One changed key
    // brings in the other twelve with their initial values, and the last line ends without a
    // newline.
    EXPECT_EQ(contentOf(path()), before + appendedWithMode("'always-on'"));
    EXPECT_EQ(FileChecks::modeOf(path()), 0600);
}

TEST_F(PreferencesModelTest, ExistingLinesAreReplacedWhereTheyStandAndTheRestStaysByteForByte)
{
    // Each line tests one reading rule: an export prefix with a trailing comment, a tab and blanks
    // around the equals sign, a commented key that must not count, and a key assigned twice.
    const QByteArray before = "# head\n"
                              "export QUIET_MODE=smart   # the mode I like\n"
                              "RULES=(\n  'delete_old | /tmp/x | - | 3'\n)\n"
                              "\tSMART_MIN_BATTERY = \"45\"\n"
                              "# QUIET_HOURS_BLOCKED=1-2\n"
                              "QUIET_HOURS_BLOCKED='8-18'\n"
                              "QUIET_HOURS_BLOCKED='0-1'\n"
                              "tail line without equals\n";
    // A mode other than the 0600 of the first test shows that a save keeps the file's own mode and
    // does not set a fixed one.
    write(before, 0640);
    auto model = makeModel();
    model->loadSettings();
    EXPECT_EQ(model->quietMode(), u"smart"_s);
    EXPECT_EQ(model->smartMinBattery(), 45);
    EXPECT_EQ(model->scheduleRange(), u"8-18"_s) << "the first assignment counts";
    model->setSmartMinBattery(20);
    m_clock.advance(400ms);
    // Three of the thirteen keys stand in the file and are rewritten in place in plain KEY=value
    // form: export, comment, tab and blanks are gone. The commented line and the second
    // QUIET_HOURS_BLOCKED stay as they were. The ten keys the file lacked follow in the appended
    // block.
    const QByteArray expected = "# head\n"
                                "QUIET_MODE=smart\n"
                                "RULES=(\n  'delete_old | /tmp/x | - | 3'\n)\n"
                                "SMART_MIN_BATTERY=20\n"
                                "# QUIET_HOURS_BLOCKED=1-2\n"
                                "QUIET_HOURS_BLOCKED='8-18'\n"
                                "QUIET_HOURS_BLOCKED='0-1'\n"
                                "tail line without equals\n"
                                "\n# --- Set by the Preferences window ---\n"
                                "DISABLE_DELETE=0\n"
                                "IDLE_THRESHOLD_SECS=600\n"
                                "INCLUDE_CLOUD_EVICT=0\n"
                                "MIN_AGE_HARD_FLOOR_DAYS=7\n"
                                "MIN_ARCHIVE_DAYS=0\n"
                                "MIN_DELETE_DAYS=0\n"
                                "NOTIFY_ON_OK_RUN=0\n"
                                "OPTIMISE_CLOUD_PROVIDERS=''\n"
                                "SMART_IDLE_MINUTES=5\n"
                                "SMART_RESPECT_MEETINGS=1";
    EXPECT_EQ(contentOf(path()), expected);
    EXPECT_EQ(FileChecks::modeOf(path()), 0640);
    EXPECT_EQ(sourcedValue(path(), u"QUIET_MODE"_s), u"smart"_s);
}

TEST_F(PreferencesModelTest, ABurstOfChangesGivesOneWriteAfterTheLast)
{
    write("A=1\n");
    auto model = makeModel();
    model->loadSettings();
    QSignalSpy saved(model.get(), &PreferencesModel::saved);
    // Each change restarts the 400 ms delay. The steps of 300 ms add up to 1500 ms, yet no single
    // gap reaches 400 ms, so nothing is written inside the loop.
    for (const QString &typed : { u"9"_s, u"9-"_s, u"9-1"_s, u"9-12"_s, u"9-12,14-18"_s }) {
        model->setScheduleRange(typed);
        m_clock.advance(300ms);
    }
    EXPECT_EQ(saved.count(), 0) << "no write while typing goes on";
    // The loop already ended 300 ms after the last change: 300 + 99 = 399 ms is still too early,
    // and one more millisecond makes the 400.
    m_clock.advance(99ms);
    EXPECT_EQ(saved.count(), 0);
    m_clock.advance(1ms);
    ASSERT_EQ(saved.count(), 1) << "one write, 0.4 s after the last change";
    EXPECT_EQ(sourcedValue(path(), u"QUIET_HOURS_BLOCKED"_s), u"9-12,14-18"_s);
    // Shows that the four earlier changes left no write of their own behind.
    m_clock.advance(5s);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(model->hasPendingSave());
}

// One line of a settings file and its way through the model. After loading, `read` must give
// `expected`; after saving, `key` must hold `written` in the file, and bash must see the same
// unless `sourced` says otherwise.
struct ReadingCase {
    const char *name;
    QByteArray line;
    // What the model holds after loading, read through its getter, and what it then writes.
    std::function<QString(const PreferencesModel &)> read;
    QString expected;
    QString key;
    QString written;
    // What bash makes of the key when that differs from what the model wrote.
    std::optional<QString> sourced = std::nullopt;
    // GoogleTest finds this function by argument lookup and prints the case's name in a failure
    // message in place of the raw bytes of the struct.
    friend void PrintTo(const ReadingCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Brings the integer getters to text, so that number, flag and string cases share one `expected`
// type.
QString integerOf(qint64 value)
{
    return QString::number(value);
}

// Rules the rows pin down: an integer may carry a sign, but blanks, units, decimals or overflow
// leave the initial value, so 90s keeps 600. A flag is on for 1 or true in any letter case; yes,
// on and an empty value are off. A hard floor of 0 is held as 0 but written as 1, while 2 stays 2.
// An array counts as no value at all, and an empty mode is kept as empty rather than replaced by
// schedule.
const ReadingCase kReadingCases[] = {
    { "plus_sign",
        "IDLE_THRESHOLD_SECS=+90",
        [](auto &m) { return integerOf(m.idleThresholdSecs()); },
        u"90"_s,
        u"IDLE_THRESHOLD_SECS"_s,
        u"90"_s },
    { "leading_blank_keeps",
        "IDLE_THRESHOLD_SECS=' 90'",
        [](auto &m) { return integerOf(m.idleThresholdSecs()); },
        u"600"_s,
        u"IDLE_THRESHOLD_SECS"_s,
        u"600"_s },
    { "unit_keeps",
        "IDLE_THRESHOLD_SECS=90s",
        [](auto &m) { return integerOf(m.idleThresholdSecs()); },
        u"600"_s,
        u"IDLE_THRESHOLD_SECS"_s,
        u"600"_s },
    { "decimal_keeps",
        "SMART_IDLE_MINUTES=2.5",
        [](auto &m) { return integerOf(m.smartIdleMinutes()); },
        u"5"_s,
        u"SMART_IDLE_MINUTES"_s,
        u"5"_s },
    { "overflow_keeps",
        "SMART_MIN_BATTERY=99999999999999999999",
        [](auto &m) { return integerOf(m.smartMinBattery()); },
        u"30"_s,
        u"SMART_MIN_BATTERY"_s,
        u"30"_s },
    { "negative_taken",
        "MIN_ARCHIVE_DAYS=-4",
        [](auto &m) { return integerOf(m.minArchiveDays()); },
        u"-4"_s,
        u"MIN_ARCHIVE_DAYS"_s,
        u"-4"_s },
    { "flag_true_any_case",
        "SMART_RESPECT_MEETINGS=TRUE",
        [](auto &m) { return QString::number(m.smartRespectMeetings()); },
        u"1"_s,
        u"SMART_RESPECT_MEETINGS"_s,
        u"1"_s },
    { "flag_yes_is_off",
        "SMART_RESPECT_MEETINGS=yes",
        [](auto &m) { return QString::number(m.smartRespectMeetings()); },
        u"0"_s,
        u"SMART_RESPECT_MEETINGS"_s,
        u"0"_s },
    { "flag_on_is_off",
        "SMART_RESPECT_MEETINGS=on",
        [](auto &m) { return QString::number(m.smartRespectMeetings()); },
        u"0"_s,
        u"SMART_RESPECT_MEETINGS"_s,
        u"0"_s },
    { "flag_empty_is_off",
        "SMART_RESPECT_MEETINGS=",
        [](auto &m) { return QString::number(m.smartRespectMeetings()); },
        u"0"_s,
        u"SMART_RESPECT_MEETINGS"_s,
        u"0"_s },
    { "flag_one",
        "DISABLE_DELETE=1",
        [](auto &m) { return QString::number(m.disableDelete()); },
        u"1"_s,
        u"DISABLE_DELETE"_s,
        u"1"_s },
    { "hard_floor_zero",
        "MIN_AGE_HARD_FLOOR_DAYS=0",
        [](auto &m) { return integerOf(m.hardFloorDays()); },
        u"0"_s,
        u"MIN_AGE_HARD_FLOOR_DAYS"_s,
        u"1"_s },
    { "hard_floor_two",
        "MIN_AGE_HARD_FLOOR_DAYS=2",
        [](auto &m) { return integerOf(m.hardFloorDays()); },
        u"2"_s,
        u"MIN_AGE_HARD_FLOOR_DAYS"_s,
        u"2"_s },
    { "empty_mode",
        "QUIET_MODE=''",
        [](auto &m) { return u"<"_s + m.quietMode() + u">"_s; },
        u"<>"_s,
        u"QUIET_MODE"_s,
        QString() },
    { "mode_trailing_comment",
        "QUIET_MODE='smart' # mine",
        [](auto &m) { return m.quietMode(); },
        u"smart"_s,
        u"QUIET_MODE"_s,
        u"smart"_s },
    { "exported_key",
        "export QUIET_MODE=always-on",
        [](auto &m) { return m.quietMode(); },
        u"always-on"_s,
        u"QUIET_MODE"_s,
        u"always-on"_s },
    { "commented_key_absent",
        "# QUIET_MODE=smart",
        [](auto &m) { return m.quietMode(); },
        u"schedule"_s,
        u"QUIET_MODE"_s,
        u"schedule"_s },
    { "array_counts_absent",
        "QUIET_HOURS_BLOCKED=(1-2 3-4)",
        [](auto &m) { return m.scheduleRange(); },
        u"9-19"_s,
        u"QUIET_HOURS_BLOCKED"_s,
        u"9-19"_s },
    { "repeated_first_wins",
        "QUIET_HOURS_BLOCKED=1-2\nQUIET_HOURS_BLOCKED=3-4",
        [](auto &m) { return m.scheduleRange(); },
        u"1-2"_s,
        u"QUIET_HOURS_BLOCKED"_s,
        u"1-2"_s,
        // The first assignment is read and rewritten; the shell lets the last one win.
        u"3-4"_s },
    { "provider_list",
        "OPTIMISE_CLOUD_PROVIDERS='B, A,,'",
        [](auto &m) {
            // The text 'B, A,,' is split at the commas, trimmed and rid of its empty parts, and
            // the names come out in order as A|B. The legacy flag is added to the string so that
            // one comparison covers both.
            return QStringList(m.enabledCloudProviders().begin(), m.enabledCloudProviders().end()).join(u'|')
                + u" legacy="_s + QString::number(m.pendingLegacyAllProviders());
        },
        u"A|B legacy=0"_s,
        u"OPTIMISE_CLOUD_PROVIDERS"_s,
        u"A,B"_s },
    { "provider_list_evict_written",
        "OPTIMISE_CLOUD_PROVIDERS='B, A,,'",
        [](auto &m) { return QString::number(m.enabledCloudProviders().size()); },
        u"2"_s,
        u"INCLUDE_CLOUD_EVICT"_s,
        u"1"_s },
    { "comma_only_list",
        "OPTIMISE_CLOUD_PROVIDERS=','\nINCLUDE_CLOUD_EVICT=1",
        [](auto &m) {
            // The list key is present though it names nobody, so the old switch is not taken as a
            // legacy setting even at 1. With no provider enabled, the switch is written back as 0.
            return QString::number(m.enabledCloudProviders().size()) + u" legacy="_s
                + QString::number(m.pendingLegacyAllProviders());
        },
        u"0 legacy=0"_s,
        u"INCLUDE_CLOUD_EVICT"_s,
        u"0"_s },
    { "legacy_switch_only",
        "INCLUDE_CLOUD_EVICT=true",
        [](auto &m) {
            // Here the list key is missing, so the switch alone raises the legacy flag. No
            // provider is enabled by that, and the save still writes 0.
            return QString::number(m.enabledCloudProviders().size()) + u" legacy="_s
                + QString::number(m.pendingLegacyAllProviders());
        },
        u"0 legacy=1"_s,
        u"INCLUDE_CLOUD_EVICT"_s,
        u"0"_s },
    { "label_with_apostrophe",
        "OPTIMISE_CLOUD_PROVIDERS='Bob'\\''s Box,A'",
        [](auto &m) {
            // In the file the value reads 'Bob'\''s Box,A', the shell's way to put an apostrophe
            // into a quoted text. The blank inside the name survives, since trimming touches just
            // the ends.
            return QStringList(m.enabledCloudProviders().begin(), m.enabledCloudProviders().end()).join(u'|');
        },
        u"A|Bob's Box"_s,
        u"OPTIMISE_CLOUD_PROVIDERS"_s,
        u"A,Bob's Box"_s },
};

// Adds the parameter to the existing fixture, so the reading cases use the same home, clock and
// helpers as the tests above.
class PreferencesModelReadingTest : public PreferencesModelTest, public testing::WithParamInterface<ReadingCase>
{
};

TEST_P(PreferencesModelReadingTest, ReadsAndWritesBack)
{
    const ReadingCase &c = GetParam();
    // The case's line is the one setting in the file, so the other keys hold their initial values
    // and cannot disturb the result.
    write("# kept\n" + c.line + "\n");
    auto model = makeModel();
    model->loadSettings();
    EXPECT_EQ(c.read(*model), c.expected);
    // Writes at once, without the delay that follows a setter, so the clock is not moved here.
    model->saveSettings();
    ASSERT_EQ(model->lastApplyError(), std::nullopt);
    // Read through a fresh ConfigFile, so the check sees what is on disk and not what the model
    // holds.
    EXPECT_EQ(ConfigFile(path()).value(c.key), c.written);
    // Just the repeated key has its own `sourced` value: the model rewrites the first line to 1-2,
    // and the second line then sets 3-4 in the shell.
    EXPECT_EQ(sourcedValue(path(), c.key), c.sourced.value_or(c.written)) << "bash reads what was written";
    // Loading what was written and saving again changes nothing.
    auto again = makeModel();
    again->loadSettings();
    // Compares what would be written, not what is held, because the two may differ: a hard floor
    // read as 0 is written as 1, and the second model then holds 1. Both still write 1.
    EXPECT_EQ(again->settingsToWrite(), model->settingsToWrite());
}

// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, PreferencesModelReadingTest, testing::ValuesIn(kReadingCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(PreferencesModelTest, HostileTextsComeBackUnchangedAndNeverRun)
{
    // Texts that break careless quoting: both kinds of quotes, variables, command substitution,
    // outer and double blanks, a comment sign, a backslash, and the escape sequence for an
    // apostrophe itself. None holds a comma, which would split a provider name in two.
    const QString texts[] = {
        u"it's"_s,
        u"say \"hi\""_s,
        u"$HOME and ${PATH}"_s,
        u"`touch pwned` $(touch pwned)"_s,
        u"  two  blanks  "_s,
        u"9-19 # not a comment"_s,
        u"'\\''"_s,
        u"back\\slash"_s,
    };
    write("# keep me\n");
    // The bash started by sourcedValue() inherits this folder, so a `touch pwned` that ran there
    // would leave its file where the last check looks.
    QDir::setCurrent(m_home.path());
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        auto model = makeModel();
        model->loadSettings();
        model->setScheduleRange(text);
        // Provider names are trimmed when read, so the text goes in trimmed; with its outer blanks
        // it could not come back equal.
        model->setEnabledCloudProviders({ text.trimmed().isEmpty() ? u"x"_s : text.trimmed() });
        m_clock.advance(400ms);
        ASSERT_EQ(model->lastApplyError(), std::nullopt);
        for (int round = 0; round < 3; ++round) {
            // Every reload and save keeps the text as it is: nothing grows at each save.
            auto reloaded = makeModel();
            reloaded->loadSettings();
            EXPECT_EQ(reloaded->scheduleRange(), text);
            EXPECT_EQ(reloaded->enabledCloudProviders(), model->enabledCloudProviders());
            reloaded->saveSettings();
        }
        // Asked after the three extra rounds, so bash judges the text as it stands after four
        // saves.
        EXPECT_EQ(sourcedValue(path(), u"QUIET_HOURS_BLOCKED"_s), text);
    }
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
    EXPECT_TRUE(contentOf(path()).startsWith("# keep me\n"));
}

TEST_F(PreferencesModelTest, TheFeedbackShowsForTwoSecondsAfterItsOwnSave)
{
    write("A=1\n");
    auto model = makeModel();
    model->loadSettings();
    model->setNotifyOnOkRun(true);
    m_clock.advance(400ms);
    EXPECT_EQ(model->savedFeedback(), u"Saved · daemon picks this up within 30s"_s);
    // With the first save at 0 s, its clearing is due at 2 s. The second change comes at 1 s and
    // is saved at 1.4 s; 599 ms later it is 1.999 s and the text still shows, and the next
    // millisecond clears it, 0.6 s after the second save.
    m_clock.advance(1s);
    model->setNotifyOnOkRun(false);
    m_clock.advance(400ms);
    EXPECT_EQ(model->savedFeedback(), u"Saved · daemon picks this up within 30s"_s);
    // The first save's clearing still runs 2 s after it, though the second set the text again.
    m_clock.advance(599ms);
    EXPECT_TRUE(model->savedFeedback().has_value());
    m_clock.advance(1ms);
    EXPECT_EQ(model->savedFeedback(), std::nullopt);
    EXPECT_EQ(sourcedValue(path(), u"NOTIFY_ON_OK_RUN"_s), u"0"_s);
}

TEST_F(PreferencesModelTest, RevertKeepsThePendingSaveWhichWritesTheReloadedValues)
{
    // The file holds QUIET_MODE but not SMART_MIN_BATTERY, and that difference decides which of
    // the two changes below survives the reload.
    write("QUIET_MODE=smart\n");
    auto model = makeModel();
    model->loadSettings();
    model->setQuietMode(u"always-on"_s);
    model->setSmartMinBattery(10);
    m_clock.advance(200ms);
    // Reloading overwrites the values whose keys are in the file and leaves the others as held:
    // the mode goes back to smart, the battery limit stays at 10 and does not return to 30.
    model->loadSettings();
    EXPECT_EQ(model->quietMode(), u"smart"_s);
    EXPECT_TRUE(model->hasPendingSave());
    // 200 + 200 ms reaches the 400 ms counted from the last change, so the reload neither
    // cancelled the pending save nor restarted its delay.
    m_clock.advance(200ms);
    EXPECT_EQ(sourcedValue(path(), u"QUIET_MODE"_s), u"smart"_s);
    EXPECT_EQ(sourcedValue(path(), u"SMART_MIN_BATTERY"_s), u"10"_s) << "a key the file lacked survives the revert";
}

TEST_F(PreferencesModelTest, AnUnreadableOrNonUtf8FileLoadsDefaultsAndIsNeverReplaced)
{
    // With `folderInstead` set, a folder is made at the file's path and `bytes` is not used.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool folderInstead;
    };
    // The bytes ff and fe cannot occur in UTF-8. They stand on the second line, yet the valid
    // QUIET_MODE=smart above them must be ignored too: the file is taken as a whole or not at all.
    const Case cases[] = {
        { "not utf-8", "QUIET_MODE=smart\nX=\xff\xfe\n", false },
        { "a folder in its place", QByteArray(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left at the path, be it a file or a folder; each call
        // leaves the other kind alone.
        QFile::remove(path());
        QDir(path()).removeRecursively();
        if (c.folderInstead)
            ASSERT_TRUE(QDir().mkpath(path()));
        else
            write(c.bytes);
        auto model = makeModel();
        model->loadSettings();
        EXPECT_EQ(model->quietMode(), u"schedule"_s);
        model->setQuietMode(u"smart"_s);
        m_clock.advance(400ms);
        // Has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(model->lastApplyError().has_value());
        EXPECT_FALSE(model->lastApplyError()->isEmpty());
        EXPECT_EQ(model->savedFeedback(), std::nullopt);
        if (c.folderInstead)
            EXPECT_TRUE(QFileInfo(path()).isDir());
        else
            EXPECT_EQ(contentOf(path()), c.bytes);
    }
}

// As the unprivileged user, whose folder it cannot write: the error shows, the file stays,
// and the next successful save clears the error.
TEST(PreferencesModelAsUserTest, AFailedSaveKeepsTheFileAndShowsTheError)
{
    const QByteArray before = "QUIET_MODE=smart\n# mine\n";
    // The test body runs twice. The parent process prepares the home below and starts this same
    // test again as the other user; that child takes this branch.
    if (TestUser::isChild()) {
        ManualCareClock clock;
        // No path is given, so the model finds its file by itself. Reading smart proves that it is
        // the one the parent put into the child's home.
        PreferencesModel model({}, &clock);
        model.loadSettings();
        EXPECT_EQ(model.quietMode(), u"smart"_s);
        model.setQuietMode(u"always-on"_s);
        clock.advance(400ms);
        const QString config = QDir::homePath() + u"/.velmora/velmora.conf"_s;
        // Both halves count: the error must be reported and the file must hold its old bytes. The
        // failure added here reaches the parent through the child's exit code.
        if (!model.lastApplyError() || contentOf(config) != before)
            return void(ADD_FAILURE() << "the save in a read-only folder did not fail cleanly");
        // Keeps the child out of the parent's part, which would set up a user and start the test
        // once more.
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString folder = home.file(u".velmora"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(TreeFiles::writeFile(folder + u"/velmora.conf"_s, before, 0644));
    // The file itself belongs to the user and is writable for its owner, so the closed folder is
    // the one thing that makes the save fail. Giving a file to another user takes root rights.
    ASSERT_EQ(::chown(QFile::encodeName(folder + u"/velmora.conf"_s).constData(), user.uid(), user.gid()), 0);
    // The folder belongs to root and is closed to writing: no temporary file can go there.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    // Checked again from the parent, after the child has ended, so nothing the child did on its
    // way out goes unseen.
    EXPECT_EQ(contentOf(folder + u"/velmora.conf"_s), before);
}

TEST_F(PreferencesModelTest, AFailedSaveGivesWayToTheConfirmationOfTheNextOne)
{
    // A folder where the file should be cannot be read, so it is never replaced.
    ASSERT_TRUE(QDir().mkpath(path()));
    auto model = makeModel();
    model->loadSettings();
    model->setQuietMode(u"smart"_s);
    m_clock.advance(400ms);
    ASSERT_TRUE(model->lastApplyError().has_value());
    EXPECT_TRUE(QFileInfo(path()).isDir());

    ASSERT_TRUE(QDir(path()).removeRecursively());
    write("A=1\n");
    // The model already holds smart from the failed attempt and is not loaded again; setting the
    // same value must still start a save. That save has to work on the file as it is now, since
    // the folder was there when the model loaded.
    model->setQuietMode(u"smart"_s);
    m_clock.advance(400ms);
    EXPECT_EQ(model->lastApplyError(), std::nullopt);
    EXPECT_EQ(model->savedFeedback(), u"Saved · daemon picks this up within 30s"_s);
    // The confirmation goes away 2 s after its save, also when the save before it had failed.
    m_clock.advance(2s);
    EXPECT_EQ(model->savedFeedback(), std::nullopt);
    EXPECT_EQ(sourcedValue(path(), u"QUIET_MODE"_s), u"smart"_s);
}

} // namespace
