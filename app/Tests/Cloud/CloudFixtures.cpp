/*
 * Runs the real rclone against a temporary home, so cloud tests can work on local folders and a
 * loopback server. CloudHome points RCLONE_CONFIG at a file in that home, and the rclone processes
 * started here inherit it. BrowserHome adds an alias remote on top, WebDavServer keeps a serving
 * process until stop(), and CommandLineSampler scans /proc from its own thread.
 */
#include "CloudFixtures.h"

#include <csignal>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Platform/PlatformPaths.h"
#include "Support/HomeProcesses.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

CloudHome::CloudHome()
{
    environment.set("RCLONE_CONFIG", configPath());
}

CloudHome::~CloudHome() = default;

QString CloudHome::file(const QString &relative) const
{
    return home.file(relative);
}

QString CloudHome::configPath() const
{
    return home.file(u".config/rclone/rclone.conf"_s);
}

QStringList CloudHome::lines(const QString &relative) const
{
    QFile file(home.file(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString CloudHome::folder(const QString &relative) const
{
    const QString path = home.file(relative);
    QDir().mkpath(path);
    return path;
}

// Blocks for up to 120 s. A crash gives a status of -1, which keeps it apart from rclone's own
// exit codes.
QString CloudHome::rclone(const QStringList &args, int *status) const
{
    QProcess process;
    process.start(u"/usr/bin/rclone"_s, args);
    process.waitForFinished(120000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A failed listing is recorded without ending the test, and whatever names were printed are still
// returned. Folders keep the trailing slash that lsf gives them, as in "docs/".
QStringList CloudHome::listSorted(const QString &location) const
{
    int status = -1;
    QStringList names = rclone({ u"lsf"_s, location }, &status).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(status, 0) << location.toStdString();
    names.sort();
    return names;
}

// ASSERT_TRUE leaves only this function, so the caller runs on after a failure.
void CloudHome::writeProgram(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(TreeFiles::writeFile(path, "#!/bin/bash\n" + body + "\n", 0755)) << path.toStdString();
}

void CloudHome::installHelperScript()
{
    const QString installed = RemoteManager::helperScriptPath();
    QDir().mkpath(QFileInfo(installed).path());
    // QFile::copy refuses to replace an existing file, so a second install in the same home fails
    // here.
    ASSERT_TRUE(QFile::copy(PlatformPaths::scriptsPath() + u"/rclone-helper.sh"_s, installed));
}

bool CloudHome::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    return TreeFiles::writeFile(path, content);
}

WebDavServer::WebDavServer(const QString &folder)
{
    // Port 0 lets the system pick a free port, so servers can run side by side; the log is then
    // the only place to learn it.
    m_process.start(u"/usr/bin/rclone"_s, { u"serve"_s, u"webdav"_s, folder, u"--addr"_s, u"127.0.0.1:0"_s });
    static const QRegularExpression kAddress(u"(http://127\\.0\\.0\\.1:\\d+/)"_s);
    QByteArray log;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(1000);
        log += m_process.readAllStandardError();
        const QRegularExpressionMatch match = kAddress.match(QString::fromUtf8(log));
        if (match.hasMatch()) {
            m_url = match.captured(1);
            return;
        }
    }
    ADD_FAILURE() << "rclone serve webdav gave no address: " << log.toStdString();
}

WebDavServer::~WebDavServer()
{
    stop();
}

// A process that never gave its address doesn't count as running.
bool WebDavServer::isRunning() const
{
    return !m_url.isEmpty() && m_process.state() == QProcess::Running;
}

QString WebDavServer::url() const
{
    return m_url;
}

// Does nothing once the process has ended, so the destructor may call it again after a test has.
// The address stays readable afterwards.
void WebDavServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    HomeProcesses::signalChild(m_process, SIGTERM);
    if (!m_process.waitForFinished(30000)) {
        HomeProcesses::signalChild(m_process, SIGKILL);
        m_process.waitForFinished(30000);
    }
}

void PrintTo(const RcloneAuth::Step &step, std::ostream *os)
{
    *os << "step " << static_cast<int>(step.kind) << " address=" << step.address.toString().toStdString()
        << " remoteName=" << step.remoteName.toStdString() << " message=" << step.message.left(200).toStdString();
}

BrowserHome::BrowserHome()
{
    m_root = home.folder(u"root"_s);
    int status = -1;
    home.rclone({ u"config"_s, u"create"_s, u"fs"_s, u"alias"_s, u"remote="_s + m_root }, &status);
    EXPECT_EQ(status, 0);
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
}

// This runs before the home member is destroyed, so the store is reset while the test's
// environment still stands.
BrowserHome::~BrowserHome()
{
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
}

QString BrowserHome::root(const QString &relative) const
{
    return relative.isEmpty() ? m_root : m_root + u'/' + relative;
}

void BrowserHome::makeFolders(const QStringList &relatives) const
{
    for (const QString &relative : relatives)
        EXPECT_TRUE(QDir().mkpath(root(relative))) << relative.toStdString();
}

// Reads the whole record and writes it back, so its other fields survive; nullopt clears the
// bucket.
void BrowserHome::setBucket(const QString &remote, const std::optional<QString> &bucket)
{
    RemoteMetadataRecord record = RemoteMetadata::shared().recordFor(remote);
    record.defaultBucket = bucket;
    RemoteMetadata::shared().setRecord(remote, record);
}

CommandLineSampler::CommandLineSampler(QByteArray secret)
    : m_secret(std::move(secret))
    , m_thread([this] { sample(); })
{
}

CommandLineSampler::~CommandLineSampler()
{
    stop();
}

// Joining comes before m_seen is read, as the list has no lock. A later call finds nothing to join
// and returns the same list.
QStringList CommandLineSampler::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_seen;
}

int CommandLineSampler::rounds() const
{
    return m_rounds;
}

// The stop flag is checked between passes, so a pass under way is completed and counted. A process
// seen in several passes is listed once for each.
void CommandLineSampler::sample()
{
    while (!m_stop) {
        QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            QFile cmdline(processes.next() + u"/cmdline"_s);
            // A process may end between listing and opening; it is then skipped. Arguments are
            // separated by NUL bytes here, so a secret without one has to lie within a single
            // argument.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(m_secret))
                m_seen.append(cmdline.fileName());
        }
        ++m_rounds;
    }
}
