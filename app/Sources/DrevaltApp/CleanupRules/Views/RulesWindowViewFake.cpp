/*
 * Describes the model by its run-time class name.
 */
#include "CleanupRules/Views/RulesWindowViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString classNameOf(const QObject *object)
{
    // A null model reads "nil"; className() reports the most derived class that declares Q_OBJECT.
    return object ? QString::fromLatin1(object->metaObject()->className()) : u"nil"_s;
}

} // namespace

RulesWindowViewFake::RulesWindowViewFake(QObject *statusModel, QWidget *parent)
    : NeighbourViewFake(
        u"RulesWindowView"_s, u"RulesWindowView(statusModel: "_s + classNameOf(statusModel) + u")"_s, parent)
{
}
