#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Platform/Result.h"

enum class XattrError {
    NotSupported, // the file system keeps no user attributes (vfat, exFAT, older tmpfs): ENOTSUP
    NoAttribute, // the item has no attribute of that name: ENODATA
    NotFound, // no such item
    Denied,
    Other,
};

QString message(XattrError error);

// Extended attributes. A name the Parts give as "X" (com.apple.quarantine) is stored in the
// user namespace, "user.X", the one ordinary users may write here. Links are followed unless
// asked not to, as the xattr tool does.
namespace Xattr
{

enum class Links { Follow, NoFollow };

// "user." + name: what the kernel calls the attribute the Parts call `name`.
QByteArray systemName(const QString &name);

Result<QByteArray, XattrError> get(const QString &path, const QString &name, Links links = Links::Follow);
Result<void, XattrError> set(
    const QString &path, const QString &name, const QByteArray &value, Links links = Links::Follow);
Result<void, XattrError> remove(const QString &path, const QString &name, Links links = Links::Follow);
// The item's attributes of the user namespace, by the Parts' names (without "user.").
Result<QStringList, XattrError> names(const QString &path, Links links = Links::Follow);
// Removes the attribute from `path` and everything below it. The walk follows no link and
// leaves links themselves alone; an item without the attribute is fine. The first error other
// than that ends the walk and is returned.
Result<void, XattrError> removeRecursively(const QString &path, const QString &name);

} // namespace Xattr
