// ioreg stand-in: `-c IOHIDSystem` with one "HIDIdleTime" line (nanoseconds since
// the last keyboard or pointer input) when the session reports it: the X server's
// screen-saver idle time, else logind's idle hint. Without either, no line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QString>
#include <QVariant>

// Xlib's macros (Bool, Status, CursorShape...) clash with Qt's names: after Qt.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace
{

// An empty result means X gave no answer, which differs from 0, a user active right now. main
// falls back to logind only on the former.
std::optional<unsigned long long> x11IdleNs()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::nullopt;
    Display *connection = XOpenDisplay(nullptr);
    if (!connection)
        return std::nullopt;
    std::optional<unsigned long long> idle;
    int eventBase = 0;
    int errorBase = 0;
    // The extension is optional in an X server, so it is asked for before its other calls. Without
    // it idle stays empty, and the connection is still closed below.
    if (XScreenSaverQueryExtension(connection, &eventBase, &errorBase)) {
        if (XScreenSaverInfo *info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(connection, DefaultRootWindow(connection), info))
                idle = (unsigned long long)info->idle * 1000000ULL;
            XFree(info);
        }
    }
    XCloseDisplay(connection);
    return idle;
}

std::optional<unsigned long long> logindIdleNs()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    // The path's last part, "auto", lets logind find the caller's session, so no session id is
    // needed.
    QDBusInterface session(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"),
        bus);
    if (!session.isValid())
        return std::nullopt;
    const QVariant hint = session.property("IdleHint");
    const QVariant since = session.property("IdleSinceHint");
    if (!hint.isValid() || !since.isValid())
        return std::nullopt;
    // Not idle is a real answer of zero, and main prints it as such.
    if (!hint.toBool())
        return 0;
    // IdleSinceHint counts microseconds of real time since the epoch, so now is taken from the
    // system clock in the same unit.
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const long long sinceUs = since.toLongLong();
    // A clock set back can put the hint in the future; the test gives 0 then, where the unsigned
    // cast would give a huge number.
    return nowUs > sinceUs ? (unsigned long long)(nowUs - sinceUs) * 1000ULL : 0ULL;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "-c") != 0 || std::strcmp(argv[2], "IOHIDSystem") != 0) {
        std::fprintf(stderr, "ioreg: %s is not available on this system\n", argc > 1 ? argv[1] : "this command");
        return 1;
    }
    std::optional<unsigned long long> idle = x11IdleNs();
    // Tests for presence, not value, so an X answer of 0 stands.
    if (!idle)
        idle = logindIdleNs();
    std::printf("+-o IOHIDSystem  <class IOHIDSystem, registered, matched, active>\n");
    // With no answer from either source the heading is still printed and the status is still 0.
    if (idle) {
        std::printf("    {\n");
        std::printf("      \"HIDIdleTime\" = %llu\n", *idle);
        std::printf("    }\n");
    }
    return 0;
}
