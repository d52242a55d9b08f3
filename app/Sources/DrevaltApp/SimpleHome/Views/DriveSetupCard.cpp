/*
 * Lays out one fixed row: a drive symbol, two lines of text that take the spare width, and two
 * buttons. The card keeps no state and does no setup work itself; each click is passed straight to
 * HomeHost, and deciding when the card is visible is left to its owner.
 */
#include "SimpleHome/Views/DriveSetupCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "SimpleHome/HomeHost.h"
#include "SimpleHome/Views/HomeCardStyle.h"

using namespace Qt::StringLiterals;

DriveSetupCard::DriveSetupCard(HomeHost &host, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"DriveSetupCard"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(HomeCardStyle::symbol(u"externaldrive.badge.plus"_s, 20, HomeCardStyle::teal(), this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(HomeCardStyle::text(u"Connect an external drive to do more"_s, 13, QFont::Medium, palette().windowText().color(), this));
    texts->addWidget(HomeCardStyle::text(
        u"Moving big apps and files needs a fast external drive. You can still clear caches without one."_s, 10, QFont::Normal,
        HomeCardStyle::secondary(), this, true));
    row->addLayout(texts, 1);
    QPushButton *setUp = HomeCardStyle::prominentButton(u"Set Up…"_s, HomeCardStyle::blue(), this);
    setUp->setObjectName(u"SetUpButton"_s);
    // The host is captured by reference and must outlive the card. With the card as context, the
    // connection ends when the card is destroyed.
    connect(setUp, &QPushButton::clicked, this, [&host] { host.chooseDrive(); });
    row->addWidget(setUp, 0, Qt::AlignVCenter);
    QPushButton *reinstall = HomeCardStyle::borderedButton(u"Reinstall…"_s, this);
    reinstall->setObjectName(u"ReinstallButton"_s);
    reinstall->setToolTip(u"Re-run setup: reinstall the background service, redeploy scripts, and re-prepare the drive."_s);
    // Follows the same lifetime rule as the other button, but opens the wizard rather than the
    // choice of drive.
    connect(reinstall, &QPushButton::clicked, this, [&host] { host.showSetupWizard(); });
    row->addWidget(reinstall, 0, Qt::AlignVCenter);
}
