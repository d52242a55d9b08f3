/*
 * Decides which layout the popover takes for Log Push mode from two flags, and supplies the
 * consent screen's explainer paragraphs as data with symbol, colour, title and text.
 */
#include "Popover/LogPushMode.h"

using namespace Qt::StringLiterals;

namespace LogPushMode
{

Presentation presentation(bool pendingConsent, bool isActive)
{
    // Tested before isActive, so both flags set still give ConsentOnly, without the banner.
    if (pendingConsent)
        return Presentation::ConsentOnly;
    return isActive ? Presentation::NormalWithBanner : Presentation::Normal;
}

QList<Section> explainerSections()
{
    // The list is built anew on each call, and its order is the order on screen. Neighbouring
    // literals are joined by the compiler with nothing between them, so each piece of a sentence
    // has to carry its own space at the break; the _s on the last piece applies to the whole
    // joined text.
    return {
        { u"record.circle"_s, PopoverColour::Orange, u"Verbose local capture"_s,
            u"Velmora writes an extra diagnostic snapshot every 5 minutes (daemon state, drive status, memory + "
            u"CPU, recent app events) to ~/.velmora/debug-capture/."_s },
        { u"lock.shield"_s, PopoverColour::Green, u"Nothing leaves your Mac automatically"_s,
            u"The captured files stay on disk. They are only uploaded when you open Velmora \u2192 Settings \u2192 "
            u"Notifications and click \"Push debug logs\" \u2014 and even then you have to agree to a second "
            u"confirmation screen."_s },
        { u"doc.text"_s, PopoverColour::Blue, u"What's in the bundle"_s,
            u"Daemon logs, chart history, system info, paths Velmora touched. File CONTENTS are never included. "
            u"Encrypted credentials, your cloud accounts' among them, are always left out."_s },
        { u"calendar.badge.clock"_s, PopoverColour::Secondary, u"6-month retention"_s,
            u"If you do push logs, the server keeps them for at most 6 months. You can ask support to delete them "
            u"earlier."_s },
        { u"stop.circle"_s, PopoverColour::Red, u"Switch OFF anytime"_s,
            u"An orange banner at the top of this popover keeps the OFF button always reachable. You can also rotate "
            u"your PIN in Settings \u2192 Notifications to revoke remotely."_s },
    };
}

} // namespace LogPushMode
