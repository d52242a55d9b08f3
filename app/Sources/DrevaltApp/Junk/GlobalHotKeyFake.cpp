#include "Junk/GlobalHotKeyFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void GlobalHotKeyFake::setTrigger(std::function<void()> trigger)
{
    NeighbourCallLog::record(u"GlobalHotKey.onTrigger = set"_s);
    m_trigger = std::move(trigger);
}

bool GlobalHotKeyFake::hasHandler() const
{
    return m_handler;
}

void GlobalHotKeyFake::installHandler()
{
    m_handler = true;
    NeighbourCallLog::record(u"GlobalHotKey.installHandler()"_s);
}

void GlobalHotKeyFake::reregister()
{
    NeighbourCallLog::record(u"GlobalHotKey.reregister()"_s);
}

void GlobalHotKeyFake::press() const
{
    if (m_trigger)
        m_trigger();
}
