#include "AppsWindow/Views/AppsWindowViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString classNameOf(const QObject *object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : u"nil"_s;
}

} // namespace

AppsWindowViewFake::AppsWindowViewFake(QObject *statusModel, int selection, QWidget *parent)
    : NeighbourViewFake(u"AppsWindowView"_s,
        u"AppsWindowView(statusModel: "_s + classNameOf(statusModel) + u", %1)"_s.arg(selection),
        parent)
{
}
