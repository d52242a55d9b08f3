/*
 * Runs a real Workspace against shell scripts that take the place of the desktop's programs and
 * checks what those scripts were handed. The fixture writes the scripts into a temporary home,
 * puts their folder first on PATH and tells them through CALLS_DIR where to record. A test then
 * calls open, openInTerminal or reveal, waits for record files to appear and reads them back as
 * lists of lines. Records pile up in the home for the length of a test, so the counts waited for
 * are running totals. The reveal test also starts a private session bus for each row, since the
 * route taken depends on who answers there.
 */
#include "Platform/Workspace.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "Support/PrivateSessionBus.h"
#include "Support/QtPrinters.h"
#include "Support/RecordingFileManager.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for a wait, which ends as soon as its condition holds, so a passing run does not
// spend it.
constexpr int kWorkspaceWaitMs = 10000;

// Stand-ins for the desktop's programs, first on PATH: each writes its working folder and
// then each argument on a line of its own, NUL-free, to <name>.calls, one file per call.
class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tools = m_home.file(u"fake-bin"_s);
        ASSERT_TRUE(QDir().mkpath(m_tools));
        for (const QString &name : { u"xdg-open"_s, u"x-terminal-emulator"_s })
            writeRecorder(name);
        // The old PATH stays behind the fake folder because the scripts themselves need mv from
        // it.
        m_environment.set("PATH", m_tools + u':' + qEnvironmentVariable("PATH"));
        m_environment.set("CALLS_DIR", m_home.path());
    }

    void writeRecorder(const QString &name)
    {
        QFile file(m_tools + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The process id ($$) gives each call its own file. The script writes to a .tmp name and
        // renames it when complete, so a reader polling the folder does not take a half-written
        // record for a finished one.
        file.write("#!/bin/sh\n"
                   "out=\"$CALLS_DIR/"
            + name.toUtf8()
            + ".calls.$$\"\n"
              "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >\"$out.tmp\"\n"
              "mv \"$out.tmp\" \"$out\"\n");
        file.close();
        // Without the execute bit a PATH search would pass over the script and could reach a real
        // program further on.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Each recorded call: the working folder, then the arguments.
    QList<QStringList> calls(const QString &name) const
    {
        // Files come back sorted by name, which means by process id and not by time of call.
        // Callers that expect several calls must not rely on their order.
        QList<QStringList> found;
        for (const QString &file : QDir(m_home.path()).entryList({ name + u".calls.*"_s }, QDir::Files)) {
            // The pattern also matches records still being written, such as
            // xdg-open.calls.123.tmp.
            if (file.endsWith(u".tmp"_s))
                continue;
            QFile f(m_home.file(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QString text = QString::fromUtf8(f.readAll());
            // Drops the last newline, which would otherwise add an empty entry: "/home\na\n"
            // becomes { "/home", "a" }.
            text.chop(1);
            found << text.split(u'\n');
        }
        return found;
    }
    bool awaitCalls(const QString &name, int count) const
    {
        // Accepts more calls than asked for, so a surplus call ends the wait and is left for the
        // caller's own checks to catch.
        return QTest::qWaitFor([&] { return calls(name).size() >= count; }, kWorkspaceWaitMs);
    }

    // Members are destroyed in reverse order, so m_environment goes before the folder that its
    // PATH and CALLS_DIR values point into.
    TempHome m_home;
    ScopedEnvironment m_environment;
    QString m_tools;
};

} // namespace

TEST_F(WorkspaceTest, OpensPathsAndAddressesAsOneArgumentEach)
{
    Workspace workspace(QDBusConnection::sessionBus());
    // A shell that parsed this name would split it at the blanks and run the substitution. It has
    // to arrive unchanged as one argument.
    const QString odd = m_home.file(u"-rf $(touch pwned) \"quoted\"\tname.txt"_s);
    const struct {
        const char *name;
        QString target;
        QString argument;
    } rows[] = {
        { "plain file", m_home.file(u"notes.txt"_s), m_home.file(u"notes.txt"_s) },
        { "odd name", odd, odd },
        { "tidied path", m_home.path() + u"//a/./b/../c.txt"_s, m_home.file(u"a/c.txt"_s) },
        { "address", u"https://example.invalid/help?x=1&y=$(id)"_s, u"https://example.invalid/help?x=1&y=$(id)"_s },
        { "mail", u"mailto:help@example.invalid"_s, u"mailto:help@example.invalid"_s },
    };
    int expected = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(workspace.open(row.target));
        // Waiting after every open keeps the running total in step with the rows.
        ASSERT_TRUE(awaitCalls(u"xdg-open"_s, ++expected));
    }
    QStringList arguments;
    for (const QStringList &call : calls(u"xdg-open"_s)) {
        // Two entries are the working folder and a single argument; a target split in two would
        // give three.
        ASSERT_EQ(call.size(), 2) << call.join(u" | "_s).toStdString();
        arguments << call[1];
    }
    for (const auto &row : rows)
        EXPECT_TRUE(arguments.contains(row.argument)) << row.argument.toStdString();
    EXPECT_FALSE(QFile::exists(m_home.file(u"pwned"_s)));
}

TEST_F(WorkspaceTest, RefusesWhatIsNeitherAnAbsolutePathNorAnAddress)
{
    Workspace workspace(QDBusConnection::sessionBus());
    // C:/x has the form of an address with a one-letter scheme, and it is refused all the same.
    for (const QString &target : { u"-rf"_s, u"--help"_s, u"notes.txt"_s, u"../etc/passwd"_s, u""_s, u"C:/x"_s }) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(workspace.open(target));
    }
    EXPECT_FALSE(workspace.openInTerminal(u"relative"_s));
    // An absolute path is not enough for the terminal: the folder has to exist.
    EXPECT_FALSE(workspace.openInTerminal(m_home.file(u"missing"_s)));
    EXPECT_FALSE(workspace.reveal(u"notes.txt"_s));
    // Give a stray start the time to show itself.
    QTest::qWait(200);
    EXPECT_TRUE(calls(u"xdg-open"_s).isEmpty());
    EXPECT_TRUE(calls(u"x-terminal-emulator"_s).isEmpty());
}

