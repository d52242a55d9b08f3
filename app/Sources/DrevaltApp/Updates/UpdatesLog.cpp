/*
 * Defines the logging category object that the header declares.
 */
#include "Updates/UpdatesLog.h"

Q_LOGGING_CATEGORY(lcUpdates, "velmora.updates")
