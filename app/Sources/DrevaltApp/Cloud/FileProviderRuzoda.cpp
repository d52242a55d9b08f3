/*
 * Creates the route's one instance on first use and decides whether the route applies: an explicit
 * false in the user defaults rules it out, otherwise the extension's presence on disk settles it.
 */
#include "Cloud/FileProviderRuzoda.h"

#include <QFileInfo>
#include <QVariant>

#include "Platform/PlatformPaths.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

FileProviderRuzoda &FileProviderRuzoda::shared()
{
    static FileProviderRuzoda instance;
    return instance;
}

bool FileProviderRuzoda::isExtensionBundled()
{
    return QFileInfo::exists(PlatformPaths::pluginsPath() + u"/VelmoraFileProvider.appex"_s);
}

bool FileProviderRuzoda::isFileProviderPreferred()
{
    const QVariant enabled = UserDefaults::shared().value(QString::fromUtf16(kPreferenceKey));
    if (enabled.isValid() && !enabled.toBool())
        return false;
    return isExtensionBundled();
}
