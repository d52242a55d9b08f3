/*
 * Runs the open tool as a real process against application bundles built in a temporary home. A
 * bundle's executable is a shell script that writes what it was started with to a record file, and
 * the tests read that file back to judge the start. Since there is one record path per test, it
 * has to be removed before another start is awaited. Refusals are judged by exit status and the
 * single line on standard error, and documents and URLs by what a substitute xdg-open received.
 */
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "Foundation/ProcessRunner.h"
#include "Platform/PlatformTools.h"
#include "Support/AwaitCompletion.h"
#include "Support/HomeProcesses.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

struct OpenRun {
    // Stays -1 if open did not finish in time, so it matches none of the statuses the tests
    // expect.
    int status = -1;
    QString err;
};

class OpenStandInTest : public ::testing::Test
{
protected:
    // The started scripts turn into a sleep of 300 seconds and would outlast the test. This runs
    // before the members are destroyed, so m_home still has its path.
    void TearDown() override
    {
        // A started application that has ended since gave its pid back.
        for (qint64 pid : m_started)
            HomeProcesses::signal(pid, SIGKILL, m_home.path());
    }

    // Waits for open itself, not for the application it starts; waitForRecord() does that.
    OpenRun open(const QStringList &args, const QProcessEnvironment &extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"RECORD"_s, record());
        // Inserted last, so that a variable in extra, such as PATH, replaces the inherited one.
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(PlatformTools::path(Tool::Open), args);
        OpenRun run;
        if (!process.waitForFinished(30000))
            return run;
        run.status = process.exitCode();
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and
    // the calling code carries on.
    static void writeExecutable(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing writes out the buffer and drops the write handle; Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A bundle whose executable records its pid, working folder and arguments in $RECORD,
    // then stays running.
    QString makeBundle(const QString &name, const QString &executableName = u"Velmora"_s, bool withInfo = true)
    {
        // The name may hold folders, as in "My Apps/Velmora.app"; the missing ones are created
        // along the way.
        const QString bundle = m_home.file(name);
        if (withInfo) {
            QDir().mkpath(bundle + u"/Contents"_s);
            QFile info(bundle + u"/Contents/Info.plist"_s);
            info.open(QIODevice::WriteOnly);
            info.write("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>"
                + executableName.toHtmlEscaped().toUtf8() + "</string></dict></plist>\n");
        }
        // Only the last part of executableName is used here, so a name with "../" in Info.plist
        // still leaves the script inside this bundle. The script writes to a temporary name and
        // then renames it, so a reader finds either no record or a whole one. Its exec keeps the
        // process id, so the recorded pid is that of the running sleep.
        writeExecutable(bundle + u"/Contents/MacOS/"_s + QFileInfo(executableName).fileName(),
            "#!/bin/sh\n{ echo $$; pwd; printf '%s\\n' \"$0\" \"$@\"; } > \"$RECORD.tmp\"\n"
            "mv \"$RECORD.tmp\" \"$RECORD\"\nexec sleep 300\n");
        return bundle;
    }

    QString record() const
    {
        return m_home.file(u"record"_s);
    }

    // pid, working folder, argv[0], arguments of the started executable.
    QStringList waitForRecord()
    {
        // Polls until the record can be opened, for up to 30 seconds. On a timeout the list stays
        // empty, so callers check its size before they index it.
        QStringList lines;
        const bool written = QTest::qWaitFor(
            [&] {
                QFile file(record());
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
                return true;
            },
            30000);
        EXPECT_TRUE(written) << "the application did not start";
        // Noted here, before the caller's own assertions, so that TearDown() ends the process even
        // when one of them fails.
        if (!lines.isEmpty())
            m_started.append(lines.at(0).toLongLong());
        return lines;
    }

    TempHome m_home;
    QList<qint64> m_started;
};

TEST_F(OpenStandInTest, StartsTheBundleDetachedAndPassesNewInstanceOn)
{
    // The space in the folder name shows that the path travels as one argument.
    const QString bundle = makeBundle(u"My Apps/Velmora.app"_s);
    struct Case {
        QStringList args;
        QStringList expectedArgs;
    };
    // With "-n" the flag must reach the application as its own argument, with or without "-a". The
    // second case ends the bundle path in a slash, which must not show up as a double slash in the
    // executable's path.
    for (const Case &c : { Case { { u"-n"_s, u"-a"_s, bundle }, { u"-n"_s } },
             Case { { u"-a"_s, bundle + u"/"_s }, {} },
             Case { { bundle }, {} },
             Case { { u"-n"_s, bundle }, { u"-n"_s } } }) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // Otherwise waitForRecord() would return the previous case's record at once.
        QFile::remove(record());
        // Through the app's own runner: it completes only when open has exited and
        // nothing holds open's output pipe, so a started app must not inherit it.
        const ProcessResult result = awaitCompletion([&](QObject *context, ProcessCompletion done) {
            runProcess(PlatformTools::path(Tool::Open), c.args, 20, { { u"RECORD"_s, record() } }, context, done);
        });
        ASSERT_EQ(result.status, 0) << result.output.toStdString();
        const QStringList lines = waitForRecord();
        ASSERT_GE(lines.size(), 3);
        const pid_t pid = static_cast<pid_t>(lines.at(0).toLongLong());
        // Signal 0 delivers nothing and only tests that the process exists.
        EXPECT_EQ(::kill(pid, 0), 0) << "the application ended with open";
        EXPECT_EQ(::getsid(pid), pid) << "the application leads a session of its own";
        EXPECT_EQ(lines.at(1), u"/"_s);
        EXPECT_EQ(lines.at(2), bundle + u"/Contents/MacOS/Velmora"_s);
        // The first three lines are pid, folder and executable; for "-n" a fourth line follows, so
        // mid(3) is the list { "-n" }.
        EXPECT_EQ(lines.mid(3), c.expectedArgs);
    }
}