TEST_F(WorkspaceTest, WithoutTheProgramNothingStarts)
{
    ASSERT_TRUE(QFile::remove(m_tools + u"/xdg-open"_s));
    // The rest of PATH goes too, or an xdg-open installed on the machine could be found instead.
    m_environment.set("PATH", m_tools);
    Workspace workspace(QDBusConnection::sessionBus());
    EXPECT_FALSE(workspace.open(m_home.file(u"notes.txt"_s)));
}

TEST_F(WorkspaceTest, TheTerminalStartsInTheFolderWithNoArguments)
{
    const QString folder = m_home.file(u"-n $(id) folder"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Workspace workspace(QDBusConnection::sessionBus());
    ASSERT_TRUE(workspace.openInTerminal(folder));
    ASSERT_TRUE(awaitCalls(u"x-terminal-emulator"_s, 1));
    // A list of one entry is the working folder with no arguments after it.
    EXPECT_EQ(calls(u"x-terminal-emulator"_s).first(), QStringList { folder });
}

// With a file manager on the bus it is asked to show the item itself; without one, the
// folder that holds the item is opened instead.
TEST_F(WorkspaceTest, RevealShowsTheItemOrElseTheFolderThatHoldsIt)
{
    const struct {
        const char *name;
        bool fileManagerRuns;
        QString item;
    } rows[] = {
        { "file manager", true, m_home.file(u"Movies/a b#c%d\nline.mov"_s) },
        { "no file manager", false, m_home.file(u"Movies/clip.mov"_s) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new bus for each row, so the file manager served in the first is not there in the
        // second.
        PrivateSessionBus bus;
        VELMORA_REQUIRE_PRIVATE_BUS(bus);
        RecordingFileManager fileManager;
        if (row.fileManagerRuns)
            ASSERT_TRUE(bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &fileManager));
        const QDBusConnection client = bus.newClient();
        ASSERT_TRUE(client.isConnected());
        Workspace workspace(client);
        // The spy is connected before the call so that an early signal is not missed.
        QSignalSpy finished(&workspace, &Workspace::revealFinished);
        ASSERT_TRUE(workspace.reveal(row.item));
        ASSERT_TRUE(finished.wait(kWorkspaceWaitMs));
        EXPECT_EQ(finished.first().at(0).toString(), row.item);
        // The second value tells which route was taken; the third is true for both.
        EXPECT_EQ(finished.first().at(1).toBool(), row.fileManagerRuns);
        EXPECT_TRUE(finished.first().at(2).toBool());
        if (row.fileManagerRuns) {
            ASSERT_EQ(fileManager.shown.size(), 1);
            ASSERT_EQ(fileManager.shown.first().size(), 1);
            EXPECT_EQ(QUrl(fileManager.shown.first().first()).toLocalFile(), row.item);
            // Holds because this row runs first: records from the other row would still be in the
            // home.
            EXPECT_TRUE(calls(u"xdg-open"_s).isEmpty());
        } else {
            ASSERT_TRUE(awaitCalls(u"xdg-open"_s, 1));
            EXPECT_EQ(calls(u"xdg-open"_s).first().mid(1), QStringList { m_home.file(u"Movies"_s) });
        }
    }
}

// Test builds can send addresses to a file instead of a browser; paths still open as ever.
TEST_F(WorkspaceTest, TheOpenedAddressesHookRecordsAddressesOnly)
{
#ifndef VELMORA_TEST_BUILD
    GTEST_SKIP() << "the hook exists only in test builds";
#endif
    const QString record = m_home.file(u"opened"_s);
    m_environment.set("VELMORA_TEST_OPENED_ADDRESSES", record);
    Workspace workspace(QDBusConnection::sessionBus());
    ASSERT_TRUE(workspace.open(u"http://127.0.0.1:53682/auth?state=a&prompt=select_account"_s));
    ASSERT_TRUE(workspace.open(u"https://example.invalid/second"_s));
    EXPECT_FALSE(workspace.open(u"not an address"_s));
    ASSERT_TRUE(workspace.open(m_home.path()));
    ASSERT_TRUE(awaitCalls(u"xdg-open"_s, 1));
    EXPECT_EQ(calls(u"xdg-open"_s).first().mid(1), QStringList { m_home.path() });
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refused target left no line, and neither did the folder, which went to xdg-open.
    EXPECT_EQ(
        file.readAll(), "http://127.0.0.1:53682/auth?state=a&prompt=select_account\nhttps://example.invalid/second\n");

    // Not an absolute file: the hook is off, and the address goes to the browser.
    m_environment.set("VELMORA_TEST_OPENED_ADDRESSES", u"relative/opened"_s);
    ASSERT_TRUE(workspace.open(u"https://example.invalid/third"_s));
    ASSERT_TRUE(awaitCalls(u"xdg-open"_s, 2));
}
