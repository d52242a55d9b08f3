#pragma once

// Atomic file writes live in the platform layer; this header keeps the includes of the
// old name working.
#include "Platform/AtomicFile.h"
