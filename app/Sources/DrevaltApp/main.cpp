#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include "AppShell/AppDelegate.h"
#include "Foundation/DesktopActions.h"
#include "Foundation/Relauncher.h"
#include "Platform/AppLifecycle.h"
#include "Platform/DesktopSession.h"
#include "Platform/Views/ActivationPolicy.h"

int main(int argc, char *argv[])
{
    // Through XWayland on a Wayland desktop, where hot keys, clipboard capture and the curtain work.
    DesktopSession::choosePlatform();
    QApplication app(argc, argv);
    DesktopSession::restoreEnvironment();
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a later launch hands its word to the running one and ends.
    const QStringList arguments = QApplication::arguments();
    const bool newInstance = arguments.contains(QStringLiteral("-n"));
    const qsizetype actionAt = arguments.indexOf(QStringLiteral("--action"));
    const QString word = actionAt > 0 && actionAt + 1 < arguments.size() ? arguments.at(actionAt + 1)
                                                                         : QString::fromUtf16(DesktopActions::kReopen);
    AppLifecycle lifecycle;
    switch (lifecycle.claimSingleInstance(newInstance, word, DesktopActions::words())) {
    case AppLifecycle::InstanceClaim::Forwarded:
        return 0;
    case AppLifecycle::InstanceClaim::Refused:
        return 1;
    case AppLifecycle::InstanceClaim::Primary:
        break;
    }

    AppDelegate delegate(Neighbours::current());
    PreferencesOpener::setApplicationDelegate(&delegate);
    // No taskbar entry until a window asks for one.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);

    // Every way out runs the delegate's quit path: signals, logout and relaunch.
    QObject::connect(
        &lifecycle, &AppLifecycle::terminationRequested, &delegate, [&delegate] { delegate.requestTermination(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) {
        delegate.requestTermination();
    });
    Relauncher::setQuitRequest([&delegate] { delegate.requestTermination(); });

    QObject::connect(&lifecycle, &AppLifecycle::instanceMessage, &delegate, &AppDelegate::handleInstanceMessage);

    QTimer::singleShot(0, &delegate, [&delegate, word] {
        delegate.applicationDidFinishLaunching();
        // Started from one of the desktop entry's actions.
        if (word != QStringView(DesktopActions::kReopen))
            delegate.handleInstanceMessage(word);
    });
    const int status = QApplication::exec();
    Relauncher::setQuitRequest({});
    PreferencesOpener::setApplicationDelegate(nullptr);
    return status;
}
