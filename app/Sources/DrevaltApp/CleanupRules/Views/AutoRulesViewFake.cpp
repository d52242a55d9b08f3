/*
 * Builds the fake with a fixed class name and a description whose proposeOnly argument reads true
 * or false.
 */
#include "CleanupRules/Views/AutoRulesViewFake.h"

using namespace Qt::StringLiterals;

AutoRulesViewFake::AutoRulesViewFake(bool proposeOnly, QWidget *parent)
    : NeighbourViewFake(u"AutoRulesView"_s,
        u"AutoRulesView(GeneratedRulesStore.shared, CleanupCoordinator.shared, proposeOnly: %1)"_s.arg(
            proposeOnly ? u"true"_s : u"false"_s),
        parent)
{
}
