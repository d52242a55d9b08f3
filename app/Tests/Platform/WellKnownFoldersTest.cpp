/*
 * Holds two implementations of one mapping against each other: WellKnownFolders in the app and
 * well_known_path in the shell script, which both turn a macOS folder name relative to the home
 * into its Linux path or into none. The helpers ask the script for many names in one run, or read
 * the names straight from its source. The fixture changes XDG variables on both sides together,
 * since the answers can only be compared under the same settings. A few fixed paths are checked as
 * well, so that both sides being wrong in the same way would still show.
 */
#include "Platform/WellKnownFolders.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "CleanupRules/CleanupDiscovery.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// The script's answers for these folders, in one run: each a path, or none when
// well_known_path fails. Fields are split by control characters no test name holds.
QList<std::optional<QString>> scriptPaths(ScriptHarness &script, const QStringList &names)
{
    // The names travel in one variable, split by byte 037. It is not IFS whitespace, so an empty
    // name between two others survives as an empty field; an empty last name would be dropped by
    // read, and a line feed would end the list.
    script.setEnv(u"WK_ASK"_s, names.join(QChar(0x1f)));
    // Each answer is the printed path, byte 036, found or none, and byte 035. A path /h/x thus
    // arrives as /h/x, 036, found, 035, and a failure as 036, none, 035.
    const ScriptHarness::Result result =
        script.eval(u"IFS=$'\\037' read -r -a names <<<\"$WK_ASK\"\n"
                    "for n in \"${names[@]}\"; do\n"
                    "    if well_known_path \"$n\"; then printf '\\036found\\035'; else printf '\\036none\\035'; fi\n"
                    "done\n"_s);
    QList<std::optional<QString>> answers;
    // The last 035 leaves an empty piece behind it, which is skipped. Whatever fits neither form
    // becomes a visible marker text, so it fails a comparison instead of passing as none.
    for (const QString &chunk : result.output.split(QChar(0x1d), Qt::SkipEmptyParts)) {
        const QStringList parts = chunk.split(QChar(0x1e));
        if (parts.size() == 2 && parts[1] == u"found"_s)
            answers << parts[0];
        else if (parts == QStringList { QString(), u"none"_s })
            answers << std::nullopt;
        else
            answers << u"<unexpected output: "_s + chunk + u'>';
    }
    return answers;
}

// The names the script's table knows, read from its source: the case labels of
// well_known_set, bare or quoted, several to an arm.
QSet<QString> scriptTableNames()
{
    // Any failure to find the table gives an empty set, which the caller has to treat as an error.
    QFile file(ScriptHarness::scriptPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // The line feed in front ties the match to the definition at the start of a line and not to a
    // call. The next two searches each begin where the one before ended, so they stay inside this
    // function's case block.
    const qsizetype function = text.indexOf(u"\nwell_known_set() {"_s);
    const qsizetype start = text.indexOf(u"case \"$rel\" in\n"_s, function);
    const qsizetype end = text.indexOf(u"\n    esac"_s, start);
    if (function < 0 || start < 0 || end < 0)
        return {};
    QSet<QString> names;
    // Exactly four blanks and then a non-blank: the arms' labels match, while their bodies,
    // indented deeper, do not. An arm of a | "b c") gives the names a and b c.
    const QRegularExpression arm(u"^    ([^ ()\\n][^)\\n]*)\\)"_s, QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &m : arm.globalMatch(text.mid(start, end - start))) {
        for (QString label : m.captured(1).split(u'|')) {
            label = label.trimmed();
            if (label.startsWith(u'"') && label.endsWith(u'"'))
                label = label.mid(1, label.size() - 2);
            // Glob arms are the generic rows after the table, tested on their own.
            if (!label.contains(u'*'))
                names.insert(label);
        }
    }
    return names;
}

// Adds the XDG handling and the comparison to ScriptTest, whose script and home the tests use.
class WellKnownFoldersTest : public ScriptTest
{
protected:
    // Every entry, asked of both tables, gives the same path.
    void expectBothAgree()
    {
        QStringList names;
        for (const WellKnownFolders::Entry &entry : WellKnownFolders::table())
            names << QString::fromUtf16(entry.macRelative);
        const QList<std::optional<QString>> script = scriptPaths(m_script, names);
        // Guards the index below: one answer lost or added would pair every later name with the
        // wrong path.
        ASSERT_EQ(script.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            const std::optional<QString> ours = WellKnownFolders::path(names[i]);
            // A row of the app's own table must have a path, so both sides answering none does not
            // count as agreement here.
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(script[i], ours);
        }
    }
    // The app reads this process's environment and the script gets its own, so a variable set on
    // one side only would make the two differ for no fault of either table.
    void setXdg(const char *name, const QString &value)
    {
        m_environment.set(name, value);
        m_script.setEnv(QString::fromLatin1(name), value);
    }
    // Removes the variable on both sides, so a value from the machine running the tests reaches
    // neither.
    void unsetXdg(const char *name)
    {
        m_environment.unset(name);
        m_script.unsetEnv(QString::fromLatin1(name));
    }

    ScopedEnvironment m_environment;
};

} // namespace

