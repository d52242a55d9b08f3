/*
 * Hands its base a description naming the status model, or "nil" when the pointer is null, and
 * adds one button carrying the action that opens the snapshots.
 */
#include "Inspector/Views/StorageInspectorViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString objectNameOf(const QObject *object)
{
    return object ? object->objectName() : u"nil"_s;
}

} // namespace

StorageInspectorViewFake::StorageInspectorViewFake(
    QObject *statusModel, std::function<void()> openSnapshots, QWidget *parent)
    : NeighbourViewFake(
        u"StorageInspectorView"_s, u"StorageInspectorView(statusModel: "_s + objectNameOf(statusModel) + u")"_s, parent)
{
    addButton(u"Local Snapshots"_s, std::move(openSnapshots));
}
