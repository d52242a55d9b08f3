#pragma once

#include <QLoggingCategory>

// The diagnostics subsystem's logging category, "velmora.diagnostics". Lines of one component
// begin with its mark ("crashreporter: ", "perfreporter: ").
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)