TEST_F(OpenStandInTest, TheExecutableComesFromInfoPlistOrTheBundleName)
{
    // "Runner" differs from the bundle's name, so this passes only if Info.plist is read.
    const QString named = makeBundle(u"Named.app"_s, u"Runner"_s);
    ASSERT_EQ(open({ u"-a"_s, named }).status, 0);
    QStringList lines = waitForRecord();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(2), named + u"/Contents/MacOS/Runner"_s);

    QFile::remove(record());
    // Without Info.plist the name comes from the bundle: "Plain.app" gives "Plain".
    const QString plain = makeBundle(u"Plain.app"_s, u"Plain"_s, false);
    ASSERT_EQ(open({ u"-a"_s, plain }).status, 0);
    lines = waitForRecord();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(2), plain + u"/Contents/MacOS/Plain"_s);
}

TEST_F(OpenStandInTest, RefusesWhatItCannotDoWithOneLine)
{
    const QString bundle = makeBundle(u"Good.app"_s);
    // The name in Info.plist leaves Contents/MacOS and must be refused as a name. A runnable
    // "Velmora" does lie in this bundle, so cutting the name down to its last part would start it.
    const QString escaping = makeBundle(u"Escaping.app"_s, u"../../Good.app/Contents/MacOS/Velmora"_s);
    const QString noExecutable = m_home.file(u"Empty.app"_s);
    QDir().mkpath(noExecutable + u"/Contents/MacOS"_s);
    const QString notABundle = m_home.file(u"Folder"_s);
    QDir().mkpath(notABundle);
    struct Case {
        QStringList args;
        const char *reason;
    };
    // Each reason is a part of the message, not all of it. In the cases with a line feed in the
    // path, "\\n" stands for a backslash and an n: the message must show the line feed that way,
    // or it would break into two lines.
    for (const Case &c : {
             Case { { u"-a"_s, notABundle }, "is not an application bundle" },
             Case { { u"-a"_s, noExecutable }, "cannot start" },
             Case { { u"-a"_s, escaping }, "names no valid executable" },
             Case { { u"-a"_s, u"Safari"_s }, "finding an application by name is not available on this system" },
             Case { { u"-a"_s, bundle, m_home.file(u"record"_s) }, "is not available on this system" },
             Case { { u"-a"_s }, "-a needs an application" },
             Case { { u"-R"_s, bundle }, "open -R is not available on this system" },
             Case { { u"-n"_s, notABundle }, "is not available on this system" },
             Case { { notABundle, bundle }, "is not available on this system" },
             Case { { m_home.file(u"missing.txt"_s) }, "does not exist." },
             Case { { m_home.file(u"missing\nline.txt"_s) }, "missing\\nline.txt does not exist." },
             Case { { u"-a"_s, m_home.file(u"Missing\nline.app"_s) }, "Missing\\nline.app" },
             Case { {}, "usage" },
         }) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const OpenRun run = open(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
    }
    // No case removes the record, so one check after the loop covers them all.
    EXPECT_FALSE(QFile::exists(record())) << "nothing may have been started";
}

TEST_F(OpenStandInTest, PathsAndUrlsGoToXdgOpen)
{
    // A recording xdg-open first on PATH: the desktop's real one would open windows.
    const QString fakeBin = m_home.file(u"bin"_s);
    // Appends, so both calls below end up in one record. Status 3 is unlike open's own 0 and 1,
    // which shows that xdg-open's status is handed through.
    writeExecutable(fakeBin + u"/xdg-open"_s, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$RECORD\"\nexit 3\n");
    QProcessEnvironment env;
    env.insert(u"PATH"_s, fakeBin + u":/usr/bin:/bin"_s);
    // A shell would alter the quotes and "$x" if the path were ever evaluated by one.
    const QString document = m_home.file(u"a file with 'quotes' $x.txt"_s);
    // The file has to exist, since open refuses a missing path itself.
    QFile(document).open(QIODevice::WriteOnly);
    EXPECT_EQ(open({ document }, env).status, 3);
    EXPECT_EQ(open({ u"https://127.0.0.1:1/path?q=$1"_s }, env).status, 3);
    QFile file(record());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line per argument: each call passed on exactly one, unchanged.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), document + u"\nhttps://127.0.0.1:1/path?q=$1\n"_s);
}

} // namespace
