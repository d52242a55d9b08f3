/*
 * Defines the logging category lcFoundation, which messages carry as velmora.foundation.
 */
#include "Foundation/FoundationLog.h"

Q_LOGGING_CATEGORY(lcFoundation, "velmora.foundation")
