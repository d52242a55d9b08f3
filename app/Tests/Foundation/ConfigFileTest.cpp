/*
 * Tests how ConfigFile reads and rewrites a shell-style KEY=value file. One table gives file texts
 * with the value expected for a key, another gives a file before and after a save, and both run on
 * a fixture that points at a configuration path in a temporary home. Further tests source a saved
 * file with a real bash, check mode and owner, and make sure that a refused save leaves the bytes
 * alone. The last test runs itself a second time as another user to meet real permission errors.
 */
#include "Foundation/ConfigFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using FileChecks::contentOf;

// Creates the parent folder first. The assert returns from this helper only, so a caller goes on
// after a failed write, with the failure recorded.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(TreeFiles::writeFile(path, data)) << path.toStdString();
}

struct stat statOf(const QString &path)
{
    // Zeroed first, so a failed stat shows up as mode 0 and fails the mode checks instead of
    // reading stray memory.
    struct stat facts {
    };
    ::stat(QFile::encodeName(path).constData(), &facts);
    return facts;
}

class ConfigFileTest : public testing::Test
{
protected:
    QString path() const
    {
        return home.file(u".velmora/velmora.conf"_s);
    }
    ConfigFile config() const
    {
        // Each call builds a new object, so a read after a save cannot lean on anything the saving
        // object remembers.
        return ConfigFile(path());
    }
    void SetUp() override
    {
        // Makes the folder but not the file, so a test that writes nothing meets a missing file in
        // an existing folder.
        QDir(home.path()).mkpath(u".velmora"_s);
    }

    TempHome home;
};

