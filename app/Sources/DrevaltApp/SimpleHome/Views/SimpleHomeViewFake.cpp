/*
 * Puts buttons for the host's calls on one NeighbourViewFake; each click goes straight to the
 * HomeHost passed in, and nothing comes back to the view.
 */
#include "SimpleHome/Views/SimpleHomeViewFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeHost.h"

using namespace Qt::StringLiterals;

SimpleHomeViewFake::SimpleHomeViewFake(StatusModel *statusModel, HomeHost &host, QWidget *parent)
    : SimpleHomeView(statusModel, host, parent)
{
    auto *layout = new QVBoxLayout(this);
    // The text given here tells a missing model from a present one: a null pointer reads
    // "SimpleHomeView(statusModel: nil, host)", whatever else the model holds being left out.
    auto *body = new NeighbourViewFake(u"SimpleHomeView"_s,
        u"SimpleHomeView(statusModel: %1, host)"_s.arg(statusModel ? u"StatusModel"_s : u"nil"_s),
        this);
    layout->addWidget(body);
    layout->addStretch();
    // The lambdas copy this pointer, so the host has to outlive the buttons.
    HomeHost *h = &host;
    body->addButton(u"Apps Tab"_s, [h] { h->showAppsTab(); });
    body->addButton(u"Apps"_s, [h] { h->openAppsWindow(); });
    // This button and the next make the same call and differ only in the mode.
    body->addButton(u"Transfer Drive"_s, [h] { h->openDriveTransfer(TransferMode::Transfer); });
    body->addButton(u"Backup Drive"_s, [h] { h->openDriveTransfer(TransferMode::Backup); });
    body->addButton(u"Choose Drive"_s, [h] { h->chooseDrive(); });
    body->addButton(u"Tier"_s, [h] { h->openDriveBrowser(); });
    body->addButton(u"Storage Inspector"_s, [h] { h->openStorageInspector(); });
    body->addButton(u"Charts"_s, [h] { h->openCharts(); });
    body->addButton(u"Transfers"_s, [h] { h->openTransfers(); });
    body->addButton(u"Cloud Accounts"_s, [h] { h->openAccounts(); });
    body->addButton(u"Local Snapshots"_s, [h] { h->openSnapshots(); });
    body->addButton(u"Job Insights"_s, [h] { h->openJobInsights(); });
    body->addButton(u"Rules & Config"_s, [h] { h->openAutomaticMoves(); });
    body->addButton(u"Quiet Hours"_s, [h] { h->openQuietHours(); });
    body->addButton(u"Full Disk Access"_s, [h] { h->openFullDiskAccess(); });
}
