/*
 * Only hands its name and construction text to the shared fake.
 */
#include "Preferences/Views/RulesPaneFake.h"

using namespace Qt::StringLiterals;

RulesPaneFake::RulesPaneFake(QWidget *parent)
    : NeighbourViewFake(u"RulesPane"_s, u"RulesPane()"_s, parent)
{
}
