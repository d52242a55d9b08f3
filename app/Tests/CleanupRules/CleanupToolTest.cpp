// velmora-tool's cleanup and cloud-usage commands, end to end with the real service script.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "CleanupFixtures.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "CleanupRules/RulesArray.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// 60 * 1024 * 1024 = 62914560 bytes. Folders holding this much become rules in the tests below.
constexpr qint64 kBig = 60 * 1024 * 1024;

// The status stays -1 unless the process ended normally, so a timeout or a crash can't be taken
// for exit code 0.
struct ToolRun {
    int status = -1;
    QString output;
    QString errors;
};

// VELMORA_BUILD_DIR must be set; without it the path becomes /bin/velmora-tool.
QString toolPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s;
}

// m_script, m_home, m_drive and configure() come from the base class. The tool runs in m_script's
// environment, so what it writes can be read back through m_script's paths.
class CleanupToolTest : public ScriptOnDriveTest
{
protected:
    ToolRun tool(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_script.environment());
        process.start(toolPath(), arguments);
        // The limit is five minutes. waitForFinished is false as well when the program could not
        // be started; both cases return the default ToolRun.
        if (!process.waitForFinished(300000))
            return {};
        // The exit code means something only after a normal exit.
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }
    QString home(const QString &relative) const
    {
        return m_home.file(relative);
    }
    // An entry of the npm cache, dated back.
    void entry(const QString &name, qint64 bytes, const QString &age)
    {
        const QString folder = home(u".npm/_cacache/"_s + name);
        ASSERT_TRUE(CleanupFixtures::allocatedFolder(folder, bytes));
        // The dates are set after the blob is written, and on the folder too, because creating a
        // file in a folder renews the folder's modification time.
        ASSERT_EQ(QProcess::execute(u"touch"_s, { u"-d"_s, age, folder + u"/blob"_s, folder }), 0);
    }
};