// In `expected`, nullopt means that the key is not found, while an empty string means that it is
// set to nothing.
struct ReadCase {
    const char *name;
    QByteArray text;
    QString key;
    std::optional<QString> expected;
    friend void PrintTo(const ReadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The values follow shell word rules without expansion. A bare word ends at a blank or semicolon,
// so `9-12, 14-18` gives `9-12,`, and adjacent parts join, so ab'c d'"e" gives `abc de`. A hash
// starts a comment only after a blank: `A=#x` holds `#x`, but `A= #x` is empty. Inside double
// quotes a backslash goes away before a quote, dollar or backslash, and \n stays two characters.
const ReadCase kReadCases[] = {
    { "export_prefix", "export LOW_SPACE_WARN_GB=40\n", u"LOW_SPACE_WARN_GB"_s, u"40"_s },
    { "indented_spaced_commented", "  IDLE_THRESHOLD_SECS = 600   # seconds\n", u"IDLE_THRESHOLD_SECS"_s, u"600"_s },
    { "tabs", "\tA\t=\t'x y'\t\n", u"A"_s, u"x y"_s },
    { "double_quoted", "QUIET_HOURS_BLOCKED=\"9-19\"\n", u"QUIET_HOURS_BLOCKED"_s, u"9-19"_s },
    { "single_quoted", "QUIET_HOURS_BLOCKED='9-19'\n", u"QUIET_HOURS_BLOCKED"_s, u"9-19"_s },
    { "quoted_then_comment", "QUIET_MODE='smart' # mine\n", u"QUIET_MODE"_s, u"smart"_s },
    { "double_quoted_then_comment", "A=\"x\" # note\n", u"A"_s, u"x"_s },
    { "hash_inside_quotes", "A='a # b'\n", u"A"_s, u"a # b"_s },
    { "hash_inside_bare_word", "A=a#b # c\n", u"A"_s, u"a#b"_s },
    { "hash_right_after_equals", "A=#x\n", u"A"_s, u"#x"_s },
    { "blank_then_hash_is_comment", "A= #x\n", u"A"_s, u""_s },
    { "escaped_single_quote", "A='it'\\''s'\n", u"A"_s, u"it's"_s },
    { "double_quote_escapes", "A=\"a\\\"b\\$c\\\\d\\n\"\n", u"A"_s, u"a\"b$c\\d\\n"_s },
    { "nothing_expanded", "A='$HOME'\"`x`\"\n", u"A"_s, u"$HOME`x`"_s },
    { "backslash_outside_quotes", "A=a\\ b\n", u"A"_s, u"a b"_s },
    { "value_ends_at_blank", "A=9-12, 14-18\n", u"A"_s, u"9-12,"_s },
    { "value_ends_at_semicolon", "A=1;B=2\n", u"A"_s, u"1"_s },
    { "adjacent_quotes_join", "A=ab'c d'\"e\"\n", u"A"_s, u"abc de"_s },
    { "unterminated_quote_takes_the_rest", "A='x y\n", u"A"_s, u"x y"_s },
    { "second_equals_in_value", "A=b=c\n", u"A"_s, u"b=c"_s },
    { "empty_value", "A=\n", u"A"_s, u""_s },
    { "empty_quotes", "A=''\n", u"A"_s, u""_s },
    { "array_never_read", "RULES=(a b)\n", u"RULES"_s, std::nullopt },
    { "array_multiline", "APP_CACHE_PATHS=(\n  \"x\"\n)\n", u"APP_CACHE_PATHS"_s, std::nullopt },
    { "hyphen_key", "MY-KEY=1\n", u"MY-KEY"_s, std::nullopt },
    { "commented", "# A=1\n", u"A"_s, std::nullopt },
    { "first_of_duplicates", "A=1\nA=2\n", u"A"_s, u"1"_s },
    { "case_sensitive", "a=1\n", u"A"_s, std::nullopt },
    { "no_equals", "just words\n", u"just"_s, std::nullopt },
    { "not_utf8", "A=\xff\xfe\n", u"A"_s, std::nullopt },
    { "no_trailing_newline", "# head\nB=2", u"B"_s, u"2"_s },
};

// The base fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second testing::Test.
class ConfigFileReadTest : public ConfigFileTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(ConfigFileReadTest, Reads)
{
    writeFile(path(), GetParam().text);
    EXPECT_EQ(config().value(GetParam().key), GetParam().expected);
    EXPECT_EQ(contentOf(path()), GetParam().text) << "reading never writes";
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigFileReadTest, testing::ValuesIn(kReadCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ConfigFileTest, MissingFileHasNoKeys)
{
    EXPECT_EQ(config().value(u"NVMe"_s), std::nullopt);
}

// A null `before` means that no file exists. `values` is a map, so its keys are handed over in
// sorted order, whatever order the row lists them in.
struct SaveCase {
    const char *name;
    QByteArray before;
    std::map<QString, QString> values;
    QByteArray after;
    friend void PrintTo(const SaveCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The first matching line is replaced whole, so an export prefix, indentation or trailing comment
// on it is lost. Keys without such a line go to the end, after an empty line and the marker, and
// without a final newline. In value_forms, `abc.DEF_9` stays bare while `9-19` is quoted. The text
// one, LF, two, CR, LF, it's becomes `one two  it's`, one blank per break character, and its quote
// is written as '\''.
const SaveCase kSaveCases[] = {
    { "export_line_rewritten_in_place",
        "# head\nexport LOW_SPACE_WARN_GB=40\nTAIL=1\n",
        { { u"LOW_SPACE_WARN_GB"_s, u"25"_s } },
        "# head\nLOW_SPACE_WARN_GB=25\nTAIL=1\n" },
    { "appended_sorted_under_marker",
        "NVMe=/Volumes/NVMe\n",
        { { u"SMART_MIN_BATTERY"_s, u"30"_s }, { u"NOTIFY_SOUND_ALERT"_s, u"Funk"_s } },
        "NVMe=/Volumes/NVMe\n\n# --- Set by the Preferences window "
        "---\nNOTIFY_SOUND_ALERT=Funk\nSMART_MIN_BATTERY=30" },
    { "appended_without_final_newline",
        "A=1",
        { { u"B"_s, u"2"_s } },
        "A=1\n\n# --- Set by the Preferences window ---\nB=2" },
    { "marker_again_at_every_append",
        "A=1\n\n# --- Set by the Preferences window ---\nB=2",
        { { u"C"_s, u"3"_s } },
        "A=1\n\n# --- Set by the Preferences window ---\nB=2\n\n# --- Set by the Preferences window ---\nC=3" },
    { "empty_map_unchanged", "# c\nA = 'x' # y\nRULES=(\n a\n)\n", {}, "# c\nA = 'x' # y\nRULES=(\n a\n)\n" },
    { "first_duplicate_only", "A=1\nA=2\n", { { u"A"_s, u"3"_s } }, "A=3\nA=2\n" },
    { "indented_commented_line_replaced",
        "  IDLE_THRESHOLD_SECS = 600   # seconds\n",
        { { u"IDLE_THRESHOLD_SECS"_s, u"900"_s } },
        "IDLE_THRESHOLD_SECS=900\n" },
    { "array_and_bad_key_not_matched",
        "RULES=(x)\nMY-KEY=1\n# RULES=old\n",
        { { u"RULES"_s, u"y"_s } },
        "RULES=(x)\nMY-KEY=1\n# RULES=old\n\n# --- Set by the Preferences window ---\nRULES=y" },
    { "value_forms",
        "NVMe=x\nQ=x\nE=x\nB=x\nL=x\n",
        { { u"NVMe"_s, u"/Volumes/NVMe"_s },
            { u"Q"_s, u"9-19"_s },
            { u"E"_s, QString() },
            { u"B"_s, u"abc.DEF_9"_s },
            { u"L"_s, u"one\ntwo\r\nit's"_s } },
        "NVMe='/Volumes/NVMe'\nQ='9-19'\nE=''\nB=abc.DEF_9\nL='one two  it'\\''s'\n" },
    { "missing_file_starts_empty",
        QByteArray(),
        { { u"A"_s, u"1"_s } },
        "\n# --- Set by the Preferences window ---\nA=1" },
};

class ConfigFileSaveTest : public ConfigFileTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P(ConfigFileSaveTest, Saves)
{
    // Tests for null and not for empty: only a default-constructed QByteArray means a missing
    // file, while an empty literal would still create one.
    if (!GetParam().before.isNull())
        writeFile(path(), GetParam().before);
    const auto saved = config().save(GetParam().values);
    ASSERT_TRUE(saved.ok()) << message(saved.error()).toStdString();
    EXPECT_EQ(contentOf(path()), GetParam().after);
    for (const auto &[key, value] : GetParam().values) {
        // Applies the same line break rule as the save, one blank for each LF or CR, before
        // comparing with what a new ConfigFile reads.
        QString expected = value;
        expected.replace(u'\n', u' ').replace(u'\r', u' ');
        EXPECT_EQ(config().value(key), expected) << key.toStdString();
    }
    // Hidden is listed too, because a leftover temporary file whose name starts with a dot would
    // not show up otherwise.
    EXPECT_EQ(QDir(home.file(u".velmora"_s)).entryList(QDir::Files | QDir::Hidden), QStringList({ u"velmora.conf"_s }))
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigFileSaveTest, testing::ValuesIn(kSaveCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ConfigFileTest, BashSourcesEverySavedValueBackAndKeepsUntouchedLines)
{
    // Holds what a save must carry over byte for byte: a comment, a multi-line array, a key with a
    // hyphen and a duplicated key.
    const QByteArray untouched = "# Velmora service configuration\n"
                                 "RULES=(\n  \"archive ~/Downloads 30\"\n)\n"
                                 "MY-KEY=1\n"
                                 "KEEP=old\n"
                                 "KEEP=later duplicate stays\n";
    // Each value would change, or run a command, if it reached bash with the wrong quoting.
    const std::vector<std::pair<QString, QString>> values = {
        { u"BLANKS"_s, u"  two  blanks  "_s },
        { u"SINGLE"_s, u"it's"_s },
        { u"DOUBLE"_s, u"say \"hi\""_s },
        { u"DOLLAR"_s, u"$HOME and ${PATH}"_s },
        { u"BACKTICK"_s, u"`touch pwned` $(touch pwned)"_s },
        { u"BACKSLASH"_s, u"C:\\path\\n"_s },
        { u"BREAK"_s, u"line one\nline two"_s },
        { u"EMPTY"_s, QString() },
        { u"UNICODE"_s, u"Ноутбук ’ü"_s },
        { u"HASH"_s, u"a # not a comment"_s },
    };
    QByteArray before = untouched;
    // Gives every key a line of its own, so the save goes through in-place replacement and not
    // through appending.
    for (const auto &[key, value] : values)
        before += key.toUtf8() + "=placeholder\n";
    writeFile(path(), before);

    const auto saved = config().save(std::map<QString, QString>(values.begin(), values.end()));
    ASSERT_TRUE(saved.ok()) << message(saved.error()).toStdString();
    const QByteArray after = contentOf(path());
    EXPECT_TRUE(after.startsWith(untouched)) << after.toStdString();

    // Bash runs in this empty folder, so a command substitution that got executed would leave the
    // file `pwned` here for the last check.
    QTemporaryDir work;
    for (const auto &[key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        QProcess bash;
        bash.setWorkingDirectory(work.path());
        // After -c, the words become $0, $1 and $2: `bash`, the file and the key. ${!2} expands
        // the variable whose name is in $2, and printf '%s' adds no newline to the output. Errors
        // are discarded because bash takes the line MY-KEY=1 for an unknown command.
        bash.start(PlatformTools::path(Tool::Bash),
            { u"-c"_s, u"source \"$1\" 2>/dev/null; printf '%s' \"${!2}\""_s, u"bash"_s, path(), key });
        ASSERT_TRUE(bash.waitForFinished(10000));
        QString expected = value;
        expected.replace(u'\n', u' ');
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()), expected);
        EXPECT_EQ(config().value(key), expected) << "read back as bash reads it";
    }
    EXPECT_FALSE(QFile::exists(work.filePath(u"pwned"_s))) << "sourcing ran a saved value";
}

TEST_F(ConfigFileTest, SaveKeepsTheModeAndOwnerAndANewFileIs0600)
{
    const auto created = config().save({ { u"A"_s, u"1"_s } });
    ASSERT_TRUE(created.ok());
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
    // also carries.
    EXPECT_EQ(statOf(path()).st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    EXPECT_TRUE(config().save({ { u"A"_s, u"2"_s } }).ok());
    EXPECT_EQ(statOf(path()).st_mode & 07777, 0640u);

    TestUser user;
    // Only root can give a file to another user. Elsewhere the test ends here as passed, with the
    // mode checks done.
    if (::geteuid() != 0 || !user.isAvailable())
        return;
    // A file newly created by root belongs to root, so the checks below fail if a save replaces
    // the file without handing it back to its owner.
    ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), user.uid(), user.gid()), 0);
    EXPECT_TRUE(config().save({ { u"A"_s, u"3"_s } }).ok());
    EXPECT_EQ(statOf(path()).st_uid, user.uid());
    EXPECT_EQ(statOf(path()).st_gid, user.gid());
    EXPECT_EQ(statOf(path()).st_mode & 07777, 0640u);
}

TEST_F(ConfigFileTest, RefusesBadKeysAndValuesAndLeavesTheFile)
{
    const QByteArray before = "A=1\n";
    writeFile(path(), before);
    // Each bad key is saved together with a valid change of A, so the unchanged file at the end
    // shows that one bad key stops the whole save. The last key catches a check that tolerates a
    // final newline.
    for (const QString &key : { u"MY-KEY"_s, QString(), u"A B"_s, u"A;touch x"_s, u"ÄRGER"_s, u"A\n"_s }) {
        SCOPED_TRACE(key.toStdString());
        const auto saved = config().save({ { u"A"_s, u"2"_s }, { key, u"1"_s } });
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), ConfigFileError::InvalidKey);
    }
    // Line breaks are turned into blanks, but a NUL is refused, as a shell variable cannot hold
    // one.
    const auto nul = config().save({ { u"A"_s, u"a"_s + QChar(0) + u"b"_s } });
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(), ConfigFileError::InvalidValue);
    EXPECT_EQ(contentOf(path()), before);
}

