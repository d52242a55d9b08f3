/*
 * Reads a bundle's property list once in the constructor and answers later questions from the
 * stored map, so changes on disk afterwards go unnoticed. The typed getters share one pattern:
 * look the key up, compare the variant's exact type, and return nothing on a mismatch. The
 * identifier and executable getters build on the text getter and add their own checks.
 */
#include "Platform/BundleInfo.h"

#include <QDir>

#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

BundleInfo::BundleInfo(const QString &bundlePath, Reading reading)
    : m_path(bundlePath)
{
    const auto read = reading == Reading::Quiet ? PropertyList::readFileQuietly(infoPlistPath())
                                                : PropertyList::readFile(infoPlistPath());
    // A list whose root is an array or a string can be read without error, yet it leaves the map
    // empty and the bundle invalid.
    if (read.ok() && read.value().typeId() == QMetaType::QVariantMap) {
        m_info = read.value().toMap();
        m_valid = true;
    }
}

QString BundleInfo::infoPlistPath() const
{
    return m_path + u"/Contents/Info.plist"_s;
}

std::optional<QString> BundleInfo::identifier() const
{
    std::optional<QString> id = string(u"CFBundleIdentifier"_s);
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> BundleInfo::executableName() const
{
    const std::optional<QString> name = string(u"CFBundleExecutable"_s);
    // The name is later appended to Contents/MacOS/, so a separator or a dot name could lead the
    // path elsewhere, and a NUL character could cut it short in a C call.
    if (!name || name->isEmpty() || name->contains(u'/') || *name == u"."_s || *name == u".."_s
        || name->contains(QChar(0)))
        return std::nullopt;
    return name;
}

std::optional<QString> BundleInfo::executablePath() const
{
    const std::optional<QString> name = executableName();
    if (!name)
        return std::nullopt;
    return m_path + u"/Contents/MacOS/"_s + *name;
}

std::optional<QString> BundleInfo::string(const QString &key) const
{
    const QVariant value = m_info.value(key);
    // A missing key gives an invalid QVariant, whose type matches none of those asked for, so
    // absence and a wrong type end the same way.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> BundleInfo::boolean(const QString &key) const
{
    const QVariant value = m_info.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> BundleInfo::integer(const QString &key) const
{
    const QVariant value = m_info.value(key);
    if (value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return value.toLongLong();
}

std::optional<QVariantMap> BundleInfo::dictionary(const QString &key) const
{
    const QVariant value = m_info.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QVariantList> BundleInfo::array(const QString &key) const
{
    const QVariant value = m_info.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

std::optional<QStringList> BundleInfo::strings(const QString &key) const
{
    const std::optional<QVariantList> items = array(key);
    if (!items)
        return std::nullopt;
    QStringList texts;
    for (const QVariant &item : *items) {
        // One element of another kind discards the whole list; an empty array still gives an empty
        // list, not nothing.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        texts << item.toString();
    }
    return texts;
}
