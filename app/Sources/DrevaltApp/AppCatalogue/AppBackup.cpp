#include "AppCatalogue/AppBackup.h"

#include <QDir>
#include <QFileInfo>

#include "AppCatalogue/EngineFiles.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace AppBackup
{

std::optional<QString> backupURL(const QString &nvmePath, const QUuid &manifestID)
{
    const QString root = QFileInfo(QFileInfo(nvmePath).path()).path();
    if (!isInPerMacFolder(root) && !root.contains(u"/VELM-"_s))
        return std::nullopt;
    return root + u"/AppBackups/"_s + uuidText(manifestID) + u".zip"_s;
}

std::optional<QString> backup(const QString &nvmePath, const QUuid &manifestID)
{
    if (!EngineFiles::exists(nvmePath))
        return std::nullopt;
    const std::optional<QString> archive = backupURL(nvmePath, manifestID);
    if (!archive)
        return std::nullopt;
    EngineFiles::createFolders(QFileInfo(*archive).path());
    if (EngineFiles::exists(*archive) || EngineFiles::isSymlink(*archive))
        EngineFiles::removeItem(*archive);
    const bool made = runTool(PlatformTools::path(Tool::Ditto),
        { u"-c"_s, u"-k"_s, u"--sequesterRsrc"_s, u"--keepParent"_s, nvmePath, *archive });
    if (made && QFileInfo(*archive).isFile())
        return archive;
    if (EngineFiles::exists(*archive) || EngineFiles::isSymlink(*archive))
        EngineFiles::removeItem(*archive);
    return std::nullopt;
}

bool restore(const QString &zipPath, const QString &nvmePath)
{
    if (!EngineFiles::exists(zipPath))
        return false;
    const QString target = QFileInfo(nvmePath).path();
    if (!EngineFiles::isDirectory(target))
        return false;
    // The copy is deleted before unpacking: never outside the places the application manages.
    if (!isInPerMacFolder(nvmePath))
        return false;
    if (EngineFiles::exists(nvmePath) || EngineFiles::isSymlink(nvmePath))
        EngineFiles::removeItem(nvmePath);
    runTool(PlatformTools::path(Tool::Ditto), { u"-x"_s, u"-k"_s, zipPath, target });
    if (EngineFiles::isSymlink(nvmePath) || !EngineFiles::isDirectory(nvmePath))
        return false;
    const QStringList entries =
        QDir(nvmePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry != u".DS_Store"_s)
            return true;
    }
    return false;
}

void removeItem(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return;
    // The path comes from a manifest file: it may name only an archive the application manages.
    if (!isInPerMacFolder(*path) || EngineFiles::isDirectory(*path))
        return;
    EngineFiles::removeItem(*path);
}

bool runTool(const QString &program, const QStringList &arguments)
{
    ProcessEngine::Request request;
    request.launchPath = program;
    request.args = arguments;
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(std::move(request));
    return finished.launched && !finished.timedOut && finished.status == 0;
}

} // namespace AppBackup
