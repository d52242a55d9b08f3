// The rules the application writes, as the service's real bash reads them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "CleanupFixtures.h"
#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/RulesArray.h"
#include "Service/Installer.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using CleanupFixtures::Sourced;
using CleanupFixtures::sourceInBash;

// The quoted expansion yields one word per element, with no splitting or globbing, so a rule
// broken in two shows up both in the count and as an extra line.
const QString kPrintRules = u"echo \"count=${#RULES[@]}\"; printf '%s\\n' \"${RULES[@]}\""_s;

// Works on its own copy and turns each line feed into one blank, as the written region does:
// "line\nfeed" is expected back as "line feed".
QString oneLine(QString text)
{
    return text.replace(u'\n', u' ');
}

// Each test puts a configuration at m_config, changes it through RulesArray and then has bash
// source the result, so what counts is the shell's reading and not the file's exact text.
class RulesArrayShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A home with a blank in its name: every rule must stay one element.
        m_homePath = m_base.file(u"my home"_s);
        ASSERT_TRUE(QDir().mkpath(m_homePath + u"/.velmora"_s));
        m_config = m_homePath + u"/.velmora/velmora.conf"_s;
        m_marker = m_base.file(u"pwned"_s);
    }
    void write(const QByteArray &text)
    {
        QFile file(m_config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Folder names as they come from disk, each a danger to a careless writer.
    QStringList oddNames() const
    {
        return { u"it's"_s,
            u"say \"hi\""_s,
            u"a b"_s,
            u"$X"_s,
            u"${X}"_s,
            u"$(touch "_s + m_marker + u")"_s,
            u"`touch "_s + m_marker + u"`"_s,
            u"cost$5"_s,
            u"end$"_s,
            u"tab\there"_s,
            u"line\nfeed"_s,
            u"${}"_s,
            u"back\\slash"_s,
            u"*"_s };
    }

    TempHome m_base;
    QString m_homePath;
    QString m_config;
    // The file that the touch commands inside the rules would create. Its absence after sourcing
    // shows that none of them ran.
    QString m_marker;
};

} // namespace

TEST_F(RulesArrayShellTest, TheRegionReadsBackExactlyAsWritten)
{
    write("RULES=()\n");
    QList<RuleRow> rows;
    // Each of the 14 names goes into source, dest and extras alike, so quoting is tried in all
    // three free-text fields. The two rows added after the loop make 16.
    for (const QString &name : oddNames()) {
        rows << RuleRow { QUuid::createUuid(),
            u"delete_old"_s,
            m_homePath + u"/caches/"_s + name,
            u"dest "_s + name,
            30,
            u"x"_s + name };
    }
    rows << RuleRow { QUuid::createUuid(), u"archive_old"_s, m_homePath, u"Home"_s, 90, {} };
    // Here the home path sits in the middle of a longer path, behind a $X that must come back as
    // those two characters and not as a variable's value.
    rows << RuleRow { QUuid::createUuid(), u"delete_old"_s, u"/srv/$X/"_s + m_homePath, u"_N/A"_s, 7, {} };
    RulesArray array(m_config, m_homePath);
    ASSERT_TRUE(array.writeAutoRules(rows));

    // Fields are joined by " | " even when extras is empty, so such a row ends in a blank after
    // its last bar, as in "Home | 90 | ".
    QString expected = u"count=%1\n"_s.arg(rows.size());
    for (const RuleRow &row : rows) {
        expected += row.action + u" | "_s + oneLine(row.source) + u" | "_s + oneLine(row.dest) + u" | "_s
            + QString::number(row.ageDays) + u" | "_s + oneLine(row.extras) + u'\n';
    }
    const Sourced sourced = sourceInBash(m_config, m_homePath, kPrintRules);
    EXPECT_EQ(sourced.status, 0);
    EXPECT_EQ(sourced.output, expected);
    EXPECT_FALSE(QFile::exists(m_marker));

    // A second object has only the file to go by, so the comparison covers parsing as well as
    // writing. The ids are left out of it.
    RulesArray reader(m_config, m_homePath);
    reader.load();
    ASSERT_EQ(reader.autoRows().size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].source.toStdString());
        const RuleRow &read = reader.autoRows()[i];
        EXPECT_EQ(read.action, rows[i].action);
        EXPECT_EQ(read.source, oneLine(rows[i].source));
        EXPECT_EQ(read.dest, oneLine(rows[i].dest));
        EXPECT_EQ(read.ageDays, rows[i].ageDays);
        EXPECT_EQ(read.extras, oneLine(rows[i].extras));
    }
}

