/*
 * Steers a Wayland session that also has an X display to Qt's xcb platform through an environment
 * variable, and later says in words which features a native Wayland run lacks. Order matters:
 * choosePlatform() must run before QGuiApplication reads the variable, restoreEnvironment() after
 * that, and the texts depend on the platform then running. A flag records that the choice was made
 * here, so restoring leaves a value the user had set alone.
 */
#include "Platform/DesktopSession.h"

#include <utility>

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace
{

constexpr const char *kPlatformVariable = "QT_QPA_PLATFORM";
bool g_choseXWayland = false;

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace DesktopSession
{

bool choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty(kPlatformVariable) || !isWaylandSession()
        || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv(kPlatformVariable, "xcb");
    g_choseXWayland = true;
    return true;
}

void restoreEnvironment()
{
    // The exchange also clears the flag, so a second call changes nothing.
    if (std::exchange(g_choseXWayland, false))
        qunsetenv(kPlatformVariable);
}

bool isNativeWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

QString hotKeysUnavailableText()
{
    if (!isNativeWayland())
        return {};
    return u"Global shortcuts aren’t available on this Wayland desktop: it doesn’t let an app hear keys while "
           u"another app is in front. Start Velmora under X11 (XWayland) to use them."_s;
}

QString clipboardUnavailableText()
{
    if (!isNativeWayland())
        return {};
    return u"Watching the clipboard isn’t available on this Wayland desktop: only the app in front sees what you "
           u"copy."_s;
}

QString edgeCurtainUnavailableText()
{
    if (!isNativeWayland())
        return {};
    return u"The edge curtain isn’t available on this Wayland desktop: it doesn’t tell an app where the pointer "
           u"is outside its own windows."_s;
}

} // namespace DesktopSession
