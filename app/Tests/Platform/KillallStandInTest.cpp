// The Dock's refresh after an app move: `killall Dock` rebuilds the user's application entries
// and ends no process, not even one named Dock; anything else is refused.
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A process of this user named `name`: sleep under that name.
pid_t startNamed(const QString &folder, const QString &name)
{
    const QString program = folder + u'/' + name;
    // The kernel names a process after the file it runs, so a copy called Dock runs as Dock.
    // QFile::copy carries the permissions over, which keeps it executable, and fails if the target
    // exists.
    if (!QFile::copy(u"/bin/sleep"_s, program))
        return -1;
    // Encoded before the fork, so that the child has nothing left to do but execl and _exit.
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(path.constData(), path.constData(), "300", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // This is also -1 when fork fails. A started child belongs to the caller, which has to end and
    // reap it.
    return child;
}

// Works for children of this process only. WNOHANG gives 0 while the child runs; an ended child is
// reaped here and gives its pid instead.
bool stillRunning(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, WNOHANG) == 0;
}

// Returns -1 for a tool that did not start, hung or crashed, which no expected exit code equals;
// `errors` is then left untouched.
int runKillall(const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Killall), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitCode();
}

} // namespace

TEST(KillallStandInTest, TheDocksRefreshRereadsTheEntriesAndEndsNoProcess)
{
    TempHome home;
    const QString entries = home.file(u".local/share/applications"_s);
    ASSERT_TRUE(QDir().mkpath(entries));
    ASSERT_TRUE(TreeFiles::writeFile(entries + u"/velmora-com.example.atlas.desktop"_s,
        "[Desktop Entry]\nType=Application\nName=Atlas\nExec=/bin/true\nMimeType=application/x-atlas;\n"));
    // The folder is dated back after its last write, so a newer time can come only from the
    // refresh, without waiting for the clock to move on.
    const timespec old[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(entries).constData(), old, 0), 0);

    const pid_t dock = startNamed(home.path(), u"Dock"_s);
    ASSERT_GT(dock, 0);
    // The system's killall would find this one by its name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(dock)).endsWith(u"/Dock"_s); }, 10000));

    EXPECT_EQ(runKillall({ u"Dock"_s }), 0);
    EXPECT_TRUE(stillRunning(dock));
    EXPECT_GT(QFileInfo(entries).lastModified().toSecsSinceEpoch(), 1'000'000'000);
    // The cache is looked at only where the system tool that builds it is installed; the folder's
    // new time is expected everywhere.
    if (QFileInfo(u"/usr/bin/update-desktop-database"_s).isExecutable()) {
        QFile cache(entries + u"/mimeinfo.cache"_s);
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
        EXPECT_TRUE(cache.readAll().contains("application/x-atlas=velmora-com.example.atlas.desktop;"));
    }

    // Any other name, or more than one, is refused and nothing is signalled.
    for (const QStringList &arguments : { QStringList { u"Dock"_s, u"Dock"_s }, QStringList { u"Finder"_s },
             QStringList { u"-9"_s, u"Dock"_s }, QStringList {} }) {
        QByteArray errors;
        EXPECT_EQ(runKillall(arguments, &errors), 1) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(errors.startsWith("killall: ")) << errors.constData();
    }
    // This covers the refused calls as well, among them the one that passed -9 together with the
    // name Dock.
    EXPECT_TRUE(stillRunning(dock));
    ::kill(dock, SIGKILL);
    ::waitpid(dock, nullptr, 0);
}

TEST(KillallStandInTest, WithoutAFolderOfEntriesThereIsNothingToRefresh)
{
    TempHome home;
    // The refresh has to succeed without the folder and must not create it.
    QDir(home.file(u".local/share/applications"_s)).removeRecursively();
    EXPECT_EQ(runKillall({ u"Dock"_s }), 0);
    EXPECT_FALSE(QFileInfo::exists(home.file(u".local/share/applications"_s)));
}
