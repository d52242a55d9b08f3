#include "Junk/JunkFeatureGate.h"

#include <QVariant>

#include "Platform/UserDefaults.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kLocalKey = "JunkEnabledLocally"_L1;

// The defaults system's own reading of a stored value as a Bool: numbers are true unless 0;
// text is true when, after leading blanks, it starts with Y, T or a digit 1 to 9.
bool asDefaultsBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return false;
        const QChar first = text.front().toUpper();
        return first == u'Y' || first == u'T' || (first >= u'1' && first <= u'9');
    }
    default:
        return false;
    }
}

} // namespace

std::optional<bool> manifestJunkFlag()
{
    return manifestJunkFlag(ManifestFetcherV2::shared().manifest());
}

std::optional<bool> manifestJunkFlag(const std::optional<ManifestV2> &manifest)
{
    if (!manifest)
        return std::nullopt;
    const auto &flags = manifest->behaviour.featureFlags;
    const auto entry = flags.find(u"junk"_s);
    if (entry == flags.end())
        return std::nullopt;
    return entry->second;
}

std::optional<bool> junkEnabledLocally()
{
    return junkEnabledLocally(UserDefaults::shared());
}

std::optional<bool> junkEnabledLocally(const UserDefaults &defaults)
{
    if (!defaults.contains(kLocalKey))
        return std::nullopt;
    return asDefaultsBool(defaults.value(kLocalKey));
}

bool junkInEffect()
{
    return junkInEffect([] { return manifestJunkFlag(); }, [] { return junkEnabledLocally(); });
}

bool junkInEffect(
    const std::function<std::optional<bool>()> &manifestFlag, const std::function<std::optional<bool>()> &localSwitch)
{
    if (manifestFlag() == false)
        return false;
    return localSwitch() != false;
}