TEST_F(CleanupToolTest, ARunMakesTheOldNpmCacheARuleTheServiceWouldApply)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QDir().mkpath(m_script.velmoraDir());
    // QFile::copy does not overwrite, so this also asserts that no velmora.sh was there yet.
    ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), m_script.velmoraDir() + u"/velmora.sh"_s));
    // A rule written by hand, outside the generated rows. It must still be the single entry of
    // rows() after the run.
    configure(u"  \"archive_old|$HOME/Projects|Projects|90|\"\n"_s);
    // The generated rule deletes after 30 days: 60 and 45 days are past that, the entry dated now
    // is not. The two entries of 4096 bytes show that age, not size, decides what the dry run
    // lists.
    entry(u"content-v2"_s, kBig, u"60 days ago"_s);
    entry(u"index-v5"_s, 4096, u"45 days ago"_s);
    entry(u"tmp"_s, 4096, u"now"_s);
    ASSERT_TRUE(CleanupFixtures::allocatedFolder(home(u".cache/PhotoTool"_s), kBig));

    const ToolRun run = tool({ u"cleanup"_s, u"run"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    const QString npm = home(u".npm/_cacache"_s);
    const QString photos = home(u".cache/PhotoTool"_s);
    // A source is printed as category, bytes and path with tabs between. The expected size comes
    // from du and not from kBig, because the folder holds three entries and folders take blocks of
    // their own.
    EXPECT_TRUE(
        run.output.contains(u"devCache\t"_s + QString::number(CleanupFixtures::duBytes(npm)) + u'\t' + npm + u'\n'))
        << run.output.toStdString();
    EXPECT_TRUE(
        run.output.contains(u"cache\t"_s + QString::number(CleanupFixtures::duBytes(photos)) + u'\t' + photos + u'\n'));

    GeneratedRulesStore store(m_script.statePath(u"generated-rules.json"_s));
    ASSERT_EQ(store.rules().size(), 2);
    // The rules are told apart by their source, not by index, so the test doesn't depend on their
    // order.
    for (const GeneratedRule &rule : store.rules()) {
        SCOPED_TRACE(rule.spec.source.toStdString());
        const bool isNpm = rule.spec.source == u"$HOME/.npm/_cacache"_s;
        EXPECT_TRUE(isNpm || rule.spec.source == u"$HOME/.cache/PhotoTool"_s);
        EXPECT_EQ(rule.status, isNpm ? GeneratedRuleStatus::Auto : GeneratedRuleStatus::Proposed);
        EXPECT_TRUE(run.output.contains((isNpm ? u"auto\t1\t"_s : u"proposed\t2\t"_s) + rule.id + u'\n'));
    }
    EXPECT_TRUE(run.output.contains(u"Found 1 cleanup suggestion that could free about "_s))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(u"Reviewed 2 cleanup sources \u00b7 1 auto \u00b7 1 to review\n"_s));

    RulesArray array(m_script.velmoraDir() + u"/velmora.conf"_s, m_home.path());
    array.load();
    ASSERT_FALSE(array.lastError());
    ASSERT_EQ(array.autoRows().size(), 1);
    // The store keeps the source as $HOME/.npm/_cacache, while the row read from the config
    // compares equal to the full path under the home given to RulesArray.
    EXPECT_EQ(array.autoRows()[0].source, npm);
    EXPECT_EQ(array.autoRows()[0].action, u"delete_old"_s);
    EXPECT_EQ(array.autoRows()[0].ageDays, 30);
    EXPECT_EQ(array.rows().size(), 1);

    // The service, reading the file, would delete the old entries and keep the new one.
    const auto dry = m_script.run({ u"dry-run"_s });
    EXPECT_TRUE(dry.output.contains(u"WOULD DELETE: "_s + npm + u"/content-v2 ("_s)) << dry.output.toStdString();
    EXPECT_TRUE(dry.output.contains(u"WOULD DELETE: "_s + npm + u"/index-v5 ("_s));
    EXPECT_FALSE(dry.output.contains(u"WOULD DELETE: "_s + npm + u"/tmp"_s));
    EXPECT_FALSE(dry.output.contains(u"WOULD DELETE: "_s + photos));
    // The dry run names its targets but must leave them on disk.
    EXPECT_TRUE(QFileInfo::exists(npm + u"/content-v2/blob"_s));

    // Approving the suggestion puts it into the region; dismissing takes it out again.
    QString suggestion;
    for (const GeneratedRule &rule : store.rules()) {
        if (rule.status == GeneratedRuleStatus::Proposed)
            suggestion = rule.id;
    }
    // Approve and dismiss run in processes of their own, so the array is loaded again after each
    // to see the file they left. The number of generated rows goes from 1 to 2 and back to 1.
    ASSERT_EQ(tool({ u"cleanup"_s, u"approve"_s, suggestion }).status, 0);
    array.load();
    EXPECT_EQ(array.autoRows().size(), 2);
    ASSERT_EQ(tool({ u"cleanup"_s, u"dismiss"_s, suggestion }).status, 0);
    array.load();
    EXPECT_EQ(array.autoRows().size(), 1);
    // An unknown id changes no rule and still rewrites the region, here into a file without one.
    configure(u"  \"archive_old|$HOME/Projects|Projects|90|\"\n"_s);
    // Writing the config anew dropped the generated rows, while generated-rules.json still holds
    // the active npm rule. The approval with an unknown id brings that row back from there: none
    // before, one after.
    array.load();
    ASSERT_TRUE(array.autoRows().isEmpty());
    const ToolRun unknown = tool({ u"cleanup"_s, u"approve"_s, u"no-such-id"_s });
    EXPECT_EQ(unknown.status, 0) << unknown.errors.toStdString();
    array.load();
    EXPECT_EQ(array.autoRows().size(), 1);
    // A store opened now reads the file as the tool left it. Both rules are still in it, the
    // dismissed one included.
    EXPECT_EQ(GeneratedRulesStore(m_script.statePath(u"generated-rules.json"_s)).rules().size(), 2);
}

