/*
 * Defines the logging category under the name that filter rules match.
 */
#include "Cloud/CloudLog.h"

Q_LOGGING_CATEGORY(lcCloud, "velmora.cloud")
