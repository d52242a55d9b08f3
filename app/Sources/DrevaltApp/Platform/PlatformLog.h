#pragma once

#include <QLoggingCategory>

// The framework layer's logging category, "velmora.platform".
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
