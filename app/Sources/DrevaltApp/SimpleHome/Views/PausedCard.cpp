/*
 * Puts a Resume button with a label of its own into an attention card and ties it to the screen's
 * resuming state. A click only asks the screen to resume; the button changes when the screen
 * reports resumingChanged and follow() reads the state back.
 */
#include "SimpleHome/Views/PausedCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Foundation/Views/Spinner.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

PausedCard::PausedCard(HomeScreen &screen, QWidget *parent)
    : AttentionCard(u"pause.circle.fill"_s, u"Automatic actions are paused"_s,
          u"Velmora isn't cleaning, moving, or freeing space on its own right now. Resume whenever you're ready."_s, parent)
    , m_screen(screen)
{
    setObjectName(u"PausedCard"_s);
    // The label is a row of its own: the play symbol or the spinner, then the word.
    m_resume = HomeCardStyle::prominentButton(QString(), HomeCardStyle::green(), this);
    m_resume->setObjectName(u"ResumeButton"_s);
    m_resume->setToolTip(u"Resume automatic cleaning, moving, and freeing space."_s);
    auto *label = new QHBoxLayout(m_resume);
    label->setContentsMargins(12, 4, 12, 4);
    label->setSpacing(6);
    m_play = HomeCardStyle::symbol(u"play.fill"_s, 11, Qt::white, m_resume);
    m_spinner = new Spinner(14, m_resume);
    m_spinner->setColour(Qt::white);
    QLabel *word = HomeCardStyle::text(u"Resume"_s, 12, QFont::DemiBold, Qt::white, m_resume);
    word->setObjectName(u"ResumeLabel"_s);
    // Without this the parts would take the mouse events over them, and hovering or pressing the
    // label would not reach the button.
    for (QWidget *part : std::initializer_list<QWidget *> { m_play, m_spinner, word })
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_play, 0, Qt::AlignVCenter);
    label->addWidget(m_spinner, 0, Qt::AlignVCenter);
    label->addWidget(word, 0, Qt::AlignVCenter);
    // The button has no text of its own to size itself by, so it takes the row's size. It is
    // measured before follow() hides the play symbol or the spinner.
    m_resume->setMinimumSize(label->sizeHint());
    // A tap while a resume is in flight is ignored by the screen too.
    connect(m_resume, &QPushButton::clicked, this, [this] { m_screen.resumeAutomaticActions(); });
    connect(&m_screen, &HomeScreen::resumingChanged, this, &PausedCard::follow);
    setButton(m_resume);
    // The signal tells only of changes, so a card built during a resume needs this call to start
    // with its spinner.
    follow();
}

QPushButton *PausedCard::resumeButton() const
{
    return m_resume;
}

void PausedCard::follow()
{
    const bool resuming = m_screen.isResuming();
    m_resume->setEnabled(!resuming);
    m_play->setVisible(!resuming);
    m_spinner->setVisible(resuming);
}
