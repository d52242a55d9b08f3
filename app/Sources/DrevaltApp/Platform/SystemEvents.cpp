/*
 * Translates two outside sources, the application object's state signal and a D-Bus signal, into
 * four plain signals. Both connections are made once in watch() and lead to the private slots,
 * which do no more than pick the signal to emit.
 */
#include "Platform/SystemEvents.h"

#include <QCoreApplication>

#include "Platform/PlatformLog.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kLogin1Service = "org.freedesktop.login1"_L1;
constexpr auto kLogin1Path = "/org/freedesktop/login1"_L1;
constexpr auto kLogin1Manager = "org.freedesktop.login1.Manager"_L1;

} // namespace

SystemEvents &SystemEvents::shared()
{
    static SystemEvents events;
    return events;
}

SystemEvents::SystemEvents(QObject *parent)
    : QObject(parent)
{
}

SystemEvents::~SystemEvents() = default;

void SystemEvents::watch(const QDBusConnection &systemBus)
{
    if (m_watching)
        return;
    // Set before either connection is tried, so isWatching() stays true even when both fail and a
    // later call does not retry. The application object must therefore exist before the first
    // call.
    m_watching = true;
    QCoreApplication *app = QCoreApplication::instance();
    // Only a GUI application has a state; a headless one is never active.
    if (app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
        // The string form of connect finds the signal by name at run time, so no GUI header or
        // symbol is needed.
        connect(app,
            SIGNAL(applicationStateChanged(Qt::ApplicationState)),
            this,
            SLOT(applicationStateChanged(Qt::ApplicationState)));
    }
    QDBusConnection bus = systemBus;
    if (!bus.isConnected()
        || !bus.connect(kLogin1Service, kLogin1Path, kLogin1Manager, u"PrepareForSleep"_s, this,
            SLOT(prepareForSleep(bool))))
        qCInfo(lcPlatform) << "no logind on the system bus: sleep and wake go unnoticed";
}

bool SystemEvents::isWatching() const
{
    return m_watching;
}

void SystemEvents::applicationStateChanged(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all mean not active; the listeners take repeats calmly.
    if (state == Qt::ApplicationActive)
        Q_EMIT applicationBecameActive();
    else
        Q_EMIT applicationResignedActive();
}

void SystemEvents::prepareForSleep(bool sleeping)
{
    // logind sends true just before the computer sleeps and false after it has woken.
    if (sleeping)
        Q_EMIT systemWillSleep();
    else
        Q_EMIT systemDidWake();
}
