#pragma once

// Internet date texts live in the platform layer; this header keeps the includes of the
// old name working.
#include "Platform/InternetDate.h"
