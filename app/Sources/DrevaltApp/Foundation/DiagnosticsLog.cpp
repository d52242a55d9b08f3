/*
 * Defines the category without a level threshold, so debug messages are enabled by default.
 */
#include "Foundation/DiagnosticsLog.h"

Q_LOGGING_CATEGORY(lcDiagnostics, "velmora.diagnostics")
