#include "Relocation/RsyncCopyRun.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "Platform/ProcessSignal.h"

using namespace Qt::StringLiterals;
using Source = MoverLogLine::Source;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr unsigned long kGatherMs = 15;
constexpr int kDeathCheckMs = 500;

// True while `pid` is our child and not yet reaped, running or ended (`info.si_pid` is 0 while
// it runs); the child stays waitable for QProcess.
bool peekChild(qint64 pid, siginfo_t &info)
{
    info = {};
    return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

} // namespace

void takeRsyncOutput(RsyncOutputBatch &batch, const QByteArray &data, bool errorStream, int &lastPercent)
{
    if (data.isEmpty() || !QByteArrayView(data).isValidUtf8())
        return;
    const QString text = QString::fromUtf8(data);
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end > from) {
            QString line = text.mid(from, end - from);
            if (errorStream) {
                if (line.contains(u"No space left on device"_s))
                    batch.noSpace = true;
                batch.lines.emplace_back(Source::RsyncError, std::move(line));
            } else {
                if (const std::optional<RsyncProgressInfo> progress = RsyncProgress::parse(line)) {
                    // The journal is written once at each whole step of 5 %.
                    const int percent = static_cast<int>(progress->fraction * 100);
                    if (percent % 5 == 0 && percent != lastPercent)
                        batch.journalStep = true;
                    lastPercent = percent;
                    batch.progress = *progress;
                } else if (RsyncProgress::isFileLine(line)) {
                    batch.currentFile = line;
                }
                batch.lines.emplace_back(Source::Rsync, std::move(line));
            }
        }
        from = end + 1;
    }
}

// Owns the QProcess on the run's thread; everything it does runs there.
class RsyncCopyRun::Reader final : public QObject
{
public:
    Reader(RsyncCopyRun *owner, QString program, QStringList arguments, int startPercent)
        : m_owner(owner)
        , m_program(std::move(program))
        , m_arguments(std::move(arguments))
        , m_lastPercent(startPercent)
    {
    }

    void start(bool *started, QString *error, qint64 *pid)
    {
        m_process = new QProcess(this);
        m_process->setProgram(m_program);
        m_process->setArguments(m_arguments);
        // The parsed output forms are rsync's untranslated ones.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C"_s);
        m_process->setProcessEnvironment(environment);
        // A copy must not outlive the application: a killed mover leaves no rsync writing.
        // The signal follows the thread that starts rsync, which lives until rsync has ended.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Made here, so it belongs to this thread.
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { flush(); });
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
            take(m_process->readAllStandardOutput(), false);
        });
        connect(m_process, &QProcess::readyReadStandardError, this, [this] {
            take(m_process->readAllStandardError(), true);
        });
        connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            // A signal death counts as a failed status of its own.
            ended(status == QProcess::NormalExit ? exitCode : 128 + SIGTERM);
        });
        m_process->start();
        *started = m_process->waitForStarted(-1);
        if (!*started) {
            *error = m_process->errorString();
            m_process->disconnect(this);
            return;
        }
        *pid = m_process->processId();
        // QProcess has been seen to miss its child's end under load, leaving the copy "running"
        // with rsync a zombie: a check that leaves the child waitable nudges it.
        m_deathCheck = new QTimer(this);
        m_deathCheck->setInterval(kDeathCheckMs);
        connect(m_deathCheck, &QTimer::timeout, this, [this] { checkForMissedEnd(); });
        m_deathCheck->start();
    }

    void terminate()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->terminate();
    }

    void kill()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->kill();
    }