TEST_F(ConfigFileTest, NonUtf8FileIsNeverOverwritten)
{
    // 0xE9 opens a three-byte UTF-8 sequence, but a blank follows. The stray byte sits in a
    // comment, away from the line to be changed, and still blocks the save.
    const QByteArray before = "# caf\xe9 latin-1\nNVMe=/Volumes/NVMe\nRULES=(x)\n";
    writeFile(path(), before);
    const auto saved = config().save({ { u"NVMe"_s, u"/mnt/other"_s } });
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), ConfigFileError::NotUtf8);
    EXPECT_EQ(contentOf(path()), before);
    EXPECT_FALSE(message(saved.error()).isEmpty());
}

TEST_F(ConfigFileTest, KeepsALeadingByteOrderMark)
{
    // The hash also ends the hex escape before it; a letter from a to f there would be read as
    // part of the escape.
    writeFile(path(), "\xef\xbb\xbf# c\nA=1\n");
    ASSERT_TRUE(config().save({ { u"A"_s, u"2"_s } }).ok());
    EXPECT_EQ(contentOf(path()), "\xef\xbb\xbf# c\nA=2\n");
}

// As the unprivileged user: a file it cannot read is left alone, and so is one
// it can read but not replace (another user's file in a sticky folder).
TEST(ConfigFileAsUserTest, UnreadableOrUnreplaceableFileIsLeftIntact)
{
    const QByteArray before = "A=1\n# keep me\n";
    // The test has two roles. The parent prepares the folder and starts this same test as the
    // other user; that child takes this branch and returns before the setup.
    if (TestUser::isChild()) {
        const QString folder = qEnvironmentVariable("VELMORA_CONFIG_FOLDER");
        const auto unreadable = ConfigFile(folder + u"/private.conf"_s).save({ { u"A"_s, u"2"_s } });
        ASSERT_FALSE(unreadable.ok());
        EXPECT_EQ(unreadable.error(), ConfigFileError::Unreadable);

        // Mode 0644 lets the child read the value. The sticky bit on the folder stops it from
        // renaming over or removing a file it does not own, so the save fails at the replacement.
        const ConfigFile shared(folder + u"/velmora.conf"_s);
        EXPECT_EQ(shared.value(u"A"_s), u"1"_s);
        const auto replaced = shared.save({ { u"A"_s, u"2"_s } });
        ASSERT_FALSE(replaced.ok());
        EXPECT_EQ(replaced.error(), ConfigFileError::ReplaceFailed);
        EXPECT_EQ(contentOf(folder + u"/velmora.conf"_s), before);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    QTemporaryDir parent;
    const QString folder = parent.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // QTemporaryDir is created for its owner alone, so the child could not pass through it without
    // this.
    ASSERT_EQ(::chmod(QFile::encodeName(parent.path()).constData(), 0755), 0);
    // Set by chmod and not at creation, because the umask would take bits away. Everyone may add
    // files here, but may replace only their own.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    writeFile(folder + u"/velmora.conf"_s, before);
    writeFile(folder + u"/private.conf"_s, before);
    ASSERT_EQ(::chmod(QFile::encodeName(folder + u"/velmora.conf"_s).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder + u"/private.conf"_s).constData(), 0600), 0);

    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_CONFIG_FOLDER"_s, folder);
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    // Checked again by the parent, which can also read private.conf.
    EXPECT_EQ(contentOf(folder + u"/velmora.conf"_s), before);
    EXPECT_EQ(contentOf(folder + u"/private.conf"_s), before);
}

} // namespace
