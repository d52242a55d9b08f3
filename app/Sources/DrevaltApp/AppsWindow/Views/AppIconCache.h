#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// The icons of app bundles for the tiles, the opening display and the moved and offloaded rows, looked
// up synchronously on first use and never refreshed. A bundle's icon is the image its
// CFBundleIconFile names in Contents/Resources; a bundle without a readable one (or a missing bundle) gets the
// theme's executable icon; any other path gets the shared file icon cache's answer. GUI thread.
class AppIconCache final
{
public:
    static AppIconCache &shared();

    QIcon icon(const QString &path);
    // What a bundle without an icon of its own shows.
    static QIcon genericAppIcon();

private:
    QHash<QString, QIcon> m_cache;
};
