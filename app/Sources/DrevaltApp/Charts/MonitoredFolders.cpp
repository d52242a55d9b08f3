/*
 * Turns a fixed list of Mac-style relative names into the folders this platform has, then measures
 * them one after another by running du and reading the first number it prints. A folder that does
 * not resolve, is not a directory or cannot be measured drops out of the result without an error.
 * The calling thread waits for each du process in turn.
 */
#include "Charts/MonitoredFolders.h"

#include <array>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace MonitoredFolders
{

namespace
{

// The folders below the home, as the history file names them on a Mac.
constexpr std::array<const char16_t *, 8> kMacFolders {
    u"Downloads",
    u"Documents",
    u"Desktop",
    u"Library/Caches",
    u"Library/Containers",
    u"Library/Developer/Xcode/DerivedData",
    u"Movies",
    u"Pictures",
};

// The slash at the end of the prefix keeps sibling names apart: with home /home/ann,
// /home/ann/Videos becomes ~/Videos, while /home/annex/Videos comes back whole.
QString keyFor(const QString &path, const QString &home)
{
    const QString prefix = home.endsWith(u'/') ? home : home + u'/';
    if (path.startsWith(prefix) && path.size() > prefix.size())
        return u"~/"_s + path.mid(prefix.size());
    return path;
}

} // namespace

QList<Folder> folders()
{
    const QString home = qEnvironmentVariable("HOME", QDir::homePath());
    QList<Folder> list;
    for (const char16_t *macRelative : kMacFolders) {
        if (const std::optional<QString> path = WellKnownFolders::path(QString::fromUtf16(macRelative)))
            list.append({ keyFor(*path, home), *path });
    }
    return list;
}

QMap<QString, qint64> measureMonitoredDirs()
{
    QMap<QString, qint64> sizes;
    for (const Folder &folder : folders()) {
        if (!QFileInfo(folder.path).isDir())
            continue;
        if (const std::optional<qint64> megabytes = duMegabytes(folder.path))
            sizes.insert(folder.key, *megabytes);
    }
    return sizes;
}

std::optional<qint64> duMegabytes(const QString &path)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    request.args = { u"-sk"_s, path };
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    if (!finished.launched)
        return std::nullopt;
    // du prints the count, a tab and the path, so "2048", tab, "/home/ann/Videos" has "2048" as
    // its first piece. Output of nothing but blanks leaves no pieces.
    const QStringList pieces =
        QString::fromUtf8(finished.output).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 kilobytes = pieces.first().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    // 2048 gives 2; 1023 gives 0, which still counts as a measurement and keeps its key in the
    // map.
    return kilobytes / 1024;
}

} // namespace MonitoredFolders
