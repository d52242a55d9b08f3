#pragma once

#include "Foundation/ConfigFile.h"
#include "Platform/Result.h"

// The service configuration's CLEANUP_DISCOVER as the Advanced pane shows and writes it: on
// unless the file assigns exactly "0" (a missing or unreadable file, an absent key and any
// other value read as on), written as "1" or "0" through ConfigFile's in-place save.
namespace DiscoverySetting
{

inline constexpr auto kKey = u"CLEANUP_DISCOVER";

bool isEnabled(const ConfigFile &file);
Result<void, ConfigFileError> save(const ConfigFile &file, bool enabled);

} // namespace DiscoverySetting
