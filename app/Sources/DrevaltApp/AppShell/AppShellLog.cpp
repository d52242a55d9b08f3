/*
 * Defines the logging category whose name selects these messages in Qt's filter rules.
 */
#include "AppShell/AppShellLog.h"

Q_LOGGING_CATEGORY(lcAppShell, "velmora.appshell")