// A rule the user wrote keeps its references for the shell to expand, never split or globbed.
TEST_F(RulesArrayShellTest, TheUsersRulesKeepTheirReferences)
{
    const QString touch = u"touch "_s + m_marker;
    // Sourced as it stands, the single-quoted rule would keep $HOME and ${X} unexpanded and the
    // double-quoted one would run both touch commands. Loading and saving must turn this round:
    // references expand and commands stay text.
    write((u"RULES=(\n  'delete_old | $HOME/a | ${X}-d | 30 | $X'\n  \"archive_old | $HOME/$("_s + touch + u") | `"_s
        + touch + u"` | 9\"\n)\n"_s)
              .toUtf8());
    RulesArray array(m_config, m_homePath);
    array.load();
    ASSERT_EQ(array.rows().size(), 2);
    QList<RuleRow> rows = array.rows();
    // This row comes from code and not from the file, and its command texts must stay literal too.
    rows << RuleRow { QUuid::createUuid(),
        u"archive_old"_s,
        m_homePath + u"/b c"_s,
        u"$(touch "_s + m_marker + u")"_s,
        60,
        u"`touch "_s + m_marker + u"`"_s };
    array.setRows(rows);
    ASSERT_TRUE(array.save());
    const Sourced sourced = sourceInBash(m_config, m_homePath, kPrintRules);
    EXPECT_EQ(sourced.status, 0);
    // X reads as EXPANDED in the sourcing shell, so ${X}-d becomes EXPANDED-d. The second rule was
    // written with four fields; saving adds the empty fifth, hence the bar and blank after 9.
    EXPECT_EQ(sourced.output,
        u"count=3\n"_s + u"delete_old | "_s + m_homePath + u"/a | EXPANDED-d | 30 | EXPANDED\n"_s + u"archive_old | "_s
            + m_homePath + u"/$("_s + touch + u") | `"_s + touch + u"` | 9 | \n"_s + u"archive_old | "_s + m_homePath
            + u"/b c | $(touch "_s + m_marker + u") | 60 | `touch "_s + m_marker + u"`\n"_s);
    EXPECT_FALSE(QFile::exists(m_marker));
}

// The installer's starting configuration takes a region and still sources.
TEST_F(RulesArrayShellTest, TheInstallersConfigurationTakesARegion)
{
    write(Installer::defaultConfigText());
    RulesArray array(m_config, m_homePath);
    array.load();
    EXPECT_EQ(array.lastError(), std::nullopt);
    ASSERT_TRUE(array.writeAutoRules(
        { RuleRow { QUuid::createUuid(), u"delete_old"_s, m_homePath + u"/.cache/pip"_s, u"_N/A"_s, 30, {} } }));
    // The added echo reads settings outside RULES; the NVMe path shows that such a setting still
    // has its value once the region is in.
    const Sourced sourced = sourceInBash(m_config,
        m_homePath,
        kPrintRules + u"; echo \"apps=${#APP_CACHE_PATHS[@]} dirs=${#APP_CACHE_SAFE_DIRS[@]} nvme=$NVMe\""_s);
    EXPECT_EQ(sourced.status, 0);
    EXPECT_EQ(sourced.output,
        u"count=1\ndelete_old | "_s + m_homePath + u"/.cache/pip | _N/A | 30 | \napps=0 dirs=0 nvme=/Volumes/NVMe\n"_s);
}

namespace
{

// Adds up file sizes at every depth, hidden files included. A missing or empty folder gives 0.
qint64 treeBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

// Writes whole chunks of 1 MiB, so the size is rounded up: 60 << 20 takes exactly 60 chunks, while
// a size of 1 would still write a full one. A failed ASSERT leaves only this helper; the calling
// test goes on.
void writeBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray chunk(1 << 20, 'n');
    for (qint64 written = 0; written < size; written += chunk.size())
        ASSERT_EQ(file.write(chunk), chunk.size());
}

