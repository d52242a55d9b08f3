#include "Foundation/Views/ApplicationIcon.h"

#include <QFileInfo>

QIcon applicationIcon(const QString &iconName)
{
    if (iconName.isEmpty())
        return {};
    if (QFileInfo(iconName).isAbsolute()) {
        const QIcon fromFile(iconName);
        return fromFile.availableSizes().isEmpty() && fromFile.pixmap(16, 16).isNull() ? QIcon() : fromFile;
    }
    return QIcon::fromTheme(iconName);
}
