#pragma once

#include "SimpleHome/Views/SuggestionGrid.h"

class HomeScreen;

// Stands in for the suggestion grid until it is built: a button per action of the home model's
// plan, named by the action's raw value, that performs it; rebuilt when the plan changes.
class SuggestionGridFake final : public SuggestionGrid
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionGridFake)

public:
    explicit SuggestionGridFake(HomeScreen &screen, QWidget *parent = nullptr);

private:
    void rebuild();

    HomeScreen &m_screen;
    QWidget *m_tiles = nullptr;
};
