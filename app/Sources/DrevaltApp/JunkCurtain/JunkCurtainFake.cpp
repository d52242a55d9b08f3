/*
 * Records calls by name in a log in place of doing the work, and keeps two openers that the open
 * methods pass on to. The setters and the other recorded calls leave a line each, while opening
 * leaves none of its own.
 */
#include "JunkCurtain/JunkCurtainFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void JunkCurtainFake::clearFocus()
{
    // Only the log line is produced; no focus is kept here to clear.
    NeighbourCallLog::record(u"JunkCurtainSelection.focusID = nil"_s);
}

void JunkCurtainFake::releaseHold()
{
    NeighbourCallLog::record(u"JunkCurtain.heldOpen = false; reevaluate"_s);
}

void JunkCurtainFake::applyGate()
{
    NeighbourCallLog::record(u"JunkController.applyGate()"_s);
}

void JunkCurtainFake::setWindowOpener(std::function<void()> opener)
{
    NeighbourCallLog::record(u"JunkController.windowOpener = set"_s);
    m_windowOpener = std::move(opener);
}

void JunkCurtainFake::setLightboxOpener(std::function<void(const QString &)> opener)
{
    NeighbourCallLog::record(u"JunkController.lightboxOpener = set"_s);
    m_lightboxOpener = std::move(opener);
}

void JunkCurtainFake::wire()
{
    NeighbourCallLog::record(u"JunkController.wire()"_s);
}

void JunkCurtainFake::openWindow() const
{
    // With no opener set, the call does nothing.
    if (m_windowOpener)
        m_windowOpener();
}

void JunkCurtainFake::preview()
{
    NeighbourCallLog::record(u"JunkCurtain.preview()"_s);
}

void JunkCurtainFake::openLightbox(const QString &itemID) const
{
    if (m_lightboxOpener)
        m_lightboxOpener(itemID);
}
