/*
 * Defines the logging category that the header declares for other sources.
 */
#include "Platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "velmora.platform")
