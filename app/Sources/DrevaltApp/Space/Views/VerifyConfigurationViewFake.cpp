/*
 * Hands the base class a fixed view name and a constructor-call text holding the flag, and keeps
 * one status-model reference that all instances share. The setter stores it and logs the
 * assignment; the getter reads it back.
 */
#include "Space/Views/VerifyConfigurationViewFake.h"

#include <QPointer>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

VerifyConfigurationViewFake::VerifyConfigurationViewFake(bool flag, QWidget *parent)
    : NeighbourViewFake(u"VerifyConfigurationView"_s,
        u"VerifyConfigurationView(VerifyConfigurationModel.shared, %1)"_s.arg(flag ? u"true"_s : u"false"_s),
        parent)
{
}

namespace
{

// QPointer turns null by itself once the object is destroyed.
QPointer<QObject> &statusModelSlot()
{
    static QPointer<QObject> model;
    return model;
}

} // namespace

void VerifyConfigurationViewFake::setStatusModel(QObject *statusModel)
{
    statusModelSlot() = statusModel;
    NeighbourCallLog::record(
        u"VerifyConfigurationModel.statusModel = "_s + (statusModel ? QString::fromLatin1(statusModel->metaObject()->className()) : u"nil"_s));
}

QObject *VerifyConfigurationViewFake::statusModel()
{
    return statusModelSlot();
}
