#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The image for a desktop entry's Icon value, as the core hands it over (a FolderInUseEntry's
// iconName): an absolute path is an image file, anything else a name in the icon theme. Null
// when neither gives an image. GUI thread only.
QIcon applicationIcon(const QString &iconName);

// The bundle's master icon, else the system's application icon, else an empty image.
QImage bundleAppIconImage();
