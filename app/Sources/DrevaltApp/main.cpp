#include <QApplication>

#include "Platform/AppLifecycle.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    AppLifecycle lifecycle;
    QObject::connect(&lifecycle, &AppLifecycle::terminationRequested, &app, [] { QApplication::quit(); });

    return QApplication::exec();
}
