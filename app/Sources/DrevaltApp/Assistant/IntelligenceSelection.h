#pragma once

#include <memory>

#include <QFuture>
#include <QString>

#include "Assistant/IntelligenceProvider.h"

class UserDefaults;

// The state of the on-device model, by its stored numeric value.
enum class IntelligenceAvailability { Ready = 0, NotEnabled = 1, NotReady = 2, DeviceNotEligible = 3 };

// The on-device provider when the system has an on-device model, the "Use Apple
// Intelligence when available" setting is on and the model is ready; else the rule-based
// provider. Chosen afresh at each call, so a change of setting or model takes effect at the
// next request. Any thread.
std::unique_ptr<IntelligenceProvider> makeIntelligenceProvider();

// The "UseAppleIntelligence" default: true when absent or not a Bool. Read afresh.
bool useAppleIntelligence();
bool useAppleIntelligence(const UserDefaults &defaults);

// The default model's state, without the system check. An unavailability reason this code
// does not know reads as NotEnabled.
IntelligenceAvailability intelligenceAvailability();

// The three checks of makeIntelligenceProvider(), in its order; they also gate the care
// summary and the Junk search's filter.
bool onDeviceModelUsable();

// What the preferences show under the switch, for the system as it is.
QString intelligenceAvailabilityText();
// The same for a given state; `systemHasModel` false is the older-system text.
QString intelligenceAvailabilityText(bool systemHasModel, IntelligenceAvailability availability, bool settingOn);

// Opens the system's Apple Intelligence settings. This system has no such settings: it logs
// and opens nothing.
void openAppleIntelligenceSettings();

// The summary of a finished care run: the model's when it may be used and gives a usable
// one, else `fallback` unchanged.
QFuture<QString> careRunSummary(const QString &facts, const QString &fallback);
