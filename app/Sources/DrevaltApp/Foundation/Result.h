#pragma once

// The result type lives in the platform layer; this header keeps the includes of the
// old name working.
#include "Platform/Result.h"