TEST_F(WellKnownFoldersTest, BothTablesNameTheSameFolders)
{
    QSet<QString> ours;
    for (const WellKnownFolders::Entry &entry : WellKnownFolders::table())
        ours.insert(QString::fromUtf16(entry.macRelative));
    const QSet<QString> script = scriptTableNames();
    // Without this check a changed layout of the script would leave the first loop with nothing to
    // compare and the second reporting every name.
    ASSERT_FALSE(script.isEmpty()) << "the script's table was not found in "
                                   << ScriptHarness::scriptPath().toStdString();
    // Compared in both directions, as a name missing on either side is a fault of its own.
    for (const QString &name : script)
        EXPECT_TRUE(ours.contains(name)) << "only the script knows " << name.toStdString();
    for (const QString &name : ours)
        EXPECT_TRUE(script.contains(name)) << "only the app knows " << name.toStdString();
}

TEST_F(WellKnownFoldersTest, BothTablesGiveTheSamePathsWithTheStandardFolders)
{
    for (const char *name : { "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        unsetXdg(name);
    expectBothAgree();
    // The spelling differs between rows: pip keeps its name under the cache home, while .Trash
    // becomes Trash/files under the data home.
    EXPECT_EQ(WellKnownFolders::path(u"Library/Caches/pip"_s), m_home.path() + u"/.cache/pip"_s);
    EXPECT_EQ(WellKnownFolders::path(u".Trash"_s), m_home.path() + u"/.local/share/Trash/files"_s);
    EXPECT_EQ(WellKnownFolders::path(u"Library/Application Support/Code"_s), m_home.path() + u"/.config/Code"_s);
    EXPECT_EQ(WellKnownFolders::path(u"Documents"_s), m_home.path() + u"/Documents"_s);
}

// Folders set by the user, with blanks, quotes and command text in their names, are
// taken as they are; an empty one reads as unset.
TEST_F(WellKnownFoldersTest, BothTablesFollowTheUsersXdgFolders)
{
    setXdg("XDG_CACHE_HOME", m_home.file(u"my cache $(touch pwned) \"q\""_s));
    setXdg("XDG_CONFIG_HOME", m_home.file(u"-config\tdir"_s));
    // Set but empty, which has to give the default .local/share, as the pnpm path below shows.
    setXdg("XDG_DATA_HOME", u""_s);
    expectBothAgree();
    EXPECT_EQ(WellKnownFolders::path(u"Library/Caches/Yarn"_s), m_home.file(u"my cache $(touch pwned) \"q\"/yarn"_s));
    EXPECT_EQ(WellKnownFolders::path(u".pnpm-store"_s), m_home.path() + u"/.local/share/pnpm/store"_s);
    // The file would appear if the script ran the text in the folder name as a command in the
    // home.
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
}

TEST_F(WellKnownFoldersTest, AFolderWithNoHomeHereIsNoneInBoth)
{
    // Near misses as well as plain unknowns: Cachesx only begins like Caches, and Library/Caches/
    // names no folder below it. The empty name stands in the middle, where the script's read keeps
    // it.
    const QStringList names { u"Library/Logs"_s,
        u"Library/Cachesx/pip"_s,
        u"Library/Caches/"_s,
        u"Music"_s,
        u"Library/Mail/V10"_s,
        u""_s,
        u"../Documents"_s,
        u"Documents/"_s,
        u"$(touch pwned)"_s };
    const QList<std::optional<QString>> script = scriptPaths(m_script, names);
    ASSERT_EQ(script.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(WellKnownFolders::path(names[i]), std::nullopt);
        EXPECT_EQ(script[i], std::nullopt);
    }
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
}

// Any other cache folder lives below the cache home, whatever its name holds.
TEST_F(WellKnownFoldersTest, BothTablesPutAnyOtherCacheFolderInTheCacheHome)
{
    setXdg("XDG_CACHE_HOME", m_home.file(u"c $(touch pwned)"_s));
    // Three names without a row of their own, and pip, which has one: both routes have to end
    // below the same cache home.
    const QStringList names { u"Library/Caches/com.apple.Safari"_s,
        u"Library/Caches/go-build"_s,
        u"Library/Caches/a b/'q' $X"_s,
        u"Library/Caches/pip"_s };
    const QList<std::optional<QString>> script = scriptPaths(m_script, names);
    ASSERT_EQ(script.size(), names.size());
    // Runs parallel to the names above: entry i is what follows the cache home for name i.
    const QStringList expected { u"/com.apple.Safari"_s, u"/go-build"_s, u"/a b/'q' $X"_s, u"/pip"_s };
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(WellKnownFolders::path(names[i]), m_home.file(u"c $(touch pwned)"_s) + expected[i]);
        EXPECT_EQ(script[i], WellKnownFolders::path(names[i]));
    }
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
}

// Every developer-cache row and every table row, asked of both sides, lands in one place or in
// none on either.
TEST_F(WellKnownFoldersTest, EveryDevCacheRowMapsAlikeInBoth)
{
    QStringList names;
    for (const DevCacheDef &row : CleanupDiscovery::devCacheTable())
        names << row.suffix;
    for (const WellKnownFolders::Entry &entry : WellKnownFolders::table())
        names << QString::fromUtf16(entry.macRelative);
    // Unlike expectBothAgree, none is an allowed answer here, as long as both sides give it.
    const QList<std::optional<QString>> script = scriptPaths(m_script, names);
    ASSERT_EQ(script.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(script[i], WellKnownFolders::path(names[i]));
    }
    // One row without a place on Linux and one with, so the loop above cannot pass by answering
    // none to everything.
    EXPECT_EQ(WellKnownFolders::path(u"Library/Developer/Xcode/DerivedData"_s), std::nullopt);
    EXPECT_EQ(WellKnownFolders::path(u"Library/Caches/CocoaPods"_s), m_home.path() + u"/.cache/CocoaPods"_s);
}

// The places an application's data may be in: a table row's, both Linux homes of Application
// Support data, the cache home of a cache; nothing for other Library folders or for names that
// climb out. With the macOS layout chosen, each is where its name says.
TEST_F(WellKnownFoldersTest, AnApplicationsDataFolderHasItsLinuxPlaces)
{
    for (const char *name : { "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        unsetXdg(name);
    const QString home = m_home.path();
    // The order of the places is part of the result: the table's own place comes first, then the
    // config home, then the data home. For Code the row is already the config folder, so it is
    // listed once; zoom.us has a row elsewhere and gets three.
    const struct {
        QString name;
        std::vector<QString> places;
    } cases[] = {
        { u"Library/Application Support/Code"_s, { home + u"/.config/Code"_s, home + u"/.local/share/Code"_s } },
        { u"Library/Application Support/zoom.us"_s,
            { home + u"/.zoom"_s, home + u"/.config/zoom.us"_s, home + u"/.local/share/zoom.us"_s } },
        { u"Library/Application Support/com.example.App/sub dir"_s,
            { home + u"/.config/com.example.App/sub dir"_s, home + u"/.local/share/com.example.App/sub dir"_s } },
        { u"Library/Caches/com.example.App"_s, { home + u"/.cache/com.example.App"_s } },
        { u"Library/Preferences/com.example.App.plist"_s, {} },
        { u"Library/Containers/com.example.App"_s, {} },
        { u"Library/Application Support/"_s, {} },
        { u"Library/Application Support/../../.ssh"_s, {} },
        { u"Library/Caches/./x"_s, {} },
        { u"Library/Application Support//x"_s, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(WellKnownFolders::paths(c.name, home), c.places);
        // Switches the layout for the whole process, so it is undone at the end of each round. The
        // checks in between are EXPECTs, which do not return early and so cannot skip that.
        WellKnownFolders::setMacLayoutForTesting(true);
        // Names that climb or have an empty or dot part stay refused in this layout too. A
        // Preferences file, with no Linux place above, now gets its one path below the home.
        const bool climbs = c.name.contains(u".."_s) || c.name.contains(u"/./"_s) || c.name.contains(u"//"_s)
            || c.name.endsWith(u'/');
        EXPECT_EQ(WellKnownFolders::paths(c.name, home),
            climbs ? std::vector<QString> {} : std::vector<QString> { home + u'/' + c.name });
        // Library/Logs is none in the Linux layout, so a path here shows that the switch reaches
        // path as well as paths.
        EXPECT_EQ(WellKnownFolders::path(u"Library/Logs"_s, home), home + u"/Library/Logs"_s);
        WellKnownFolders::setMacLayoutForTesting(false);
    }
    setXdg("XDG_CONFIG_HOME", m_home.file(u"conf"_s));
    // Only the config place moves; the data place keeps its default because its variable is still
    // unset.
    EXPECT_EQ(WellKnownFolders::paths(u"Library/Application Support/Code"_s, home),
        (std::vector<QString> { m_home.file(u"conf/Code"_s), home + u"/.local/share/Code"_s }));
}