struct ToolRun {
    int status = -1;
    QString output;
    QString errors;
};

ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    // A tool that fails to start or runs past a minute gives the default ToolRun, whose status of
    // -1 matches none of the expected exit codes.
    if (!tool.waitForFinished(60000))
        return {};
    return {
        tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())
    };
}

class CleanupEndToEndTest : public ScriptTest
{
};

} // namespace

// A large npm cache becomes an automatic rule that reaches the service.
TEST_F(CleanupEndToEndTest, ALargeNpmCacheReachesTheServiceAsAnAutomaticRule)
{
    m_script.writeConfig(QString::fromUtf8(Installer::defaultConfigText()));
    const QString config = m_script.velmoraDir() + u"/velmora.conf"_s;
    const QString cache = m_home.file(u".npm/_cacache"_s);
    writeBytes(cache + u"/content-v2/sha512/ab/blob"_s, 60LL << 20);

    // Filled in by hand from the real folder's size and date, so the test starts at classification
    // and no scan takes part.
    const CleanupSource source { cache,
        u"npm cache"_s,
        treeBytes(cache),
        QFileInfo(cache).lastModified(),
        CleanupCategory::DevCache,
        std::nullopt,
        true };
    const auto [tier, reason] = CleanupDiscovery::classify(source);
    const std::optional<GeneratedRule> rule = CleanupDiscovery::makeRule(source, tier, reason, {}, false);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->status, GeneratedRuleStatus::Auto);
    GeneratedRulesStore store(GeneratedRulesStore::standardUrl());
    store.merge({ *rule });
    QList<RuleRow> rows;
    // The specs carry no id, so each row is given a fresh one here.
    for (const RuleSpec &spec : store.activeSpecs())
        rows << RuleRow { QUuid::createUuid(), spec.action, spec.source, spec.dest, spec.ageDays, spec.extras };
    ASSERT_EQ(rows.size(), 1);
    // The source went in as an absolute path and comes out with $HOME in front, still unexpanded
    // at this stage.
    EXPECT_EQ(rows[0].source, u"$HOME/.npm/_cacache"_s);

    RulesArray array(config);
    array.load();
    ASSERT_TRUE(array.writeAutoRules(rows));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Three adjoining quoted pieces make one array element: literal text, "$HOME" in double
    // quotes, literal text. Only the home expands, and a blank in it would not split the rule.
    EXPECT_TRUE(
        file.readAll().contains("\n# >>> vl:auto-rules\n  'delete_old | '\"$HOME\"'/.npm/_cacache | _N/A | 30 | '\n"
                                "# <<< vl:auto-rules\n"));

    // The tool lists the same rule with tabs between fields, its kind first and the home expanded.
    // The empty extras leaves a tab at the end.
    const ToolRun listed = velmoraTool({ u"rules"_s, u"list"_s, config });
    EXPECT_EQ(listed.status, 0) << listed.errors.toStdString();
    EXPECT_EQ(listed.output, u"auto\tdelete_old\t"_s + cache + u"\t_N/A\t30\t\n"_s);

    // Last step of the path: the service's script reads the same file and must arrive at the same
    // rule.
    const ScriptHarness::Result service = m_script.run({ u"rules"_s });
    EXPECT_EQ(service.status, 0) << service.output.toStdString();
    EXPECT_EQ(service.output, u"delete_old | "_s + cache + u" | _N/A | 30 | \n"_s);
}

TEST_F(CleanupEndToEndTest, ListingAnUnreadableConfigurationFails)
{
    // The folder "nowhere" is not created, so the read fails. The message belongs on the error
    // stream, leaving standard output empty for whoever parses the list.
    const QString missing = m_home.file(u"nowhere/velmora.conf"_s);
    const ToolRun listed = velmoraTool({ u"rules"_s, u"list"_s, missing });
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.output, QString());
    EXPECT_EQ(listed.errors, u"Couldn't read config at "_s + missing + u'\n');
    // This call ends with 64 and not 1, so the status alone tells it from a configuration that
    // couldn't be read.
    EXPECT_EQ(velmoraTool({ u"rules"_s, u"show"_s }).status, 64);
}
