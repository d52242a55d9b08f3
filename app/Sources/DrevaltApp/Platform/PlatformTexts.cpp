#include "Platform/PlatformTexts.h"

using namespace Qt::StringLiterals;

namespace PlatformTexts
{

QString userAgentPlatform()
{
#ifdef Q_OS_MACOS
    return u"macOS"_s;
#else
    return u"Linux"_s;
#endif
}

QString systemRequirement()
{
#ifdef Q_OS_MACOS
    return u"macOS 13 or later"_s;
#else
    return u"Debian 12 or later"_s;
#endif
}

} // namespace PlatformTexts
