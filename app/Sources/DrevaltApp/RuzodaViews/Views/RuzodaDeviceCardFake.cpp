/*
 * Shows one label and records its construction in NeighbourCallLog, with the two flags written out
 * as words. The manager is kept by reference, so it must outlive the widget.
 */
#include "RuzodaViews/Views/RuzodaDeviceCardFake.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

RuzodaDeviceCardFake::RuzodaDeviceCardFake(RuzodaManager &manager, bool firstFlag, bool secondFlag, QWidget *parent)
    : RuzodaDeviceCard(parent)
    , m_manager(manager)
{
    setObjectName(u"RuzodaDeviceCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(u"Ruzoda Devices"_s, this));
    // The shared manager is recognised by its address, so any other instance is logged as "a
    // manager".
    const QString managerName = &manager == &RuzodaManager::shared() ? u"RuzodaManager.shared"_s : u"a manager"_s;
    NeighbourCallLog::record(
        u"RuzodaDeviceCard(manager: "_s + managerName + u", "_s + flag(firstFlag) + u", "_s + flag(secondFlag) + u')');
}

RuzodaManager &RuzodaDeviceCardFake::manager() const
{
    return m_manager;
}
