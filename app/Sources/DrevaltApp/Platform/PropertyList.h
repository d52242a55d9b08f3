#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Platform/Result.h"

enum class PropertyListError {
    Unreadable,
    Malformed,
};

QString message(PropertyListError error);

// Property lists (XML or binary) as Qt values: dict -> QVariantMap, array -> QVariantList,
// string -> QString, integer -> qint64, real -> double, true/false -> bool,
// date -> QDateTime (UTC), data -> QByteArray.
namespace PropertyList
{

Result<QVariant, PropertyListError> parse(const QByteArray &xml);
Result<QVariant, PropertyListError> readFile(const QString &path);
// readFile() without the log line of a failure, for probes of files that may well be missing,
// unreadable or damaged (other applications' launchd lists and the like).
Result<QVariant, PropertyListError> readFileQuietly(const QString &path);

enum class Format { Xml, Binary };

// The value in the list form, for the kinds above (QStringList and other lists of these too);
// empty when something in it has no property-list kind.
QByteArray serialize(const QVariant &value, Format format);
// Writes the list whole (temporary file, flushed, renamed); false when it could not.
bool writeFile(const QString &path, const QVariant &value, Format format);

} // namespace PropertyList
