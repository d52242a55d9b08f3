/*
 * Converts between property lists and Qt values in both directions. Reading runs from bytes or a
 * path through PlistReader to a PlistValue tree, which toVariant() turns into nested QVariants,
 * while fromResult() reduces reader failures to the two error codes. Writing runs the other way:
 * fromVariant() builds the whole tree before PlistWriter encodes or stores it, so a value with no
 * property-list kind stops the write before any output is made.
 */
#include "Platform/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include "Platform/SystemLog.h"
#include "plist/PlistReader.h"
#include "plist/PlistWriter.h"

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
        // Text that does not parse as an ISO date yields an invalid QDateTime, not an error, so
        // callers that need a real date must check isValid().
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
        // keys() and items() are parallel: entry i of one belongs to entry i of the other.
        // QVariantMap sorts by key and a repeated key keeps its last value, so the order of the
        // source is lost.
        for (std::size_t i = 0; i < value.keys().size(); ++i)
            map.insert(QString::fromStdString(value.keys()[i]), toVariant(value.items()[i]));
        return map;
    }
    }
    return {};
}

// The inverse of toVariant(), recursing the same way. A null QVariant has no kind here and gives
// nullopt, and one such element deep inside makes the whole conversion fail instead of being
// dropped.
std::optional<PlistValue> fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return PlistValue::string(value.toString().toStdString());
    case QMetaType::Bool:
        return PlistValue::boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // The integer widths merge into one signed 64-bit kind, so an int 5 reads back as a qint64
        // 5.
        return PlistValue::integer(value.toLongLong());
    case QMetaType::Double:
        return PlistValue::real(value.toDouble());
    case QMetaType::QDateTime:
        // ISODate text carries whole seconds: 12:00:00.750 UTC is stored as 12:00:00Z and loses
        // its fraction in a round trip.
        return PlistValue::date(value.toDateTime().toUTC().toString(Qt::ISODate).toStdString());
    case QMetaType::QByteArray:
        return PlistValue::data(value.toByteArray().toStdString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistValue array = PlistValue::array();
        for (const QVariant &item : value.toList()) {
            std::optional<PlistValue> converted = fromVariant(item);
            if (!converted)
                return std::nullopt;
            array.append(std::move(*converted));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        PlistValue dict = PlistValue::dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<PlistValue> converted = fromVariant(it.value());
            if (!converted)
                return std::nullopt;
            dict.insert(it.key().toStdString(), std::move(*converted));
        }
        return dict;
    }
    default:
        return std::nullopt;
    }
}

PlistWriter::Format writerFormat(PropertyList::Format format)
{
    return format == PropertyList::Format::Binary ? PlistWriter::Format::Binary : PlistWriter::Format::Xml;
}

// Shared end of the three readers. A failed status other than Unreadable is reported as Malformed;
// the reader's own text goes to the log alone, since the returned error has no room for it.
Result<QVariant, PropertyListError> fromResult(const PlistReadResult &result, bool logFailure = true)
{
    if (result.ok())
        return toVariant(*result.value);
    if (logFailure)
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
        return u"The property list is damaged or not a property list."_s;
    }
    return {};
}

namespace PropertyList
{

Result<QVariant, PropertyListError> parse(const QByteArray &xml)
{
    // The explicit size keeps a zero byte in the data from ending the input early.
    return fromResult(PlistReader::parse(std::string_view(xml.constData(), static_cast<std::size_t>(xml.size()))));
}

Result<QVariant, PropertyListError> readFile(const QString &path)
{
    return fromResult(PlistReader::readFile(QFile::encodeName(path).toStdString()));
}

Result<QVariant, PropertyListError> readFileQuietly(const QString &path)
{
    return fromResult(PlistReader::readFile(QFile::encodeName(path).toStdString()), false);
}

} // namespace PropertyList

namespace PropertyList
{

QByteArray serialize(const QVariant &value, Format format)
{
    // An unsupported value returns empty bytes without a log line, unlike writeFile().
    const std::optional<PlistValue> converted = fromVariant(value);
    if (!converted)
        return {};
    return QByteArray::fromStdString(PlistWriter::encode(*converted, writerFormat(format)));
}

bool writeFile(const QString &path, const QVariant &value, Format format)
{
    const std::optional<PlistValue> converted = fromVariant(value);
    std::string error;
    // The short circuit keeps the writer from running on a failed conversion, so the target file
    // is not touched then. In that case `error` is still empty, and the log line below names the
    // path instead.
    if (converted
        && PlistWriter::writeFile(QFile::encodeName(path).toStdString(), *converted, writerFormat(format), error))
        return true;
    SystemLog::write(u"PropertyList: "_s + (converted ? QString::fromStdString(error) : path + u": no property-list kind"_s));
    return false;
}

} // namespace PropertyList
