#include "SetupCommands.h"

#include <QCoreApplication>

#include "RelocationCommands.h"
#include "Service/Installer.h"
#include "Setup/DriveScan.h"

using namespace Qt::StringLiterals;

namespace
{

QByteArray escaped(const QString &text)
{
    return escapeControlBytes(text.toUtf8());
}

// One line per drive the wizard's page shows, in its order: name, path and the card's detail
// line, tab-separated, control bytes escaped.
int listDrives(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool setup drives"_s);
        return kUsageExit;
    }
    const std::optional<QList<Drive>> drives = DriveScan::scan();
    if (!drives) {
        printError(u"No volume folder could be listed."_s);
        return 1;
    }
    for (const Drive &drive : DriveScan::visibleDrives(*drives))
        printOut(escaped(drive.name) + '\t' + escaped(drive.path) + '\t' + DriveScan::detailLine(drive).toUtf8() + '\n');
    return 0;
}

int prepare(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.constFirst().isEmpty()) {
        printError(u"usage: velmora-tool setup prepare <path>"_s);
        return kUsageExit;
    }
    Installer installer;
    std::optional<Installer::DrivePreparation> result;
    installer.prepareDrive(arguments.constFirst(), [&](const Installer::DrivePreparation &prepared) { result = prepared; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QByteArray message = result->output.toUtf8();
    if (!message.endsWith('\n'))
        message += '\n';
    printOut(message);
    return result->succeeded ? 0 : 1;
}

} // namespace

std::vector<ToolCommand> setupCommands()
{
    return { { u"setup"_s,
        u"setup drives | setup prepare <path>"_s,
        [](const QStringList &arguments) {
            if (arguments.isEmpty()) {
                printError(u"usage: velmora-tool setup drives | setup prepare <path>"_s);
                return kUsageExit;
            }
            if (arguments.constFirst() == u"drives"_s)
                return listDrives(arguments.mid(1));
            if (arguments.constFirst() == u"prepare"_s)
                return prepare(arguments.mid(1));
            printError(u"velmora-tool setup: unknown subcommand "_s + arguments.constFirst());
            return kUsageExit;
        } } };
}
