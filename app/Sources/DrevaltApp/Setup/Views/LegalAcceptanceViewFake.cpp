/*
 * Builds a two-button widget that logs a click and then runs the caller's action for it. Accepting
 * also marks the shared fake acceptance as current first, so an action that reads that state
 * already finds it accepted.
 */
#include "Setup/Views/LegalAcceptanceViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"
#include "Setup/LegalAcceptanceFake.h"

using namespace Qt::StringLiterals;

LegalAcceptanceViewFake::LegalAcceptanceViewFake(
    std::function<void()> accept, std::function<void()> decline, QWidget *parent)
    : QWidget(parent)
    , m_accept(new QPushButton(u"Accept"_s, this))
    , m_decline(new QPushButton(u"Decline"_s, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Welcome to Velmora"_s, this));
    layout->addStretch();
    layout->addWidget(m_accept);
    layout->addWidget(m_decline);
    // Either action may be empty; the click is then still logged and, for accepting, still
    // recorded.
    connect(m_accept, &QPushButton::clicked, this, [accept = std::move(accept)] {
        NeighbourCallLog::record(u"LegalAcceptanceView.accept"_s);
        LegalAcceptanceFake::sharedFake().setAcceptedCurrent(true);
        if (accept)
            accept();
    });
    connect(m_decline, &QPushButton::clicked, this, [decline = std::move(decline)] {
        NeighbourCallLog::record(u"LegalAcceptanceView.decline"_s);
        if (decline)
            decline();
    });
}

// click() emits the signal synchronously, so the action has run when this returns.
void LegalAcceptanceViewFake::pressAccept()
{
    m_accept->click();
}

void LegalAcceptanceViewFake::pressDecline()
{
    m_decline->click();
}
