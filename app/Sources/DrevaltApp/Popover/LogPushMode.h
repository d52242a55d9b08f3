#pragma once

#include <QList>
#include <QString>

#include "Popover/PopoverStatusRules.h"

// What the popover shows of Log Push mode, and the texts of its banner and consent screen.
namespace LogPushMode
{

enum class Presentation { Normal, ConsentOnly, NormalWithBanner };

// Pending consent wins: nothing of the normal layout shows until the user has answered.
Presentation presentation(bool pendingConsent, bool isActive);

// One paragraph of the consent screen's explainer.
struct Section {
    QString symbol;
    PopoverColour colour;
    QString title;
    QString text;
};

// The five paragraphs, in the order they show.
QList<Section> explainerSections();

inline constexpr char16_t kBannerTitle[] = u"Log Push mode is ON";
inline constexpr char16_t kBannerSubtitle[] =
    u"Velmora is recording verbose diagnostics for support. Click to manage in Preferences \u2192 Notifications.";
inline constexpr char16_t kBannerTooltip[] = u"Open Preferences \u2192 Notifications to manage Log Push, view the "
                                             u"Application ID, rotate the PIN, or push the logs.";
inline constexpr char16_t kSwitchOff[] = u"Switch OFF";
inline constexpr char16_t kSwitchingOff[] = u"Switching OFF\u2026";
inline constexpr char16_t kConsentTitle[] = u"Log Push mode is ready to turn ON";
inline constexpr char16_t kConsentSubtitle[] =
    u"Support has enabled debug uploads for this install. Before Velmora starts recording, please confirm you "
    u"understand what that means.";
inline constexpr char16_t kConsentHeading[] = u"What \"Log Push mode ON\" actually does";
inline constexpr char16_t kDisable[] = u"Disable Log Push mode";
inline constexpr char16_t kDisabling[] = u"Disabling\u2026";
inline constexpr char16_t kContinue[] = u"Continue with Log Push mode";

} // namespace LogPushMode
