#include "NotifierWatcher.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace
{

// One (ia{sv}av) node.
void collectLabels(const QDBusArgument &node, QStringList &labels)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    if (properties.contains(u"label"_s))
        labels << properties.value(u"label"_s).toString();
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        collectLabels(child.variant().value<QDBusArgument>(), labels);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

bool NotifierWatcher::isHostRegistered() const
{
    return true;
}

int NotifierWatcher::protocolVersion() const
{
    return 0;
}

QStringList NotifierWatcher::items() const
{
    const QMutexLocker lock(&m_mutex);
    return m_items;
}

void NotifierWatcher::RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
{
    const QMutexLocker lock(&m_mutex);
    m_items << (service.startsWith(u'/') ? message.service() + service : service);
}

void NotifierWatcher::RegisterStatusNotifierHost(const QString &) {}

QStringList NotifierWatcher::menuLabels(const QDBusArgument &layout)
{
    QStringList labels;
    collectLabels(layout, labels);
    return labels;
}