TEST_F(CleanupToolTest, ProposeOnlyMakesEveryNewRuleWait)
{
    configure({});
    entry(u"content-v2"_s, kBig, u"60 days ago"_s);
    // In a plain run the old npm cache becomes an automatic rule. With this flag it is stored as a
    // proposal, and no generated row reaches the config.
    const ToolRun run = tool({ u"cleanup"_s, u"run"_s, u"--propose-only"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    GeneratedRulesStore store(m_script.statePath(u"generated-rules.json"_s));
    ASSERT_EQ(store.rules().size(), 1);
    EXPECT_EQ(store.rules()[0].status, GeneratedRuleStatus::Proposed);
    EXPECT_TRUE(run.output.contains(u"proposed\t1\t"_s + store.rules()[0].id + u'\n')) << run.output.toStdString();
    RulesArray array(m_script.velmoraDir() + u"/velmora.conf"_s, m_home.path());
    array.load();
    EXPECT_TRUE(array.autoRows().isEmpty());
}

TEST_F(CleanupToolTest, CommandLinesItCannotReadAreUsageErrors)
{
    for (const QStringList &arguments : { QStringList { u"cleanup"_s },
             QStringList { u"cleanup"_s, u"run"_s, u"-x"_s },
             QStringList { u"cleanup"_s, u"approve"_s },
             QStringList { u"cloud-usage"_s } }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // 64 is EX_USAGE of sysexits.h, which keeps a bad command line apart from a command that
        // failed with 1.
        EXPECT_EQ(tool(arguments).status, 64);
    }
}

TEST_F(CleanupToolTest, CloudUsagePrintsASizeOrADashPerPath)
{
    // The space in the name shows that the path reaches du as one argument and is printed without
    // quotes.
    const QString folder = home(u"Cloud/-odd name"_s);
    ASSERT_TRUE(CleanupFixtures::allocatedFolder(folder, 1024 * 1024));
    const ToolRun run = tool({ u"cloud-usage"_s, folder, home(u"missing"_s) });
    // A missing path is no failure: it gets a dash in the size column and the status stays 0.
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output,
        QString::number(CleanupFixtures::duBytes(folder)) + u'\t' + folder + u"\n-\t"_s + home(u"missing"_s) + u'\n');
}

// File modes don't stop root from writing, so the read-only config has its effect only when the
// tool runs as the unprivileged test user.
TEST(CleanupToolAsUserTest, AnApprovalTheConfigCannotTakeExitsOneAndIsKept)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString id = u"rule-1"_s;
    // With set -e a failed step shows in the exit code. The quoted EOF keeps $HOME literal in the
    // JSON. The state folder is made before its parent turns read-only and keeps its own mode, so
    // the tool can still write the rules and the job log there but can't change or replace
    // velmora.conf.
    const TestUser::Outcome setup = user.run(u"/bin/bash"_s,
        { u"-c"_s, uR"(set -e
mkdir -p ~/.velmora/state
printf 'RULES=(\n)\n' >~/.velmora/velmora.conf
cat >~/.velmora/state/generated-rules.json <<'EOF'
[{"bytes":100000000,"generatedAt":800000000,"id":"rule-1","reason":"r","spec":{"action":"delete_old","ageDays":30,"dest":"_N/A","extras":"","source":"$HOME/.cache/Big"},"status":"proposed","tier":2}]
EOF
chmod 0444 ~/.velmora/velmora.conf
chmod 0555 ~/.velmora)"_s },
        home);
    ASSERT_EQ(setup.exitCode, 0) << setup.output.toStdString();
    const TestUser::Outcome approve = user.run(toolPath(), { u"cleanup"_s, u"approve"_s, id }, home);
    EXPECT_EQ(approve.exitCode, 1);
    EXPECT_TRUE(approve.output.contains("Couldn't update the rules file.")) << approve.output.toStdString();
    QFile rules(home.file(u".velmora/state/generated-rules.json"_s));
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    // The decision is stored even though the command ended with 1; only the config lacks it.
    EXPECT_TRUE(rules.readAll().contains("\"approved\""));
    QFile jobs(home.file(u".velmora/state/background-jobs.ndjson"_s));
    ASSERT_TRUE(jobs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jobs.readAll().contains("Couldn't update the rules file."));
    // An unprivileged owner can't remove entries from a 0555 folder, so the write bit comes back
    // before `home` goes out of scope.
    user.run(u"/bin/chmod"_s, { u"0755"_s, home.file(u".velmora"_s) }, home);
}

} // namespace
