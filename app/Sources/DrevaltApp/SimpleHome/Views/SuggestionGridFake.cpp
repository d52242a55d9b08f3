/*
 * Shows a neighbour view above a row of plain buttons, one per suggested action, and makes the row
 * again when the model reports a new plan.
 */
#include "SimpleHome/Views/SuggestionGridFake.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"

using namespace Qt::StringLiterals;

SuggestionGridFake::SuggestionGridFake(HomeScreen &screen, QWidget *parent)
    : SuggestionGrid(parent)
    , m_screen(screen)
{
    setObjectName(u"SuggestionGrid"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new NeighbourViewFake(u"SuggestionGrid"_s, u"SuggestionGrid(screen)"_s, this));
    m_tiles = new QWidget(this);
    new QHBoxLayout(m_tiles);
    layout->addWidget(m_tiles);
    // m_tiles and its row layout must exist by now, since rebuild uses them without a check.
    connect(&screen.model(), &SimpleHomeModel::planChanged, this, &SuggestionGridFake::rebuild);
    rebuild();
}

void SuggestionGridFake::rebuild()
{
    QLayout *row = m_tiles->layout();
    // takeAt hands over just the layout item, so the button and the item are deleted separately.
    // Emptying the row first means that it stays empty when there is no plan.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<SmartPlan> &plan = m_screen.model().plan();
    if (!plan)
        return;
    for (SimpleActionID action : plan->suggestedActions) {
        auto *tile = new QPushButton(rawKeyword(action), m_tiles);
        tile->setObjectName(rawKeyword(action));
        row->addWidget(tile);
        // The lambda copies the pointer and the action, as the loop variable is gone by the time
        // of a click.
        HomeScreen *home = &m_screen;
        connect(tile, &QPushButton::clicked, this, [home, action] { home->perform(action); });
    }
}
