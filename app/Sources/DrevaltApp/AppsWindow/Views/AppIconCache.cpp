#include "AppsWindow/Views/AppIconCache.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QApplication>
#include <QStyle>

#include "Foundation/Views/FileIconCache.h"
#include "Platform/BundleInfo.h"

using namespace Qt::StringLiterals;

namespace
{

// Icon files beyond this are no icon: never read them into memory.
constexpr qint64 kMaxIconFileBytes = 16 * 1024 * 1024;

std::optional<QIcon> bundleIcon(const QString &bundlePath)
{
    const BundleInfo bundle(bundlePath);
    const std::optional<QString> name = bundle.string(u"CFBundleIconFile"_s);
    if (!name || name->isEmpty() || name->contains(u'/') || *name == u".."_s)
        return std::nullopt;
    const QString resources = bundlePath + u"/Contents/Resources/"_s;
    // The key may leave out the extension; ".icns" is then meant.
    QStringList candidates { resources + *name };
    if (QFileInfo(*name).suffix().isEmpty())
        candidates.prepend(resources + *name + u".icns"_s);
    for (const QString &file : candidates) {
        const QFileInfo info(file);
        if (!info.isFile() || info.size() > kMaxIconFileBytes)
            continue;
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    return std::nullopt;
}

} // namespace

AppIconCache &AppIconCache::shared()
{
    static AppIconCache instance;
    return instance;
}

QIcon AppIconCache::genericAppIcon()
{
    static const QIcon icon = [] {
        QIcon themed = QIcon::fromTheme(u"application-x-executable"_s);
        if (themed.isNull())
            themed = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
        return themed;
    }();
    return icon;
}

QIcon AppIconCache::icon(const QString &path)
{
    // The file icon cache answers a placeholder until its own lookup lands: ask it each time.
    if (!path.endsWith(u".app"_s))
        return FileIconCache::shared().icon(path);
    if (const auto found = m_cache.constFind(path); found != m_cache.constEnd())
        return *found;
    const QIcon icon = bundleIcon(path).value_or(genericAppIcon());
    m_cache.insert(path, icon);
    return icon;
}
