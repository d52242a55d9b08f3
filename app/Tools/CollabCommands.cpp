#include "CollabCommands.h"

#include <QFile>

#include "CollabSync/SyncAuditResult.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kUsage = "collab audit <path> [--exclude <pattern>]..."_L1;

int usage(const QString &reason)
{
    printError(u"collab: "_s + reason + u" (usage: velmora-tool "_s + kUsage + u')');
    return kUsageExit;
}

// One field a line; exit 1 when the folder is refused.
int audit(const QStringList &arguments)
{
    std::optional<QString> path;
    QStringList excludes;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--exclude"_s) {
            if (i + 1 >= arguments.size())
                return usage(u"--exclude needs a pattern"_s);
            excludes << arguments.at(++i);
        } else if (!path) {
            path = argument;
        } else {
            return usage(u"audit takes one path"_s);
        }
    }
    if (!path)
        return usage(u"audit needs a path"_s);
    QFuture<SyncAuditResult> future = SyncAuditResult::audit(*path, excludes);
    future.waitForFinished();
    const SyncAuditResult result = future.result();
    QByteArray out;
    out += "path: " + QFile::encodeName(result.path) + '\n';
    out += "sizeBytes: " + QByteArray::number(result.sizeBytes) + '\n';
    out += "fileCount: " + QByteArray::number(result.fileCount) + '\n';
    out += "skippedCount: " + QByteArray::number(result.skippedCount) + '\n';
    out += QByteArray("isLarge: ") + (result.isLarge ? "true" : "false") + '\n';
    if (result.blockReason)
        out += "blockReason: " + result.blockReason->toUtf8() + '\n';
    printOut(out);
    return result.blockReason ? 1 : 0;
}

int collab(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage(u"a subcommand is needed"_s);
    if (arguments.first() == u"audit"_s)
        return audit(arguments.mid(1));
    return usage(u"unknown subcommand "_s + arguments.first());
}

} // namespace

std::vector<ToolCommand> collabCommands()
{
    std::vector<ToolCommand> commands;
    commands.push_back({ u"collab"_s, QString(kUsage), collab });
    return commands;
}
