#pragma once

#include <functional>
#include <optional>

#include "Updates/ManifestV2.h"

class UserDefaults;

// The one switch of the Junk feature: on unless the signed manifest's "junk" flag or the
// local JunkEnabledLocally setting says false. Computed afresh at every question, on the
// main thread, so a new manifest or a changed setting counts at the next one.

// The "junk" entry of the current manifest's feature flags; none without a manifest or entry.
std::optional<bool> manifestJunkFlag();
std::optional<bool> manifestJunkFlag(const std::optional<ManifestV2> &manifest);

// JunkEnabledLocally in the user's defaults, read as a Bool; none when it holds no value.
std::optional<bool> junkEnabledLocally();
std::optional<bool> junkEnabledLocally(const UserDefaults &defaults);

// The manifest flag first: when it is false the local switch is not read.
bool junkInEffect();
bool junkInEffect(
    const std::function<std::optional<bool>()> &manifestFlag, const std::function<std::optional<bool>()> &localSwitch);
