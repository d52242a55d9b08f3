#include "Platform/PrivilegedRunner.h"

#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Platform/SudoAskpassRunner.h"

std::unique_ptr<PrivilegedRunner> PrivilegedRunner::createDefault()
{
    // Desktop sessions run a polkit agent; without a display pkexec would find none.
    const bool graphical = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (graphical && PkexecRunner::polkitReachable())
        return std::make_unique<PkexecRunner>(PlatformTools::path(Tool::Pkexec));
    return std::make_unique<SudoAskpassRunner>(PlatformTools::path(Tool::Sudo), PlatformTools::path(Tool::Askpass));
}
