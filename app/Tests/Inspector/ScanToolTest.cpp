// `velmora-tool scan`: the inspector's scan without a window, over the real service script.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "InspectorTestSupport.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The status stays -1 unless the tool ended normally, so a timeout or a crash can't pass for exit
// code 0.
struct ToolRun {
    int status = -1;
    QByteArray output;
};

// The child process inherits this process's environment, so a test must set its variables before
// calling this.
ToolRun runScan()
{
    QProcess process;
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"scan"_s });
    ToolRun run;
    // After 60 seconds the result keeps its default status, and the QProcess destructor kills a
    // tool that is still running.
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    return run;
}

} // namespace

TEST(ScanTool, PrintsTheRowsLargestFirstThenThePhaseAndTotals)
{
    TempHome home;
    ScopedEnvironment environment;
    // The name holds a real line feed and a real tab, the two characters that separate rows and
    // fields in the output.
    const QString cache = home.file(u"cache\nwith\ttab"_s);
    environment.set("XDG_CACHE_HOME", cache);
    ASSERT_FALSE(InspectorTestSupport::installRealScript(home).isEmpty());
    ASSERT_TRUE(QDir().mkpath(home.file(u"Downloads"_s)));
    ASSERT_TRUE(QDir().mkpath(cache + u"/pip"_s));
    // 2,000,000 against 500,000 bytes fixes which row comes first.
    ASSERT_TRUE(TreeFiles::writeFile(home.file(u"Downloads/a.bin"_s), QByteArray(2000000, 'a')));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/pip/b.whl"_s, QByteArray(500000, 'b')));

    const ToolRun run = runScan();
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    const QList<QByteArray> lines = run.output.split('\n');
    // This guards the indexed access to the first two lines below.
    ASSERT_GE(lines.size(), 5) << run.output.toStdString();
    const QList<QByteArray> first = lines.at(0).split('\t');
    ASSERT_EQ(first.size(), 3);
    EXPECT_GE(first.at(0).toLongLong(), 2000000);
    EXPECT_EQ(first.at(1), "true");
    EXPECT_EQ(first.at(2), QFile::encodeName(home.file(u"Downloads"_s)));
    // The line feed and tab of the cache folder's name stay on the row's one line.
    const QList<QByteArray> second = lines.at(1).split('\t');
    ASSERT_EQ(second.size(), 3) << lines.at(1).toStdString();
    // The doubled backslashes expect a literal backslash followed by a letter, not the control
    // characters themselves.
    EXPECT_EQ(second.at(2), QFile::encodeName(home.path()) + "/cache\\nwith\\ttab/pip");
    EXPECT_TRUE(run.output.contains("\nphase\tdone\n"));
    EXPECT_TRUE(run.output.contains("\nprobed\t2\n"));
    EXPECT_FALSE(run.output.contains("lastError"));
}
