/*
 * Delivers named notifications through one Qt signal: every observer connects a filter on the name
 * to it, and post() picks direct or queued delivery.
 */
#include "Platform/AppBus.h"

#include <QCoreApplication>
#include <QThread>

AppBus &AppBus::shared()
{
    static AppBus bus;
    return bus;
}

AppBus::AppBus(QObject *parent)
    : QObject(parent)
{
}

AppBus::~AppBus() = default;

void AppBus::observe(const QString &name, QObject *context, Handler handler)
{
    connect(this, &AppBus::posted, context, [name, handler = std::move(handler)](const BusNotification &note) {
        if (note.name == name)
            handler(note);
    });
}

void AppBus::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    BusNotification note { name, object, userInfo };
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object the post is emitted at once, on whichever thread made it.
    if (!app || QThread::currentThread() == app->thread()) {
        Q_EMIT posted(note);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, note] { Q_EMIT posted(note); }, Qt::QueuedConnection);
}
