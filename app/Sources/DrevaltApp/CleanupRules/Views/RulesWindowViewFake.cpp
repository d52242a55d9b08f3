#include "CleanupRules/Views/RulesWindowViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString objectNameOf(const QObject *object)
{
    return object ? object->objectName() : u"nil"_s;
}

} // namespace

RulesWindowViewFake::RulesWindowViewFake(QObject *statusModel, QWidget *parent)
    : NeighbourViewFake(
        u"RulesWindowView"_s, u"RulesWindowView(statusModel: "_s + objectNameOf(statusModel) + u")"_s, parent)
{
}
