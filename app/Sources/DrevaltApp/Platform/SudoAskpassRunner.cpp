/*
 * Runs one shell line through sudo and reports its output, its exit status and whether the prompt
 * was cancelled. The prompt learns the mark's path from the environment handed to sudo, and the
 * mark is looked for once the command has ended.
 */
#include "Platform/SudoAskpassRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

SudoAskpassRunner::SudoAskpassRunner(const QString &sudoPath, const QString &askpassPath)
    : m_sudoPath(sudoPath)
    , m_askpassPath(askpassPath)
{
}

PrivilegedRun SudoAskpassRunner::run(const QString &shellLine)
{
    // A private folder for the prompt's cancel mark, fresh for every command.
    QTemporaryDir markFolder;
    const QString cancelledMark = markFolder.filePath(u"cancelled"_s);

    ProcessEngine::Request request;
    request.launchPath = m_sudoPath;
    request.args = { u"-A"_s, u"--"_s, PlatformTools::path(Tool::Sh), u"-c"_s, shellLine };
    request.env = { { u"SUDO_ASKPASS"_s, m_askpassPath }, { QString::fromLatin1(kCancelledVariable), cancelledMark } };
    request.mergeStderr = false;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    PrivilegedRun run;
    run.output = finished.output;
    run.exitStatus = finished.launched ? finished.status : -1;
    // Checked before `markFolder` goes out of scope, since that deletes the folder and the mark
    // with it.
    run.promptDismissed = markFolder.isValid() && QFile::exists(cancelledMark);
    return run;
}
