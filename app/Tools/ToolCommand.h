#pragma once

#include <functional>
#include <vector>

#include <QByteArrayList>
#include <QStringList>

// One velmora-tool subcommand: its name, a usage line and what runs it. The
// arguments exclude the program and subcommand names; the result is the exit status.
struct ToolCommand {
    QString name;
    QString usage;
    std::function<int(const QStringList &arguments)> run;
};

// Exit status for a command line that cannot be understood.
constexpr int kUsageExit = 64;
// Exit status of a command that SIGTERM stopped, as a shell reports it.
constexpr int kTerminatedExit = 143;

// Standard output and error carry raw bytes, so file names print as the file system spells them.
void printOut(const QByteArray &bytes);
void printError(const QString &text);

// The subcommand's arguments as the command line gave them, byte for byte: a path whose bytes
// the file-name encoding cannot represent reaches `arguments` changed, so a command that
// acts on paths checks these first.
const QByteArrayList &rawToolArguments();
// Whether a path given on the command line survives the file-name encoding unchanged.
bool isRepresentablePath(const QByteArray &raw);
