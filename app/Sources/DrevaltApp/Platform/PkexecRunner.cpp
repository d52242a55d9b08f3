/*
 * Runs a shell line with administrator rights by starting pkexec through the shared ProcessEngine
 * and turning its result into a PrivilegedRun. A separate check asks the system bus about polkit
 * without starting it.
 */
#include "Platform/PkexecRunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDismissed = 126;
constexpr auto kPolkitService = "org.freedesktop.PolicyKit1"_L1;

} // namespace

PkexecRunner::PkexecRunner(const QString &pkexecPath)
    : m_pkexecPath(pkexecPath)
{
}

PrivilegedRun PkexecRunner::run(const QString &shellLine)
{
    ProcessEngine::Request request;
    request.launchPath = m_pkexecPath;
    // The line travels as one argument, so the shell alone splits and expands it.
    request.args = { PlatformTools::path(Tool::Sh), u"-c"_s, shellLine };
    request.mergeStderr = false;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    PrivilegedRun run;
    run.output = finished.output;
    // A run that never launched reports -1, which no exit code from 0 to 255 can equal.
    run.exitStatus = finished.launched ? finished.status : -1;
    run.promptDismissed = finished.launched && finished.status == kDismissed;
    return run;
}

bool PkexecRunner::polkitReachable()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(QString(kPolkitService)))
        return true;
    // A service that is not running still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(QString(kPolkitService));
}
