#include "Support/HomeProcesses.h"

#include <QFile>
#include <QProcess>

#include "Platform/ProcessSignal.h"

namespace HomeProcesses
{

bool isOfHome(qint64 pid, const QString &home)
{
    if (pid <= 0 || home.isEmpty())
        return false;
    // The environment the process started with: a test program's own later changes of HOME are
    // not there, so a neighbouring test program never reads as one of a temporary home.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return false;
    const QByteArray variables = QByteArray(1, '\0') + environ.readAll();
    return variables.contains(QByteArray(1, '\0') + "HOME=" + QFile::encodeName(home) + '\0');
}

bool signal(qint64 pid, int signal, const QString &home)
{
    return pid > 0 && pid_t(pid) == pid
        && ProcessSignal::ifStillTheOne(pid_t(pid), signal, [pid, &home] { return isOfHome(pid, home); });
}

bool signalChild(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return process.state() != QProcess::NotRunning && pid > 0 && ProcessSignal::toOwnChild(pid_t(pid), signal);
}

} // namespace HomeProcesses
