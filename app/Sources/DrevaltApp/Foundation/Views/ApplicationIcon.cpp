/*
 * Resolves icon names through a file or the theme, and finds the application's own artwork through
 * a chain of fallbacks.
 */
#include "Foundation/Views/ApplicationIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

#include "Platform/PlatformPaths.h"
#include "Platform/Views/PaintedPixmap.h"

using namespace Qt::StringLiterals;

QIcon applicationIcon(const QString &iconName)
{
    if (iconName.isEmpty())
        return {};
    if (QFileInfo(iconName).isAbsolute()) {
        const QIcon fromFile(iconName);
        // A QIcon made from a path is not null even when the file is missing, so it counts as
        // found only if it lists a size or yields a pixmap.
        return fromFile.availableSizes().isEmpty() && fromFile.pixmap(16, 16).isNull() ? QIcon() : fromFile;
    }
    return QIcon::fromTheme(iconName);
}

QImage bundleAppIconImage()
{
    const QString resources = PlatformPaths::resourcesPath();
    QImage master(resources + u"/AppIcon-master.png"_s);
    if (!master.isNull())
        return master;
    // The bundle's master art is drawn as SVG on this platform.
    QSvgRenderer svg(resources + u"/AppIcon.svg"_s);
    if (svg.isValid())
        return PaintedPixmap::image(QSize(256, 256), 1.0, [&](QPainter &painter) { svg.render(&painter); });
    const QIcon system =
        QIcon::fromTheme(u"application-x-executable"_s, QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
    // The pixmap may come out smaller than 256 by 256 when the icon has no larger image.
    return system.isNull() ? QImage() : system.pixmap(256, 256).toImage();
}
