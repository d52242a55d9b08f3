/*
 * Runs one named command of a command-line tool and returns that command's exit code. main picks
 * the kind of Qt application from the raw arguments, sets the bundle path, connects the shared
 * services, then looks the first argument up in the table that allCommands gathers from the
 * command groups. The untouched bytes of the later arguments are kept in a file-level list, filled
 * once at the start of main and read through rawToolArguments. Results and messages have separate
 * helpers, so standard output can be piped without usage or error text in it.
 */
#include <cstdio>

#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "AppCommands.h"
#include "AppRelocationCommands.h"
#include "AssistantCommands.h"
#include "AutoSyncCommands.h"
#include "BridgeCommands.h"
#include "CareCommands.h"
#include "ChartsCommands.h"
#include "CleanupRulesCommands.h"
#include "CloudCommands.h"
#include "CollabCommands.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "DiagnosticsCommands.h"
#include "Drives/DriveTransferModel.h"
#include "DriveTransferCommands.h"
#include "DrivesCommands.h"
#include "EngagementCommands.h"
#include "HealthCommands.h"
#include "JunkClipboardCommands.h"
#include "JunkCommands.h"
#include "MoverCommands.h"
#include "NotifyCommands.h"
#include "PreferencesCommands.h"
#include "Platform/PlatformPaths.h"
#include "RelocatedCommands.h"
#include "RelocationCommands.h"
#include "RestorePointCommands.h"
#include "ScanCommands.h"
#include "SetupCommands.h"
#include "Space/FreeSpaceResult.h"
#include "SpaceCommands.h"
#include "SyncCommands.h"
#include "ToolCommand.h"
#include "Transfers/SyncManager.h"
#include "UpdateCommands.h"

using namespace Qt::StringLiterals;

// Writes exactly the given bytes, by length rather than up to a terminator, so embedded zero bytes
// pass through. No newline is added; the caller supplies its own.
void printOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

// Adds the newline itself, so callers pass a line without one. The text goes out as UTF-8 whatever
// the locale is.
void printError(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

namespace
{
// Filled by main before any command runs and not changed afterwards. Entry 0 is argv[2], the first
// argument after the command name.
QByteArrayList g_rawToolArguments;
} // namespace

// The bytes as the shell passed them, for arguments such as file names that may not survive
// decoding to QString. The reference stays valid for the whole run.
const QByteArrayList &rawToolArguments()
{
    return g_rawToolArguments;
}

// True when decoding to QString and encoding again gives back the same bytes. With UTF-8 names, a
// lone byte FF decodes to the replacement character, which encodes as EF BF BD, so the result is
// false: a QString path would then name a different file.
bool isRepresentablePath(const QByteArray &raw)
{
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

namespace
{

// The order here is the order of the usage list, and it also decides between equal names, because
// main runs the first match.
std::vector<ToolCommand> allCommands()
{
    std::vector<ToolCommand> commands;
    // The group's vector is a temporary that the range-for keeps alive until the loop ends, so its
    // elements can be moved out instead of copied. The loops below work the same way.
    for (ToolCommand &command : relocationCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : moverCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : relocatedCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : restorePointCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : scanCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : setupCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : autoSyncCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : careCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : chartsCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : notifyCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : engagementCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : drivesCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : driveTransferCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : healthCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : assistantCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : cloudCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : cleanupRulesCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : diagnosticsCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : junkCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : updateCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : appRelocationCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : bridgeCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : appCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : collabCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : syncCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : preferencesCommands())
        commands.push_back(std::move(command));
    for (ToolCommand &command : spaceCommands())
        commands.push_back(std::move(command));
    return commands;
}

// Goes to standard error, one line for each command in table order.
void printUsage(const std::vector<ToolCommand> &commands)
{
    printError(u"usage: velmora-tool <command> [arguments]"_s);
    for (const ToolCommand &command : commands)
        printError(u"  velmora-tool "_s + command.usage);
}

} // namespace

int main(int argc, char **argv)
{
    // The clipboard and key verbs need the display; every other command runs headless.
    QStringList given;
    // Read from argv directly, because the choice of application class below has to be made before
    // an application object exists to ask. The raw bytes are also copied now, since constructing
    // the application can remove options Qt recognises from argv.
    for (int i = 0; i < argc; ++i) {
        given.append(QString::fromLocal8Bit(argv[i]));
        if (i >= 2)
            g_rawToolArguments.append(QByteArray(argv[i]));
    }
    // Held by the base class so that either kind fits; it lives until main returns, past the
    // command's run.
    std::unique_ptr<QCoreApplication> application;
    if (isJunkClipboardCommand(given) || isBridgeClipboardCommand(given)) {
        // Must be set before QGuiApplication is constructed, which is when the platform plugin is
        // loaded. A value already in the environment wins; unset and empty both give xcb.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    // Outside a bundle, the build's bundle holds the stand-ins and the resources: the one
    // named by VELMORA_BUNDLE_DIR, else the one the build lays out beside bin/.
    QString bundle = qEnvironmentVariable("VELMORA_BUNDLE_DIR");
    // The fallback applies only when no bundle was named and the default contents folder is
    // missing. For a program in /build/bin it tries /build/bin/../Velmora.app, and takes it only
    // if that has a Contents folder. applicationDirPath needs the application object made above.
    if (bundle.isEmpty() && !QFileInfo(PlatformPaths::contentsPath()).isDir()) {
        const QString beside = QCoreApplication::applicationDirPath() + u"/../Velmora.app"_s;
        if (QFileInfo(beside + u"/Contents"_s).isDir())
            bundle = beside;
    }
    // Still empty here means the default path stays in force. This comes before the services and
    // commands below, so they start with the bundle path already chosen.
    if (!bundle.isEmpty())
        PlatformPaths::setBundlePath(bundle);
    // As in the application: accepted manifests' targets reach the opt-in diagnostic capture,
    // a drive transfer holds new folder moves while it runs, and the service health reads the
    // shared free-space result and transfers.
    LocalDebugLogger::followManifests();
    DriveTransferModel::holdFolderMovesWhileLive();
    FreeSpaceResult::reportToServiceHealth();
    SyncManager::reportToServiceHealth();
    const QStringList arguments = app.arguments();
    const std::vector<ToolCommand> commands = allCommands();
    // The first entry is the program name, so fewer than two means no command was given.
    if (arguments.size() < 2) {
        printUsage(commands);
        return kUsageExit;
    }
    // Names must match exactly. For "velmora-tool X a b", X is compared and run receives only a
    // and b; its result becomes the exit code.
    for (const ToolCommand &command : commands) {
        if (command.name == arguments.at(1))
            return command.run(arguments.mid(2));
    }
    // Reached only when no name matched; it ends with the same exit code as a missing command.
    printError(u"velmora-tool: unknown command "_s + arguments.at(1));
    printUsage(commands);
    return kUsageExit;
}
