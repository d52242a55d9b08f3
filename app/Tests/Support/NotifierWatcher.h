#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QStringList>

// The watcher of a tray host (org.kde.StatusNotifierWatcher), reduced to what an item needs: a
// host is there, and items register with it. Move it to a thread of its own and register it on
// a private bus, so it answers while the test waits on the main thread.
class NotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    static constexpr const char *kService = "org.kde.StatusNotifierWatcher";
    static constexpr const char *kPath = "/StatusNotifierWatcher";

    bool isHostRegistered() const;
    int protocolVersion() const;
    QStringList items() const;

    // The labels of a com.canonical.dbusmenu layout node, its children's after its own.
    static QStringList menuLabels(const QDBusArgument &layout);

public Q_SLOTS:
    // A bus name, or an object path on the caller's own connection.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &);

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};
