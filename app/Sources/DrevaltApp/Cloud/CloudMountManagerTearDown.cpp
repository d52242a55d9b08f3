// Taking the volume down: gently while the application runs, completely at quit.
#include "Cloud/CloudMountManager.h"

#include <csignal>
#include <unistd.h>

#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/ProcessSignal.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kPkillSeconds = 5;

QThreadPool &unmountPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

QFuture<bool> CloudMountManager::tearDown(bool keepEnabled)
{
    m_tearingDown = true;
    const auto finish = [this, keepEnabled] {
        stopHealthTimer();
        stopServe();
        clearState();
        setMountPointValue(std::nullopt);
        m_entryStatus.clear();
        Q_EMIT entryStatusChanged();
        if (!keepEnabled)
            setStatus(Status::off());
        m_tearingDown = false;
        return true;
    };
    if (!m_mountPoint)
        return QtFuture::makeReadyFuture(finish());
    const QString point = *m_mountPoint;
    log(u"tearDown: unmounting "_s + point);
    return thenWhileAliveResult(QtConcurrent::run(&unmountPool(), [this, point] { return unmount(point); }),
        this,
        [this, keepEnabled, finish](bool unmounted) {
            if (!unmounted) {
                log(u"tearDown: volume still busy — keeping the live mount (won't kill serve)"_s);
                if (!keepEnabled)
                    setStatus(Status::mounted());
                m_tearingDown = false;
                return false;
            }
            return finish();
        });
}

void CloudMountManager::stopServe()
{
    if (m_serve) {
        QProcess *process = m_serve;
        m_serve = nullptr;
        process->disconnect(this);
        // Through the process object, which knows when its pid is gone: a pid of 0 read
        // while it ends would signal this program's whole process group.
        if (process->state() != QProcess::NotRunning)
            process->terminate();
        // Reaped when it ends; never waited for here.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    } else if (m_servePID) {
        // An adopted server has no process object: its pid may belong to another program by
        // now (pids are reused soon on a busy machine), so only our server is signalled.
        const qint32 pid = *m_servePID;
        ProcessSignal::ifStillTheOne(
            pid, SIGTERM, [this, pid] { return m_backend.isServerProcess(pid, m_combineRemote); });
    }
    m_servePID.reset();
}

void CloudMountManager::shutdownNow()
{
    // Nothing waiting may bring the volume back once it is down.
    dropWaitingOperations();
    stopHealthTimer();
    if (m_serve)
        m_serve->disconnect(this);
    QStringList points = systemMountPoints(m_volumeName, mountsRoot());
    if (m_mountPoint && !points.contains(*m_mountPoint))
        points.append(*m_mountPoint);
    int unmounted = 0;
    for (const QString &point : points) {
        bool done = unmount(point);
        // Quitting: a busy mount is detached now and goes once its last user lets go.
        if (!done && m_backend.system() == CloudVolumeBackend::System::Linux) {
            (void)runCapturingStdout(PlatformTools::path(Tool::Fusermount3), { u"-uz"_s, point }, kPkillSeconds);
            done = !isMountPoint(point);
        }
        if (done)
            ++unmounted;
    }
    QStringList pkill { u"-f"_s, m_backend.serverPattern(m_combineRemote) };
    if (m_backend.system() == CloudVolumeBackend::System::Linux)
        pkill = QStringList { u"-u"_s, QString::number(::getuid()) } + pkill;
    (void)runCapturingStdout(PlatformTools::path(Tool::Pkill), pkill, kPkillSeconds);
    if (m_serve) {
        // pkill has asked it to end; its object goes once it has.
        connect(m_serve, &QProcess::finished, m_serve, &QObject::deleteLater);
        m_serve = nullptr;
    }
    clearState();
    log(u"shutdownNow: full teardown — unmounted "_s + QString::number(unmounted) + u'/' + QString::number(points.size())
        + u" volume(s) + stopped server (Quit means Quit)"_s);
}
