#pragma once

#include <QString>
#include <QVariant>

#include "Foundation/Result.h"

class QByteArray;

enum class PropertyListError {
    Unreadable,
    Malformed,
};

QString message(PropertyListError error);

// XML property lists as Qt values: dict -> QVariantMap, array -> QVariantList,
// string -> QString, integer -> qint64, real -> double, true/false -> bool,
// date -> QDateTime (UTC), data -> QByteArray.
namespace PropertyList
{

Result<QVariant, PropertyListError> parse(const QByteArray &xml);
Result<QVariant, PropertyListError> readFile(const QString &path);

} // namespace PropertyList
