/*
 * A plain widget with a title label; constructing it leaves an entry in NeighbourCallLog, and it
 * has no further behaviour.
 */
#include "RuzodaViews/Views/RuzodaActivityViewFake.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

RuzodaActivityViewFake::RuzodaActivityViewFake(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Ruzoda Activity"_s, this));
    NeighbourCallLog::record(u"RuzodaActivityView()"_s);
}
