#include "Platform/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include "Platform/SystemLog.h"
#include "plist/PlistReader.h"

using namespace Qt::StringLiterals;

namespace
{

QVariant toVariant(const PlistValue &value)
{
    switch (value.kind()) {
    case PlistValue::Kind::String:
        return QString::fromStdString(value.text());
    case PlistValue::Kind::Integer:
        return QVariant::fromValue<qint64>(value.integerValue());
    case PlistValue::Kind::Real:
        return value.realValue();
    case PlistValue::Kind::Boolean:
        return value.booleanValue();
    case PlistValue::Kind::Date:
        return QDateTime::fromString(QString::fromStdString(value.text()), Qt::ISODate).toUTC();
    case PlistValue::Kind::Data:
        return QByteArray::fromStdString(value.text());
    case PlistValue::Kind::Array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.items().size()));
        for (const PlistValue &item : value.items())
            list.append(toVariant(item));
        return list;
    }
    case PlistValue::Kind::Dict: {
        QVariantMap map;
        for (std::size_t i = 0; i < value.keys().size(); ++i)
            map.insert(QString::fromStdString(value.keys()[i]), toVariant(value.items()[i]));
        return map;
    }
    }
    return {};
}

Result<QVariant, PropertyListError> fromResult(const PlistReadResult &result)
{
    if (result.ok())
        return toVariant(*result.value);
    SystemLog::write(u"PropertyList: "_s + QString::fromStdString(result.error));
    return Result<QVariant, PropertyListError>::failure(result.status == PlistReadResult::Status::Unreadable
            ? PropertyListError::Unreadable
            : PropertyListError::Malformed);
}

} // namespace

QString message(PropertyListError error)
{
    switch (error) {
    case PropertyListError::Unreadable:
        return u"The property list could not be read."_s;
    case PropertyListError::Malformed:
        return u"The property list is damaged or not in XML form."_s;
    }
    return {};
}

namespace PropertyList
{

Result<QVariant, PropertyListError> parse(const QByteArray &xml)
{
    return fromResult(PlistReader::parse(std::string_view(xml.constData(), static_cast<std::size_t>(xml.size()))));
}

Result<QVariant, PropertyListError> readFile(const QString &path)
{
    return fromResult(PlistReader::readFile(QFile::encodeName(path).toStdString()));
}

} // namespace PropertyList
