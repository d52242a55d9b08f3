// The loopback WebDAV server of the file-provider route: certificate, port, password, the rclone
// server, fp-webdav.json, the readiness wait, stop and the log.
#include "Cloud/FileProviderRuzoda.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderLoopback.h"
#include "Cloud/RcloneClient.h"
#include "Platform/AtomicFile.h"
#include "Foundation/StateFiles.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/UniqueFd.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace
{

using Clock = std::chrono::steady_clock;

// The time-out message in pollReadiness() spells out this limit, so the two change together.
constexpr auto kReadinessLimit = std::chrono::seconds(120);
constexpr auto kReadinessPoll = std::chrono::seconds(1);
// Before scaling, one stop can hold its caller for about 12 + 5 seconds on its own server, then 10
// + 5 on pkill.
constexpr auto kTerminateGrace = std::chrono::seconds(12);
constexpr int kStopPollMs = 100;
constexpr int kKilledWaitMs = 5000;
constexpr int kPkillWaitMs = 10000;
constexpr const char16_t *kConfigFile = u"fp-webdav.json";

// A probe can block for a minute, so probes get their own threads instead of using up the global
// pool. The pool's destructor waits for a probe that is still running.
QThreadPool &probePool()
{
    static QThreadPool pool;
    return pool;
}

QString stateFolder()
{
    return stateURL(u"fp-webdav"_s);
}

// `text` as a literal inside an extended regular expression (pkill's patterns).
QString literalPattern(const QString &text)
{
    // Puts a backslash before each special character: "/a.b" becomes "/a\.b".
    QString out;
    for (const QChar c : text) {
        if (QStringView(u".[]{}()*+?^$|\\").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Created when missing; ours either way, so it is made 0700 when it is a real folder.
void makePrivateFolder(const QString &path)
{
    (void)AtomicFile::createFolders(path, 0700);
    // lstat() looks at the path itself, so a symbolic link is not taken for a folder and its
    // target keeps its mode.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat facts {};
    if (::lstat(encoded.constData(), &facts) == 0 && S_ISDIR(facts.st_mode) && (facts.st_mode & 07777) != 0700)
        ::chmod(encoded.constData(), 0700);
}

QString readText(const QString &path)
{
    // A file that cannot be opened and an empty one give the same empty text; launchServer()
    // treats both as a missing certificate.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The exit status as a shell reports it: a signal's end is 128 plus its number.
int exitStatusOf(const QProcess &process)
{
    // After a crash QProcess holds the signal number as the exit code, so SIGKILL (9) gives 137.
    return process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
}

} // namespace

// One start attempt, kept alive by the continuations that hold it. Its `run` is compared with
// m_run after each wait to see whether a stop or a newer start has overtaken it.
struct FileProviderRuzoda::Start {
    quint64 run = 0;
    QString rclone;
    QString certPath;
    QString keyPath;
    QPromise<bool> promise;

    // Every path of a start must reach this exactly once, or the caller's future never finishes.
    void finish(bool up)
    {
        promise.addResult(up);
        promise.finish();
    }
};

// Shared by the poll timer, the server's finished signal and the probe's continuation. All of them
// run on the main thread, so no lock is needed.
struct FileProviderRuzoda::Readiness {
    std::shared_ptr<Start> start;
    int port = 0;
    QString password;
    QByteArray certificatePEM;
    Clock::time_point began = Clock::now();
    Clock::duration limit = TestHooks::scaled(kReadinessLimit);
    // The first of them to end the wait sets this; the others then leave the promise alone.
    bool done = false;
};

QFuture<bool> FileProviderRuzoda::startFileProviderRuzoda()
{
    stopFileProviderRuzoda();
    auto start = std::make_shared<Start>();
    // The stop above has already raised the number once. With m_run at 4 the stop makes it 5 and
    // this start takes 6; a later stop makes it 7, and this start finds itself outdated.
    start->run = ++m_run;
    start->promise.start();
    QFuture<bool> future = start->promise.future();

    const std::optional<QString> rclone = RcloneClient::locateRclone();
    if (!rclone) {
        logRuzoda(u"start: rclone unavailable"_s);
        start->finish(false);
        return future;
    }
    start->rclone = *rclone;
    makePrivateFolder(stateFolder());
    start->certPath = stateFolder() + u"/cert.pem"_s;
    start->keyPath = stateFolder() + u"/key.pem"_s;
    thenWhileAlive(makeSelfSignedCert(start->certPath, start->keyPath), &m_context, [this, start](bool made) {
        // A stop may have come while openssl ran. Launching now would bring up a server after the
        // caller asked for none.
        if (start->run != m_run) {
            start->finish(false);
            return;
        }
        if (!made) {
            logRuzoda(u"start: cert generation failed"_s);
            start->finish(false);
            return;
        }
        launchServer(start);
    });
    return future;
}

// Returns at once; the future finishes when openssl ends or cannot be started.
QFuture<bool> FileProviderRuzoda::makeSelfSignedCert(const QString &certPath, const QString &keyPath)
{
    // New files under umask 077, never an earlier file rewritten with whatever mode it had.
    QFile::remove(keyPath);
    QFile::remove(certPath);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto *process = new QProcess(&m_context);
    process->setProgram(PlatformTools::path(Tool::Openssl));
    // -nodes leaves the key without a passphrase, as the server runs with nobody to type one.
    process->setArguments({ u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-keyout"_s, keyPath, u"-out"_s,
        certPath, u"-days"_s, u"3650"_s, u"-nodes"_s, u"-subj"_s, u"/CN=Velmora-FileProvider-Loopback"_s });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child before openssl replaces it, so the application's own umask stays as it is.
    process->setChildProcessModifier([] { ::umask(077); });
    // Answers only once, whichever signal comes first. The process is deleted later because this
    // runs inside one of its own signals.
    const auto settle = [promise, process](bool made) {
        if (promise->future().isFinished())
            return;
        promise->addResult(made);
        promise->finish();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, &m_context, [settle, process](int, QProcess::ExitStatus) {
        settle(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, &m_context, [settle](QProcess::ProcessError error) {
        // A failed start is not followed by finished(), so it must settle here. Other errors are
        // left to the handler above.
        if (error == QProcess::FailedToStart)
            settle(false);
    });
    process->start();
    return promise->future();
}

// The server is started before the connection file is written, so the file never names a server
// that failed to launch. Success does not finish the start here; pollReadiness() does that.
void FileProviderRuzoda::launchServer(const std::shared_ptr<Start> &start)
{
    ::chmod(QFile::encodeName(start->keyPath).constData(), 0600);
    const int port = FileProviderLoopback::pickLoopbackPort();
    const std::optional<QString> password = FileProviderLoopback::makeLoopbackPassword();
    if (!password) {
        start->finish(false);
        return;
    }
    const QString cache = stateFolder() + u"/cache"_s;
    makePrivateFolder(cache);

    // Held locally until it has started, so `serve` is never given a process that failed to
    // launch.
    auto process = std::make_unique<QProcess>();
    process->setProgram(start->rclone);
    process->setArguments(FileProviderLoopback::serverArguments(
        QString::fromUtf16(kCombineRemote), port, start->certPath, start->keyPath, cache));
    // rclone takes the server's credentials from these: the password never is on a command line.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"RCLONE_USER"_s, QString::fromUtf16(FileProviderLoopback::kUser));
    environment.insert(u"RCLONE_PASS"_s, *password);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    // QProcess would otherwise gather the server's output in memory with nobody to read it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1)) {
        logRuzoda(u"start: rclone serve failed to launch: "_s + process->errorString());
        start->finish(false);
        return;
    }
    // From here on a failure must also call stopFileProviderRuzoda(), or the server would go on
    // running.
    serve = std::move(process);

    const QString certificate = readText(start->certPath);
    const QString group = PlatformPaths::appGroupFolder();
    if (!group.isEmpty())
        makePrivateFolder(group);
    // The extension needs both the certificate and a folder to read it from; lacking either, the
    // server could not be reached.
    if (certificate.isEmpty() || group.isEmpty() || !QFileInfo(group).isDir()) {
        logRuzoda(u"start: no app-group container / empty cert"_s);
        stopFileProviderRuzoda();
        start->finish(false);
        return;
    }
    const Config config { port, QString::fromUtf16(FileProviderLoopback::kUser), *password, certificate };
    const QString configPath = QDir(group).filePath(QString::fromUtf16(kConfigFile));
    AtomicFile::Options options;
    // The file holds the password in plain text.
    options.mode = 0600;
    const Result<void, FileError> written = AtomicFile::write(configPath, FileProviderLoopback::configJson(config), options);
    if (!written) {
        logRuzoda(u"start: writing app-group config failed: "_s + written.error().description());
        stopFileProviderRuzoda();
        start->finish(false);
        return;
    }
    ::chmod(QFile::encodeName(configPath).constData(), 0600);

    auto wait = std::make_shared<Readiness>();
    wait->start = start;
    wait->port = port;
    wait->password = *password;
    wait->certificatePEM = certificate.toUtf8();
    // A server that ends (a first launch before the combine remote exists) ends the wait at once.
    QObject::connect(serve.get(), &QProcess::finished, &m_context, [this, wait] { pollReadiness(wait); });
    // Looks once right away; later looks come from the one-second timer.
    pollReadiness(wait);
}

// One step of the wait. It ends the wait when the start is outdated, the server has gone or the
// time is up, in that order; otherwise it tries the port and then the probe.
void FileProviderRuzoda::pollReadiness(const std::shared_ptr<Readiness> &wait)
{
    if (wait->done)
        return;
    // Tested before `serve`, which may by now belong to a newer start.
    if (wait->start->run != m_run) {
        endReadiness(wait, false);
        return;
    }
    if (!serve || serve->state() == QProcess::NotRunning) {
        // -1 stands for no process held at all.
        const int status = serve ? exitStatusOf(*serve) : -1;
        endReadiness(wait, false,
            u"start: serve exited (rc="_s + QString::number(status) + u") — caller should fall back to NFS"_s);
        return;
    }
    const Clock::duration elapsed = Clock::now() - wait->began;
    // Checked only between probes. A probe begun at 119 seconds may still report success after the
    // limit, and that success counts.
    if (elapsed >= wait->limit) {
        // The server keeps running until the next start or stop.
        endReadiness(wait, false,
            u"start: serve did not enumerate on port "_s + QString::number(wait->port)
                + u" within 120s — caller should fall back to NFS"_s);
        return;
    }
    // Called only after a failed attempt, so a single chain of timers exists. The extra poll from
    // the finished signal ends the wait and adds no second chain.
    const auto again = [this, wait] {
        QTimer::singleShot(kReadinessPoll, &m_context, [this, wait] { pollReadiness(wait); });
    };
    // A plain connection comes first, so no worker or TLS handshake is spent before the server
    // listens.
    if (!CloudMountManager::connectsTo(wait->port)) {
        again();
        return;
    }
    // The worker gets copies and never touches `wait` or this object, which belong to the main
    // thread.
    const int port = wait->port;
    const QString password = wait->password;
    const QByteArray certificate = wait->certificatePEM;
    thenWhileAlive(QtConcurrent::run(&probePool(),
                       [port, password, certificate] {
                           return FileProviderLoopback::probeWebDAV(
                               port, QString::fromUtf16(FileProviderLoopback::kUser), password, certificate);
                       }),
        &m_context,
        [this, wait, again](const FileProviderLoopback::ProbeOutcome &outcome) {
            // The server may have exited while the probe ran, which has already finished the
            // promise.
            if (wait->done)
                return;
            if (outcome.logLine)
                logRuzoda(*outcome.logLine);
            if (!outcome.up) {
                // An outdated start also comes through here; the next poll notices it.
                again();
                return;
            }
            // The probe can succeed just as a stop or a newer start takes over; such a success
            // must not be reported.
            if (wait->start->run != m_run) {
                endReadiness(wait, false);
                return;
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - wait->began).count();
            endReadiness(wait,
                true,
                u"start: WebDAV serve up + enumerating on 127.0.0.1:"_s + QString::number(wait->port) + u" after "_s
                    + QString::number(seconds) + u"s (read-write, TLS)"_s);
        });
}

void FileProviderRuzoda::endReadiness(const std::shared_ptr<Readiness> &wait, bool up, const QString &line)
{
    // Set before the promise finishes, so whatever that sets off finds the wait closed.
    wait->done = true;
    if (!line.isEmpty())
        logRuzoda(line);
    wait->start->finish(up);
}

void FileProviderRuzoda::stopFileProviderRuzoda()
{
    // Raised before the server is ended: waitForFinished() can emit finished, and pollReadiness()
    // must then see an outdated start and end quietly, not log a server failure.
    ++m_run;
    if (serve && serve->state() != QProcess::NotRunning) {
        serve->terminate();
        const Clock::time_point deadline = Clock::now() + TestHooks::scaled(kTerminateGrace);
        // Waits in slices of 100 ms and looks at the deadline between them.
        while (serve->state() != QProcess::NotRunning && Clock::now() < deadline)
            serve->waitForFinished(kStopPollMs);
        if (serve->state() != QProcess::NotRunning) {
            serve->kill();
            serve->waitForFinished(kKilledWaitMs);
        }
    }
    serve.reset();
    // Also servers left by an earlier run or a start that timed out: only this user's, and
    // only those serving this home's state (its certificate), not another installation's.
    QProcess pkill;
    pkill.setStandardInputFile(QProcess::nullDevice());
    pkill.setStandardOutputFile(QProcess::nullDevice());
    pkill.setStandardErrorFile(QProcess::nullDevice());
    // Runs even when no server was held. The pattern follows the word order of serverArguments(),
    // and its end keeps "cert.pem" from matching a longer name such as "cert.pem2". The exit
    // status is not looked at, as finding no process is normal.
    pkill.start(PlatformTools::path(Tool::Pkill),
        { u"-u"_s, QString::number(::getuid()), u"-f"_s,
            u"rclone serve webdav "_s + QString::fromUtf16(kCombineRemote) + u": --addr 127\\.0\\.0\\.1:[0-9]+ --cert "_s
                + literalPattern(stateFolder() + u"/cert.pem"_s) + u"( |$)"_s });
    if (pkill.waitForStarted(-1) && !pkill.waitForFinished(kPkillWaitMs))
        pkill.kill();
    // Collects a pkill that was just killed, so the object is not destroyed while its process
    // runs. It returns at once when pkill has ended or never started.
    pkill.waitForFinished(kKilledWaitMs);
}

void FileProviderRuzoda::logRuzoda(const QString &message)
{
    QString flat = message;
    // Keeps one message on one line; "\r\n" becomes two spaces.
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    const QString line = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"  [FileProviderRuzoda] "_s
        + flat + u'\n';
    // Appended only to a log the volume or the domain has made; never created here.
    const UniqueFd fd(::open(QFile::encodeName(CloudMountManager::logFilePath()).constData(),
        O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    // With no log file yet, or a symbolic link in its place, the open fails and the message goes
    // to the system log alone.
    if (fd.valid())
        (void)AtomicFile::writeAll(fd.get(), line.toUtf8());
    SystemLog::write(u"Velmora: FileProviderRuzoda "_s + flat);
}
