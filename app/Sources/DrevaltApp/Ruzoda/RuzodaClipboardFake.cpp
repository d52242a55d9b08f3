/*
 * Hands out one process-wide instance, created on first use, as RuzodaClipboard::shared();
 * changing the flag is logged before it is stored, reading it is not logged, and
 * updateClipboardWatch() does nothing but log.
 */
#include "Ruzoda/RuzodaClipboardFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

RuzodaClipboard &RuzodaClipboard::shared()
{
    static RuzodaClipboardFake clipboard;
    return clipboard;
}

bool RuzodaClipboardFake::suppressNextOutgoing() const
{
    return m_suppressNextOutgoing;
}

void RuzodaClipboardFake::setSuppressNextOutgoing(bool suppress)
{
    NeighbourCallLog::record(u"RuzodaManager.suppressNextOutgoing = "_s + (suppress ? u"true"_s : u"false"_s));
    m_suppressNextOutgoing = suppress;
}

void RuzodaClipboardFake::updateClipboardWatch()
{
    NeighbourCallLog::record(u"RuzodaManager.updateClipboardWatch()"_s);
}
