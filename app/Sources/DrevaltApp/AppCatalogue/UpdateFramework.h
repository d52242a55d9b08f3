#pragma once

#include <array>
#include <optional>

#include <QString>

// How an application updates itself, which decides whether it survives living on the drive.
// Raw values are the case names (none, sparkle1, …, unknown). Detection never gives Unknown;
// records may hold it.
enum class UpdateFramework {
    None,
    Sparkle1,
    Sparkle2App,
    Sparkle2Package,
    AdobeCCM,
    MicrosoftMAU,
    Mas,
    Setapp,
    BrewCask,
    CustomSparkle,
    SquirrelShipIt,
    Unknown,
};

namespace UpdateFrameworks
{

// Every kind, in declaration order.
const std::array<UpdateFramework, 12> &allCases();

QString rawValue(UpdateFramework framework);
// Exact, case-sensitive; none for any other text.
std::optional<UpdateFramework> fromRawValue(const QString &raw);

// The short name shown in the Apps window; never empty.
QString displayName(UpdateFramework framework);
// What relocation means for an app with this updater; none for None.
std::optional<QString> relocationWarning(UpdateFramework framework);

} // namespace UpdateFrameworks
