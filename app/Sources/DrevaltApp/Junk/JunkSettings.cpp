/*
 * Reads single settings from the shared user defaults and checks the stored type before
 * converting, because QVariant would otherwise turn text such as "12" into a number.
 */
#include "Junk/JunkSettings.h"

#include <QVariant>

#include "Platform/UserDefaults.h"

namespace JunkSettings
{

bool boolValue(const QString &key, bool fallback)
{
    const QVariant stored = UserDefaults::shared().value(key);
    // A stored integer 1 does not count as true; it gives `fallback`.
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : fallback;
}

std::optional<qlonglong> integerValue(const QString &key)
{
    const QVariant stored = UserDefaults::shared().value(key);
    if (stored.typeId() != QMetaType::LongLong && stored.typeId() != QMetaType::Int)
        return std::nullopt;
    return stored.toLongLong();
}

std::optional<double> numberValue(const QString &key)
{
    const QVariant stored = UserDefaults::shared().value(key);
    if (stored.typeId() == QMetaType::Double)
        return stored.toDouble();
    // An integer 3 comes back as 3.0.
    if (const std::optional<qlonglong> integer = integerValue(key))
        return double(*integer);
    return std::nullopt;
}

} // namespace JunkSettings
