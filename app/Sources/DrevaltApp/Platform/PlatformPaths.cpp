#include "Platform/PlatformPaths.h"

#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Platform/TestHooks.h"

using namespace Qt::StringLiterals;

namespace {

std::mutex s_mutex;
QString s_override;

QString executableDirectory()
{
    return QFileInfo(QFile::symLinkTarget(u"/proc/self/exe"_s)).absolutePath();
}

} // namespace

namespace PlatformPaths {

QString bundlePath()
{
    {
        std::lock_guard lock(s_mutex);
        if (!s_override.isEmpty())
            return s_override;
    }
    return QDir::cleanPath(executableDirectory() + u"/../.."_s);
}

QString contentsPath()
{
    return bundlePath() + u"/Contents"_s;
}

QString macOSPath()
{
    return contentsPath() + u"/MacOS"_s;
}

QString resourcesPath()
{
    return contentsPath() + u"/Resources"_s;
}

QString pluginsPath()
{
    return contentsPath() + u"/PlugIns"_s;
}

QString toolsPath()
{
    return resourcesPath() + u"/tools"_s;
}

QString binPath()
{
    return resourcesPath() + u"/bin"_s;
}

QString scriptsPath()
{
    return resourcesPath() + u"/Scripts"_s;
}

QString infoPlistPath()
{
    return contentsPath() + u"/Info.plist"_s;
}

QString temporaryFolder()
{
#ifdef Q_OS_MACOS
    return QDir::tempPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/velmora/tmp"_s;
#endif
}

QString applicationsRoot()
{
    return TestHooks::applicationsRoot().value_or(u"/Applications"_s);
}

void setBundlePath(const QString &path)
{
    std::lock_guard lock(s_mutex);
    s_override = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace PlatformPaths
