#pragma once

#include "SimpleHome/Views/AttentionCard.h"

class HomeScreen;
class QLabel;
class QPushButton;
class Spinner;

// The Home tab's card saying that automatic actions are paused, with its Resume: one resume
// command at a time, the button disabled with a spinner until it returns.
class PausedCard final : public AttentionCard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PausedCard)

public:
    explicit PausedCard(HomeScreen &screen, QWidget *parent = nullptr);

    QPushButton *resumeButton() const;

private:
    void follow();

    HomeScreen &m_screen;
    QPushButton *m_resume = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_play = nullptr;
};
