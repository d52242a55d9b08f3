#include "AppsWindow/Views/AppsWindowViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString objectNameOf(const QObject *object)
{
    return object ? object->objectName() : u"nil"_s;
}

} // namespace

AppsWindowViewFake::AppsWindowViewFake(QObject *statusModel, int selection, QWidget *parent)
    : NeighbourViewFake(u"AppsWindowView"_s,
        u"AppsWindowView(statusModel: "_s + objectNameOf(statusModel) + u", %1)"_s.arg(selection),
        parent)
{
}
