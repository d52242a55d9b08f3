/*
 * Reads the on-device model switch from the defaults, counting it as on unless a real Bool says
 * otherwise, and reports a fixed availability independent of that switch.
 */
#include "Assistant/IntelligenceSettings.h"

#include <QVariant>

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace IntelligenceSettings
{

bool useAppleIntelligence(const UserDefaults &defaults)
{
    const QVariant value = defaults.value(u"UseAppleIntelligence"_s);
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

bool useAppleIntelligence()
{
    return useAppleIntelligence(UserDefaults::shared());
}

int intelligenceAvailability()
{
    return 3;
}

} // namespace IntelligenceSettings
