/*
 * Lists drives, prepares one and runs the uninstaller without the wizard windows. The one
 * registered command takes its first argument as the subcommand and passes the rest on with that
 * word removed. Preparing and uninstalling report through a callback, so each starts its work and
 * then turns the event loop until the callback has filled a local optional. The exit status is 0
 * on success, 1 on failure and kUsageExit for arguments that do not fit.
 */
#include "SetupCommands.h"

#include <QCoreApplication>

#include "RelocationCommands.h"
#include "Service/Installer.h"
#include "Setup/DriveScan.h"
#include "Setup/Uninstaller.h"

using namespace Qt::StringLiterals;

namespace
{

// One line per drive the wizard's page shows, in its order: name, path and the card's detail
// line, tab-separated, control bytes escaped.
int listDrives(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        printError(u"usage: velmora-tool setup drives"_s);
        return kUsageExit;
    }
    // An absent result means the listing failed and ends with 1. An empty list is a normal answer:
    // it prints no rows and ends with 0.
    const std::optional<QList<Drive>> drives = DriveScan::scan();
    if (!drives) {
        printError(u"No volume folder could be listed."_s);
        return 1;
    }
    for (const Drive &drive : DriveScan::visibleDrives(*drives))
        printOut(escapedUtf8(drive.name) + '\t' + escapedUtf8(drive.path) + '\t' + DriveScan::detailLine(drive).toUtf8()
            + '\n');
    return 0;
}

int prepare(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments.constFirst().isEmpty()) {
        printError(u"usage: velmora-tool setup prepare <path>"_s);
        return kUsageExit;
    }
    Installer installer;
    // Empty until the callback runs, so the loop below ends for a failed preparation as well as
    // for a successful one. Success is read from the result only afterwards.
    std::optional<Installer::DrivePreparation> result;
    installer.prepareDrive(arguments.constFirst(), [&](const Installer::DrivePreparation &prepared) { result = prepared; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A newline is added only when the text lacks one at its end: "ok" gains one, "ok\n" stays as
    // it is, and empty output prints a blank line.
    QByteArray message = result->output.toUtf8();
    if (!message.endsWith('\n'))
        message += '\n';
    printOut(message);
    return result->succeeded ? 0 : 1;
}

// The uninstall wizard's run with every option on unless turned off; prints its log and exits
// 0 only when it ended without a problem.
int runUninstaller(const QStringList &arguments)
{
    Uninstaller uninstaller;
    // Options may come in any order. The run starts only after all of them are accepted, so a
    // single unknown word ends the command before anything is reverted or removed.
    for (const QString &argument : arguments) {
        if (argument == u"--no-revert"_s)
            uninstaller.revertRelocations = false;
        else if (argument == u"--keep-config"_s)
            uninstaller.removeConfigAndLogs = false;
        else if (argument == u"--keep-app"_s)
            uninstaller.moveAppToTrash = false;
        else {
            printError(u"usage: velmora-tool setup uninstall [--no-revert] [--keep-config] [--keep-app]"_s);
            return kUsageExit;
        }
    }
    std::optional<bool> clean;
    uninstaller.run([&](bool ok) { clean = ok; });
    while (!clean)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (const QString &line : uninstaller.log())
        printOut(escapedUtf8(line) + '\n');
    return *clean ? 0 : 1;
}

} // namespace

std::vector<ToolCommand> setupCommands()
{
    // The usage text is repeated in the error lines of this file, so a new option has to be added
    // in each place.
    return { { u"setup"_s,
        u"setup drives | setup prepare <path> | setup uninstall [--no-revert] [--keep-config] [--keep-app]"_s,
        [](const QStringList &arguments) {
            if (arguments.isEmpty()) {
                printError(u"usage: velmora-tool setup drives | setup prepare <path> | setup uninstall [--no-revert] [--keep-config] [--keep-app]"_s);
                return kUsageExit;
            }
            if (arguments.constFirst() == u"drives"_s)
                return listDrives(arguments.mid(1));
            if (arguments.constFirst() == u"prepare"_s)
                return prepare(arguments.mid(1));
            if (arguments.constFirst() == u"uninstall"_s)
                return runUninstaller(arguments.mid(1));
            printError(u"velmora-tool setup: unknown subcommand "_s + arguments.constFirst());
            return kUsageExit;
        } } };
}
