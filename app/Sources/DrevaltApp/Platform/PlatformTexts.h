#pragma once

#include <QString>

// Texts that name the operating system, so what the user and the service read is true of
// the machine the program runs on.
namespace PlatformTexts
{

// The platform in the service User-Agent: "macOS" there, "Linux" here.
QString userAgentPlatform();
// The About view's "Requires" value: "macOS 13 or later" there, "Debian 12 or later" here.
QString systemRequirement();

} // namespace PlatformTexts
