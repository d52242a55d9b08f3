/*
 * Turns termination signals into a Qt signal and decides which process is the user's running
 * instance. A signal travels from onSignal() through a socket pair to readSignal(), which runs
 * from the event loop. For the instance claim a file lock decides and a local socket carries the
 * word: the lock holder listens, while a later launch sends its word and waits for the
 * acknowledgement. The lock has to be held before the socket path is touched, because listen()
 * removes whatever socket it finds there.
 */
#include "Platform/AppLifecycle.h"

#include "Platform/PlatformPaths.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace {

// A signal handler receives no object pointer, so the pair lives at file scope. The handler writes
// to end 1 and the notifier watches end 0; -1 means not open.
int s_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A word is a few letters; a longer line is not one of ours.
constexpr qint64 kMaxMessage = 64;
constexpr int kMessageTimeoutMs = 2000;
constexpr int kSendTimeoutMs = 3000;
constexpr int kLockPollMs = 50;
const QByteArray kAcknowledge = "ok\n";

// The folder exists, is a real folder of this user and no one else may enter it.
bool privateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // A folder that already exists is not accepted as it is; the checks below decide.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {
    };
    // lstat() reports a link as a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // 077 selects the group and other bits: mode 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and needs no change.
    return (info.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// The user id of the process at the other end of a local socket, or -1.
long peerUid(qintptr descriptor)
{
    struct ucred credentials {
    };
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe: one byte into the pipe, read on the main thread.
    [[maybe_unused]] ssize_t n = ::write(s_pipe[1], &byte, 1);
}

} // namespace

AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent)
{
    // Both ends are non-blocking: the handler's write cannot stall the interrupted thread on a
    // full buffer, and the read loop in readSignal() ends once the buffer is empty. If the pair
    // cannot be made, no handler is installed and the signals keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AppLifecycle::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

AppLifecycle::~AppLifecycle()
{
    // m_server is set only in listen(), under the lock, so a launch that merely forwarded its word
    // leaves the running instance's socket alone. The socket goes before the lock is given up; in
    // the other order a successor could already be listening there and lose its new socket.
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    // The default actions come back before the pair is closed, so the handler no longer runs when
    // its descriptor goes away.
    for (int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void AppLifecycle::readSignal()
{
    unsigned char byte = 0;
    // One activation can stand for several signals, so the loop reads until nothing is left and
    // emits once per byte.
    while (::read(s_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

QString AppLifecycle::runtimeFolder()
{
    return PlatformPaths::runtimeFolder();
}

QString AppLifecycle::socketPath()
{
    return runtimeFolder() + u"/velmora.sock"_s;
}

AppLifecycle::InstanceClaim AppLifecycle::claimSingleInstance(
    bool newInstance, const QString &word, const QStringList &acceptedWords)
{
    m_acceptedWords = acceptedWords;
    if (!privateFolder(runtimeFolder())) {
        // Without a private folder nothing can be trusted there: run alone, unreachable.
        SystemLog::write(u"Velmora: single instance unavailable: "_s + runtimeFolder() + u" is not a private folder"_s);
        return InstanceClaim::Primary;
    }
    const QByteArray lockPath = QFile::encodeName(runtimeFolder() + u"/velmora.lock"_s);
    // The lock belongs to the open descriptor, not to the file's existence, so a leftover file
    // does no harm. O_CLOEXEC keeps started programs from inheriting the descriptor and holding
    // the lock after this process ends.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        SystemLog::write(u"Velmora: single instance unavailable: cannot open the lock"_s);
        return InstanceClaim::Primary;
    }
    if (tryLock()) {
        listen();
        return InstanceClaim::Primary;
    }
    // With newInstance set nothing is sent. A failed send does not end the claim either; it falls
    // through to the wait.
    if (!newInstance && send(word))
        return InstanceClaim::Forwarded;
    // A new instance, or one whose running instance no longer answers (it is quitting).
    if (waitForLock(static_cast<int>(TestHooks::scaled(std::chrono::milliseconds(kNewInstanceWaitMs)).count()))) {
        listen();
        return InstanceClaim::Primary;
    }
    SystemLog::write(u"Velmora: another instance still runs after 10 s; not starting a second one"_s);
    return InstanceClaim::Refused;
}

bool AppLifecycle::tryLock()
{
    return ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
}

bool AppLifecycle::waitForLock(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The lock is tried before the clock is read, so a timeout of 0 still makes one attempt. This
    // blocks the calling thread; 10000 ms in steps of 50 ms is about 200 attempts.
    while (!tryLock()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kLockPollMs);
    }
    return true;
}

void AppLifecycle::listen()
{
    // Holding the lock, any socket left there belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // A failure here leaves the process primary, since it still holds the lock, but later launches
    // cannot reach it.
    if (!m_server->listen(socketPath())) {
        SystemLog::write(u"Velmora: cannot listen for other launches: "_s + m_server->errorString());
        return;
    }
    ::chmod(QFile::encodeName(socketPath()).constData(), 0600);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
}

void AppLifecycle::accept(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const long uid = peerUid(socket->socketDescriptor());
    if (uid != static_cast<long>(::geteuid())) {
        SystemLog::write(u"Velmora: refused a launch message from user %1"_s.arg(uid));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The socket is the timer's context object, so deleting it after a normal exchange also
    // cancels this timeout.
    QTimer::singleShot(kMessageTimeoutMs, socket, [socket] {
        SystemLog::write(u"Velmora: refused a launch message that did not arrive in time"_s);
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A line may arrive in pieces. Up to 64 bytes without a newline are left in the buffer for
        // the next readyRead; more than that is refused without waiting for the end.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxMessage) {
                SystemLog::write(u"Velmora: refused an oversized launch message"_s);
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        // The extra byte leaves room for the newline: a 64-letter word is read whole and trims to
        // 64, while a longer word is cut at 65 bytes and fails the size check.
        const QByteArray line = socket->readLine(kMaxMessage + 1).trimmed();
        const QString word = QString::fromUtf8(line);
        if (line.size() > kMaxMessage || !m_acceptedWords.contains(word)) {
            SystemLog::write(u"Velmora: refused an unknown launch message (%1 bytes)"_s.arg(line.size()));
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The acknowledgement goes out before the signal is emitted, so the launching process does
        // not wait for whatever the receivers do with the word.
        socket->write(kAcknowledge);
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT instanceMessage(word);
    });
}

bool AppLifecycle::send(const QString &word)
{
    // The waitFor calls block and need no running event loop. Each has its own limit of 3000 ms,
    // so the whole exchange can take longer than that.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kSendTimeoutMs))
        return false;
    socket.write(word.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kSendTimeoutMs))
        return false;
    QByteArray reply;
    // The reply may also come in pieces, such as "o" and then "k\n". A peer that closes without
    // answering leaves it incomplete, which counts as not delivered.
    while (!reply.contains('\n') && socket.waitForReadyRead(kSendTimeoutMs))
        reply += socket.readAll();
    return reply == kAcknowledge;
}
