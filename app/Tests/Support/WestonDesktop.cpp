/*
 * Forks a headless weston into a private runtime folder and waits until both its Wayland socket
 * and its X display are ready. The constructor doesn't throw when this fails but leaves the reason
 * in m_failure, so callers check failure() first. setRunning() publishes one desktop for the whole
 * program through two file-level variables, which running() and whyNotRunning() read.
 */
#include "WestonDesktop.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

using namespace Qt::StringLiterals;

namespace
{

constexpr const char *kWeston = "/usr/bin/weston";
const QString kSocket = u"wayland-test"_s;
constexpr int kStartTimeoutMs = 20000;
constexpr int kShotTimeoutMs = 20000;
// Borrowed, not owned: it must be cleared through setRunning(nullptr) before the desktop is
// destroyed.
const WestonDesktop *g_running = nullptr;
QString g_whyNotRunning;

} // namespace

WestonDesktop::WestonDesktop()
{
    // The early returns leave m_pid at -1, which tells the destructor that there is nothing to
    // stop.
    if (::access(kWeston, X_OK) != 0) {
        m_failure = u"weston is not installed"_s;
        return;
    }
    if (!m_runtime.isValid()) {
        m_failure = u"no runtime folder"_s;
        return;
    }
    // Wayland clients refuse a runtime folder others may read.
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    // These byte arrays are made before the fork, so the child finds its strings ready.
    const QByteArray runtime = QFile::encodeName(m_runtime.path());
    const QByteArray log = QFile::encodeName(m_runtime.filePath(u"weston.log"_s));
    const QByteArray socketArgument = "--socket=" + kSocket.toUtf8();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DISPLAY");
        const int devNull = ::open("/dev/null", O_RDWR);
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // The width and height repeat kWidth and kHeight, so change them together. If execv()
        // fails, _exit() ends the child with 127 without running the test program's exit handlers,
        // and the wait loop below notices its end.
        const char *argv[] = { kWeston,
            "--backend=headless-backend.so",
            "--use-pixman",
            "--xwayland",
            "--debug",
            "--width=1280",
            "--height=800",
            "--idle-time=0",
            socketArgument.constData(),
            nullptr };
        ::execv(kWeston, const_cast<char *const *>(argv));
        ::_exit(127);
    }
    if (m_pid < 0) {
        m_failure = u"weston did not start"_s;
        return;
    }
    // Up once its socket is there and it has said which X display XWayland serves.
    static const QRegularExpression listening(u"xserver listening on display (:\\d+)"_s);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile file(m_runtime.filePath(u"weston.log"_s));
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
            // Both signs are needed, as the socket alone doesn't tell the X display. A log line
            // ending in "display :1" gives ":1", ready for use as DISPLAY.
            if (match.hasMatch() && QFile::exists(m_runtime.filePath(kSocket))) {
                m_x11Display = match.captured(1);
                return;
            }
        }
        // WNOHANG gives 0 while weston lives. Once it has ended and been reaped, the pid is
        // forgotten so that the destructor can't signal an unrelated process that got the same
        // number.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        QThread::msleep(20);
    }
    // Reached on a timeout or an early exit. After a timeout m_pid is still set, so the destructor
    // stops the process. Only the last 2000 bytes of the log go into the message.
    QFile file(m_runtime.filePath(u"weston.log"_s));
    file.open(QIODevice::ReadOnly);
    m_failure = u"weston never came up: "_s + QString::fromUtf8(file.readAll().right(2000));
}

WestonDesktop::~WestonDesktop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // Polls every 10 ms for about three seconds. A successful waitpid() also reaps the child;
    // otherwise it is killed and waited for without limit.
    for (int waited = 0; waited < 3000; waited += 10) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        ::usleep(10 * 1000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

QString WestonDesktop::failure() const
{
    return m_failure;
}

QString WestonDesktop::waylandDisplay() const
{
    // A fixed name can't clash with another compositor's socket, because the runtime folder
    // belongs to this object alone.
    return kSocket;
}

QString WestonDesktop::x11Display() const
{
    return m_x11Display;
}

QString WestonDesktop::runtimeDir() const
{
    return m_runtime.path();
}

QImage WestonDesktop::screenshot() const
{
    if (!m_failure.isEmpty())
        return {};
    // The screenshooter writes wayland-screenshot-<time>.png into its working folder.
    QTemporaryDir folder;
    QProcess shooter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the screenshooter gets these values, so a picture can be taken whatever display the
    // test program itself uses.
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.insert(u"WAYLAND_DISPLAY"_s, kSocket);
    shooter.setProcessEnvironment(env);
    shooter.setWorkingDirectory(folder.path());
    shooter.start(u"/usr/bin/weston-screenshooter"_s, {});
    if (!shooter.waitForFinished(kShotTimeoutMs) || shooter.exitCode() != 0)
        return {};
    // The folder is new, so a PNG in it is this shot. QImage loads the file before the folder is
    // removed on return.
    const QStringList shots = QDir(folder.path()).entryList({ u"*.png"_s }, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.constFirst()));
}

void WestonDesktop::setRunning(const WestonDesktop *desktop, const QString &why)
{
    g_running = desktop;
    // A reason is kept only when there is no desktop, so an old one can't outlive a later success.
    g_whyNotRunning = desktop ? QString() : why;
}

const WestonDesktop *WestonDesktop::running()
{
    return g_running;
}

QString WestonDesktop::whyNotRunning()
{
    return g_whyNotRunning;
}
