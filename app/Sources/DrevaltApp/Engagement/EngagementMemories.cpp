#include "Engagement/EngagementMemories.h"

#include <QVariantList>

QVariant engagementTextArray(const QSet<QString> &ids)
{
    QVariantList list;
    for (const QString &id : ids)
        list << id;
    return list;
}

std::optional<QSet<QString>> engagementTextSet(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QSet<QString> ids;
    for (const QVariant &element : stored.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        ids.insert(element.toString());
    }
    return ids;
}
