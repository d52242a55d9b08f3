#pragma once

#include <QPointer>
#include <QWidget>

class HeroStatButton;
class HomeScreen;
class StatusModel;

// The hero area's four clean-up tiles in two rows of two: when clean-up last ran (opens Job
// Insights), when it runs next (opens the Quiet Hours settings), the rule optimiser (a
// discovery run now) and the number of automatic rules (the Auto Rules window). Their texts
// follow the service's status and the cleanup coordinator; no timer ages them.
class ScheduleTiles final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScheduleTiles)

public:
    ScheduleTiles(HomeScreen &screen, StatusModel *statusModel, QWidget *parent = nullptr);

    // Row 1 left, row 1 right, row 2 left, row 2 right.
    HeroStatButton *lastCleanupTile() const;
    HeroStatButton *nextCleanupTile() const;
    HeroStatButton *optimizerTile() const;
    HeroStatButton *rulesTile() const;

private:
    void showTexts();

    HomeScreen &m_screen;
    QPointer<StatusModel> m_statusModel;
    HeroStatButton *m_lastCleanup = nullptr;
    HeroStatButton *m_nextCleanup = nullptr;
    HeroStatButton *m_optimizer = nullptr;
    HeroStatButton *m_rules = nullptr;
};
