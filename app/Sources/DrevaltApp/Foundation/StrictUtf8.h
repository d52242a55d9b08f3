#pragma once

// Strict UTF-8 decoding lives in the platform layer; this header keeps the includes of the
// old name working.
#include "Platform/StrictUtf8.h"
