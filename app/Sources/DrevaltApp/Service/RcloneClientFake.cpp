#include "Service/RcloneClientFake.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kFixedPaths[] = { u"/opt/homebrew/bin/rclone", u"/usr/local/bin/rclone", u"/usr/bin/rclone" };

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

std::optional<QString> RcloneClient::locateRclone()
{
    QStringList candidates { PlatformPaths::binPath() + u"/rclone"_s };
    for (const char16_t *path : kFixedPaths)
        candidates.append(QString::fromUtf16(path));
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    const QString found = QStandardPaths::findExecutable(u"rclone"_s);
    if (!found.isEmpty())
        return found;
    return std::nullopt;
}