private:
    void checkForMissedEnd()
    {
        const qint64 pid = m_process->processId();
        if (m_ended || pid <= 0)
            return;
        siginfo_t info;
        if (!peekChild(pid, info) || info.si_pid != pid)
            return;
        // Reads what is left and reaps through QProcess's own descriptor, which emits finished.
        m_process->waitForFinished(1000);
        if (!m_ended) {
            m_process->disconnect(this);
            ended(info.si_code == CLD_EXITED ? info.si_status : 128 + SIGTERM);
        }
    }

    void take(const QByteArray &data, bool errorStream)
    {
        takeRsyncOutput(m_batch, data, errorStream, m_lastPercent);
        // rsync writes a line at a time: a short pause lets its output gather in the pipe (far
        // below what fills it), so this thread wakes a few dozen times a second, not per line.
        if (!data.isEmpty())
            QThread::msleep(kGatherMs);
        if (m_batch.lines.empty())
            return;
        const auto since = Clock::now() - m_lastFlush;
        if (since >= kBatchInterval)
            flush();
        else if (!m_timer->isActive())
            m_timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kBatchInterval - since));
    }

    void flush()
    {
        m_timer->stop();
        m_lastFlush = Clock::now();
        if (m_batch.lines.empty())
            return;
        RsyncOutputBatch batch = std::exchange(m_batch, {});
        RsyncCopyRun *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, batch = std::move(batch)] { Q_EMIT owner->batchReady(batch); }, Qt::QueuedConnection);
    }

    // The last output first, then the exit: the owner sees them in that order.
    void ended(int status)
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_deathCheck)
            m_deathCheck->stop();
        take(m_process->readAllStandardOutput(), false);
        take(m_process->readAllStandardError(), true);
        flush();
        RsyncCopyRun *owner = m_owner;
        {
            std::lock_guard lock(owner->m_mutex);
            owner->m_running = false;
        }
        owner->m_ended.notify_all();
        QMetaObject::invokeMethod(
            owner, [owner, status] { Q_EMIT owner->finished(status); }, Qt::QueuedConnection);
    }

    RsyncCopyRun *m_owner;
    QString m_program;
    QStringList m_arguments;
    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_deathCheck = nullptr;
    bool m_ended = false;
    RsyncOutputBatch m_batch;
    Clock::time_point m_lastFlush {};
    int m_lastPercent;
};

RsyncCopyRun::RsyncCopyRun(QString program, QStringList arguments, int startPercent, QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(u"rsync copy"_s);
    m_reader = new Reader(this, std::move(program), std::move(arguments), startPercent);
    m_reader->moveToThread(&m_thread);
    // The reader and its process go with the thread's end, on that thread.
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread.start();
}

RsyncCopyRun::~RsyncCopyRun()
{
    if (isRunning()) {
        kill();
        // Straight to rsync as well: at exit the run's thread may no longer hear of its end.
        // Only while it is still our unreaped child, so its pid can't name another process.
        // The run's thread may reap it meanwhile: the check and the signal are one step.
        ProcessSignal::toOwnChild(static_cast<pid_t>(processId()), SIGKILL);
        // Bounded: a copy whose end went unheard must not hang its owner's destruction. Once
        // the application is gone no thread hears of a child's end any more: no wait at all.
        if (QCoreApplication::instance())
            waitForFinished(5000);
    }
    m_thread.quit();
    m_thread.wait();
}

bool RsyncCopyRun::start(QString *error)
{
    bool started = false;
    qint64 pid = 0;
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    QMetaObject::invokeMethod(
        m_reader, [&] { m_reader->start(&started, error, &pid); }, Qt::BlockingQueuedConnection);
    std::lock_guard lock(m_mutex);
    if (!started)
        m_running = false;
    m_pid = pid;
    return started;
}

qint64 RsyncCopyRun::processId() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

bool RsyncCopyRun::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void RsyncCopyRun::terminate()
{
    QMetaObject::invokeMethod(m_reader, [reader = m_reader] { reader->terminate(); }, Qt::QueuedConnection);
}

void RsyncCopyRun::kill()
{
    QMetaObject::invokeMethod(m_reader, [reader = m_reader] { reader->kill(); }, Qt::QueuedConnection);
}

bool RsyncCopyRun::waitForFinished(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    if (milliseconds < 0) {
        m_ended.wait(lock, [this] { return !m_running; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_running; });
}
