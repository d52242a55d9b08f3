/*
 * Holds the one definition behind the category that the header declares.
 */
#include "Service/ServiceLog.h"

Q_LOGGING_CATEGORY(lcService, "velmora.service")
