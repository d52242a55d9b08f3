#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include "AppShell/AppDelegate.h"
#include "Foundation/Relauncher.h"
#include "Platform/AppLifecycle.h"
#include "Platform/Views/ActivationPolicy.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate(Neighbours::current());
    PreferencesOpener::setApplicationDelegate(&delegate);
    // No taskbar entry until a window asks for one.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);

    // Every way out runs the delegate's quit path: signals, logout and relaunch.
    AppLifecycle lifecycle;
    QObject::connect(
        &lifecycle, &AppLifecycle::terminationRequested, &delegate, [&delegate] { delegate.requestTermination(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) {
        delegate.requestTermination();
    });
    Relauncher::setQuitRequest([&delegate] { delegate.requestTermination(); });

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    Relauncher::setQuitRequest({});
    PreferencesOpener::setApplicationDelegate(nullptr);
    return status;
}
