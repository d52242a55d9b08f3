/*
 * Turns a path into icon names by asking Qt's MIME database for the file's type and collecting
 * that type's specific and generic icon names.
 */
#include "Platform/FileIconLookup.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace FileIconLookup
{

FileIconNames namesFor(const QString &path)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    FileIconNames names;
    names.mimeType = type.name();
    for (const QString &name : { type.iconName(), type.genericIconName() }) {
        // The specific name goes in first; the check drops a generic name that equals it.
        if (!name.isEmpty() && !names.iconNames.contains(name))
            names.iconNames.append(name);
    }
    // Icon themes name folders "folder", not after their MIME type.
    if (QFileInfo(path).isDir() && !names.iconNames.contains(u"folder"_s))
        names.iconNames.append(u"folder"_s);
    return names;
}

} // namespace FileIconLookup
