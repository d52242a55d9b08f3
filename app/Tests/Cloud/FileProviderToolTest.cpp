/*
 * Runs velmora-tool as a separate process on a test home and drive, and follows one WebDAV server
 * from start to stop. The start command is kept running while the test reads the connection file,
 * then uses its port, password and certificate for requests and for finding the server in /proc. A
 * SIGTERM to the tool must end the server too, which the process table and the recorded pkill
 * calls confirm. The order matters: the requests and the /proc checks need the server up, and the
 * final stop is counted on top of the earlier calls.
 */
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QProcess>

#include "FileProviderFixtures.h"
#include "Cloud/FileProviderLoopback.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Support/DriveFixture.h"
#include "Support/HomeProcesses.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// The combine remote over this computer's folder on the drive, served by velmora-tool
// fp-webdav start as the application serves it to the extension.
TEST(FileProviderToolTest, TheCombinedRemoteIsServedOverPinnedTlsWithThePasswordOffTheCommandLine)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    CloudHome home;
    CloudHome::installHelperScript();
    // Written before the first tool run, since the drive's path is given to none of them as an
    // argument.
    ASSERT_TRUE(CloudHome::writeFile(home.file(u".velmora/state/status.json"_s),
        QByteArray::fromStdString(nlohmann::json { { "nvme_path", drive.path().toStdString() } }.dump())));
    ASSERT_TRUE(CloudHome::writeFile(perMacFolder(drive.path()) + u"/notes.txt"_s, "notes"));
    // "$*" joins a call's arguments into one line, so the lines of pkill-calls count the calls.
    // exec then leaves the exit status to the real pkill.
    const QString pkill = home.file(u"bin/pkill"_s);
    // The real pkill: the stop keeps it to this home's servers itself.
    CloudHome::writeProgram(pkill,
        "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"\n"
        "exec /usr/bin/pkill \"$@\"");
    home.environment.set("VELMORA_TEST_PKILL", pkill);
    const VelmoraToolRun built = runVelmoraTool(u"cloud-volume"_s, { u"build-config"_s });
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();

    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"fp-webdav"_s, u"start"_s });
    ASSERT_TRUE(tool.waitForStarted(60000));
    QByteArray out;
    // Output can arrive in pieces, so it is gathered across polls. The wait also ends when the
    // tool exits, so a failed start is reported at once instead of after 150 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        out += tool.readAllStandardOutput();
        return out.contains("serving\n") || tool.state() == QProcess::NotRunning;
    },
        150000));
    ASSERT_EQ(out, "serving\n") << tool.readAllStandardError().toStdString();

    // The connection file: exactly the four keys, the certificate as cert.pem holds it.
    const QString group = PlatformPaths::appGroupFolder();
    const QString configPath = group + u"fp-webdav.json"_s;
    const QByteArray text = readAll(configPath);
    // With exceptions off, text that does not parse gives a discarded value, which the is_object()
    // check below turns into a readable failure.
    const nlohmann::json config = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    ASSERT_TRUE(config.is_object()) << text.toStdString();
    // nlohmann::json keeps object keys sorted, so this list is alphabetical whatever the file's
    // order. That "port" comes first in the file is checked on the raw text further down.
    std::vector<std::string> keys;
    for (const auto &item : config.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "certPEM", "pass", "port", "user" }));
    ASSERT_TRUE(config["port"].is_number_integer());
    EXPECT_EQ(config["user"], "vl");
    const QString stateFolder = home.file(u".velmora/state/fp-webdav"_s);
    const QByteArray certificate = readAll(stateFolder + u"/cert.pem"_s);
    EXPECT_TRUE(certificate.startsWith("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_EQ(QByteArray::fromStdString(config["certPEM"].get<std::string>()), certificate);
    EXPECT_TRUE(text.startsWith("{\"port\":")) << text.toStdString();
    struct stat facts {};
    ASSERT_EQ(::stat(QFile::encodeName(configPath).constData(), &facts), 0);
    // The mask 07777 keeps the set-id and sticky bits as well, so the mode has to be 0600 with
    // none of them set.
    EXPECT_EQ(facts.st_mode & 07777, 0600);
    ASSERT_EQ(::stat(QFile::encodeName(group).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0700);

    const int port = config["port"];
    const QString password = QString::fromStdString(config["pass"].get<std::string>());
    const DavAnswer listing = propfindRoot(port, u"vl"_s, password, certificate);
    EXPECT_EQ(listing.status, 207) << listing.error.toStdString();
    EXPECT_TRUE(listing.body.contains("<D:href>/Home/</D:href>"))
        << listing.body.toStdString();
    // One credential is wrong at a time, so the password and the user name are each shown to be
    // checked.
    EXPECT_EQ(propfindRoot(port, u"vl"_s, password + u'x', certificate).status, 401);
    EXPECT_EQ(propfindRoot(port, u"someone"_s, password, certificate).status, 401);

    // The server: exactly its 35 words, the password only in its environment.
    qint64 server = 0;
    QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    // Names in /proc that are not numbers convert to 0, which leaves server at 0 and the search
    // going. value(1) gives an empty string for a command line of fewer than two words.
    while (processes.hasNext() && server == 0) {
        processes.next();
        const QStringList words = commandLineOf(processes.fileName().toLongLong());
        if (words.contains(stateFolder + u"/cert.pem"_s) && words.value(1) == u"serve"_s)
            server = processes.fileName().toLongLong();
    }
    ASSERT_NE(server, 0);
    const QStringList words = commandLineOf(server);
    // mid(1) drops the program itself: 35 arguments remain of the 36 words counted below.
    EXPECT_EQ(words.mid(1),
        FileProviderLoopback::serverArguments(u"VelmoraCloud"_s, port, stateFolder + u"/cert.pem"_s,
            stateFolder + u"/key.pem"_s, stateFolder + u"/cache"_s));
    EXPECT_EQ(words.size(), 36);
    EXPECT_FALSE(readAll(u"/proc/%1/cmdline"_s.arg(server)).contains(password.toUtf8()));
    // Entries in environ end in NUL, so splitting there compares the whole variable and not a part
    // of a longer one.
    EXPECT_TRUE(readAll(u"/proc/%1/environ"_s.arg(server)).split('\0').contains("RCLONE_PASS=" + password.toUtf8()));
    const QStringList volumeLog = home.lines(u".velmora/state/cloud-mount.log"_s);
    EXPECT_TRUE(volumeLog.last().contains(u"  [FileProviderRuzoda] start: WebDAV serve up + enumerating on 127.0.0.1:"_s
                                              + QString::number(port) + u" after "_s))
        << volumeLog.last().toStdString();

    HomeProcesses::signalChild(tool, SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QByteArray errors = tool.readAllStandardError();
    EXPECT_TRUE(errors.contains("Velmora: FileProviderRuzoda start: WebDAV serve up + enumerating on 127.0.0.1:"))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(password.toUtf8()));
    EXPECT_FALSE(home.lines(u".velmora/state/cloud-mount.log"_s).join(u'\n').contains(password));
    // The server is a process of its own, so the tool's exit alone does not show that it has gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(server); }, 30000));
    const QString call = webdavStopCall();
    EXPECT_EQ(home.lines(u"pkill-calls"_s), QStringList({ call, call }));

    const VelmoraToolRun stopped = runVelmoraTool(u"fp-webdav"_s, { u"stop"_s });
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    // Two calls were recorded by the end of the start command; a third means that stop made
    // exactly one more.
    EXPECT_EQ(home.lines(u"pkill-calls"_s), QStringList(3, call));
    EXPECT_EQ(runVelmoraTool(u"fp-webdav"_s, { u"frobnicate"_s }).exitCode, 64);
}

} // namespace
