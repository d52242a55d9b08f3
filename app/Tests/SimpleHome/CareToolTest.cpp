// The care routine as a new user meets it: the real service script installed in a fresh home
// with package caches where the script's Linux table puts them, velmora-tool care run under
// the time hook, and the runner's own commands against that home.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "SimpleHome/SmartCareRunner.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kCareToolWaitMs = 30000;
constexpr qint64 kMegabyte = 1'000'000;

struct ToolRun {
    int status = -1;
    QString output;
    QString errors;
};

class CareToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script as the installer leaves it, with an empty rule list.
        QDir().mkpath(m_script.velmoraDir());
        ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), m_script.velmoraDir() + u"/velmora.sh"_s));
        m_script.writeConfig(u"RULES=()\n"_s);
    }

    // `count` files of `bytes` each under the home's `relative` folder.
    void fill(const QString &relative, int count, qint64 bytes)
    {
        QDir().mkpath(m_home.file(relative));
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < count; ++i) {
            QFile file(m_home.file(relative + u"/entry-"_s + QString::number(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            for (qint64 written = 0; written < bytes; written += block.size())
                ASSERT_EQ(file.write(block.constData(), std::min<qint64>(block.size(), bytes - written)),
                    std::min<qint64>(block.size(), bytes - written));
        }
    }

    QStringList entries(const QString &relative) const
    {
        return QDir(m_home.file(relative)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    ToolRun tool(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = m_script.environment();
        // The review pause shortened to 3 s; the script's limits, scaled alike, stay generous.
        environment.insert(u"VELMORA_TEST_TIME_SCALE"_s, u"0.2"_s);
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            QStringList { u"care"_s } + arguments);
        if (!process.waitForStarted(kCareToolWaitMs) || !process.waitForFinished(240000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

    TempHome m_home;
    ScriptHarness m_script { m_home };
};

TEST_F(CareToolTest, ARunClearsThePackageCachesAndSaysWhatItFreed)
{
    // Few entries: the script checks each for open handles.
    fill(u".cache/pip"_s, 1, 100 * kMegabyte);
    fill(u".npm/_cacache"_s, 1, 100 * kMegabyte);

    const ToolRun scan = tool({ u"scan"_s });
    ASSERT_EQ(scan.status, 0) << scan.errors.toStdString();
    const QStringList lines = scan.output.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << scan.output.toStdString();
    const QStringList devcaches = lines.at(0).split(u'\t');
    ASSERT_EQ(devcaches.value(0), u"devcaches"_s);
    EXPECT_GE(devcaches.value(1).toLongLong(), 200 * kMegabyte);
    EXPECT_TRUE(lines.at(1).startsWith(u"syslog\t0"_s));
    EXPECT_TRUE(lines.at(2).startsWith(u"trash\t0"_s));

    const ToolRun run = tool({ u"run"_s, u"--wait"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString() << run.errors.toStdString();
    const QStringList out = run.output.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(out.contains(u"stage: reviewing"_s));
    EXPECT_TRUE(out.contains(u"step: Reviewing and optimising the plan\u2026"_s));
    EXPECT_TRUE(out.contains(u"stage: running"_s));
    EXPECT_TRUE(out.contains(u"step: Clearing developer and package caches\u2026"_s)) << run.output.toStdString();
    EXPECT_TRUE(out.contains(u"stage: done"_s));
    EXPECT_TRUE(entries(u".cache/pip"_s).isEmpty()) << entries(u".cache/pip"_s).join(u' ').toStdString();
    EXPECT_TRUE(entries(u".npm/_cacache"_s).isEmpty()) << run.output.toStdString();

    // What the commands deleted, and the summary naming the space the run freed: the free-space
    // gain, or what was deleted when other programs' writes on this machine ate that gain.
    const auto value = [&](const QString &key) {
        for (const QString &line : out) {
            if (line.startsWith(key + u": "_s))
                return line.mid(key.size() + 2).toLongLong();
        }
        return qint64(-1);
    };
    EXPECT_GE(value(u"reclaimed_bytes"_s), 200 * kMegabyte);
    const qint64 freed = value(u"freed_bytes"_s);
    EXPECT_GT(freed, 0);
    const qsizetype summaryAt = out.indexOf(u"summary:"_s);
    ASSERT_GE(summaryAt, 0);
    EXPECT_EQ(out.value(summaryAt + 1), SmartCareRunner::headline(value(u"moved_bytes"_s), freed));
    EXPECT_TRUE(out.value(summaryAt + 1).startsWith(u"Quillo freed about "_s)) << run.output.toStdString();
    // The service recorded each deletion in its journal.
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).contains(u"reclaim-devcaches"_s));
}

TEST_F(CareToolTest, UsageErrors)
{
    EXPECT_EQ(tool({}).status, 64);
    EXPECT_EQ(tool({ u"run"_s }).status, 64);
    EXPECT_EQ(tool({ u"run"_s, u"--wait"_s, u"--plan"_s, u"freeUpSpace,rm -rf"_s }).status, 64);
    EXPECT_EQ(tool({ u"scan"_s, u"extra"_s }).status, 64);
}

// The runner's own commands over the real script, in this process.
TEST_F(CareToolTest, TheRunnersCommandsOverTheRealScript)
{
    fill(u".cache/pip"_s, 3, 2 * kMegabyte);
    ScopedEnvironment environment;
    environment.set("PATH", m_script.environment().value(u"PATH"_s));
    SmartCareRunner runner;
    SmartCareRunner::ScanResult scan;
    bool scanned = false;
    runner.scanReclaimables([&](const SmartCareRunner::ScanResult &result) {
        scan = result;
        scanned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanned; }, kCareToolWaitMs));
    EXPECT_GE(scan[ReclaimCategory::Devcaches].bytes, 6 * kMegabyte);
    EXPECT_FALSE(scan[ReclaimCategory::Trash].deleteDisabled);

    qint64 freed = -1;
    runner.reclaim(ReclaimCategory::Devcaches, [&](qint64 bytes) { freed = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return freed >= 0; }, kCareToolWaitMs));
    EXPECT_EQ(freed, scan[ReclaimCategory::Devcaches].bytes);
    EXPECT_TRUE(entries(u".cache/pip"_s).isEmpty());

    // With deleting switched off the scan flags the Trash and a clear of it deletes nothing.
    m_script.writeConfig(u"RULES=()\nDISABLE_DELETE=1\n"_s);
    scanned = false;
    runner.scanReclaimables([&](const SmartCareRunner::ScanResult &result) {
        scan = result;
        scanned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanned; }, kCareToolWaitMs));
    EXPECT_TRUE(scan[ReclaimCategory::Trash].deleteDisabled);
    freed = -1;
    runner.reclaim(ReclaimCategory::Trash, [&](qint64 bytes) { freed = bytes; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return freed >= 0; }, kCareToolWaitMs));
    EXPECT_EQ(freed, 0);
}

} // namespace
