#pragma once

class UserDefaults;

// The assistant's on-device model switch and the model's availability.
namespace IntelligenceSettings
{

// The "UseAppleIntelligence" default; true when absent or not a Bool.
bool useAppleIntelligence(const UserDefaults &defaults);
bool useAppleIntelligence();

// 0 available, 1 not enabled (or any other reason), 2 not ready, 3 device not eligible. This
// system has no on-device language model: the device is not eligible.
int intelligenceAvailability();

} // namespace IntelligenceSettings
