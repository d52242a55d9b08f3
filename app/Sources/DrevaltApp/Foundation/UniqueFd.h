#pragma once

// The file-descriptor owner lives in the platform layer; this header keeps the includes of the
// old name working.
#include "Platform/UniqueFd.h"
